/*
 * Checks that EventStreamParser turns a stream of text events into their data strings however the
 * bytes are split, keeps the last event id, drops events repeated after startStream, and refuses a
 * line that never ends. eventsOf feeds one chunk, expects feed to accept it, and returns the data
 * strings it delivered.
 */
#include "platform/linux/EventStreamParser.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ridenear::platform::native {
namespace {

std::vector<std::string> eventsOf(EventStreamParser& parser, std::string_view bytes) {
    std::vector<std::string> events;
    EXPECT_TRUE(parser.feed(bytes, [&events](std::string data) { events.push_back(std::move(data)); }));
    return events;
}

TEST(EventStreamParserTest, ReadsEventsInPiecesOfAnySize) {
    const std::string stream =
        ": keep-alive\n\nid: 1\ndata: {\"a\":1}\n\nid: 2\r\ndata: one\r\ndata:two\r\n\r\nevent: x\ndata\n\n";
    // The comment line yields nothing, the two data lines of the second event are joined with a
    // newline, and a bare "data" field with no colon gives an empty string even though that event
    // also names a type.
    const std::vector<std::string> expected = {"{\"a\":1}", "one\ntwo", ""};
    // Piece sizes run from 1 byte up to the whole stream, so a chunk boundary falls at every
    // position, including between a \r and its \n.
    for (std::size_t piece = 1; piece <= stream.size(); ++piece) {
        EventStreamParser parser;
        std::vector<std::string> events;
        for (std::size_t at = 0; at < stream.size(); at += piece) {
            for (auto& e : eventsOf(parser, std::string_view(stream).substr(at, piece))) {
                events.push_back(std::move(e));
            }
        }
        EXPECT_EQ(events, expected) << "pieces of " << piece;
        // The id is "2" and not empty because the last event carries no id line.
        EXPECT_EQ(parser.lastEventId(), "2");
    }
}

TEST(EventStreamParserTest, AnEventSentAgainAfterAReconnectIsDropped) {
    EventStreamParser parser;
    EXPECT_EQ(eventsOf(parser, "id: 5\ndata: five\n\nid: 6\ndata: half"), std::vector<std::string>{"five"});
    parser.startStream();  // the half event is gone with the old stream
    EXPECT_EQ(parser.lastEventId(), "5");
    // After startStream the repeated id 5 is not above the last id 5, so it is dropped; id 6 is
    // above it and passes.
    EXPECT_EQ(eventsOf(parser, "id: 5\ndata: five\n\nid: 6\ndata: six\n\n"), std::vector<std::string>{"six"});
}

// An id too large for a number is no number: it neither blocks the events
// after it nor is compared with them.
TEST(EventStreamParserTest, AnIdBeyondAnyNumberDoesNotStopLaterEvents) {
    EventStreamParser parser;
    EXPECT_EQ(eventsOf(parser, "id: 99999999999999999999\ndata: big\n\nid: 7\ndata: seven\n\n"),
              (std::vector<std::string>{"big", "seven"}));
    EXPECT_EQ(parser.lastEventId(), "7");
}

TEST(EventStreamParserTest, AnEndlessLineEndsTheStream) {
    EventStreamParser parser;
    const std::string chunk(64 * 1024, 'x');
    bool readable = true;
    // Feeding stops as soon as feed returns false, or once more than kMaxLineBytes bytes have gone
    // in without a newline.
    for (std::size_t sent = 0; readable && sent <= EventStreamParser::kMaxLineBytes; sent += chunk.size()) {
        readable = parser.feed(chunk, [](std::string) {});
    }
    EXPECT_FALSE(readable);
}

}  // namespace
}  // namespace ridenear::platform::native
