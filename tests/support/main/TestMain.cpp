// The main of every test program: pins the time zone and the locale before
// anything reads them, so that tests that format dates, numbers and texts
// give the same answers wherever they run, and ignores SIGPIPE.

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <ctime>

#include "base/Log.h"
#include "support/LeftoverLog.h"

int main(int argc, char** argv) {
    ::setenv("TZ", "Europe/Oslo", 1);
    ::setenv("LANG", "en_US.UTF-8", 1);
    ::unsetenv("LC_ALL");
    ::unsetenv("LC_MESSAGES");
    ::unsetenv("LANGUAGE");
    ::unsetenv("RIDENEAR_PROFILE");
    ::tzset();
    // Test servers write to peers that may have hung up (a client refusing
    // a certificate): that must be an error return, not the end of the run.
    std::signal(SIGPIPE, SIG_IGN);
    // Lines the code under test logs go nowhere (not to the machine's log),
    // or, when the run keeps what tests leave, to a file there.
    ridenear::base::setLogSink(ridenear::test::leftoverLogSink());
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
