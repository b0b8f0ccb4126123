// ridenear-service: the local reference service.
//
//   ridenear-service [serve] --data DIR [--listen 127.0.0.1:PORT] [options]
//   ridenear-service user add NAME --data DIR
//   ridenear-service user revoke NAME --data DIR
//   ridenear-service seed --data DIR --near LAT,LON [--users N]
//   ridenear-service social approve|deny|befriend|revoke ... --data DIR
//
// Every command takes --database postgresql://... to keep the data in a
// PostgreSQL database that several service instances share.

#include <malloc.h>
#include <termios.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "service/Crypto.h"
#include "service/DemoActivity.h"
#include "service/HttpServer.h"
#include "service/Seed.h"
#include "service/Service.h"
#include "service/Text.h"
#include "service/storage/PgBroadcast.h"
#include "service/storage/PgLoginThrottle.h"
#include "service/storage/PgStorage.h"

using namespace ridenear::service;

namespace {

// Printed to standard output for --help, and to standard error for an unknown command.
const char* kUsage =
    "usage:\n"
    "  ridenear-service [serve] --data DIR [--listen HOST:PORT] [--public-url URL] [--threads N]\n"
    "                   [--password-cost interactive|minimum] [--login-max-failures N]\n"
    "                   [--login-lockout-seconds N] [--sync full|normal] [--nearby-cache-ms N]\n"
    "                   [--person-cache-mb N]\n"
    "                   [--deal-timeout-minutes N] [--card-publishable-key KEY] [--test-clock]\n"
    "                   [--social-token-days N] [--allow-remote] [--quiet]\n"
    "                   [--max-connections N] [--picture-threads N] [--picture-cache-mb N]\n"
    "                   [--push-stream-max-minutes N] [--push-check-seconds N]\n"
    "                   [--push-devices-per-user N]\n"
    "                   [--demo-activity [--demo-reply-seconds N] [--demo-post-seconds N]]\n"
    "  ridenear-service user add NAME --data DIR [--password-cost interactive|minimum]\n"
    "  ridenear-service user revoke NAME --data DIR\n"
    "  ridenear-service seed --data DIR --near LAT,LON [--users N] [--radius-km KM] [--random-seed N]\n"
    "  ridenear-service social approve CODE --email EMAIL [--name NAME] --data DIR\n"
    "  ridenear-service social deny CODE --data DIR\n"
    "  ridenear-service social befriend EMAIL EMAIL --data DIR\n"
    "  ridenear-service social revoke EMAIL --data DIR\n"
    "Each command also takes --database postgresql://USER@HOST/DB (or ?host=/socket/dir): the data is\n"
    "then kept in that PostgreSQL database (with PostGIS), which several instances may share; --data\n"
    "then holds only the scaled copies of pictures.\n"
    "\n"
    "The server listens on 127.0.0.1:8080 unless told otherwise (port 0 picks a free port) and\n"
    "prints \"listening on http://HOST:PORT\" once it accepts connections. --demo-activity brings the\n"
    "seeded people to life (see docs/service.md). Passwords are read\n"
    "from the terminal (twice) or, when standard input is not a terminal, one per line.\n";

// words are the positional arguments (command, verb, names); options map each "--name" to its last
// value; flags are the options that take no value.
struct Args {
    std::vector<std::string> words;
    std::map<std::string, std::string> options;
    std::vector<std::string> flags;
    bool has(const std::string& flag) const {
        return std::find(flags.begin(), flags.end(), flag) != flags.end();
    }
    std::optional<std::string> get(const std::string& name) const {
        auto it = options.find(name);
        if (it == options.end())
            return std::nullopt;
        return it->second;
    }
};

// "--name=value" and "--name value" are accepted alike; a name given twice keeps its last value.
// Only the five names listed below take no value.
bool parseArgs(int argc, char** argv, Args& args) {
    const std::vector<std::string> flags = {"--allow-remote", "--quiet", "--help", "--test-clock", "--demo-activity"};
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a.rfind("--", 0) == 0) {
            if (std::find(flags.begin(), flags.end(), a) != flags.end()) {
                args.flags.push_back(a);
            } else if (auto eq = a.find('='); eq != std::string::npos) {
                args.options[a.substr(0, eq)] = a.substr(eq + 1);
            } else if (i + 1 < argc) {
                // The next argument is taken as the value even when it starts with "--".
                args.options[a] = argv[++i];
            } else {
                std::cerr << "ridenear-service: " << a << " needs a value\n";
                return false;
            }
        } else {
            // Anything not starting with "--" counts as a word, such as "user", "add" and the
            // name.
            args.words.push_back(a);
        }
    }
    return true;
}

