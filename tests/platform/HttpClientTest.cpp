/*
 * Checks the text encoders and helpers of the HTTP client by comparing their output with exact
 * expected strings, or by parsing it back with the test server's own request parser. formEncode
 * and percentEscape are compared byte for byte. buildMultipart output is handed to
 * test::ReceivedRequest, which splits it into parts again. isLoopbackHost is run against a table
 * of hosts that are and are not loopback. findHeader and HttpResponse::mimeType are checked on
 * headers whose case and spacing differ from the names asked for.
 */
#include <gtest/gtest.h>

#include "platform/HttpClient.h"
#include "support/ScriptedHttpServer.h"

namespace ridenear::platform {
namespace {

TEST(HttpClientTest, FormEncodingEscapesEverythingButUnreservedCharacters) {
    EXPECT_EQ(formEncode({}), "");
    EXPECT_EQ(formEncode({{"lat", "59.91"}, {"lon", "-10.75"}}), "lat=59.91&lon=-10.75");
    // A space becomes %20, not '+', and each of &, =, + and / is escaped, so a value can never add
    // a field of its own.
    EXPECT_EQ(formEncode({{"message", "a b&c=d+e/f?"}}), "message=a%20b%26c%3Dd%2Be%2Ff%3F");
    EXPECT_EQ(formEncode({{"name", "Bjørn ~_.-"}}), "name=Bj%C3%B8rn%20~_.-");
    // Keys are escaped like values, and an empty value still keeps its '='.
    EXPECT_EQ(formEncode({{"k=", ""}}), "k%3D=");
    // Bytes that are not UTF-8 are escaped as they are, never dropped.
    EXPECT_EQ(percentEscape(std::string("\xff\x00", 2)), "%FF%00");
}

TEST(HttpClientTest, FormEncodingRoundTripsThroughADecoder) {
    // The values hold '+', '/', '=', non-ASCII text, a newline, a quote and an empty string, and
    // each must come back exactly.
    const FormFields fields = {{"authkey", "k+/=="}, {"message", "Hei på deg!\n\"quoted\""}, {"empty", ""}};
    test::ReceivedRequest request;
    request.body = formEncode(fields);
    EXPECT_EQ(request.formFields(), fields);
}

TEST(HttpClientTest, MultipartBodyHasOnePartPerFieldAndTheFile) {
    // The length 15 is given so the NUL byte is kept; the "--" and CRLF look like multipart
    // framing, so the parser must go by the boundary alone.
    const std::string data("\x89PNG\r\n--\0binary", 15);
    MultipartBody multipart = buildMultipart({{"authkey", "secret"}, {"na\"me\r\n", "v"}},
                                             {"file", "quorvaln.data", "application/octet-stream", data});
    // rfind with position 0 is a prefix test.
    ASSERT_EQ(multipart.contentType.rfind("multipart/form-data; boundary=", 0), 0u);

    test::ReceivedRequest request;
    // The boundary lives only in the Content-Type value, so the header travels with the body.
    request.headers = {{"Content-Type", multipart.contentType}};
    request.body = multipart.body;
    const auto parts = request.parts();
    ASSERT_EQ(parts.size(), 3u);
    EXPECT_EQ(parts[0].name, "authkey");
    EXPECT_EQ(parts[0].data, "secret");
    EXPECT_FALSE(parts[0].fileName);
    // A quote or line break in a name cannot break out of its header.
    EXPECT_EQ(parts[1].name, "na%22me%0D%0A");
    EXPECT_EQ(parts[2].name, "file");
    EXPECT_EQ(parts[2].fileName, "quorvaln.data");
    EXPECT_EQ(parts[2].contentType, "application/octet-stream");
    EXPECT_EQ(parts[2].data, data);
}

TEST(HttpClientTest, LoopbackHosts) {
    const std::pair<const char*, bool> cases[] = {
        {"localhost", true},       {"LOCALHOST", true},    {"127.0.0.1", true},  {"127.1.2.3", true},
        {"[::1]", true},           {"::1", true},          {"128.0.0.1", false}, {"127.0.0.1.nip.io", false},
        {"localhost.evil", false}, {"127.0.0.256", false}, {"127.0.0", false},   {"", false},
        {"example.com", false},    {"10.0.0.1", false},    {"127..0.1", false},  {"127.0.0.1.", false},
    };
    for (const auto& [host, loopback] : cases) {
        EXPECT_EQ(isLoopbackHost(host), loopback) << host;
    }
}

TEST(HttpClientTest, MimeTypeAndHeaderLookup) {
    HttpResponse response;
    // The name differs in case and the value carries spaces, mixed case and a parameter; mimeType
    // must give back only the lowercased type.
    response.headers = {{"content-type", " Application/JSON ; charset=utf-8"}, {"X-A", "1"}};
    EXPECT_EQ(response.mimeType(), "application/json");
    EXPECT_EQ(findHeader(response.headers, "x-a"), "1");
    EXPECT_FALSE(findHeader(response.headers, "x-b"));
    EXPECT_EQ(HttpResponse{}.mimeType(), "");
}

}  // namespace
}  // namespace ridenear::platform
