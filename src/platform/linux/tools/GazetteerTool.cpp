// ridenear-gazetteer: turns GeoNames place data into the gazetteer file that
// the offline geocoder maps (see platform/linux/GazetteerBuilder.h).
//
//   ridenear-gazetteer --places FILE --regions FILE [--current-places FILE] --output FILE

#include <cstdio>
#include <cstring>
#include <string>

#include "platform/linux/GazetteerBuilder.h"

// Options are read in flag-value pairs; the exit status is 2 for bad usage, 1 when the build fails
// and 0 on success.
int main(int argc, char** argv) {
    using namespace ridenear::platform::native;
    GazetteerSources sources;
    std::string output;
    for (int i = 1; i < argc; ++i) {
        // A flag given as the last argument has no value and falls to the else branch.
        const bool hasValue = i + 1 < argc;
        if (std::strcmp(argv[i], "--places") == 0 && hasValue) {
            sources.places = argv[++i];
        } else if (std::strcmp(argv[i], "--regions") == 0 && hasValue) {
            sources.regions = argv[++i];
        } else if (std::strcmp(argv[i], "--current-places") == 0 && hasValue) {
            sources.currentPlaces = argv[++i];
        } else if (std::strcmp(argv[i], "--output") == 0 && hasValue) {
            output = argv[++i];
        } else {
            // Clearing output makes the check below fail, so an unknown or incomplete argument
            // always prints the usage, even when --output came earlier.
            output.clear();
            break;
        }
    }
    // --current-places may be left empty; the other three are required.
    if (sources.places.empty() || sources.regions.empty() || output.empty()) {
        std::fprintf(stderr, "usage: %s --places FILE --regions FILE [--current-places FILE] --output FILE\n",
                     argv[0]);
        return 2;
    }
    GazetteerBuildReport report;
    // An empty string means the file was built; the report then holds the counts printed below.
    const std::string error = buildGazetteerFile(sources, output, &report);
    if (!error.empty()) {
        std::fprintf(stderr, "ridenear-gazetteer: %s\n", error.c_str());
        return 1;
    }
    std::printf(
        "ridenear-gazetteer: %zu places (%zu with a region, %zu region codes updated, %zu sections), "
        "%zu lines skipped -> %s\n",
        report.places, report.placesWithRegion, report.regionCodesUpdated, report.sections,
        report.skippedLines, output.c_str());
    return 0;
}
