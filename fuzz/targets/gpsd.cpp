// Report lines from gpsd, one per line of the input.
#include <cmath>

#include "platform/linux/GpsdLocation.h"
#include "support/FuzzTarget.h"

// Each line of the input is read on its own, and the same fixed clock time goes with every line,
// so every run sees the same time.
RIDENEAR_FUZZ_TARGET(gpsd) {
    using ridenear::platform::native::GpsdReport;
    std::string_view input = ridenear::fuzz::textOf(data, size);
    const auto now = std::chrono::system_clock::time_point(std::chrono::seconds(1'700'000'000));
    while (!input.empty()) {
        const auto end = input.find('\n');
        const std::string_view line = input.substr(0, end);
        // With no newline left the whole rest is consumed and the loop ends; otherwise the newline
        // is dropped too, so "a\nb" gives "a" then "b".
        input.remove_prefix(end == std::string_view::npos ? input.size() : end + 1);
        const GpsdReport report = ridenear::platform::native::readGpsdReport(line, now);
        // A fix must have a valid coordinate, a finite, non-negative accuracy and a course below
        // 360, and a failure must describe itself; other kinds are not checked.
        if (report.kind == GpsdReport::Kind::Fix) {
            FUZZ_CHECK(ridenear::platform::isValidCoordinate(report.fix.coordinate));
            FUZZ_CHECK(report.fix.horizontalAccuracy >= 0 && std::isfinite(report.fix.horizontalAccuracy));
            FUZZ_CHECK(report.fix.course < 360);
        } else if (report.kind == GpsdReport::Kind::Failure) {
            FUZZ_CHECK(!report.description.empty());
        }
    }
    return 0;
}
