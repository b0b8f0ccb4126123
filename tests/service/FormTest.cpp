// Parsing of form bodies, the texts the service accepts, and distances.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>

#include "service/Form.h"
#include "service/Geo.h"
#include "service/Text.h"

namespace ridenear::service {
namespace {

// %C3%B8 decodes to the two UTF-8 bytes of ø and + decodes to a space; a second name is ignored, a
// key without = reads as an empty value, and the empty pairs left by && are skipped without error.
TEST(ServiceForm, DecodesUrlEncodedBodies) {
    std::string error;
    auto form = parseForm("application/x-www-form-urlencoded; charset=utf-8",
                          "name=J%C3%B8rn+Berg&empty=&flag&name=second&&", error);
    ASSERT_TRUE(form) << error;
    EXPECT_EQ(*form->field("name"), "Jørn Berg");  // the first value wins
    EXPECT_EQ(*form->field("empty"), "");
    EXPECT_EQ(*form->field("flag"), "");
    EXPECT_EQ(form->field("missing"), nullptr);

    // A cut-short escape ("%4") and a non-hex digit ("%G0") each make the whole body fail.
    EXPECT_FALSE(parseForm("application/x-www-form-urlencoded", "a=%4", error));
    EXPECT_FALSE(parseForm("application/x-www-form-urlencoded", "a=%G0", error));
    // An empty content type with an empty body is an empty form, while a text/plain body is
    // refused.
    EXPECT_TRUE(parseForm("", "", error));
    EXPECT_FALSE(parseForm("text/plain", "a=1", error));
}

// The boundary is quoted in the header, and the first delimiter carries a trailing space and
// follows a preamble; both are accepted, and header names match in any case.
TEST(ServiceForm, SplitsMultipartBodies) {
    std::string body =
        "preamble\r\n"
        "--b0undary \r\n"
        "Content-Disposition: form-data; name=\"authkey\"\r\n\r\n"
        "abc\r\n"
        "--b0undary\r\n"
        "content-disposition: form-data; name=\"file\"; filename=\"quorvaln.data\"\r\n"
        "Content-Type: application/octet-stream\r\n\r\n"
        "bytes\r\nwith\r\n--b0undar lines\r\n"
        "--b0undary--\r\n";
    std::string error;
    auto form = parseForm("multipart/form-data; boundary=\"b0undary\"", body, error);
    ASSERT_TRUE(form) << error;
    EXPECT_EQ(*form->field("authkey"), "abc");
    ASSERT_NE(form->file("file"), nullptr);
    // The file's data ends at the CRLF before the closing delimiter, so "--b0undar lines", which
    // only looks like a delimiter, stays part of the data.
    EXPECT_EQ(form->file("file")->data, "bytes\r\nwith\r\n--b0undar lines");
    EXPECT_EQ(form->file("file")->fileName, "quorvaln.data");

    // Refused: an empty body, a part with no closing delimiter, a delimiter alone, a delimiter
    // with an extra character after it, and a body with no delimiter.
    for (const char* broken : {"", "--b0undary\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\nno end",
                               "--b0undary", "--b0undaryX\r\n\r\n", "no boundary at all"}) {
        EXPECT_FALSE(parseForm("multipart/form-data; boundary=b0undary", broken, error)) << broken;
    }
}

TEST(ServiceText, ReadsOnlyExactDatesAndNumbers) {
    EXPECT_EQ(parseUtc("1970-01-01T00:00:00Z"), 0);
    // 1400315400 is 16207 days (1400284800 seconds) plus 30600 seconds, which is 8.5 hours, so
    // 08:30 on that day.
    EXPECT_EQ(parseUtc("2014-05-17T08:30:00Z"), 1400315400);
    EXPECT_EQ(formatUtc(1400315400), "2014-05-17T08:30:00Z");
    // Refused: a missing Z, fractional seconds, 30 February, hour 24, a space instead of T, and
    // empty text.
    for (const char* bad : {"2014-05-17T08:30:00", "2014-05-17T08:30:00.000Z", "2014-02-30T08:30:00Z",
                            "2014-05-17T24:00:00Z", "2014-05-17 08:30:00Z", ""}) {
        EXPECT_FALSE(parseUtc(bad)) << bad;
    }
    // 2000 is a leap year because it divides by 400, 2001 is not, and a month without its leading
    // zero is refused.
    EXPECT_TRUE(isCalendarDay("2000-02-29"));
    EXPECT_FALSE(isCalendarDay("2001-02-29"));
    EXPECT_FALSE(isCalendarDay("2001-2-28"));
    EXPECT_EQ(parseNumber("59.91"), 59.91);
    EXPECT_EQ(parseNumber("-1e2"), -100.0);
    // Only the exact number text passes: no spaces, no decimal comma, no inf or nan, no hex, and
    // nothing that overflows a double.
    for (const char* bad : {"", " 1", "1 ", "1,5", "inf", "nan", "0x10", "1e999"})
        EXPECT_FALSE(parseNumber(bad)) << bad;
    EXPECT_EQ(parseInteger("50"), 50);
    EXPECT_FALSE(parseInteger("50.0"));
    EXPECT_TRUE(isCleanUtf8("Kåsa ✓ \t\n"));
    EXPECT_FALSE(isCleanUtf8("\xC3"));
    EXPECT_FALSE(isCleanUtf8("\xC0\xAF"));      // overlong
    EXPECT_FALSE(isCleanUtf8("\xED\xA0\x80"));  // surrogate
    // Tab and newline are accepted above, but an embedded NUL byte is not.
    EXPECT_FALSE(isCleanUtf8(std::string("a\0b", 3)));
}

TEST(ServiceGeo, DistancesAreOnTheEllipsoidAndBoxesCoverTheCircle) {
    // One degree of latitude near 60 degrees north is about 111.4 km.
    EXPECT_NEAR(distanceKm(59.5, 10, 60.5, 10), 111.4, 0.2);
    // The two points are 0.2 degrees apart across the antimeridian, about 22.26 km at the equator,
    // so the longitude difference has to wrap.
    EXPECT_NEAR(distanceKm(0, 179.9, 0, -179.9), 22.26, 0.05);
    // The quick spherical distance used for ranking stays within 0.6%.
    for (auto [a, b] : {std::pair{0.0, 0.0}, std::pair{45.0, 0.0}, std::pair{59.9, 10.7},
                        std::pair{80.0, 20.0}, std::pair{-33.9, 151.2}}) {
        for (int bearing = 0; bearing < 360; bearing += 30) {
            double lat2 = a + 0.4 * std::cos(bearing * std::numbers::pi / 180);
            double lon2 = b + 0.4 * std::sin(bearing * std::numbers::pi / 180);
            double exact = distanceKm(a, b, lat2, lon2);
            EXPECT_NEAR(sphericalDistanceKm(a, b, lat2, lon2), exact, exact * 0.006) << a << "," << b;
        }
    }
    for (auto [lat, lon] : {std::pair{59.9, 10.7}, std::pair{-33.9, 151.2}, std::pair{0.0, 179.9},
                            std::pair{89.9, 0.0}, std::pair{-70.0, -179.99}}) {
        // Several boxes may come back, for example where the circle crosses the antimeridian or
        // comes near a pole.
        auto boxes = boxesAround(lat, lon, 50);
        // Every point 50 km away in any direction falls in a box.
        for (int bearing = 0; bearing < 360; bearing += 15) {
            for (double f = 0.0; f <= 1.0; f += 0.01) {
                // Walk out along the bearing until 49.9 km.
                double dLat = std::cos(bearing * std::numbers::pi / 180) * f;
                // Longitude steps twice as far as latitude, up to 2 degrees, so points reach well
                // past 49.9 km in any direction at these latitudes; points farther than that are
                // skipped.
                double dLon = std::sin(bearing * std::numbers::pi / 180) * f * 2;
                // Latitude is clamped at the poles, and longitude is wrapped back into the range
                // from -180 to 180, the same range the boxes use.
                double plat = std::clamp(lat + dLat, -90.0, 90.0);
                double plon = lon + dLon;
                if (plon > 180)
                    plon -= 360;
                if (plon < -180)
                    plon += 360;
                double d = distanceKm(lat, lon, plat, plon);
                if (d > 49.9)
                    continue;
                bool inside = false;
                for (const auto& b : boxes) {
                    inside = inside ||
                             (plat >= b.minLat && plat <= b.maxLat && plon >= b.minLon && plon <= b.maxLon);
                }
                EXPECT_TRUE(inside) << lat << "," << lon << " -> " << plat << "," << plon;
            }
        }
    }
}

}  // namespace
}  // namespace ridenear::service
