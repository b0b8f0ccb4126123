// A fixed set of requests replayed against a freshly seeded service, its
// answers compared with a recording kept in tests/service/replay/: any change
// in what the service says (status, content type, body) shows here, whatever
// the code inside looks like.
//
// Values that differ from run to run are replaced before comparing: random
// hexadecimal names (pids, keys, picture names, hashes) by their order of
// first appearance, times of day by a mark, the port by a mark, and drawn
// pictures by their content type.
//
// To record anew (only when a change of the answers is intended):
//   RIDENEAR_REPLAY_RECORD=1 ctest --test-dir build/test -R Replay

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>

#include "ServiceHarness.h"
#include "service/Seed.h"

namespace ridenear::service::test {
namespace {

namespace json = boost::json;

// One request. Texts may name values captured from earlier answers as
// ${name}; `capture` takes a value from this answer's JSON (a JSON pointer)
// under a name.
struct Step {
    // Keeps the method as a bare pointer, so it must point to storage that lives as long as the
    // step, as the string literals in requests() do; capture defaults to empty for steps whose
    // answer is only logged and never mined for values.
    Step(const char* m, std::string t, std::string k, Fields f,
         std::vector<std::pair<std::string, std::string>> c = {})
        : method(m), target(std::move(t)), key(std::move(k)), form(std::move(f)), capture(std::move(c)) {}

    const char* method;
    // Expanded before sending but written to the log as it stands, so the recording shows ${alice}
    // rather than a key that changes from run to run.
    std::string target;
    // An empty key sends no Authorization header at all; a non-empty one is logged in brackets,
    // again unexpanded.
    std::string key;  // ${name} of a version 2 session key, sent in the token header
    // Values are expanded and logged for every step, but they only reach the wire as a form body
    // for POST and PUT.
    Fields form;
    // Pairs of a name and a JSON pointer into this step's answer; each pointed-to value must be a
    // JSON string, or the test records a failure and the name keeps whatever value it had before.
    std::vector<std::pair<std::string, std::string>> capture;
};

// Replaces the parts of an answer that change from run to run with stable marks; one instance
// serves a whole run, so the numbering of hexadecimal names is shared by every header and body in
// the log.
class Normaliser {
  public:
    // Times and the port are replaced before hexadecimal names are numbered, so the numbering only
    // counts what is left after them; for example, two bodies naming the same 32-character pid
    // both show <h1>, and the next new name becomes <h2>.
    std::string operator()(const std::string& text) {
        // A UTC timestamp in the T-separated form, with or without a fractional second, becomes
        // <time>.
        static const std::regex time(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d+)?Z)");
        static const std::regex port(R"(127\.0\.0\.1:\d+)");
        // Only runs of 16 or more lowercase hex characters count, so an 8-character device token
        // such as ab12cd34 is left as it stands; any run of 16 or more plain digits matches too,
        // since digits are hex.
        static const std::regex hex(R"([0-9a-f]{16,})");
        std::string out = std::regex_replace(text, time, "<time>");
        out = std::regex_replace(out, port, "127.0.0.1:<port>");
        std::string result;
        // Walks the matches in order, copying the text between them unchanged and putting a mark
        // in place of each match.
        auto begin = std::sregex_iterator(out.begin(), out.end(), hex);
        std::size_t last = 0;
        for (auto it = begin; it != std::sregex_iterator(); ++it) {
            // Copies the slice from the end of the previous match up to the start of this one.
            result.append(out, last, static_cast<std::size_t>(it->position()) - last);
            // try_emplace only inserts on first sight, and its argument is computed before the
            // insert, so the first name gets 1 and the second 2; a name seen again, even in a
            // later call, keeps its number.
            auto [at, fresh] = names_.try_emplace(it->str(), names_.size() + 1);
            result += "<h" + std::to_string(at->second) + ">";
            // Moves past the match so the next slice starts right after it.
            last = static_cast<std::size_t>(it->position() + it->length());
        }
        // Appends whatever follows the last match, or the whole text when nothing matched.
        result.append(out, last, std::string::npos);
        return result;
    }