// Every usage or input error ends the process with status 2.
int fail(const std::string& message) {
    std::cerr << "ridenear-service: " << message << "\n";
    return 2;
}

// Shared by every command, so each of them needs --data and each checks the same ranges. The first
// bad option is reported and stops parsing.
bool buildOptions(const Args& args, ServiceOptions& options) {
    auto data = args.get("--data");
    if (!data || data->empty()) {
        fail("--data DIR is required");
        return false;
    }
    options.dataDir = *data;
    if (auto cost = args.get("--password-cost")) {
        // Only "interactive" and "minimum" are named in the messages.
        auto named = PasswordCost::named(*cost);
        if (!named) {
            fail("--password-cost is interactive or minimum");
            return false;
        }
        options.passwordCost = *named;
    }
    if (auto v = args.get("--login-max-failures")) {
        auto n = parseInteger(*v);
        if (!n || *n < 1 || *n > 1000) {
            fail("--login-max-failures is a number from 1 to 1000");
            return false;
        }
        options.loginMaxFailures = static_cast<int>(*n);
    }
    if (auto v = args.get("--login-lockout-seconds")) {
        auto n = parseInteger(*v);
        if (!n || *n < 1 || *n > 86400 * 7) {
            fail("--login-lockout-seconds is a number from 1 to 604800");
            return false;
        }
        options.loginLockoutSeconds = static_cast<int>(*n);
    }
    if (auto v = args.get("--nearby-cache-ms")) {
        auto n = parseInteger(*v);
        if (!n || *n < 0 || *n > 60000) {
            fail("--nearby-cache-ms is a number from 0 to 60000");
            return false;
        }
        options.nearbyCacheMs = static_cast<int>(*n);
    }
    if (auto v = args.get("--person-cache-mb")) {
        auto n = parseInteger(*v);
        if (!n || *n < 0 || *n > 4096) {
            fail("--person-cache-mb is a number from 0 to 4096");
            return false;
        }
        // Megabytes to bytes: 64 gives 67108864. The cast comes before the multiplication so that
        // it is done in size_t.
        options.personCacheBytes = static_cast<std::size_t>(*n) * 1024 * 1024;
    }
    if (auto v = args.get("--deal-timeout-minutes")) {
        auto n = parseInteger(*v);
        if (!n || *n < 1 || *n > 7 * 24 * 60) {
            fail("--deal-timeout-minutes is a number from 1 to 10080");
            return false;
        }
        // Minutes to seconds: 30 gives 1800.
        options.dealTimeoutSeconds = static_cast<int>(*n * 60);
    }
    options.testClock = args.has("--test-clock");
    if (auto v = args.get("--card-publishable-key")) {
        // Spaces, tabs or line breaks inside the key are refused, as is a key of more than 200
        // characters.
        if (v->empty() || v->size() > 200 || v->find_first_of(" \t\r\n") != std::string::npos) {
            fail("--card-publishable-key is one word");
            return false;
        }
        options.cardPublishableKey = *v;
    }
    if (auto v = args.get("--social-token-days")) {
        auto n = parseInteger(*v);
        if (!n || *n < 1 || *n > 3650) {
            fail("--social-token-days is a number from 1 to 3650");
            return false;
        }
        // Days to seconds: 30 gives 2592000.
        options.social.tokenSeconds = *n * 86400;
    }
    if (auto v = args.get("--push-stream-max-minutes")) {
        auto n = parseInteger(*v);
        if (!n || *n < 1 || *n > 24 * 60) {
            fail("--push-stream-max-minutes is a number from 1 to 1440");
            return false;
        }
        options.pushStreamMaxSeconds = static_cast<int>(*n * 60);
    }
    if (auto v = args.get("--push-check-seconds")) {
        auto n = parseInteger(*v);
        if (!n || *n < 1 || *n > 3600) {
            fail("--push-check-seconds is a number from 1 to 3600");
            return false;
        }
        options.pushCheckSeconds = static_cast<int>(*n);
    }
    if (auto v = args.get("--push-devices-per-user")) {
        auto n = parseInteger(*v);
        if (!n || *n < 1 || *n > 100) {
            fail("--push-devices-per-user is a number from 1 to 100");
            return false;
        }
        options.pushDevicesPerUser = static_cast<int>(*n);
    }
    if (auto v = args.get("--picture-cache-mb")) {
        auto n = parseInteger(*v);
        if (!n || *n < 0 || *n > 1024 * 1024) {
            fail("--picture-cache-mb is a number from 0 to 1048576");
            return false;
        }
        // The widening cast keeps the largest value, 1048576 MB or 2^40 bytes, from overflowing
        // the multiplication.
        options.sizedPictureCacheBytes = static_cast<std::uint64_t>(*n) * 1024 * 1024;
    }
    if (auto v = args.get("--sync")) {
        if (*v != "full" && *v != "normal") {
            fail("--sync is full or normal");
            return false;
        }
        // Stored in upper case, whichever of the two forms was given.
        options.database.synchronous = *v == "full" ? "FULL" : "NORMAL";
    }
    return true;
}

