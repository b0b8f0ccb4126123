/*
 * Exercises the track-file readers. parseGpx turns GPX track or route points into fixes with
 * offsets from the first point, and parseNmea merges RMC and GGA sentences into one fix per
 * moment. parseIsoTime reads timestamps, and loadTrack picks a parser from a file's content. Every
 * failure case checks that the result is not ok, carries no points, and has an error text
 * containing the expected reason, often with a point or line number. sentence() builds NMEA lines
 * with a correct checksum, so cases can vary only the fields under test.
 */
#include "platform/linux/TrackFile.h"

#include <gtest/gtest.h>

#include <string>

#include "support/TempDir.h"

namespace ridenear::platform::native {
namespace {

// Three points in two segments. The first has elevation and HDOP, and the second is 60.5 s later.
// The third is written with a +02:00 zone, so in UTC it falls 120 s after the first; offsets thus
// run across the segment boundary.
constexpr const char* kGpx = R"(<?xml version="1.0" encoding="UTF-8"?>
<gpx version="1.1" creator="test" xmlns="http://www.topografix.com/GPX/1/1">
  <!-- a short drive -->
  <metadata><name>drive</name></metadata>
  <trk><name>Drive</name>
    <trkseg>
      <trkpt lat="59.9000" lon="10.7500"><ele>12.5</ele><time>2024-05-01T10:00:00Z</time><hdop>2</hdop></trkpt>
      <trkpt lat="59.9050" lon="10.7500"><time>2024-05-01T10:01:00.5Z</time></trkpt>
    </trkseg>
    <trkseg>
      <trkpt lat="59.9100" lon="10.7500"><time>2024-05-01T12:02:00+02:00</time></trkpt>
    </trkseg>
  </trk>
</gpx>
)";

TEST(TrackFile, GpxTrackPointsWithTimesElevationAndAccuracy) {
    const Track track = parseGpx(kGpx);
    ASSERT_TRUE(track.ok()) << track.error;
    ASSERT_EQ(track.points.size(), 3u);
    EXPECT_DOUBLE_EQ(track.points[0].fix.coordinate.latitude, 59.9);
    EXPECT_DOUBLE_EQ(track.points[0].fix.altitude, 12.5);
    EXPECT_GT(track.points[0].fix.verticalAccuracy, 0);
    // HDOP 2 becomes 10 m, i.e. 5 m per HDOP unit.
    EXPECT_DOUBLE_EQ(track.points[0].fix.horizontalAccuracy, 10.0);  // HDOP 2
    EXPECT_LT(track.points[1].fix.verticalAccuracy, 0);              // no elevation
    EXPECT_DOUBLE_EQ(track.points[1].offset, 60.5);
    EXPECT_DOUBLE_EQ(track.points[2].offset, 120.0);  // the zone offset is applied
    // Speed and course come from the neighbours: ~556 m due north in 60.5 s.
    EXPECT_NEAR(track.points[1].fix.speed, 556.8 / 60.5, 0.1);
    EXPECT_NEAR(track.points[1].fix.course, 0.0, 0.01);
    // The first point's speed is negative, the value the check expects where no speed was derived.
    EXPECT_LT(track.points[0].fix.speed, 0);
}

// Route points are read like track points. Without times they are spaced
// kUntimedPointSpacingSeconds apart, so the third lies at twice that.
TEST(TrackFile, GpxRoutesAndUntimedPoints) {
    const Track track = parseGpx(R"(<gpx><rte><rtept lat="1" lon="2"/><rtept lat="1.001" lon="2"/>
        <rtept lat="1.002" lon="2"/></rte></gpx>)");
    ASSERT_TRUE(track.ok()) << track.error;
    ASSERT_EQ(track.points.size(), 3u);
    // Offsets start at zero on the first point: 0, one spacing, two spacings.
    EXPECT_DOUBLE_EQ(track.points[2].offset, 2 * kUntimedPointSpacingSeconds);
}

// Points are numbered from 1 in the reasons. A file where only some points carry a time, or where
// time runs backwards, is refused as a whole.
TEST(TrackFile, BrokenGpxIsRefusedWithTheReason) {
    struct Case {
        const char* gpx;
        const char* reason;
    };
    // Empty input is reported as lacking a gpx element, the same as a KML document.
    const Case cases[] = {
        {"<gpx><trk><trkseg><trkpt lat=\"1\" lon=\"2\">", "well-formed"},
        {"<kml><Placemark/></kml>", "no <gpx>"},
        {"<gpx><trk><trkseg></trkseg></trk></gpx>", "no track or route points"},
        {R"(<gpx><trk><trkseg><trkpt lat="1" lon="2"/><trkpt lat="95" lon="2"/></trkseg></trk></gpx>)",
         "point 2: latitude 95 is out of range"},
        {R"(<gpx><trk><trkseg><trkpt lat="north" lon="2"/></trkseg></trk></gpx>)",
         "point 1: unreadable coordinate"},
        {R"(<gpx><trk><trkseg><trkpt lon="2"/></trkseg></trk></gpx>)", "without lat and lon"},
        {R"(<gpx><trk><trkseg><trkpt lat="1" lon="2"><ele>high</ele></trkpt></trkseg></trk></gpx>)",
         "unreadable <ele>"},
        {R"(<gpx><trk><trkseg><trkpt lat="1" lon="2"><time>yesterday</time></trkpt></trkseg></trk></gpx>)",
         "unreadable <time>"},
        {R"(<gpx><trk><trkseg><trkpt lat="1" lon="2"><time>2024-05-01T10:00:00Z</time></trkpt>
            <trkpt lat="1" lon="2"/></trkseg></trk></gpx>)",
         "1 of 2 points have a time"},
        {R"(<gpx><trk><trkseg><trkpt lat="1" lon="2"><time>2024-05-01T10:00:00Z</time></trkpt>
            <trkpt lat="1" lon="2"><time>2024-05-01T09:00:00Z</time></trkpt></trkseg></trk></gpx>)",
         "point 2: its time lies before"},
        {"", "no <gpx>"},
    };
    for (const Case& c : cases) {
        const Track track = parseGpx(c.gpx);
        EXPECT_FALSE(track.ok()) << c.gpx;
        // No partial track: the points are empty whenever parsing fails.
        EXPECT_TRUE(track.points.empty());
        EXPECT_NE(track.error.find(c.reason), std::string::npos) << track.error;
    }
}

