// The push event stream: the same bytes give the same events whether they
// arrive at once or in pieces. The first byte chooses the size of the pieces.
#include <string>
#include <vector>

#include "platform/linux/EventStreamParser.h"
#include "support/FuzzTarget.h"

RIDENEAR_FUZZ_TARGET(event_stream) {
    using ridenear::platform::native::EventStreamParser;
    if (size == 0) {
        return 0;
    }
    const std::size_t piece = 1 + data[0] % 16;
    const std::string_view stream = ridenear::fuzz::textOf(data + 1, size - 1);
    std::vector<std::string> whole;
    EventStreamParser atOnce;
    const bool wholeReadable =
        atOnce.feed(stream, [&whole](std::string event) { whole.push_back(std::move(event)); });
    std::vector<std::string> pieces;
    EventStreamParser inPieces;
    bool piecesReadable = true;
    for (std::size_t at = 0; at < stream.size() && piecesReadable; at += piece) {
        piecesReadable = inPieces.feed(stream.substr(at, piece),
                                       [&pieces](std::string event) { pieces.push_back(std::move(event)); });
    }
    if (wholeReadable && piecesReadable) {
        FUZZ_CHECK(whole == pieces);
        FUZZ_CHECK(atOnce.lastEventId() == inPieces.lastEventId());
    }
    // A new stream (a reconnect) drops what the last one left half done.
    inPieces.startStream();
    std::vector<std::string> after;
    (void)inPieces.feed("data: after\n\n",
                        [&after](std::string event) { after.push_back(std::move(event)); });
    FUZZ_CHECK(after.size() == 1 && after[0] == "after");
    return 0;
}
