#pragma once

#include <iosfwd>
#include <string>
#include <vector>

namespace ridenear::frontend {

// `ridenear shot FILE.png [--after SECONDS]` and `ridenear shot --text
// [--after SECONDS]`: starts the app without a window, lets it run, then
// writes the screen as a PNG or prints its texts. Returns the exit status.
int runShot(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

// `ridenear script FILE`: runs a script of user steps (see Script.h)
// against the app without a window. Exit status 0 when every step held,
// 1 with the failing step and the screen's texts otherwise, 2 for usage.
int runScript(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace ridenear::frontend