// Results are seconds since the Unix epoch, and a zone offset is subtracted: 14:30+02:30 and
// 09:00-03:00 both equal 12:00Z. A space may stand in for the T. A fraction needs digits and an
// offset needs a colon. Hour 24, month 13 and a day that does not exist in its month and year are
// refused.
TEST(TrackFile, IsoTimes) {
    struct Case {
        const char* text;
        bool ok;
        double seconds;
    };
    const Case cases[] = {
        {"1970-01-01T00:00:00Z", true, 0},
        {"2024-02-29T12:00:00Z", true, 1709208000},
        {"2024-02-29T12:00:00.250Z", true, 1709208000.25},
        {"2024-02-29T14:30:00+02:30", true, 1709208000},
        {"2024-02-29T09:00:00-03:00", true, 1709208000},
        {"2024-02-29 12:00:00", true, 1709208000},
        {"2023-02-29T12:00:00Z", false, 0},
        {"2024-13-01T12:00:00Z", false, 0},
        {"2024-01-01T24:00:00Z", false, 0},
        {"2024-01-01T12:00:00.Z", false, 0},
        {"2024-01-01T12:00:00+0200", false, 0},
        {"2024-01-01", false, 0},
    };
    for (const Case& c : cases) {
        // Preset to -1, so an accepted input that left seconds unwritten would fail the
        // comparison.
        double seconds = -1;
        EXPECT_EQ(parseIsoTime(c.text, seconds), c.ok) << c.text;
        if (c.ok) {
            // Seconds are compared only for accepted inputs; nothing is checked after a rejection.
            EXPECT_DOUBLE_EQ(seconds, c.seconds) << c.text;
        }
    }
}

