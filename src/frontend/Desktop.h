#pragma once

#include <iosfwd>

namespace ridenear::frontend {

// The app in a desktop window. Returns the exit status.
int runDesktop(std::ostream& out, std::ostream& err);

}  // namespace ridenear::frontend
