#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace ridenear::service {

// Writes JSON text straight into a string, byte for byte as
// boost::json::serialize writes the same document (strings escaped and
// numbers formatted by the same code), without building the document first.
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
    void number(double value);
    void integer(std::int64_t value);
    void boolean(bool value);
    void null();
    // Inserts text that is already one complete JSON value.
    void rawValue(std::string_view json);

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

}  // namespace ridenear::service
