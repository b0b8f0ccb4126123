// The desktop window as a person uses it: the real program in a real X
// server (Xvfb) against the seeded reference service, driven by real X
// input events (xdotool), read back through the screen text the window
// writes after each drawing (RIDENEAR_SCREEN_TEXT_FILE).

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "service/ServiceHarness.h"
#include "support/TempDir.h"

extern char** environ;

namespace ridenear::frontend {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

std::optional<std::string> findProgram(const std::string& name) {
    for (const char* dir : {"/usr/bin", "/usr/local/bin", "/bin"}) {
        const fs::path p = fs::path(dir) / name;
        if (::access(p.c_str(), X_OK) == 0) {
            return p.string();
        }
    }
    return std::nullopt;
}

// The environment without the variables that would point the child elsewhere.
std::vector<std::string> cleanEnvironment(const std::vector<std::string>& extra) {
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
        if (std::strncmp(*e, "RIDENEAR_", 9) != 0 && std::strncmp(*e, "DISPLAY=", 8) != 0 &&
            std::strncmp(*e, "WAYLAND_DISPLAY=", 16) != 0) {
            env.emplace_back(*e);
        }
    }
    env.insert(env.end(), extra.begin(), extra.end());
    return env;
}

// A child process; killed (and reaped) when the object goes away.
class Child {
  public:
    Child(const std::vector<std::string>& argv, const std::vector<std::string>& env, const fs::path& output,
          int keepFd = -1) {
        std::vector<std::string> args = argv;
        std::vector<char*> cargv;
        for (auto& a : args) {
            cargv.push_back(a.data());
        }
        cargv.push_back(nullptr);
        std::vector<std::string> environment = env;
        std::vector<char*> cenv;
        for (auto& e : environment) {
            cenv.push_back(e.data());
        }
        cenv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        if (keepFd >= 0) {
            // Keeps the descriptor open in the child (dup2 onto itself clears close-on-exec).
            posix_spawn_file_actions_adddup2(&actions, keepFd, keepFd);
        }
        if (posix_spawn(&pid_, cargv[0], &actions, nullptr, cargv.data(), cenv.data()) != 0) {
            pid_ = -1;
        }
        posix_spawn_file_actions_destroy(&actions);
    }
    ~Child() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    pid_t pid() const { return pid_; }
    // Waits (up to `bound`) for the exit; its status, or none when it still runs.
    std::optional<int> waitExit(std::chrono::seconds bound) {
        const auto deadline = Clock::now() + bound;
        while (Clock::now() < deadline) {
            int status = 0;
            const pid_t done = ::waitpid(pid_, &status, WNOHANG);
            if (done == pid_) {
                pid_ = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return std::nullopt;
    }

  private:
    pid_t pid_ = -1;
};

// Runs a short command to its end; its standard output.
std::string capture(const std::vector<std::string>& argv, const std::vector<std::string>& env, int* status = nullptr) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        return {};
    }
    std::vector<std::string> args = argv;
    std::vector<char*> cargv;
    for (auto& a : args) {
        cargv.push_back(a.data());
    }
    cargv.push_back(nullptr);
    std::vector<std::string> environment = env;
    std::vector<char*> cenv;
    for (auto& e : environment) {
        cenv.push_back(e.data());
    }
    cenv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, cargv[0], &actions, nullptr, cargv.data(), cenv.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    std::string out;
    char buffer[1024];
    for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) > 0;) {
        out.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fds[0]);
    int st = -1;
    if (rc == 0) {
        ::waitpid(pid, &st, 0);
    }
    if (status != nullptr) {
        *status = rc == 0 && WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    }
    return out;
}

std::string readWhole(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// What the window reports after each drawing.
struct ScreenReport {
    double originX = 0;
    double originY = 0;
    double scale = 1;
    unsigned long redraws = 0;
    std::string texts;
};

std::optional<ScreenReport> parseReport(const std::string& text) {
    ScreenReport r;
    std::istringstream in(text);
    std::string key;
    if (!(in >> key >> r.originX >> r.originY) || key != "origin:") {
        return std::nullopt;
    }
    if (!(in >> key >> r.scale) || key != "scale:") {
        return std::nullopt;
    }
    if (!(in >> key >> r.redraws) || key != "redraws:") {
        return std::nullopt;
    }
    const auto marker = text.find("---\n");
    if (marker == std::string::npos) {
        return std::nullopt;
    }
    r.texts = text.substr(marker + 4);
    return r;
}

// The voluntary context switches of a process's main thread: how often it
// went to sleep and was woken.
long wakeUps(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("voluntary_ctxt_switches:", 0) == 0) {
            return std::stol(line.substr(line.find(':') + 1));
        }
    }
    return -1;
}

