/*
 * Splits incoming bytes into lines, turns each line into event fields, and hands a finished
 * event's data to the caller. feed keeps any unterminated tail in buffer_ and passes each complete
 * line to line. line strips a trailing CR, records an id or data field, and calls dispatch on a
 * blank line. dispatch clears the event fields before it checks them, so a dropped event never
 * carries over into the next one.
 */
#include "platform/linux/EventStreamParser.h"

#include <cerrno>
#include <cstdlib>

namespace ridenear::platform::native {

void EventStreamParser::startStream() {
    buffer_.clear();
    eventId_.clear();
    eventData_.clear();
    hasData_ = false;
}

bool EventStreamParser::feed(std::string_view bytes, const Deliver& deliver) {
    buffer_.append(bytes);
    std::size_t start = 0;
    // Scanning resumes after the last consumed newline, and the buffer is erased once after the
    // loop rather than once per line. Example: "data: a\nda" handles one line and keeps "da".
    for (std::size_t at = buffer_.find('\n'); at != std::string::npos; at = buffer_.find('\n', start)) {
        line(std::string_view(buffer_).substr(start, at - start), deliver);
        start = at + 1;
    }
    buffer_.erase(0, start);
    // An endless line is no event stream.
    return buffer_.size() <= kMaxLineBytes;
}

void EventStreamParser::line(std::string_view text, const Deliver& deliver) {
    if (!text.empty() && text.back() == '\r') {
        text.remove_suffix(1);
    }
    if (text.empty()) {
        dispatch(deliver);
        return;
    }
    if (text[0] == ':') {
        return;  // a comment (keep-alive)
    }
    const auto colon = text.find(':');
    const std::string_view field = text.substr(0, colon);
    // A line with no colon is a field name with an empty value, so a bare "data" line adds an
    // empty line of data.
    std::string_view value = colon == std::string_view::npos ? std::string_view() : text.substr(colon + 1);
    if (!value.empty() && value[0] == ' ') {
        value.remove_prefix(1);
    }
    if (field == "id") {
        eventId_ = value;
    } else if (field == "data") {
        if (hasData_) {
            eventData_ += '\n';
        }
        eventData_ += value;
        hasData_ = true;
    }
}

void EventStreamParser::dispatch(const Deliver& deliver) {
    // Moved-from strings are cleared explicitly, since their contents are not guaranteed to be
    // empty.
    const std::string id = std::move(eventId_);
    std::string data = std::move(eventData_);
    eventId_.clear();
    eventData_.clear();
    const bool had = hasData_;
    hasData_ = false;
    if (!had) {
        return;
    }
    if (!id.empty()) {
        char* end = nullptr;
        errno = 0;
        const long long number = std::strtoll(id.c_str(), &end, 10);
        // Only an id that parses completely as an in-range decimal number takes part in the
        // duplicate check; any other id is still remembered for Last-Event-ID.
        if (end != nullptr && *end == '\0' && errno == 0) {
            // Sent again after a reconnect: delivered already.
            if (number <= lastDelivered_) {
                return;
            }
            lastDelivered_ = number;
        }
        lastEventId_ = id;
    }
    deliver(std::move(data));
}

}  // namespace ridenear::platform::native
