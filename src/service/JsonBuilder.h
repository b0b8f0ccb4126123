#pragma once

#include <boost/json.hpp>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace ridenear::service {

// Builds a boost::json document through the same calls as JsonText, so that
// one writer of a record serves both the document and the text form.
class JsonBuilder {
  public:
    void beginObject() { open(boost::json::object()); }
    void beginArray() { open(boost::json::array()); }
    void endObject() { close(); }
    void endArray() { close(); }
    void key(std::string_view name) { key_ = name; }
    void plainKey(std::string_view name) { key_ = name; }
    void string(std::string_view text) { add(boost::json::string(text)); }
    void number(double value) { add(value); }
    void integer(std::int64_t value) { add(value); }
    void boolean(bool value) { add(value); }
    void null() { add(nullptr); }
    // Adds a value that is already a document.
    void value(boost::json::value v) { add(std::move(v)); }
    boost::json::value& result() { return result_; }

  private:
    struct Open {
        boost::json::value container;
        std::string key;
    };
    void open(boost::json::value container) { stack_.push_back({std::move(container), std::move(key_)}); }
    void close() {
        Open done = std::move(stack_.back());
        stack_.pop_back();
        key_ = std::move(done.key);
        add(std::move(done.container));
    }
    void add(boost::json::value v) {
        if (stack_.empty())
            result_ = std::move(v);
        else if (stack_.back().container.is_object())
            stack_.back().container.as_object()[key_] = std::move(v);
        else
            stack_.back().container.as_array().push_back(std::move(v));
    }
    std::vector<Open> stack_;
    std::string key_;
    boost::json::value result_;
};

}  // namespace ridenear::service
