#include "service/JsonText.h"

#include <boost/json.hpp>
#include <charconv>

namespace ridenear::service {

namespace json = boost::json;

// One serializer, reset for every string and number, so that escaping and
// number formatting are exactly boost::json's.
struct JsonText::Formatter {
    json::serializer serializer;

    void append(std::string& out) {
        char buffer[256];
        while (!serializer.done())
            out.append(serializer.read(buffer, sizeof buffer));
    }
};

JsonText::JsonText(std::string& out) : out_(out), formatter_(std::make_unique<Formatter>()) {}

JsonText::~JsonText() = default;

void JsonText::beforeValue() {
    if (afterKey_) {
        afterKey_ = false;
        return;
    }
    if (!nonEmpty_.empty()) {
        if (nonEmpty_.back())
            out_ += ',';
        nonEmpty_.back() = true;
    }
}

void JsonText::beginObject() {
    beforeValue();
    out_ += '{';
    nonEmpty_.push_back(false);
}

void JsonText::endObject() {
    nonEmpty_.pop_back();
    out_ += '}';
}

void JsonText::beginArray() {
    beforeValue();
    out_ += '[';
    nonEmpty_.push_back(false);
}

void JsonText::endArray() {
    nonEmpty_.pop_back();
    out_ += ']';
}

void JsonText::key(std::string_view name) {
    beforeValue();
    escaped(name);
    out_ += ':';
    afterKey_ = true;
}

void JsonText::escaped(std::string_view text) {
    formatter_->serializer.reset(json::string_view(text.data(), text.size()));
    formatter_->append(out_);
}

void JsonText::string(std::string_view text) {
    beforeValue();
    escaped(text);
}

void JsonText::number(double value) {
    beforeValue();
    json::value v(value);
    formatter_->serializer.reset(&v);
    formatter_->append(out_);
}

void JsonText::integer(std::int64_t value) {
    beforeValue();
    char buffer[24];
    auto end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
    out_.append(buffer, end);
}

void JsonText::boolean(bool value) {
    beforeValue();
    out_ += value ? "true" : "false";
}

void JsonText::null() {
    beforeValue();
    out_ += "null";
}

void JsonText::rawValue(std::string_view json) {
    beforeValue();
    out_ += json;
}

}  // namespace ridenear::service