std::optional<std::string> readLine(std::istream& in) {
    std::string line;
    if (!std::getline(in, line))
        return std::nullopt;
    // A trailing carriage return is removed, so lines ending in CRLF read the same as lines ending
    // in LF.
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return line;
}

std::optional<std::string> readSecret(const char* prompt) {
    // The prompt goes to standard error, keeping standard output for the command's result.
    std::fprintf(stderr, "%s", prompt);
    std::fflush(stderr);
    termios old{};
    // When standard input is not a terminal, tcgetattr fails and the line is read as it is.
    bool tty = ::tcgetattr(STDIN_FILENO, &old) == 0;
    if (tty) {
        termios quiet = old;
        // Echo is turned off so the password is not shown; TCSAFLUSH also discards input typed
        // before the prompt.
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
    }
    auto line = readLine(std::cin);
    if (tty) {
        ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &old);
        // The Enter key was not echoed, so the line ends here.
        std::fprintf(stderr, "\n");
    }
    return line;
}

// The service over the SQLite file under --data, or over the PostgreSQL
// database of --database, shared with other instances.
std::unique_ptr<Service> openService(const ServiceOptions& options, const Args& args) {
    // Without --database, the Service opens its own storage from options alone.
    auto url = args.get("--database");
    if (!url)
        return std::make_unique<Service>(options);
    // Any other scheme throws, which main reports with status 2.
    if (!url->starts_with("postgresql://") && !url->starts_with("postgres://"))
        throw std::invalid_argument("--database takes a postgresql:// address");
    SharedStorage shared;
    // A second connection, apart from the main storage, is shared by the picture blobs and the
    // login throttle; the broadcast has its own connection.
    auto side = std::make_shared<storage::PgStorage>(*url);
    shared.storage = std::make_unique<storage::PgStorage>(*url);
    shared.pictures = std::make_shared<storage::PgPictureBlobs>(side);
    // The throttle is built with the limits parsed by buildOptions, so every instance on the
    // database should be given the same ones.
    shared.throttle =
        std::make_unique<storage::PgLoginThrottle>(side, options.loginMaxFailures, options.loginLockoutSeconds);
    shared.broadcast = std::make_shared<storage::PgBroadcast>(*url);
    return std::make_unique<Service>(options, std::move(shared));
}

