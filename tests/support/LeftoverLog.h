#pragma once

#include <memory>

#include "base/Log.h"

namespace ridenear::test {

// The log sink of a test program: with RIDENEAR_TEST_LEFTOVERS set, every
// line goes to a file of its own in that directory (one per process);
// otherwise lines are dropped.
std::shared_ptr<base::LogSink> leftoverLogSink();

}  // namespace ridenear::test
