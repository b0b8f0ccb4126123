/*
 * Tests the app's script mode at two levels. parseScript is checked directly on text: each step
 * records its source line, command, quoted texts and an optional number, and a bad line gives an
 * error naming that line with no steps kept. The other tests spawn the built ridenear binary
 * through runApp, with a filtered environment and output captured through a pipe, against a
 * freshly seeded reference service that ScriptRun starts for each test. Every committed .script
 * file becomes its own parameterized test, and further tests pin the exit codes: 0 on a pass, 1 on
 * a failed step or no display, 2 on a malformed or missing script.
 */
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "frontend/Script.h"
#include "service/ServiceHarness.h"
#include "support/TempDir.h"

// Read so that the child inherits this process's environment, less the filtered variables.
extern char** environ;

namespace ridenear::frontend {
namespace {

namespace fs = std::filesystem;

TEST(ScriptParse, ReadsEveryStepWithItsArguments) {
    const auto parsed = parseScript(
        "# a comment\n"
        "\n"
        "tap \"Sign in\"\n"
        "  tap-cell 2\n"
        "type \"say \\\"hi\\\"\"\n"
        "swipe-left \"My shoutout\"\n"
        "pull-to-refresh\n"
        "scroll-to \"Ola Nordmann\"\n"
        "back\n"
        "wait-for \"Drivers\" 4.5\n"
        "wait-for \"Drivers\"\n"
        "wait 1\n"
        "expect \"Nearby\"\n"
        "expect-not \"Error\"\n"
        "shot home.png\n"
        "shot \"with space.png\"\n"
        "print\n"
        "sign-in \"scripter\" \"pass word\"");
    ASSERT_EQ(parsed.error, "");
    // Sixteen steps from eighteen lines: the comment and the blank line produce none.
    ASSERT_EQ(parsed.steps.size(), 16u);
    EXPECT_EQ(parsed.steps[0].line, 3);
    EXPECT_EQ(parsed.steps[0].command, "tap");
    EXPECT_EQ(parsed.steps[0].texts, std::vector<std::string>{"Sign in"});
    EXPECT_EQ(parsed.steps[1].number, 2.0);
    // Escaped quotes inside quoted text are unescaped into the text.
    EXPECT_EQ(parsed.steps[2].texts.front(), "say \"hi\"");
    EXPECT_EQ(parsed.steps[5].texts, std::vector<std::string>{"Ola Nordmann"});
    EXPECT_EQ(parsed.steps[7].number, 4.5);
    // wait-for without a number leaves number empty rather than filling in a default.
    EXPECT_FALSE(parsed.steps[8].number.has_value());
    EXPECT_EQ(parsed.steps[12].texts.front(), "home.png");
    // shot takes either a bare file name or a quoted one containing spaces.
    EXPECT_EQ(parsed.steps[13].texts.front(), "with space.png");
    EXPECT_EQ(parsed.steps[14].command, "print");
    EXPECT_EQ(parsed.steps[15].texts, (std::vector<std::string>{"scripter", "pass word"}));
}

TEST(ScriptParse, SwitchAndStepperStepsNameTheTextBesideThem) {
    const auto parsed = parseScript("toggle \"Available\"\nincrement \"Hours\" 3\ndecrement \"Hours\"");
    ASSERT_EQ(parsed.error, "");
    ASSERT_EQ(parsed.steps.size(), 3u);
    EXPECT_EQ(parsed.steps[0].command, "toggle");
    EXPECT_EQ(parsed.steps[0].texts, std::vector<std::string>{"Available"});
    EXPECT_EQ(parsed.steps[1].number, 3.0);
    EXPECT_FALSE(parsed.steps[2].number.has_value());
    // toggle needs exactly one quoted text. A negative count is reported as not a number.
    EXPECT_EQ(parseScript("toggle").error, "line 1: needs one quoted text: toggle");
    EXPECT_EQ(parseScript("increment \"Hours\" -1").error, "line 1: not a number: increment \"Hours\" -1");
}

TEST(ScriptParse, PictureAndWheelStepsTakeOneText) {
    const auto parsed = parseScript("tap-picture \"Erik\"\npick-picture \"/tmp/me.jpg\"\nchoose \"Woman\"");
    ASSERT_EQ(parsed.error, "");
    ASSERT_EQ(parsed.steps.size(), 3u);
    EXPECT_EQ(parsed.steps[0].command, "tap-picture");
    EXPECT_EQ(parsed.steps[1].texts, std::vector<std::string>{"/tmp/me.jpg"});
    EXPECT_EQ(parsed.steps[2].command, "choose");
    EXPECT_EQ(parseScript("choose").error, "line 1: needs one quoted text: choose");
    // A bare number does not stand in for the quoted text.
    EXPECT_EQ(parseScript("tap-picture 2").error, "line 1: needs one quoted text: tap-picture 2");
}

TEST(ScriptParse, RefusesMalformedLinesNamingTheLine) {
    struct Case {
        const char* script;
        const char* error;
    };
    // Errors take the form "line N: reason: the line as written". A quoted command word is an
    // unknown step, and sign-in counts its quoted texts.
    const Case cases[] = {
        {"tap Sign", "line 1: needs one quoted text: tap Sign"},
        {"print\njump \"x\"", "line 2: unknown step: jump \"x\""},
        {"tap \"open", "line 1: unterminated quoted text: tap \"open"},
        {"tap-cell", "line 1: needs a number: tap-cell"},
        {"tap-cell two", "line 1: not a number: tap-cell two"},
        {"wait -1", "line 1: not a number: wait -1"},
        {"back \"x\"", "line 1: takes no quoted text: back \"x\""},
        {"print 3", "line 1: unexpected argument: print 3"},
        {"\"tap\" \"x\"", "line 1: unknown step: \"tap\" \"x\""},
        {"sign-in \"scripter\"", "line 1: needs 2 quoted texts: sign-in \"scripter\""},
    };
    for (const auto& c : cases) {
        const auto parsed = parseScript(c.script);
        EXPECT_EQ(parsed.error, c.error) << c.script;
        // A script with any bad line yields no steps at all, not even the good ones before it.
        EXPECT_TRUE(parsed.steps.empty()) << c.script;
    }
}

// ---------------------------------------------------------------------------
// The real program against the seeded reference service.

struct AppRunResult {
    int status = -1;
    std::string output;  // standard output and error together
};

// Runs the built program with args in cwd and waits for it. status stays -1 when the pipe or the
// spawn fails, or when the child does not exit normally.
AppRunResult runApp(const std::vector<std::string>& args, const std::vector<std::string>& env, const fs::path& cwd) {
    std::vector<std::string> argv = {std::string(RIDENEAR_BINARY_DIR) + "/ridenear"};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> cargv;
    for (auto& a : argv) {
        cargv.push_back(a.data());
    }
    cargv.push_back(nullptr);
    std::vector<std::string> environment;
    for (char** e = environ; *e != nullptr; ++e) {
        // The app's own settings, the display and the locale come from the test alone.
        if (std::strncmp(*e, "RIDENEAR_", 9) != 0 && std::strncmp(*e, "DISPLAY=", 8) != 0 &&
            std::strncmp(*e, "LANG", 4) != 0 && std::strncmp(*e, "LC_", 3) != 0) {
            environment.emplace_back(*e);
        }
    }
    // The test's own entries go after the filtered ones, so they are the only source for the
    // variables removed above.
    environment.insert(environment.end(), env.begin(), env.end());
    std::vector<char*> cenv;
    for (auto& e : environment) {
        cenv.push_back(e.data());
    }
    cenv.push_back(nullptr);
    int pipeFds[2];
    // Both ends are close-on-exec, so the child holds the write end only through the dup2 onto its
    // output and error.
    if (::pipe2(pipeFds, O_CLOEXEC) != 0) {
        return {};
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 2);
    // The child starts in cwd, so files a script writes by relative name land in the test's
    // directory.
    posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, cargv[0], &actions, nullptr, cargv.data(), cenv.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeFds[1]);
    AppRunResult run;
    char buffer[4096];
    // Reads to end-of-file before waiting, so a child that fills the pipe is never left blocked
    // while the parent waits for it.
    for (ssize_t n; (n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0;) {
        run.output.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(pipeFds[0]);
    // Kept beside the test's other files (what a run printed is looked
    // through for secrets when the run keeps its leftovers).
    std::ofstream(cwd / "app-output.txt", std::ios::app) << run.output;
    // After a failed spawn there is no child to wait for: the output captured so far comes back
    // with status -1.
    if (rc != 0) {
        return run;
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

class ScriptRun : public ::testing::Test {
  protected:
    // Matches the fixed latitude and longitude given to the app below, so the app's location lies
    // inside the seeded neighbourhood.
    static constexpr const char* kNear = "59.9139,10.7522";

    // A freshly seeded service and a fresh app profile for every test, so
    // that what one script does (signing in, posting) never shows in another.
    void SetUp() override {
        const fs::path data = temp_ / "service";
        fs::create_directories(data);
        std::string seedOutput;
        // A fixed random seed: the same neighbourhood, names included, every run.
        ASSERT_EQ(service::test::runBinary({"seed", "--data", data.string(), "--near", kNear, "--random-seed", "7"}, "",
                                           &seedOutput),
                  0)
            << seedOutput;
        // The account scripts sign in with: "scripter", password "Scripted-Rider-4711".
        std::string addOutput;
        ASSERT_EQ(service::test::runBinary({"user", "add", "scripter", "--data", data.string(), "--password-cost",
                                            "minimum"},
                                           "Scripted-Rider-4711\n", &addOutput),
                  0)
            << addOutput;
        // The service starts only after seeding and adding the user on the same data directory.
        // Its port is read back to build the URL.
        service_ = std::make_unique<service::test::ServiceProcess>(data, temp_ / "service.log");
        const std::string url = "http://127.0.0.1:" + std::to_string(service_->port());
        // Every service-facing setting points at this one local service, the social endpoint
        // included under /social.
        env_ = {"RIDENEAR_PROFILE=" + (temp_ / "app").string(), "RIDENEAR_SERVICE_BASE_URL=" + url,
                "RIDENEAR_SOCIAL_ENDPOINT=" + url + "/social", "RIDENEAR_LOCATION_SOURCE=fixed",
                "RIDENEAR_LOCATION_LATITUDE=59.9139", "RIDENEAR_LOCATION_LONGITUDE=10.7522",
                // English texts in Norway: paying in the app is offered, in NOK.
                "LANG=en_NO.UTF-8", "RIDENEAR_PAYMENTS_PUBLISHABLE_KEY=pk_test_ridenear_local",
                "LSAN_OPTIONS=suppressions=" + std::string(RIDENEAR_SOURCE_DIR) + "/tests/lsan.supp"};
    }

    AppRunResult script(const fs::path& file) { return runApp({"script", file.string()}, env_, temp_.path()); }

    test::TempDir temp_;
    std::unique_ptr<service::test::ServiceProcess> service_;
    std::vector<std::string> env_;
};

std::vector<fs::path> committedScripts() {
    const fs::path dir = fs::path(RIDENEAR_SOURCE_DIR) / "tests" / "scripts";
    std::vector<fs::path> scripts;
    for (const auto& entry : fs::directory_iterator(dir)) {
        if (entry.path().extension() == ".script") {
            scripts.push_back(entry.path());
        }
    }
    // directory_iterator gives entries in no set order; sorting keeps the test order and names
    // stable.
    std::sort(scripts.begin(), scripts.end());
    return scripts;
}

// Every script of tests/scripts/ shows a flow of the app from outside; each
// is its own test against its own neighbourhood.
class CommittedScript : public ScriptRun, public ::testing::WithParamInterface<fs::path> {};

TEST_P(CommittedScript, Passes) {
    const AppRunResult run = script(GetParam());
    // Only the exit status decides. On failure the script's file name and the full output are
    // shown.
    EXPECT_EQ(run.status, 0) << GetParam().filename() << ":\n" << run.output;
}

INSTANTIATE_TEST_SUITE_P(Scripts, CommittedScript, ::testing::ValuesIn(committedScripts()),
                         [](const ::testing::TestParamInfo<fs::path>& script) {
                             std::string name;
                             for (char c : script.param.stem().string()) {
                                 // Test names allow only letters, digits and underscores, so every
                                 // other character of the file stem becomes '_'.
                                 name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                             }
                             return name;
                         });

TEST_F(ScriptRun, AFailingStepNamesItsLineAndTheScreen) {
    const fs::path file = temp_ / "fails.script";
    test::writeFile(file, "# checks a text that is not there\nshot first.png\nexpect \"No such text anywhere\"\nprint\n");
    const AppRunResult run = script(file);
    // A failing step exits 1, and the message names the file, the script line and the step.
    EXPECT_EQ(run.status, 1) << run.output;
    EXPECT_NE(run.output.find("fails.script:3: expect \"No such text anywhere\": not shown"), std::string::npos)
        << run.output;
    EXPECT_NE(run.output.find("The screen shows:"), std::string::npos) << run.output;
    // The steps before it ran: the picture is there and is a PNG.
    const std::string png = test::readFile(temp_ / "first.png");
    ASSERT_GE(png.size(), 8u);
    // A PNG file starts with one non-ASCII byte followed by "PNG".
    EXPECT_EQ(png.substr(1, 3), "PNG");
}

TEST_F(ScriptRun, AMalformedScriptIsAUsageError) {
    const fs::path file = temp_ / "bad.script";
    test::writeFile(file, "tap nothing-quoted\n");
    const AppRunResult run = script(file);
    // A parse error exits 2, and so does a script file that does not exist.
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.output.find("line 1: needs one quoted text"), std::string::npos) << run.output;
    EXPECT_EQ(runApp({"script", (temp_ / "missing.script").string()}, env_, temp_.path()).status, 2);
}

TEST_F(ScriptRun, WithoutADisplayTheWindowSaysSoInOneLine) {
    // With no arguments the app opens its window. runApp strips DISPLAY, so the run exits 1 with a
    // single line of output mentioning ridenear shot.
    const AppRunResult run = runApp({}, env_, temp_.path());
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.output.find("ridenear shot"), std::string::npos) << run.output;
    EXPECT_EQ(std::count(run.output.begin(), run.output.end(), '\n'), 1) << run.output;
}

}  // namespace
}  // namespace ridenear::frontend
