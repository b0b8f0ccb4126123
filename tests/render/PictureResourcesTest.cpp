/*
 * Checks the picture files in the images folder against the app and against ImageResources. It
 * first gathers every name the app's sources ask for, from quoted `.png` literals and
 * `Image::named("…")` calls, plus the first word of each line in `NAMES.txt`. It then requires
 * each of those names at both scales. It also checks that `registerSizes` puts each picture's
 * size, in points, into a catalog under its bare name and its `.png` name. Finally, `surface`
 * picks the file for the asked scale, falls back to the other one, and gives null for missing,
 * escaping or corrupt files.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include <cairo.h>

#include "render/ImageResources.h"
#include "support/TempDir.h"
#include "ui/Graphics.h"

namespace ridenear::render {
namespace {

namespace fs = std::filesystem;

// The folder every test here reads from, built from the resource directory macro given at build
// time.
const fs::path kImages = fs::path(RIDENEAR_RESOURCE_DIR) / "images";

// Strips one trailing `.png` so literals and bare names collapse to the same key: `"Pin.png"` and
// `"Pin"` both give `"Pin"`. A name that is exactly `".png"` is left as it is, because the size
// check needs more than four characters.
std::string baseOf(std::string name) {
    if (name.size() > 4 && name.ends_with(".png")) {
        name.resize(name.size() - 4);
    }
    return name;
}

// Every picture name the app's code asks for, and every name the picture
// list says the screens use.
std::set<std::string> namesTheAppAsksFor() {
    std::set<std::string> names;
    const std::regex literal(R"re("([A-Za-z0-9_]+\.png)")re");
    // Matches bare names passed to `Image::named`. A name written with `.png` inside the call is
    // not matched here but is caught by the literal pattern instead.
    const std::regex named(R"re(Image::named\("([A-Za-z0-9_]+)"\))re");
    // Scans every regular file under `src/app`, a sibling of the resource directory, whatever its
    // extension.
    for (const auto& entry : fs::recursive_directory_iterator(fs::path(RIDENEAR_RESOURCE_DIR) / ".." / "src" / "app")) {
        if (!entry.is_regular_file()) {
            continue;
        }
        std::ifstream in(entry.path());
        std::stringstream text;
        text << in.rdbuf();
        const std::string source = text.str();
        // Runs both patterns over the same text. Group 1 is the name in each case, and the set
        // drops duplicates.
        for (const auto* re : {&literal, &named}) {
            for (std::sregex_iterator it(source.begin(), source.end(), *re), end; it != end; ++it) {
                names.insert(baseOf((*it)[1]));
            }
        }
    }
    // If the list file cannot be opened, `getline` fails at once and only the source-code names
    // remain.
    std::ifstream list(kImages / "NAMES.txt");
    for (std::string line; std::getline(list, line);) {
        if (line.empty() || line[0] == '#') {
            continue;
        }
        // Keeps the text up to the first space or tab, so anything after the name on that line is
        // ignored. A line without whitespace is taken whole, because `find_first_of` returns
        // `npos`.
        names.insert(baseOf(line.substr(0, line.find_first_of(" \t"))));
    }
    return names;
}

TEST(PictureResources, EveryNameTheAppAsksForExistsAtBothScales) {
    const auto names = namesTheAppAsksFor();
    // A lower bound on the count, so a wrong folder or an empty scan cannot pass by having nothing
    // to check.
    ASSERT_GT(names.size(), 30u);
    for (const auto& name : names) {
        for (const char* suffix : {".png", "@2x.png"}) {
            const fs::path file = kImages / (name + suffix);
            // `EXPECT` rather than `ASSERT`, so every missing file at either scale is reported in
            // one run.
            EXPECT_TRUE(fs::is_regular_file(file)) << "missing picture " << file.filename();
        }
    }
}

TEST(PictureResources, SizesAreRegisteredInPointsAndBothScalesAgree) {
    ImageResources resources(kImages);
    ui::ImageCatalog catalog;
    resources.registerSizes(catalog);
    for (const auto& name : resources.names()) {
        const auto known = catalog.find(name);
        // Stops the test at the first name the catalog lacks, since `known` is dereferenced below.
        ASSERT_TRUE(known) << name;
        // The same name with its extension, as the app writes most of them.
        EXPECT_TRUE(catalog.find(name + ".png")) << name;
        cairo_surface_t* one = cairo_image_surface_create_from_png((kImages / (name + ".png")).c_str());
        cairo_surface_t* two = cairo_image_surface_create_from_png((kImages / (name + "@2x.png")).c_str());
        // The comparisons only run when both scales decode. A missing or unreadable file is left
        // to the other tests.
        if (cairo_surface_status(one) == CAIRO_STATUS_SUCCESS && cairo_surface_status(two) == CAIRO_STATUS_SUCCESS) {
            // Allows one pixel of difference, so an odd 1x width such as 25 may pair with a 2x
            // width from 49 to 51.
            EXPECT_NEAR(cairo_image_surface_get_width(two), 2 * cairo_image_surface_get_width(one), 1) << name;
            // The registered size is in points, so it should equal the 1x file's width in pixels.
            EXPECT_NEAR(known->first.width, cairo_image_surface_get_width(one), 0.5) << name;
        }
        // Both surfaces are released whether or not they loaded.
        cairo_surface_destroy(one);
        cairo_surface_destroy(two);
    }
}

// Uses blank ARGB32 squares, 10 pixels at 1x and 20 at 2x, so the chosen file can be told apart by
// its width alone.
TEST(PictureResources, TheSurfaceMatchesTheScaleAndFallsBackToTheOther) {
    test::TempDir dir;
    auto writePng = [&](const std::string& file, int size) {
        cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, size, size);
        cairo_surface_write_to_png(s, (dir.path() / file).c_str());
        cairo_surface_destroy(s);
    };
    writePng("Both.png", 10);
    writePng("Both@2x.png", 20);
    writePng("OnlyOne.png", 10);
    ImageResources resources(dir.path());
    double sx = 0;
    double sy = 0;
    // Asked with the extension at scale 2, it should return the `@2x` file, marked with device
    // scale 2 so that it still draws at 10 points.
    cairo_surface_t* s = resources.surface("Both.png", 2);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(cairo_image_surface_get_width(s), 20);
    cairo_surface_get_device_scale(s, &sx, &sy);
    EXPECT_EQ(sx, 2);
    s = resources.surface("Both", 1);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(cairo_image_surface_get_width(s), 10);
    // Only the 1x file exists, so the fallback is used. Its device scale stays 1, which keeps it
    // 10 points wide on a 2x screen.
    s = resources.surface("OnlyOne", 2);
    ASSERT_NE(s, nullptr);
    cairo_surface_get_device_scale(s, &sx, &sy);
    EXPECT_EQ(sx, 1);
    // Missing, or a name that tries to leave the folder: nothing.
    EXPECT_EQ(resources.surface("Missing.png", 2), nullptr);
    EXPECT_EQ(resources.surface("../Both", 2), nullptr);
}

TEST(PictureResources, ACorruptPictureDrawsAsNothing) {
    test::TempDir dir;
    // The PNG signature followed by junk, so the file looks like a PNG until decoding fails.
    test::writeFile(dir.path() / "Broken.png", "\x89PNG\r\n\x1a\nnot really");
    ImageResources resources(dir.path());
    EXPECT_EQ(resources.surface("Broken", 1), nullptr);
    ui::ImageCatalog catalog;
    resources.registerSizes(catalog);
    // A picture that cannot be decoded gets no size in the catalog either.
    EXPECT_FALSE(catalog.find("Broken"));
}

}  // namespace
}  // namespace ridenear::render