int userCommand(const Args& args) {
    // Exactly "user", a verb and one name are accepted.
    if (args.words.size() != 3 || (args.words[1] != "add" && args.words[1] != "revoke")) {
        return fail("user add NAME --data DIR, or user revoke NAME --data DIR");
    }
    ServiceOptions options;
    if (!buildOptions(args, options))
        return 2;
    auto service = openService(options, args);
    const std::string& name = args.words[2];
    if (args.words[1] == "revoke") {
        // Revoking needs no password and works on names that are not checked with checkUsername.
        int n = service->revokeKeys(name);
        std::cout << "revoked " << n << " auth key" << (n == 1 ? "" : "s") << " of " << name << "\n";
        return 0;
    }
    // A non-empty text names the problem with the username.
    if (auto problem = Service::checkUsername(name); !problem.empty())
        return fail(problem);
    std::optional<std::string> password;
    // On a terminal the password is typed twice without echo and both must match; otherwise a
    // single line is read, so it can be piped in.
    if (::isatty(STDIN_FILENO)) {
        password = readSecret("Password: ");
        auto again = readSecret("Password again: ");
        if (!password || !again || *password != *again)
            return fail("the two passwords differ");
    } else {
        password = readLine(std::cin);
        if (!password)
            return fail("no password on standard input");
    }
    std::string pid = service->addUser(name, *password);
    std::cout << "added user " << name << " (pid " << pid << ")\n";
    return 0;
}

int socialCommand(const Args& args) {
    // An empty verb fails the check below with the usage text.
    const std::string verb = args.words.size() >= 2 ? args.words[1] : "";
    // befriend takes two emails (four words); each of the other verbs takes one subject (three
    // words).
    const std::size_t want = verb == "befriend" ? 4 : 3;
    if ((verb != "approve" && verb != "deny" && verb != "befriend" && verb != "revoke") ||
        args.words.size() != want) {
        return fail(
            "social approve CODE --email EMAIL [--name NAME], social deny CODE, social befriend EMAIL EMAIL, "
            "or social revoke EMAIL; each with --data DIR");
    }
    ServiceOptions options;
    if (!buildOptions(args, options))
        return 2;
    auto service = openService(options, args);
    SocialStandIn& social = service->social();
    const std::string& subject = args.words[2];
    if (verb == "approve") {
        auto email = args.get("--email");
        if (!email)
            return fail("--email EMAIL names the account that approves");
        // --name is optional and passed on as given.
        std::string id = social.approve(subject, *email, args.get("--name"));
        std::cout << "approved the sign-in for " << *email << " (account " << id << ")\n";
    } else if (verb == "deny") {
        social.deny(subject);
        std::cout << "denied the sign-in\n";
    } else if (verb == "befriend") {
        social.befriend(subject, args.words[3]);
        std::cout << subject << " and " << args.words[3] << " are friends\n";
    } else {
        // The count of revoked tokens chooses between "token" and "tokens" in the message.
        int n = social.revoke(subject);
        std::cout << "revoked " << n << " access token" << (n == 1 ? "" : "s") << " of " << subject << "\n";
    }
    return 0;
}