// Appends the checksum to a sentence body.
std::string sentence(const std::string& body) {
    // XOR of every body byte, printed as two uppercase hex digits. For example, the body "AB"
    // gives 0x41 ^ 0x42 = 0x03, appended as "*03".
    unsigned char sum = 0;
    for (char c : body) {
        sum ^= static_cast<unsigned char>(c);
    }
    // Room for the star, two hex digits and the terminator; snprintf keeps the write inside the
    // buffer.
    char tail[8];
    std::snprintf(tail, sizeof tail, "*%02X", sum);
    return "$" + body + tail;
}

// RMC and GGA at the same time merge into one fix: speed and course from RMC, altitude and HDOP
// from GGA. A void RMC, a GGA with fix quality 0 and other sentence types add no point. A sentence
// without a checksum is still accepted.
TEST(TrackFile, NmeaRmcAndGgaMakeOneFixPerMoment) {
    const std::string nmea =
        sentence("GPGGA,235959.00,5954.0000,N,01045.0000,E,1,08,1.2,95.5,M,39.0,M,,") + "\r\n" +
        sentence("GPRMC,235959.00,A,5954.0000,N,01045.0000,E,20.0,90.0,310124,,,A") + "\r\n" +
        sentence("GPGSV,1,1,01,05,40,083,46") + "\n" +           // other sentences are skipped
        sentence("GNRMC,000009.00,V,,,,,,,010224,,,N") + "\n" +  // void
        sentence("GNRMC,000029.00,A,5954.3000,S,01045.0000,W,,,010224,,,A") + "\n" +
        sentence("GNGGA,000029.00,5954.3000,S,01045.0000,W,1,08,0.8,100.0,M,39.0,M,,") + "\n" +
        "$GPGGA,000039.00,5954.6000,N,01045.0000,E,1,08,,,M,,M,,\n" +  // no checksum, GGA only
        sentence("GPGGA,000049.00,,,,,0,00,,,M,,M,,") + "\n";          // no fix
    const Track track = parseNmea(nmea);
    ASSERT_TRUE(track.ok()) << track.error;
    ASSERT_EQ(track.points.size(), 3u);
    const Location& first = track.points[0].fix;
    // 5954.0000 is degrees and minutes: 59 + 54/60 = 59.9. Likewise 01045.0000 gives 10 + 45/60 =
    // 10.75.
    EXPECT_DOUBLE_EQ(first.coordinate.latitude, 59.9);
    EXPECT_DOUBLE_EQ(first.coordinate.longitude, 10.75);
    EXPECT_DOUBLE_EQ(first.altitude, 95.5);
    // HDOP 1.2 becomes 6 m, and 0.8 below becomes 4 m, the same 5 m per unit as in GPX.
    EXPECT_DOUBLE_EQ(first.horizontalAccuracy, 6.0);
    // RMC speed is in knots: 20 × 1852 m / 3600 s is about 10.29 m/s.
    EXPECT_NEAR(first.speed, 20.0 * 1852 / 3600, 1e-9);
    EXPECT_DOUBLE_EQ(first.course, 90.0);
    // S and W make the signs negative, and 54.3 minutes is 0.905 degrees.
    EXPECT_DOUBLE_EQ(track.points[1].fix.coordinate.latitude, -59.905);
    EXPECT_DOUBLE_EQ(track.points[1].fix.coordinate.longitude, -10.75);
    EXPECT_DOUBLE_EQ(track.points[1].fix.horizontalAccuracy, 4.0);
    // Across midnight and the date change: 30 s, then 10 s more.
    EXPECT_DOUBLE_EQ(track.points[1].offset, 30.0);
    // The third point comes from the unchecksummed GGA line, so a GGA alone makes a fix.
    EXPECT_DOUBLE_EQ(track.points[2].offset, 40.0);
}

