// The composition root: `ridenear` opens the app in a desktop window;
// `ridenear shot` and `ridenear script` run it without one.

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "base/Log.h"
#include "frontend/Desktop.h"
#include "frontend/Headless.h"

namespace {

int usage(std::ostream& err) {
    err << "usage: ridenear [--profile DIR]                  the app in a window\n"
           "       ridenear [--profile DIR] shot FILE.png|--text [--after SECONDS]\n"
           "       ridenear [--profile DIR] script FILE\n";
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    using namespace ridenear;
    // A peer that hangs up mid-write is an error return, never the end of the app.
    std::signal(SIGPIPE, SIG_IGN);
    std::vector<std::string> args(argv + 1, argv + argc);
    std::size_t i = 0;
    while (i < args.size() && args[i] == "--profile") {
        if (i + 1 >= args.size()) {
            return usage(std::cerr);
        }
        ::setenv("RIDENEAR_PROFILE", args[i + 1].c_str(), 1);
        i += 2;
    }
    if (i == args.size()) {
        return frontend::runDesktop(std::cout, std::cerr);
    }
    const std::string command = args[i];
    const std::vector<std::string> rest(args.begin() + static_cast<std::ptrdiff_t>(i) + 1, args.end());
    // The commands without a window are command-line programs: what the app
    // logs goes to standard error beside their own output.
    if (command == "shot" || command == "script") {
        base::setLogSink(base::makeStderrLogSink());
    }
    if (command == "shot") {
        return frontend::runShot(rest, std::cout, std::cerr);
    }
    if (command == "script") {
        return frontend::runScript(rest, std::cout, std::cerr);
    }
    if (command == "--help" || command == "-h") {
        usage(std::cout);
        return 0;
    }
    return usage(std::cerr);
}