int seedCommand(const Args& args) {
    ServiceOptions options;
    if (!buildOptions(args, options))
        return 2;
    SeedOptions seed;
    auto near = args.get("--near");
    if (!near)
        return fail("--near LAT,LON is required");
    // "59.91,10.75" splits into 59.91 and 10.75. Without a comma, the whole text is taken as the
    // latitude and the longitude is absent, which fails below.
    auto comma = near->find(',');
    auto lat = parseNumber(near->substr(0, comma));
    auto lon = comma == std::string::npos ? std::nullopt : parseNumber(near->substr(comma + 1));
    // Latitudes are limited to 89 degrees north or south.
    if (!lat || !lon || *lat < -89 || *lat > 89 || *lon < -180 || *lon > 180) {
        return fail("--near takes a latitude and a longitude in degrees, like 59.91,10.75");
    }
    seed.lat = *lat;
    seed.lon = *lon;
    if (auto v = args.get("--users")) {
        auto n = parseInteger(*v);
        if (!n || *n < 1 || *n > 1'000'000)
            return fail("--users is a number from 1 to 1000000");
        seed.users = static_cast<int>(*n);
    }
    if (auto v = args.get("--radius-km")) {
        auto r = parseNumber(*v);
        if (!r || *r <= 0 || *r > 2000)
            return fail("--radius-km is a distance from 0 to 2000");
        seed.radiusKm = *r;
    }
    if (auto v = args.get("--random-seed")) {
        auto n = parseInteger(*v);
        if (!n || *n < 0)
            return fail("--random-seed is a whole number");
        // The check above keeps the value from being negative before the cast to unsigned.
        seed.randomSeed = static_cast<std::uint64_t>(*n);
    }
    auto service = openService(options, args);
    // The demo password is printed once here.
    SeedResult result = seedDemoData(*service, seed);
    std::cout << "seeded " << result.users << " users (" << result.drivers << " drivers, "
              << result.availableNow << " available now) near " << seed.lat << "," << seed.lon << "\n"
              << "demo account: username " << result.demoUsername << ", password " << result.demoPassword
              << "\n"
              << "(the password is shown only this once)\n";
    return 0;
}

bool isLoopback(const std::string& host) {
    // Any address starting with "127." counts, as does "::1"; host names such as "localhost" do
    // not, and need --allow-remote.
    return host == "127.0.0.1" || host == "::1" || host.rfind("127.", 0) == 0;
}