// Reasons name the line, or for ordering the fix, counted from 1. Degrees above 90 and a minutes
// value of 60 are refused, as are an unknown hemisphere letter, hour 25, a non-numeric speed, an
// impossible date field and too few fields.
TEST(TrackFile, BrokenNmeaIsRefusedWithTheLine) {
    const std::string good = sentence("GPRMC,100000.00,A,5954.0000,N,01045.0000,E,0.0,0.0,010524,,,A");
    struct Case {
        std::string text;
        const char* reason;
    };
    // The checksum is replaced with 00 to make it disagree, while "*Z" is not hex at all and so is
    // reported as malformed rather than mismatched.
    const Case cases[] = {
        {good + "\nhello world\n", "line 2: not an NMEA sentence"},
        {good + "\n" + good.substr(0, good.size() - 2) + "00\n", "line 2: checksum does not match"},
        {good + "\n$GPRMC,1*Z\n", "line 2: malformed checksum"},
        {sentence("GPRMC,100000.00,A,9954.0000,N,01045.0000,E,0.0,0.0,010524,,,A"),
         "line 1: unreadable position"},
        {sentence("GPRMC,100000.00,A,5960.0000,N,01045.0000,E,0.0,0.0,010524,,,A"), "unreadable position"},
        {sentence("GPRMC,100000.00,A,5954.0000,X,01045.0000,E,0.0,0.0,010524,,,A"), "unreadable position"},
        {sentence("GPRMC,250000.00,A,5954.0000,N,01045.0000,E,0.0,0.0,010524,,,A"), "unreadable time"},
        {sentence("GPRMC,100000.00,A,5954.0000,N,01045.0000,E,fast,0.0,010524,,,A"), "unreadable speed"},
        {sentence("GPRMC,100000.00,A,5954.0000,N,01045.0000,E,0.0,0.0,310224,,,A"), "unreadable date"},
        {sentence("GPRMC,100000.00,A"), "too few fields"},
        {good + "\n" + sentence("GPRMC,090000.00,A,5954.0000,N,01045.0000,E,0.0,0.0,010524,,,A"),
         "fix 2: its time lies before"},
        {sentence("GPGSV,1,1,01,05,40,083,46"), "no position fixes"},
        {"", "no position fixes"},
    };
    for (const Case& c : cases) {
        const Track track = parseNmea(c.text);
        EXPECT_FALSE(track.ok()) << c.text;
        EXPECT_TRUE(track.points.empty());
        // The input is printed with the error so a failing case can be told apart.
        EXPECT_NE(track.error.find(c.reason), std::string::npos) << c.text << " -> " << track.error;
    }
}

// Content decides the parser: the .log file parses as NMEA. A binary file falls to the NMEA
// reader, whose error is prefixed with the file name, and an unreadable path reports that it
// cannot be read.
TEST(TrackFile, FilesAreToldByTheirContent) {
    test::TempDir dir;
    test::writeFile(dir / "drive.gpx", kGpx);
    test::writeFile(dir / "drive.log",
                    sentence("GPRMC,100000.00,A,5954.0000,N,01045.0000,E,0.0,0.0,010524,,,A"));
    test::writeFile(dir / "binary.dat", std::string("\x00\x01\x02garbage", 10));
    EXPECT_EQ(loadTrack(dir / "drive.gpx").points.size(), 3u);
    EXPECT_EQ(loadTrack(dir / "drive.log").points.size(), 1u);
    const Track binary = loadTrack(dir / "binary.dat");
    EXPECT_NE(binary.error.find("binary.dat: line 1: not an NMEA sentence"), std::string::npos)
        << binary.error;
    const Track missing = loadTrack(dir / "missing.gpx");
    EXPECT_NE(missing.error.find("cannot read track file"), std::string::npos) << missing.error;
}

}  // namespace
}  // namespace ridenear::platform::native
