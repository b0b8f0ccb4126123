#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ridenear::frontend {

// One step of a script of user steps, as written on one line:
//   tap "TEXT"              the visible element with that text
//   tap-cell N              the Nth visible table row (1 is the first)
//   type "TEXT"             into the text input being edited (or the first one shown)
//   swipe-left "TEXT"       the table row showing that text reveals its buttons
//   pull-to-refresh         the table on screen
//   scroll-to "TEXT"        scrolls the table on screen down until the text shows
//   back                    the back button, or the dismissal of what is presented
//   wait-for "TEXT" [SECONDS]  until the text shows (default 10 s)
//   wait SECONDS            lets the app run
//   expect "TEXT"           the text shows now
//   expect-not "TEXT"       the text does not show now
//   shot FILE.png           writes the screen as a picture
//   print                   prints what the screen shows
//   turn "sideways"|"upright"  the phone turns on its side or back
//   toggle "TEXT"           flips the switch next to that text
//   increment "TEXT" [N]    presses + of the stepper next to that text N times (default 1)
//   decrement "TEXT" [N]    presses - of that stepper N times (default 1)
//   sign-in "USER" "PASSWORD"  signs in with that account as the sign-in
//                           screen would (for scripts about what signed-in
//                           people see; the sign-in screen has its own)
// Blank lines and lines starting with '#' are skipped.
struct ScriptStep {
    int line = 0;
    std::string command;
    std::vector<std::string> texts;  // quoted arguments
    std::optional<double> number;    // a numeric argument
    std::string source;              // the line as written
};

struct ScriptParseResult {
    std::vector<ScriptStep> steps;
    std::string error;  // empty when the script is well formed
};

ScriptParseResult parseScript(std::string_view text);

}  // namespace ridenear::frontend
