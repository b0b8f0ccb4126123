#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace ridenear::platform::native {

// Reads a server-sent event stream ("text/event-stream") as it arrives, in
// pieces of any size: lines end with LF or CRLF; "data:" lines make up an
// event's data (joined by line breaks), "id:" names it, a blank line ends it,
// lines starting with ':' are comments. An event whose numeric id is not
// above the last one delivered (sent again after a reconnect) is dropped.
// The id of the last event and the last number delivered live on across
// streams; everything else starts afresh with `startStream`.
class EventStreamParser {
  public:
    // The longest line held while waiting for its end.
    static constexpr std::size_t kMaxLineBytes = 1 << 20;

    using Deliver = std::function<void(std::string data)>;

    // Clears the state of one stream (a partly received line or event).
    void startStream();
    // Hands every event completed by `bytes` to `deliver`; false (and the
    // stream should end) when a line grows beyond kMaxLineBytes.
    bool feed(std::string_view bytes, const Deliver& deliver);
    // The id to send as Last-Event-ID when the stream is opened again;
    // empty before any event with an id.
    const std::string& lastEventId() const { return lastEventId_; }

  private:
    void line(std::string_view text, const Deliver& deliver);
    void dispatch(const Deliver& deliver);

    std::string buffer_;
    std::string eventId_;
    std::string eventData_;
    bool hasData_ = false;
    std::string lastEventId_;
    long long lastDelivered_ = -1;
};

}  // namespace ridenear::platform::native