int serveCommand(const Args& args) {
    // Every answer is built in buffers of tens of kilobytes that are freed
    // once it is sent. By default the allocator hands such memory back to
    // the system after each request and takes the pages fresh again (and
    // faults them in) for the next; keep it in the process instead.
    mallopt(M_TRIM_THRESHOLD, 64 * 1024 * 1024);
    // Allocations up to 4 MB come from the heap rather than from their own mappings, and the heap
    // is trimmed only past 64 MB.
    mallopt(M_MMAP_THRESHOLD, 4 * 1024 * 1024);
    ServiceOptions options;
    if (!buildOptions(args, options))
        return 2;
    HttpServerOptions http;
    std::string listen = args.get("--listen").value_or("127.0.0.1:8080");
    // The last colon splits the host from the port, so "[::1]:8080" gives "[::1]" and 8080.
    auto colon = listen.rfind(':');
    if (colon == std::string::npos)
        return fail("--listen takes HOST:PORT");
    http.host = listen.substr(0, colon);
    if (http.host.size() > 2 && http.host.front() == '[' && http.host.back() == ']') {
        // The brackets of an IPv6 address are removed for the server.
        http.host = http.host.substr(1, http.host.size() - 2);
    }
    // Port 0 is allowed: the server then picks a free port, which listen() returns.
    auto port = parseInteger(listen.substr(colon + 1));
    if (!port || *port < 0 || *port > 65535)
        return fail("--listen takes a port from 0 to 65535");
    http.port = static_cast<unsigned short>(*port);
    if (!isLoopback(http.host) && !args.has("--allow-remote")) {
        return fail("refusing to listen beyond loopback on " + http.host + " without --allow-remote");
    }
    if (auto v = args.get("--threads")) {
        auto n = parseInteger(*v);
        if (!n || *n < 1 || *n > 64)
            return fail("--threads is a number from 1 to 64");
        http.threads = static_cast<int>(*n);
    }
    if (auto v = args.get("--picture-threads")) {
        auto n = parseInteger(*v);
        if (!n || *n < 1 || *n > 16)
            return fail("--picture-threads is a number from 1 to 16");
        http.backgroundThreads = static_cast<int>(*n);
    }
    http.logRequests = !args.has("--quiet");
    DemoActivityOptions demoOptions;
    if (auto v = args.get("--demo-reply-seconds")) {
        auto n = parseInteger(*v);
        if (!n || *n < 0 || *n > 3600)
            return fail("--demo-reply-seconds is a number from 0 to 3600");
        // The demo timing options are parsed even without --demo-activity, which they are only
        // used with.
        demoOptions.replySeconds = static_cast<double>(*n);
    }
    if (auto v = args.get("--demo-post-seconds")) {
        auto n = parseInteger(*v);
        if (!n || *n < 0 || *n > 86400)
            return fail("--demo-post-seconds is a number from 0 (no posts) to 86400");
        demoOptions.postSeconds = static_cast<double>(*n);
    }
    // Refused before any database is opened.
    if (args.has("--demo-activity") && args.get("--database"))
        return fail("--demo-activity runs on the embedded database only, not with --database");
    auto servicePtr = openService(options, args);
    Service& service = *servicePtr;
    // Connections are capped below the descriptor limit (raised to the hard
    // limit first), so that the service always has descriptors left for its
    // own work and never runs out while accepting.
    std::size_t descriptorLimit = 0;
    std::size_t budget = connectionBudget(descriptorLimit);
    http.maxConnections = budget;
    if (auto v = args.get("--max-connections")) {
        auto n = parseInteger(*v);
        if (!n || *n < 1)
            return fail("--max-connections is a number from 1");
        // --max-connections can only lower the descriptor-based budget.
        http.maxConnections = std::min(budget, static_cast<std::size_t>(*n));
    }
    std::cerr << "serving at most " << http.maxConnections << " connections at once (descriptor limit "
              << descriptorLimit << ")" << std::endl;
    HttpServer server(http, [&service](const HttpRequest& request) { return service.handle(request); });
    // The real port is known only once listening starts, which matters when port 0 was given.
    unsigned short actual = server.listen();
    // An IPv6 host is put back in brackets so that the address is a valid URL.
    std::string hostText = http.host.find(':') != std::string::npos ? "[" + http.host + "]" : http.host;
    std::string base = "http://" + hostText + ":" + std::to_string(actual);
    // Set after listen, since the default URL needs the real port, and before run, since People
    // reads it without a lock.
    service.setPublicUrl(args.get("--public-url").value_or(base));
    service.startPushChecks();
    std::unique_ptr<DemoActivity> demo;
    if (args.has("--demo-activity")) {
        demo = std::make_unique<DemoActivity>(service, demoOptions);
        std::cerr << "demo activity: seeded drivers answer messages, and the neighbourhood posts now and then"
                  << std::endl;
    }
    // Printed only once the server accepts connections, so callers can wait for this line.
    std::cout << "listening on " << base << std::endl;
    // Blocks until the server stops.
    server.run();
    // The demo activity is ended before the message and before the service it uses is destroyed.
    demo.reset();
    std::cerr << "stopped\n";
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    Args args;
    // Bad arguments end with status 2 before any command runs.
    if (!parseArgs(argc, argv, args))
        return 2;
    if (args.has("--help")) {
        // --help prints the usage and exits 0 whatever else is given.
        std::cout << kUsage;
        return 0;
    }
    // A closed log pipe must not end the service: writes then just fail.
    std::signal(SIGPIPE, SIG_IGN);
    // Crypto is started before any command, since all of them may hash keys or passwords.
    if (!initCrypto())
        return fail("libsodium could not start");
    try {
        // With no words, the command is serve.
        std::string command = args.words.empty() ? "serve" : args.words[0];
        if (command == "serve")
            return serveCommand(args);
        if (command == "user")
            return userCommand(args);
        if (command == "seed")
            return seedCommand(args);
        if (command == "social")
            return socialCommand(args);
        std::cerr << kUsage;
        return 2;
    } catch (const std::exception& e) {
        // Any exception, such as a bad --database address, becomes a message and status 2.
        return fail(e.what());
    }
}