class WindowTest : public ::testing::Test {
  protected:
    void SetUp() override {
        const auto xvfb = findProgram("Xvfb");
        const auto xdotool = findProgram("xdotool");
        ASSERT_TRUE(xvfb && xdotool) << "Xvfb and xdotool are needed (scripts/setup.sh installs them)";
        xdotool_ = *xdotool;

        // An X server on a display number it picks itself.
        int fds[2];
        ASSERT_EQ(::pipe(fds), 0);
        ::fcntl(fds[0], F_SETFD, FD_CLOEXEC);
        xserver_ = std::make_unique<Child>(
            std::vector<std::string>{*xvfb, "-displayfd", std::to_string(fds[1]), "-screen", "0", "1024x900x24",
                                     "-nolisten", "tcp"},
            cleanEnvironment({}), temp_ / "xvfb.log", fds[1]);
        ::close(fds[1]);
        std::string number;
        pollfd p{fds[0], POLLIN, 0};
        const auto deadline = Clock::now() + std::chrono::seconds(30);
        while (number.find('\n') == std::string::npos && Clock::now() < deadline) {
            if (::poll(&p, 1, 200) > 0) {
                char c[16];
                const ssize_t n = ::read(fds[0], c, sizeof c);
                if (n <= 0) {
                    break;
                }
                number.append(c, static_cast<std::size_t>(n));
            }
        }
        ::close(fds[0]);
        ASSERT_NE(number.find('\n'), std::string::npos) << readWhole(temp_ / "xvfb.log");
        display_ = ":" + number.substr(0, number.find('\n'));

        const fs::path data = temp_ / "service";
        fs::create_directories(data);
        std::string seedOutput;
        ASSERT_EQ(service::test::runBinary({"seed", "--data", data.string(), "--near", "59.9139,10.7522"}, "",
                                           &seedOutput),
                  0)
            << seedOutput;
        service_ = std::make_unique<service::test::ServiceProcess>(data, temp_ / "service.log");
        const std::string url = "http://127.0.0.1:" + std::to_string(service_->port());
        screenFile_ = temp_ / "screen.txt";
        appEnv_ = cleanEnvironment(
            {"DISPLAY=" + display_, "GDK_BACKEND=x11", "NO_AT_BRIDGE=1", "GTK_A11Y=none",
             "RIDENEAR_PROFILE=" + (temp_ / "app").string(), "RIDENEAR_SERVICE_BASE_URL=" + url,
             "RIDENEAR_SOCIAL_ENDPOINT=" + url + "/social", "RIDENEAR_LOCATION_SOURCE=fixed",
             "RIDENEAR_LOCATION_LATITUDE=59.9139", "RIDENEAR_LOCATION_LONGITUDE=10.7522",
             "RIDENEAR_WINDOW_TEST_SCREEN=1", "RIDENEAR_SCREEN_TEXT_FILE=" + screenFile_.string(),
             "LSAN_OPTIONS=suppressions=" + std::string(RIDENEAR_SOURCE_DIR) + "/tests/lsan.supp"});
        toolEnv_ = cleanEnvironment({"DISPLAY=" + display_});
    }

    void startApp() {
        app_ = std::make_unique<Child>(std::vector<std::string>{std::string(RIDENEAR_BINARY_DIR) + "/ridenear"},
                                       appEnv_, temp_ / "app.log");
        ASSERT_GT(app_->pid(), 0);
    }