  private:
    // Lives as long as the Normaliser, which is what makes numbering consistent across calls.
    std::map<std::string, std::size_t> names_;
};

// Each test gets its own service started with a test clock, plus the table of values captured from
// earlier answers.
class Replay : public ::testing::Test {
  protected:
    // The test clock lets the /test-clock step near the end move time forward by a fixed amount,
    // so the deal timing out is recorded the same way on every run.
    ServiceFixture service{{"--test-clock"}};
    // Filled in by capture and read by expand in step order, so a step can only use names that an
    // earlier step captured.
    std::map<std::string, std::string> values;

    // Copies text while replacing each ${name} with its captured value; an unknown name records a
    // non-fatal failure and is dropped from the output, so the request still goes out and its
    // answer shows what went wrong.
    std::string expand(const std::string& text) const {
        std::string out;
        for (std::size_t i = 0; i < text.size();) {
            // Near the end of the text compare sees fewer than two characters, reports a
            // difference, and the last character is copied as plain text.
            if (text.compare(i, 2, "${") == 0) {
                auto end = text.find('}', i);
                std::string name = text.substr(i + 2, end - i - 2);
                auto it = values.find(name);
                EXPECT_NE(it, values.end()) << "no value " << name;
                if (it != values.end())
                    out += it->second;
                // Continues right after the closing brace.
                i = end + 1;
            } else {
                out += text[i++];
            }
        }
        return out;
    }

