#pragma once

#include <boost/json/fwd.hpp>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace ridenear::service {

// Writes JSON text straight into a string without building the document
// first. Strings are escaped as boost::json::serialize escapes them, and
// bytes that are not well-formed UTF-8 are written as U+FFFD; numbers
// with a fraction are written as the shortest decimal text that reads back
// as the same double, never with an exponent (59.9139, 0.452, 0.00001), so
// that every answer of the service writes its numbers one way.
// The caller keeps the structure well formed: inside an object every value
// follows a key().
class JsonText {
  public:
    explicit JsonText(std::string& out);
    ~JsonText();
    JsonText(const JsonText&) = delete;
    JsonText& operator=(const JsonText&) = delete;

    void beginObject();
    void endObject();
    void beginArray();
    void endArray();
    void key(std::string_view name);
    // A key known to need no escape (a name written in the code).
    void plainKey(std::string_view name);

    void string(std::string_view text);
    // Not a finite number: null.
    void number(double value);
    void integer(std::int64_t value);
    void boolean(bool value);
    void null();
    // Inserts text that is already one complete JSON value.
    void rawValue(std::string_view json);
    // A whole document.
    void value(const boost::json::value& document);

  private:
    void beforeValue();
    void escaped(std::string_view text);

    struct Formatter;
    std::string& out_;
    std::unique_ptr<Formatter> formatter_;
    // One entry per open object or array: whether it holds a value yet.
    std::vector<bool> nonEmpty_;
    bool afterKey_ = false;
};

// A document as JSON text, written as JsonText writes it. The service's
// answers are written with this rather than boost::json::serialize, whose
// numbers take an exponent ("5.99139E1").
std::string serializeJson(const boost::json::value& document);

}  // namespace ridenear::service