    // Waits until the window's report satisfies `done` (the app under the
    // sanitizers starts slowly: a generous bound).
    std::optional<ScreenReport> waitForScreen(const std::function<bool(const ScreenReport&)>& done,
                                              std::chrono::seconds bound = std::chrono::seconds(90)) {
        const auto deadline = Clock::now() + bound;
        while (Clock::now() < deadline) {
            if (auto report = parseReport(readWhole(screenFile_)); report && done(*report)) {
                return report;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return std::nullopt;
    }
    static std::function<bool(const ScreenReport&)> shows(const std::string& line) {
        return [line](const ScreenReport& r) { return r.texts.find(line + "\n") != std::string::npos; };
    }

    std::string windowId() {
        const auto deadline = Clock::now() + std::chrono::seconds(30);
        while (Clock::now() < deadline) {
            std::istringstream ids(capture({xdotool_, "search", "--onlyvisible", "--name", "^ridenear"}, toolEnv_));
            std::string id;
            if (ids >> id) {
                return id;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return {};
    }

    // A real click at a point of the phone's screen (points), through the X server.
    void click(const std::string& window, const ScreenReport& at, double x, double y) {
        const long wx = std::lround(at.originX + x * at.scale);
        const long wy = std::lround(at.originY + y * at.scale);
        int status = -1;
        capture({xdotool_, "mousemove", "--window", window, std::to_string(wx), std::to_string(wy), "click", "1"},
                toolEnv_, &status);
        EXPECT_EQ(status, 0);
    }
    void xdotool(const std::vector<std::string>& args) {
        std::vector<std::string> argv{xdotool_};
        argv.insert(argv.end(), args.begin(), args.end());
        int status = -1;
        capture(argv, toolEnv_, &status);
        EXPECT_EQ(status, 0) << args.front();
    }

    std::string log() { return readWhole(temp_ / "app.log"); }

    test::TempDir temp_;
    std::string xdotool_;
    std::string display_;
    std::unique_ptr<Child> xserver_;
    std::unique_ptr<service::test::ServiceProcess> service_;
    fs::path screenFile_;
    std::vector<std::string> appEnv_;
    std::vector<std::string> toolEnv_;
    std::unique_ptr<Child> app_;
};

TEST_F(WindowTest, ClicksAndTypingChangeTheScreenAndAnIdleWindowDrawsNothingAndSleeps) {
    startApp();
    auto first = waitForScreen(shows("label: Window test"));
    ASSERT_TRUE(first) << log();
    EXPECT_NE(first->texts.find("label: Nobody greeted yet"), std::string::npos) << first->texts;
    // The phone's 320 x 568 points fill the window's height, aspect kept.
    EXPECT_GT(first->scale, 0.5);
    const std::string window = windowId();
    ASSERT_FALSE(window.empty()) << log();

    // Into the name field (at 20,90 280x36 on the test screen), then type.
    click(window, *first, 150, 108);
    xdotool({"windowfocus", "--sync", window});
    xdotool({"type", "--delay", "40", "Ada"});
    auto typed = waitForScreen(shows("label: Ada"), std::chrono::seconds(30));
    ASSERT_TRUE(typed) << readWhole(screenFile_) << log();

    // The Greet button (20,190 280x44).
    click(window, *typed, 150, 212);
    auto greeted = waitForScreen(shows("label: Hello, Ada!"), std::chrono::seconds(30));
    ASSERT_TRUE(greeted) << readWhole(screenFile_) << log();

    // Tab to the second field and type there; BackSpace deletes.
    xdotool({"key", "Tab"});
    xdotool({"type", "--delay", "40", "xyz"});
    xdotool({"key", "BackSpace"});
    auto tabbed = waitForScreen(shows("label: Second: xy"), std::chrono::seconds(30));
    ASSERT_TRUE(tabbed) << readWhole(screenFile_) << log();

    // Left alone, the window draws nothing more and its thread sleeps: once
    // the start's exchanges with the service are over, the only wake-ups
    // would be timers the app asked for, and it asks none. (Watching for a
    // quiet spell takes real time: first until one second passes without a
    // wake-up for four seconds (the toolkit's own one-shot timers after an
    // input end within that), then three seconds that must stay so.)
    const auto quietBy = Clock::now() + std::chrono::seconds(60);
    long seen = wakeUps(app_->pid());
    auto quietSince = Clock::now();
    while (Clock::now() < quietBy && Clock::now() - quietSince < std::chrono::seconds(4)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
        const long now = wakeUps(app_->pid());
        if (now != seen) {
            seen = now;
            quietSince = Clock::now();
        }
    }
    const unsigned long redrawsBefore = parseReport(readWhole(screenFile_))->redraws;
    const long wakeUpsBefore = wakeUps(app_->pid());
    std::this_thread::sleep_for(std::chrono::seconds(3));
    EXPECT_EQ(parseReport(readWhole(screenFile_))->redraws, redrawsBefore);
    EXPECT_LE(wakeUps(app_->pid()) - wakeUpsBefore, 2);
    EXPECT_NE(parseReport(readWhole(screenFile_))->texts.find("label: Hello, Ada!"), std::string::npos);

    // Closing the window ends the program cleanly.
    xdotool({"key", "ctrl+w"});
    const auto status = app_->waitExit(std::chrono::seconds(60));
    ASSERT_TRUE(status) << log();
    EXPECT_EQ(*status, 0) << log();
}

}  // namespace
}  // namespace ridenear::frontend