    // Runs the steps and writes what was asked and answered.
    std::string run(const std::vector<Step>& steps) {
        // A new Normaliser per run, so <h1> always means the first hexadecimal name in this run's
        // answers.
        Normaliser normalise;
        std::ostringstream log;
        for (const auto& step : steps) {
            Fields headers;
            // The version 2 session key travels in the Token token="..." form of the Authorization
            // header.
            if (!step.key.empty())
                headers.emplace_back("Authorization", "Token token=\"" + expand(step.key) + "\"");
            Fields form;
            // Only values are expanded; field names are sent as written.
            for (const auto& [name, value] : step.form)
                form.emplace_back(name, expand(value));
            std::string method = step.method;
            // Only POST and PUT carry a body; other methods send neither a content type nor a
            // body, so their form fields never leave the client.
            bool hasBody = method == "POST" || method == "PUT";
            HttpResult r = httpRequest(service.process().port(), method, expand(step.target),
                                       hasBody ? "application/x-www-form-urlencoded" : "",
                                       hasBody ? formEncode(form) : "", headers);
            // The request line is logged unexpanded and not normalised, so literal form values
            // such as the card number stay exactly as requests() wrote them.
            log << "> " << method << " " << step.target;
            if (!step.key.empty())
                log << " [" << step.key << "]";
            for (const auto& [name, value] : step.form)
                log << " " << name << "=" << value;
            log << "\n< " << r.status << " " << r.headers["content-type"];
            // Only these four headers are recorded, and their values go through the same
            // normaliser as bodies, so a hash in an etag shows up as a numbered mark.
            for (const char* header : {"allow", "www-authenticate", "cache-control", "etag"}) {
                auto it = r.headers.find(header);
                if (it != r.headers.end())
                    log << " | " << header << ": " << normalise(it->second);
            }
            log << "\n";
            // Pictures are compared only on whether a body came back, not byte by byte, since
            // drawn images need not repeat exactly.
            if (r.headers["content-type"].starts_with("image/"))
                log << (r.body.empty() ? "<no picture>" : "<picture>") << "\n";
            else
                log << normalise(r.body) << "\n";
            if (!step.capture.empty()) {
                boost::system::error_code ec;
                // Parsing with an error code instead of throwing means a body that is not JSON
                // makes every capture of the step fail, each with its own message.
                json::value v = json::parse(r.body, ec);
                for (const auto& [name, pointer] : step.capture) {
                    // A null result stands for either a failed parse or a pointer that leads
                    // nowhere.
                    const json::value* at = ec ? nullptr : v.find_pointer(pointer, ec);
                    // A value that is not a string, such as a numeric id, is refused here too; the
                    // failure does not stop the run, so later steps that need the name report it
                    // again through expand.
                    if (!at || !at->is_string()) {
                        ADD_FAILURE() << step.target << ": no " << pointer << " in " << r.body;
                        continue;
                    }
                    // A later capture under the same name replaces the earlier value.
                    values[name] = std::string(at->as_string());
                }
            }
        }
        return log.str();
    }
};

// The order matters: captures come before their uses, the failed logins build up to the lock, and
// the clock is moved only at the end so the open deal expires last.
std::vector<Step> requests() {
    // The shared position for the shoutout and statistics queries, the same point the
    // neighbourhood is seeded around.
    const std::string near = "lat=59.91&lon=10.75";
    return {
        // Version 1: accounts and sessions.
        {"POST", "/v1/?login", "", {{"username", "alice"}, {"password", "wrong password"}}},
        {"POST",
         "/v1/?login",
         "",
         {{"username", "alice"}, {"password", "correct horse"}},
         {{"alice", "/result/Key"}}},
        {"POST",
         "/v1/?login",
         "",
         {{"username", "bob"}, {"password", "correct horse"}},
         {{"bob", "/result/Key"}}},
        {"POST",
         "/v1/?login",
         "",
         {{"username", "carol"}, {"password", "correct horse"}},
         {{"carol", "/result/Key"}}},
        {"POST", "/v1/?login", "", {{"username", "nobody"}, {"password", "correct horse"}}},
        // The fifth failure in a row locks the name.
        {"POST", "/v1/?login", "", {{"username", "Nobody"}, {"password", "wrong"}}},
        {"POST", "/v1/?login", "", {{"username", "nobody"}, {"password", "wrong"}}},
        {"POST", "/v1/?login", "", {{"username", "nobody"}, {"password", "wrong"}}},
        {"POST", "/v1/?login", "", {{"username", "nobody"}, {"password", "wrong"}}},
        {"POST", "/v1/?login", "", {{"username", "NOBODY"}, {"password", "correct horse"}}},
        {"GET", "/v1/?login", "", {}},
        {"POST", "/v1/?nosuchaction", "", {}},
        {"POST", "/v1/?getuserself", "", {{"authkey", "${alice}"}}, {{"alicePid", "/result/Pid"}}},
        {"POST", "/v1/?getuserself", "", {{"authkey", "${bob}"}}, {{"bobPid", "/result/Pid"}}},
        {"POST", "/v1/?getuserself", "", {{"authkey", "${carol}"}}, {{"carolPid", "/result/Pid"}}},
        {"POST", "/v1/?getuserself", "", {{"authkey", "not-a-key"}}},
        {"POST", "/v1/?loginfacebook", "", {{"accesstoken", "made-up"}}},
        // People and profiles.
        {"POST",
         "/v1/?updateuserprofile",
         "",
         {{"authkey", "${alice}"},
          {"firstname", "Alice"},
          {"lastname", "Liddell"},
          {"email", "alice@example.org"},
          {"phonenumber", "+47 12345678"},
          {"gender", "female"},
          {"dateofbirth", "1990-05-17"},
          {"description", "Likes trains"},
          {"locationname", "Oslo S"},
          {"locationlat", "59.9111"},
          {"locationlon", "10.7528"},
          {"allowcontactbyemail", "1"},
          {"visibility", "loggedin"}}},
        {"POST", "/v1/?updateuserprofile", "", {{"authkey", "${alice}"}, {"gender", "other"}}},
        {"POST", "/v1/?updateuserprofile", "", {{"authkey", "${alice}"}, {"dateofbirth", "2999-01-01"}}},
        {"POST", "/v1/?updateuserprofile", "", {{"authkey", "${alice}"}, {"username", "bob"}}},
        {"POST",
         "/v1/?updateuserprofile",
         "",
         {{"authkey", "${bob}"},
          {"firstname", "Bob"},
          {"isdriver", "1"},
          {"driverslicensereceivedat", "2001-02-03"},
          {"locationlat", "59.92"},
          {"locationlon", "10.76"},
          {"visibility", "everyone"}}},
        {"POST",
         "/v1/?updateuserprofile",
         "",
         {{"authkey", "${carol}"},
          {"firstname", "Carol"},
          {"isdriver", "1"},
          {"locationlat", "59.905"},
          {"locationlon", "10.74"},
          {"visibility", "friends"}}},
        {"POST", "/v1/?getuserprofile", "", {{"authkey", "${alice}"}}},
        {"POST", "/v1/?getlanguages", "", {}},
        {"POST", "/v1/?getuser", "", {{"pid", "${alicePid}"}}},
        {"POST", "/v1/?getuser", "", {{"pid", "${alicePid}"}, {"authkey", "${bob}"}}},
        {"POST", "/v1/?getuser", "", {{"pid", "${carolPid}"}, {"authkey", "${bob}"}}},
        {"POST", "/v1/?getuser", "", {{"pid", "nosuchpid"}}},
        {"POST", "/v1/?favouriteuser", "", {{"authkey", "${carol}"}, {"pid", "${bobPid}"}}},
        {"POST", "/v1/?favouriteuser", "", {{"authkey", "${alice}"}, {"pid", "${bobPid}"}}},
        {"POST", "/v1/?favouriteuser", "", {{"authkey", "${alice}"}, {"pid", "${alicePid}"}}},
        {"POST", "/v1/?getuser", "", {{"pid", "${carolPid}"}, {"authkey", "${bob}"}}},
        {"POST", "/v1/?getmutualfriends", "", {{"pid", "${bobPid}"}, {"authkey", "${alice}"}}},
        // Drivers and vehicles.
        {"POST",
         "/v1/?savevehicle",
         "",
         {{"authkey", "${bob}"},
          {"make", "Volvo"},
          {"model", "V70"},
          {"numseats", "4"},
          {"description", "Roomy"}}},
        {"POST", "/v1/?savevehicle", "", {{"authkey", "${bob}"}, {"numseats", "100"}}},
        {"POST", "/v1/?getvehicle", "", {{"userpid", "${bobPid}"}}},
        {"POST", "/v1/?getvehicle", "", {{"userpid", "${alicePid}"}}},
        {"POST",
         "/v1/?setdriveravailability",
         "",
         {{"authkey", "${bob}"}, {"isavailable", "1"}, {"message", "Going north"}}},
        {"POST", "/v1/?setdriveravailability", "", {{"authkey", "${carol}"}, {"isavailable", "1"}}},
        {"POST",
         "/v1/?setdriveravailability",
         "",
         {{"authkey", "${carol}"}, {"isavailable", "1"}, {"availableto", "2001-01-01T00:00:00Z"}}},
        {"POST",
         "/v1/?setrealtimelocation",
         "",
         {{"authkey", "${carol}"}, {"lat", "59.9102"}, {"lon", "10.7503"}}},
        {"POST", "/v1/?setrealtimelocation", "", {{"authkey", "${carol}"}, {"lat", "91"}, {"lon", "0"}}},
        {"POST", "/v1/?getdriversbyradius", "", {{"lat", "59.91"}, {"lon", "10.75"}, {"radius", "2"}}},
        {"POST", "/v1/?getdriversbyradius", "", {{"lat", "59.91"}, {"lon", "10.75"}, {"radius", "2"}}},
        {"POST",
         "/v1/?getdriversbyradius",
         "",
         {{"lat", "59.91"}, {"lon", "10.75"}, {"radius", "2"}, {"authkey", "${bob}"}}},
        {"POST",
         "/v1/?getdriversbyradius",
         "",
         {{"lat", "59.93"}, {"lon", "10.70"}, {"radius", "30"}, {"authkey", "${alice}"}}},
        {"POST", "/v1/?getdriversbyradius", "", {{"lat", "59.95"}, {"lon", "10.80"}, {"radius", "500"}}},
        {"POST", "/v1/?getdriversbyradius", "", {{"lat", "0"}, {"lon", "0"}, {"radius", "1"}}},
        {"POST", "/v1/?getdriversbyradius", "", {{"lat", "59.91"}, {"lon", "10.75"}, {"radius", "0"}}},
        {"POST", "/v1/?unfavouriteuser", "", {{"authkey", "${alice}"}, {"pid", "${bobPid}"}}},
        {"POST", "/v1/?setdriveravailability", "", {{"authkey", "${carol}"}, {"isavailable", "0"}}},
        {"POST", "/v1/?getdriversbyradius", "", {{"lat", "59.91"}, {"lon", "10.75"}, {"radius", "3"}}},
        // Version 2: shoutouts and comments.
        {"GET", "/v2/test/ping", "", {}},
        {"GET", "/v2/test/error/auth", "${alice}", {}},
        {"GET", "/v2/nothing/here", "", {}},
        {"POST",
         "/v2/shoutouts",
         "${alice}",
         {{"Description", "Anyone going to Bergen?"},
          {"LocationName", "Oslo S"},
          {"LocationLat", "59.91"},
          {"LocationLon", "10.75"}},
         {{"shout", "/Pid"}}},
        {"POST", "/v2/shoutouts", "${alice}", {{"Description", "no place"}}},
        {"POST", "/v2/shoutouts", "", {{"Description", "signed out"}}},
        {"GET", "/v2/shoutouts/${shout}", "", {}},
        {"GET", "/v2/shoutouts/search/geocircle?" + near + "&radius=50", "", {}},
        {"GET", "/v2/shoutouts/search/geocircle?" + near + "&radius=50", "${bob}", {}},
        {"GET", "/v2/shoutouts/search/geocircle?lat=abc&lon=0&radius=1", "", {}},
        {"POST",
         "/v2/comments",
         "${bob}",
         {{"ThreadPid", "${shout}"}, {"Message", "I can take you"}},
         {{"comment", "/Pid"}}},
        {"POST", "/v2/comments", "${carol}", {{"ThreadPid", "${bobPid}"}, {"Message", "Great driver"}}},
        {"POST", "/v2/comments", "${bob}", {{"ThreadPid", "${shout}"}}},
        {"GET", "/v2/comments/forthread/${shout}", "", {}},
        {"GET", "/v2/comments/forthread/${bobPid}", "${alice}", {}},
        {"DELETE", "/v2/comments/${comment}", "${alice}", {}},
        {"DELETE", "/v2/comments/${comment}", "${bob}", {}},
        {"GET", "/v2/statistics/users?" + near, "", {}},
        {"GET", "/v2/currencies", "", {}},
        // Messages and deals.
        {"POST", "/v2/messages", "${alice}", {{"ToUserId", "${bobPid}"}, {"Text", "Hello Bob"}}},
        {"POST", "/v2/messages", "${bob}", {{"ToUserId", "${alicePid}"}, {"Text", "DEAL 150"}}},
        {"POST", "/v2/messages", "${alice}", {{"ToUserId", "${bobPid}"}, {"Text", "ok"}}},
        {"POST", "/v2/messages", "${alice}", {{"ToUserId", "${bobPid}"}, {"Text", "DEAL 99.5 EUR"}}},
        {"POST", "/v2/messages", "${alice}", {{"ToUserId", "${bobPid}"}, {"Text", "DEAL 0.5"}}},
        {"POST", "/v2/messages", "${alice}", {{"ToUserId", "${alicePid}"}, {"Text", "me"}}},
        {"POST",
         "/v2/messages",
         "${carol}",
         {{"ToUserId", "${alicePid}"}, {"Text", "Carol here"}},
         {{"carolMessage", "/Id"}}},
        {"GET", "/v2/messages/inbox", "${alice}", {}},
        {"GET", "/v2/messages/conversations/${bobPid}", "${alice}", {}},
        {"DELETE", "/v2/messages/${carolMessage}", "${bob}", {}},
        {"DELETE", "/v2/messages/${carolMessage}", "${alice}", {}},
        // Payments and the card.
        {"GET", "/v2/paymentcard", "${alice}", {}},
        {"POST",
         "/cardprocessor/v1/tokens",
         "",
         {{"card[number]", "4242424242424242"},
          {"card[exp_month]", "12"},
          {"card[exp_year]", "2099"},
          {"card[cvc]", "123"}}},
        {"PUT", "/v2/paymentcard", "${alice}", {{"Token", "tok_made_up"}, {"PinCode", "1234"}}},
        {"POST", "/v2/paymentcard/checkpin", "${alice}", {{"PinCode", "1234"}}},
        {"POST",
         "/v2/payments",
         "${alice}",
         {{"RecipientPid", "${bobPid}"}, {"Amount", "50"}, {"CurrencyCode", "NOK"}, {"PinCode", "1234"}}},
        // Push and the profile advert.
        {"POST", "/v2/push/apple", "${alice}", {{"DeviceToken", "ab12cd34"}}},
        {"POST", "/v2/push/apple", "${alice}", {{"DeviceToken", "not hex"}}},
        {"DELETE", "/v2/push/apple/ab12cd34", "${alice}", {}},
        {"GET", "/v2/ProfileAdGenerator/${bobPid}", "", {}},
        {"GET", "/v2/ProfileAdGenerator/${carolPid}", "", {}},
        {"GET", "/v2/ProfileAdGenerator/nosuchpid", "", {}},
        {"POST", "/v2/ProfileAdGenerator/${bobPid}", "", {}},
        // The deal times out under the test clock.
        {"POST", "/test-clock", "", {{"advance", "1801"}}},
        {"GET", "/v2/messages/conversations/${alicePid}", "${bob}", {}},
        {"GET", "/", "", {}},
        {"GET", "/nothing", "", {}},
    };
}

// The recording lives under the test source directory that the build passes in as
// RIDENEAR_TESTS_DIR, not under the build directory.
std::filesystem::path goldenFile() {
    return std::filesystem::path(RIDENEAR_TESTS_DIR) / "service" / "replay" / "answers.txt";
}

// Seeds the data, adds three users, runs every step, and then either writes the log as the new
// recording or compares it with the stored one.
TEST_F(Replay, AFixedSetOfRequestsGetsTheRecordedAnswers) {
    // A neighbourhood drawn from a fixed seed, and three users of our own.
    std::string seeded;
    // The fixed random seed makes the 40 seeded users come out the same on every run; the
    // command's output is kept and only shown if it exits with a status other than 0.
    ASSERT_EQ(runBinary({"seed", "--data", service.dataDir().string(), "--near", "59.91,10.75", "--users",
                         "40", "--radius-km", "3", "--random-seed", "20141"},
                        "", &seeded),
              0)
        << seeded;
    // All three share the password that the successful login steps send.
    for (const char* name : {"alice", "bob", "carol"})
        ASSERT_TRUE(service.addUser(name, "correct horse")) << name;

    std::string answers = run(requests());
    // Any value of the variable, even an empty one, switches to recording.
    if (std::getenv("RIDENEAR_REPLAY_RECORD")) {
        std::filesystem::create_directories(goldenFile().parent_path());
        // Binary mode, so line endings are written exactly as the log holds them and the later
        // read matches.
        std::ofstream(goldenFile(), std::ios::binary) << answers;
        // A recording run is reported as skipped rather than passed, since nothing was compared.
        GTEST_SKIP() << "recorded " << goldenFile();
    }
    std::ifstream in(goldenFile(), std::ios::binary);
    ASSERT_TRUE(in) << goldenFile();
    std::string expected((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Compared line by line, so that a difference names its request.
    std::istringstream want(expected);
    std::istringstream got(answers);
    std::string wantLine;
    std::string gotLine;
    std::string request;
    // Counts lines from 1, in the same order for both texts.
    int line = 0;
    while (true) {
        // Both streams are read on every pass, so lines are paired by position.
        bool moreWant = static_cast<bool>(std::getline(want, wantLine));
        bool moreGot = static_cast<bool>(std::getline(got, gotLine));
        ++line;
        // Only when both texts have run out is the comparison complete.
        if (!moreWant && !moreGot)
            break;
        // Remembers the last request line of the recording, so a failure can name the step whose
        // answer differs.
        if (moreWant && wantLine.starts_with("> "))
            request = wantLine;
        // A log that is shorter or longer than the recording also fails, at the first line that
        // one of them lacks.
        if (wantLine != gotLine || moreWant != moreGot) {
            ADD_FAILURE() << "line " << line << ", after " << request << "\n  recorded: " << wantLine
                          << "\n  answered: " << gotLine;
            // Stops at the first difference, since every line after it would usually differ too.
            break;
        }
    }
}

}  // namespace
}  // namespace ridenear::service::test
