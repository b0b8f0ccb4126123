/*
 * Reads recorded tracks from GPX XML or NMEA 0183 text into a Track of points, each a Location fix
 * plus an offset in seconds from the first point. loadTrack reads the file under a size cap and
 * chooses GPX when the trimmed text starts with '<', else NMEA. Both parsers stop at the first bad
 * point or sentence, clear the points and put the reason in Track::error. On success they assign
 * offsets, refusing times that go backwards, and completeMotion then fills missing speeds and
 * courses from consecutive fixes. parseIsoTime and daysFromCivil turn dates into seconds since
 * 1970 for GPX times and dated RMC sentences.
 */
#include "platform/linux/TrackFile.h"

#include <fmt/format.h>
#include <GeographicLib/Geodesic.hpp>
#include <boost/property_tree/ptree.hpp>
#include <boost/property_tree/xml_parser.hpp>

#include <charconv>
#include <cmath>
#include <fstream>
#include <optional>
#include <sstream>

namespace ridenear::platform::native {

namespace {

// 1852 metres per hour, so 1 knot is about 0.514 m/s.
constexpr double kMetresPerSecondPerKnot = 1852.0 / 3600.0;
// A receiver's accuracy in metres for one unit of horizontal or vertical
// dilution of precision (a typical user range error).
constexpr double kMetresPerDop = 5.0;
// Accuracy given to fixes whose file tells none.
constexpr double kDefaultHorizontalAccuracy = 10.0;

// Only space, tab, CR and LF are stripped, which covers CRLF line ends.
std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r' || s.front() == '\n')) {
        s.remove_prefix(1);
    }
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n')) {
        s.remove_suffix(1);
    }
    return s;
}

// from_chars rejects a leading '+', so it is removed first. The whole text must be consumed and
// the value must be finite: "12.5 " gives 12.5, but "12x", "", "inf" and "nan" give none.
std::optional<double> parseNumber(std::string_view text) {
    text = trim(text);
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
    }
    double value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || ec != std::errc() || end != text.data() + text.size() || !std::isfinite(value)) {
        return std::nullopt;
    }
    return value;
}

// Reads exactly `count` ASCII digits from `at`, with no sign or spaces. Example: "0930" with count
// 4 gives 930. Too short a text gives false before any index is touched.
bool readDigits(std::string_view text, std::size_t at, std::size_t count, int& out) {
    if (at + count > text.size()) {
        return false;
    }
    out = 0;
    for (std::size_t i = at; i < at + count; ++i) {
        if (text[i] < '0' || text[i] > '9') {
            return false;
        }
        out = out * 10 + (text[i] - '0');
    }
    return true;
}

// Days since 1970-01-01 of a date of the proleptic Gregorian calendar.
long long daysFromCivil(int y, unsigned m, unsigned d) {
    // January and February count as months 13 and 14 of the year before, so a leap day falls at
    // the end of the shifted year. The era division rounds toward negative infinity, so years
    // before 0 still land in the right 400-year era.
    y -= m <= 2 ? 1 : 0;
    const long long era = (y >= 0 ? y : y - 399) / 400;
    const auto yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<long long>(doe) - 719468;
}

bool validDate(int year, int month, int day) {
    // The table allows 29 February in every year, and the leap test below removes it in common
    // years. Example: 1900 is divisible by 100 but not by 400, so 29 February 1900 is refused.
    static constexpr int kDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month < 1 || month > 12 || day < 1 || day > kDays[month - 1]) {
        return false;
    }
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return !(month == 2 && day == 29 && !leap);
}

// Fills in speeds and courses the file did not give, from the neighbours.
void completeMotion(std::vector<TrackPoint>& points) {
    // A negative speed or course counts as not given. Each point is measured from the point just
    // before it only; the first point is never filled.
    const auto& geodesic = GeographicLib::Geodesic::WGS84();
    for (std::size_t i = 1; i < points.size(); ++i) {
        Location& fix = points[i].fix;
        const Location& before = points[i - 1].fix;
        if (fix.speed >= 0 && fix.course >= 0) {
            continue;
        }
        double metres = 0;
        double azimuth1 = 0;
        double azimuth2 = 0;
        geodesic.Inverse(before.coordinate.latitude, before.coordinate.longitude, fix.coordinate.latitude,
                         fix.coordinate.longitude, metres, azimuth1, azimuth2);
        // Speed is distance over time and needs a positive time step. Example: 100 m in 20 s gives
        // 5 m/s. Equal offsets leave the speed unknown.
        const double seconds = points[i].offset - points[i - 1].offset;
        if (fix.speed < 0 && seconds > 0) {
            fix.speed = metres / seconds;
        }
        // The course is the azimuth on arrival at this point, moved into [0, 360); -90 becomes
        // 270. Zero distance leaves the course unknown.
        if (fix.course < 0 && metres > 0) {
            fix.course = std::fmod(azimuth2 + 360.0, 360.0);
        }
    }
}

// Called only after isValidCoordinate has refused the pair. Latitude is blamed when its magnitude
// exceeds 90, otherwise longitude.
std::string rangeError(double latitude, double longitude) {
    if (std::abs(latitude) > 90) {
        return fmt::format("latitude {} is out of range", latitude);
    }
    return fmt::format("longitude {} is out of range", longitude);
}

// --- GPX ---

using boost::property_tree::ptree;

std::optional<std::string_view> childText(const ptree& node, const char* name) {
    // Uses the first child with that name. The view points into the tree's string, so it is valid
    // only while the tree lives.
    if (auto child = node.get_child_optional(name)) {
        return trim(child->data());
    }
    return std::nullopt;
}

// Reads one trkpt/rtept; an empty string on success, else the reason.
std::string readGpxPoint(const ptree& node, TrackPoint& point, std::optional<double>& time) {
    // lat and lon are required attributes; everything else is optional. A child that is present
    // but unreadable fails the whole point, and so the whole track.
    const auto lat = node.get_optional<std::string>("<xmlattr>.lat");
    const auto lon = node.get_optional<std::string>("<xmlattr>.lon");
    if (!lat || !lon) {
        return "a point without lat and lon";
    }
    const auto latitude = parseNumber(*lat);
    const auto longitude = parseNumber(*lon);
    if (!latitude || !longitude) {
        return fmt::format("unreadable coordinate \"{}\", \"{}\"", *lat, *lon);
    }
    if (!isValidCoordinate({*latitude, *longitude})) {
        return rangeError(*latitude, *longitude);
    }
    Location& fix = point.fix;
    fix.coordinate = {*latitude, *longitude};
    // The default is kept unless a positive hdop is given below.
    fix.horizontalAccuracy = kDefaultHorizontalAccuracy;
    struct Field {
        const char* name;
        double* target;
        double scale;
    };
    double elevation = NAN;
    double hdop = NAN;
    double vdop = NAN;
    // elevation, hdop and vdop go to locals first because they affect accuracy only in
    // combination; speed and course are written to the fix directly.
    const Field fields[] = {{"ele", &elevation, 1},
                            {"hdop", &hdop, 1},
                            {"vdop", &vdop, 1},
                            {"speed", &fix.speed, 1},
                            {"course", &fix.course, 1}};
    for (const Field& field : fields) {
        if (auto text = childText(node, field.name)) {
            const auto value = parseNumber(*text);
            if (!value) {
                return fmt::format("unreadable <{}> \"{}\"", field.name, *text);
            }
            *field.target = *value * field.scale;
        }
    }
    if (std::isfinite(elevation)) {
        fix.altitude = elevation;
        // Vertical accuracy is set only with an elevation: vdop * 5 m when vdop is positive, else
        // 15 m. Example: vdop 2 gives 10 m.
        fix.verticalAccuracy = std::isfinite(vdop) && vdop > 0 ? vdop * kMetresPerDop : 15.0;
    }
    if (std::isfinite(hdop) && hdop > 0) {
        // Example: hdop 1.2 gives 6 m.
        fix.horizontalAccuracy = hdop * kMetresPerDop;
    }
    if (fix.course >= 360 || fix.course < 0) {
        // A course of 365 becomes 5. A negative course becomes -1, unknown, so that completeMotion
        // can fill it.
        fix.course = fix.course >= 0 ? std::fmod(fix.course, 360.0) : -1;
    }
    if (auto text = childText(node, "time")) {
        double seconds = 0;
        if (!parseIsoTime(*text, seconds)) {
            return fmt::format("unreadable <time> \"{}\"", *text);
        }
        // The time stays absolute here; assignOffsets makes it relative to the first point.
        time = seconds;
    }
    return {};
}

// Combines the per-point times into offsets; false (with `error`) when
// times are mixed or go backwards.
bool assignOffsets(std::vector<TrackPoint>& points, const std::vector<std::optional<double>>& times,
                   std::string& error, const char* unit) {
    // Times must be all present or all absent. Example: 3 timed of 5 points fails with "3 of 5
    // points have a time".
    std::size_t timed = 0;
    for (const auto& t : times) {
        timed += t ? 1 : 0;
    }
    if (timed != 0 && timed != times.size()) {
        error = fmt::format("{} of {} {}s have a time; either all or none must", timed, times.size(), unit);
        return false;
    }
    for (std::size_t i = 0; i < points.size(); ++i) {
        if (timed == 0) {
            // Untimed points are spaced evenly by kUntimedPointSpacingSeconds.
            points[i].offset = static_cast<double>(i) * kUntimedPointSpacingSeconds;
            continue;
        }
        // Equal times are allowed and only a decrease fails. Example: times 100, 103, 103 give
        // offsets 0, 3, 3.
        points[i].offset = *times[i] - *times[0];
        if (i > 0 && points[i].offset < points[i - 1].offset) {
            error =
                fmt::format("{} {}: its time lies before the time of the {} before it", unit, i + 1, unit);
            return false;
        }
    }
    return true;
}

// --- NMEA ---

bool hexDigit(char c, int& out) {
    // Accepts both upper and lower case hex digits.
    if (c >= '0' && c <= '9') {
        out = c - '0';
    } else if (c >= 'A' && c <= 'F') {
        out = c - 'A' + 10;
    } else if (c >= 'a' && c <= 'f') {
        out = c - 'a' + 10;
    } else {
        return false;
    }
    return true;
}

std::vector<std::string_view> splitFields(std::string_view body) {
    // Always returns at least one field, and empty fields are kept. Example: "GPRMC,,A," gives
    // "GPRMC", "", "A", "".
    std::vector<std::string_view> fields;
    std::size_t start = 0;
    while (true) {
        const std::size_t comma = body.find(',', start);
        fields.push_back(
            body.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start));
        if (comma == std::string_view::npos) {
            return fields;
        }
        start = comma + 1;
    }
}

// "ddmm.mmmm" (degreeDigits 2) or "dddmm.mmmm" (3) with its hemisphere.
std::optional<double> parseNmeaAngle(std::string_view value, std::string_view hemisphere, int degreeDigits,
                                     char positive, char negative) {
    // Example: "4807.038" with "N" and 2 degree digits gives 48 + 7.038/60 = 48.1173. "S" or "W"
    // negates the angle, and any other hemisphere letter gives none.
    if (value.size() < static_cast<std::size_t>(degreeDigits) + 2 || hemisphere.size() != 1) {
        return std::nullopt;
    }
    int degrees = 0;
    if (!readDigits(value, 0, static_cast<std::size_t>(degreeDigits), degrees)) {
        return std::nullopt;
    }
    const auto minutes = parseNumber(value.substr(static_cast<std::size_t>(degreeDigits)));
    // Minutes must lie in [0, 60), so a malformed "4875.0" is refused rather than turned into
    // 49.25 degrees.
    if (!minutes || *minutes < 0 || *minutes >= 60) {
        return std::nullopt;
    }
    const double angle = degrees + *minutes / 60.0;
    if (hemisphere[0] == positive) {
        return angle;
    }
    if (hemisphere[0] == negative) {
        return -angle;
    }
    return std::nullopt;
}

// Seconds of the day of "hhmmss" or "hhmmss.sss".
std::optional<double> parseNmeaTime(std::string_view text) {
    // Example: "123519.5" gives 12*3600 + 35*60 + 19.5 = 45319.5. Seconds below 61 allow a leap
    // second.
    int h = 0;
    int m = 0;
    if (text.size() < 6 || !readDigits(text, 0, 2, h) || !readDigits(text, 2, 2, m) || h > 23 || m > 59) {
        return std::nullopt;
    }
    const auto s = parseNumber(text.substr(4));
    if (!s || *s < 0 || *s >= 61) {
        return std::nullopt;
    }
    return h * 3600.0 + m * 60.0 + *s;
}

// timeOfDay pairs an RMC with a GGA of the same moment and measures steps between undated fixes.
// absolute is set only by RMC, which carries a date.
struct NmeaFix {
    TrackPoint point;
    double timeOfDay = 0;
    std::optional<double> absolute;  // seconds since 1970 when a date was given
};

}  // namespace

bool parseIsoTime(std::string_view text, double& secondsSince1970) {
    // The layout is fixed at 19 characters, with T, t or a space between date and time. The year
    // read ensures 4 characters and the length check ensures 19 before the other positions are
    // indexed. A second of 60 is accepted.
    text = trim(text);
    int year = 0;
    int month = 0;
    int day = 0;
    int hour = 0;
    int minute = 0;
    int second = 0;
    if (!readDigits(text, 0, 4, year) || text.size() < 19 || text[4] != '-' ||
        !readDigits(text, 5, 2, month) || text[7] != '-' || !readDigits(text, 8, 2, day) ||
        (text[10] != 'T' && text[10] != 't' && text[10] != ' ') || !readDigits(text, 11, 2, hour) ||
        text[13] != ':' || !readDigits(text, 14, 2, minute) || text[16] != ':' ||
        !readDigits(text, 17, 2, second)) {
        return false;
    }
    if (!validDate(year, month, day) || hour > 23 || minute > 59 || second > 60) {
        return false;
    }
    std::size_t at = 19;
    double fraction = 0;
    // The fraction needs at least one digit. It is parsed as "0" plus ".5", giving 0.5.
    if (at < text.size() && text[at] == '.') {
        std::size_t end = at + 1;
        while (end < text.size() && text[end] >= '0' && text[end] <= '9') {
            ++end;
        }
        if (end == at + 1) {
            return false;
        }
        fraction = parseNumber(std::string("0") + std::string(text.substr(at, end - at))).value_or(0);
        at = end;
    }
    double offset = 0;
    // Without a zone the time is taken as UTC. Otherwise only "Z" or "z", or a "+hh:mm"/"-hh:mm"
    // that ends the text, is accepted.
    if (at < text.size()) {
        const char zone = text[at];
        if ((zone == 'Z' || zone == 'z') && at + 1 == text.size()) {
            offset = 0;
        } else if ((zone == '+' || zone == '-') && text.size() == at + 6 && text[at + 3] == ':') {
            int zh = 0;
            int zm = 0;
            if (!readDigits(text, at + 1, 2, zh) || !readDigits(text, at + 4, 2, zm) || zh > 23 || zm > 59) {
                return false;
            }
            // The offset is subtracted below. Example: 12:00:00+02:00 is 10:00:00 UTC.
            offset = (zh * 3600.0 + zm * 60.0) * (zone == '+' ? 1 : -1);
        } else {
            return false;
        }
    }
    const long long days = daysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day));
    secondsSince1970 =
        static_cast<double>(days) * 86400.0 + hour * 3600.0 + minute * 60.0 + second + fraction - offset;
    return true;
}

Track parseGpx(std::string_view text) {
    Track track;
    ptree tree;
    try {
        // XML errors arrive as xml_parser_error and are reported with their line. Comments are
        // dropped while the tree is built.
        std::istringstream in{std::string(text)};
        boost::property_tree::read_xml(in, tree, boost::property_tree::xml_parser::no_comments);
    } catch (const boost::property_tree::xml_parser_error& e) {
        track.error = fmt::format("not a well-formed XML document (line {}: {})", e.line(), e.message());
        return track;
    }
    const auto gpx = tree.get_child_optional("gpx");
    if (!gpx) {
        track.error = "not a GPX document (no <gpx> element)";
        return track;
    }
    std::vector<const ptree*> nodes;
    // trkpt elements of every trk and trkseg are gathered in document order into one sequence.
    for (const auto& [name, trk] : *gpx) {
        if (name != "trk") {
            continue;
        }
        for (const auto& [segName, seg] : trk) {
            if (segName != "trkseg") {
                continue;
            }
            for (const auto& [ptName, pt] : seg) {
                if (ptName == "trkpt") {
                    nodes.push_back(&pt);
                }
            }
        }
    }
    // Route points are used only when there are no track points at all, so the two are never
    // mixed.
    if (nodes.empty()) {
        for (const auto& [name, rte] : *gpx) {
            if (name != "rte") {
                continue;
            }
            for (const auto& [ptName, pt] : rte) {
                if (ptName == "rtept") {
                    nodes.push_back(&pt);
                }
            }
        }
    }
    if (nodes.empty()) {
        track.error = "the GPX document has no track or route points";
        return track;
    }
    std::vector<std::optional<double>> times;
    for (const ptree* node : nodes) {
        TrackPoint point;
        std::optional<double> time;
        // Points are numbered from 1 in the error. Points read before the failure are discarded.
        if (std::string why = readGpxPoint(*node, point, time); !why.empty()) {
            track.error = fmt::format("point {}: {}", track.points.size() + 1, why);
            track.points.clear();
            return track;
        }
        track.points.push_back(point);
        times.push_back(time);
    }
    if (!assignOffsets(track.points, times, track.error, "point")) {
        track.points.clear();
        return track;
    }
    // Runs only after the offsets are known, since speed uses the time between points.
    completeMotion(track.points);
    return track;
}

Track parseNmea(std::string_view text) {
    Track track;
    std::vector<NmeaFix> fixes;
    std::size_t lineNumber = 0;
    // Returns a copy of the track with the error and no points. lineNumber counts from 1 and
    // includes blank lines.
    auto fail = [&](const std::string& why) {
        track.error = fmt::format("line {}: {}", lineNumber, why);
        track.points.clear();
        return track;
    };
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) {
            end = text.size();
        }
        // Lines are split on '\n' and trimmed, so a CR from CRLF endings is dropped.
        const std::string_view line = trim(text.substr(start, end - start));
        start = end + 1;
        ++lineNumber;
        if (line.empty()) {
            continue;
        }
        if (line.front() != '$' && line.front() != '!') {
            return fail("not an NMEA sentence");
        }
        std::string_view body = line.substr(1);
        // A checksum is optional. When present it must be exactly two hex digits equal to the XOR
        // of every character between the leading '$' or '!' and '*'.
        if (const std::size_t star = body.find('*'); star != std::string_view::npos) {
            const std::string_view sum = body.substr(star + 1);
            body = body.substr(0, star);
            int hi = 0;
            int lo = 0;
            if (sum.size() != 2 || !hexDigit(sum[0], hi) || !hexDigit(sum[1], lo)) {
                return fail("malformed checksum");
            }
            unsigned char computed = 0;
            for (const char c : body) {
                computed ^= static_cast<unsigned char>(c);
            }
            if (computed != hi * 16 + lo) {
                return fail("checksum does not match");
            }
        }
        const auto fields = splitFields(body);
        // A 5-character address is a 2-character talker plus a 3-character type, for example GPRMC
        // or GNGGA, so any talker is accepted.
        if (fields[0].size() != 5 || line.front() != '$') {
            continue;  // proprietary and AIS sentences carry no fix for us
        }
        const std::string_view type = fields[0].substr(2);
        if (type == "RMC") {
            // RMC fields used: 1 time, 2 status, 3 to 6 position, 7 speed in knots, 8 course, 9
            // date as ddmmyy.
            if (fields.size() < 10) {
                return fail("RMC sentence with too few fields");
            }
            if (fields[2] != "A") {
                continue;  // void: no fix
            }
            const auto tod = parseNmeaTime(fields[1]);
            const auto lat = parseNmeaAngle(fields[3], fields[4], 2, 'N', 'S');
            const auto lon = parseNmeaAngle(fields[5], fields[6], 3, 'E', 'W');
            if (!tod) {
                return fail(fmt::format("unreadable time \"{}\"", fields[1]));
            }
            if (!lat || !lon || !isValidCoordinate({*lat, *lon})) {
                return fail("unreadable position");
            }
            NmeaFix fix;
            fix.timeOfDay = *tod;
            fix.point.fix.coordinate = {*lat, *lon};
            fix.point.fix.horizontalAccuracy = kDefaultHorizontalAccuracy;
            if (!fields[7].empty()) {
                const auto knots = parseNumber(fields[7]);
                if (!knots || *knots < 0) {
                    return fail(fmt::format("unreadable speed \"{}\"", fields[7]));
                }
                fix.point.fix.speed = *knots * kMetresPerSecondPerKnot;
            }
            if (!fields[8].empty()) {
                const auto course = parseNumber(fields[8]);
                if (!course || *course < 0) {
                    return fail(fmt::format("unreadable course \"{}\"", fields[8]));
                }
                fix.point.fix.course = std::fmod(*course, 360.0);
            }
            int dd = 0;
            int mm = 0;
            int yy = 0;
            if (fields[9].size() != 6 || !readDigits(fields[9], 0, 2, dd) ||
                !readDigits(fields[9], 2, 2, mm) || !readDigits(fields[9], 4, 2, yy) ||
                !validDate(2000 + yy, mm, dd)) {
                return fail(fmt::format("unreadable date \"{}\"", fields[9]));
            }
            // Two-digit years: 80-99 are the 1900s, as receivers have it.
            const int year = yy >= 80 ? 1900 + yy : 2000 + yy;
            fix.absolute = static_cast<double>(
                               daysFromCivil(year, static_cast<unsigned>(mm), static_cast<unsigned>(dd))) *
                               86400.0 +
                           *tod;
            // A GGA of the same moment that came first adds to this fix.
            if (!fixes.empty() && !fixes.back().absolute && fixes.back().timeOfDay == *tod) {
                // The RMC replaces the earlier GGA entry: it keeps that entry's altitude and
                // accuracies and brings its own position, speed, course and date.
                Location& before = fixes.back().point.fix;
                fix.point.fix.altitude = before.altitude;
                fix.point.fix.verticalAccuracy = before.verticalAccuracy;
                fix.point.fix.horizontalAccuracy = before.horizontalAccuracy;
                fixes.back() = fix;
            } else {
                fixes.push_back(fix);
            }
        } else if (type == "GGA") {
            // GGA fields used: 1 time, 2 to 5 position, 6 fix quality, 8 HDOP, 9 altitude.
            if (fields.size() < 10) {
                return fail("GGA sentence with too few fields");
            }
            if (fields[6].empty() || fields[6] == "0") {
                continue;  // no fix
            }
            const auto tod = parseNmeaTime(fields[1]);
            const auto lat = parseNmeaAngle(fields[2], fields[3], 2, 'N', 'S');
            const auto lon = parseNmeaAngle(fields[4], fields[5], 3, 'E', 'W');
            if (!tod) {
                return fail(fmt::format("unreadable time \"{}\"", fields[1]));
            }
            if (!lat || !lon || !isValidCoordinate({*lat, *lon})) {
                return fail("unreadable position");
            }
            double horizontal = kDefaultHorizontalAccuracy;
            if (!fields[8].empty()) {
                const auto hdop = parseNumber(fields[8]);
                if (!hdop || *hdop <= 0) {
                    return fail(fmt::format("unreadable HDOP \"{}\"", fields[8]));
                }
                horizontal = *hdop * kMetresPerDop;
            }
            std::optional<double> altitude;
            if (!fields[9].empty()) {
                altitude = parseNumber(fields[9]);
                if (!altitude) {
                    return fail(fmt::format("unreadable altitude \"{}\"", fields[9]));
                }
            }
            // A GGA with the same time of day as the last fix only adds accuracy and altitude to
            // it and makes no new point. Its own position is not used then.
            if (!fixes.empty() && fixes.back().timeOfDay == *tod) {
                Location& same = fixes.back().point.fix;
                same.horizontalAccuracy = horizontal;
                if (altitude) {
                    same.altitude = *altitude;
                    // Vertical accuracy is 1.5 times horizontal. Example: HDOP 2 gives 10 m
                    // horizontal and 15 m vertical.
                    same.verticalAccuracy = horizontal * 1.5;
                }
                continue;
            }
            NmeaFix fix;
            fix.timeOfDay = *tod;
            fix.point.fix.coordinate = {*lat, *lon};
            fix.point.fix.horizontalAccuracy = horizontal;
            if (altitude) {
                fix.point.fix.altitude = *altitude;
                fix.point.fix.verticalAccuracy = horizontal * 1.5;
            }
            fixes.push_back(fix);
        }
    }
    if (fixes.empty()) {
        lineNumber = 0;
        track.error = "no position fixes (RMC or GGA sentences) in the NMEA data";
        return track;
    }
    // Offsets: from the dates where given, else from the times of day (a
    // time earlier than the one before means the next day).
    double previousAbsolute = 0;
    double previousTod = fixes.front().timeOfDay;
    double elapsed = 0;
    for (std::size_t i = 0; i < fixes.size(); ++i) {
        const NmeaFix& fix = fixes[i];
        if (i > 0) {
            // Two dated fixes in a row step by the difference of their absolute times. Otherwise
            // the time of day is used, wrapping past midnight. Example: 86390 then 10 gives a step
            // of 20 s.
            if (fix.absolute && fixes[i - 1].absolute) {
                elapsed += *fix.absolute - previousAbsolute;
            } else {
                double step = fix.timeOfDay - previousTod;
                if (step < 0) {
                    step += 86400.0;
                }
                elapsed += step;
            }
            // Only dated steps can be negative here, since an undated step is made non-negative by
            // the wrap.
            if (elapsed < track.points.back().offset) {
                track.error =
                    fmt::format("fix {}: its time lies before the time of the fix before it", i + 1);
                track.points.clear();
                return track;
            }
        }
        // 0 stands for an undated fix; it is read only when both this fix and the next are dated.
        previousAbsolute = fix.absolute.value_or(0);
        previousTod = fix.timeOfDay;
        TrackPoint point = fix.point;
        point.offset = elapsed;
        track.points.push_back(point);
    }
    completeMotion(track.points);
    return track;
}

Track loadTrack(const std::filesystem::path& file) {
    Track track;
    std::error_code ec;
    // The size is checked before reading, so kMaxTrackFileBytes bounds the memory used for the
    // text.
    const auto size = std::filesystem::file_size(file, ec);
    if (ec) {
        track.error = fmt::format("cannot read track file {}: {}", file.string(), ec.message());
        return track;
    }
    if (size > kMaxTrackFileBytes) {
        track.error = fmt::format("track file {} is larger than {} bytes", file.string(), kMaxTrackFileBytes);
        return track;
    }
    std::ifstream in(file, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Reading to the end always sets eof, so only a failure that is not end of file is reported.
    if (!in.good() && !in.eof()) {
        track.error = fmt::format("cannot read track file {}", file.string());
        return track;
    }
    const std::string_view content = trim(text);
    // The format is chosen from the first non-whitespace character, but the parser gets the
    // untrimmed text, so NMEA line numbers still match the file.
    track = !content.empty() && content.front() == '<' ? parseGpx(text) : parseNmea(text);
    if (!track.ok()) {
        // The file name is put before the parser's reason, so the message names both the file and
        // the point or line.
        track.error = fmt::format("track file {}: {}", file.string(), track.error);
    }
    return track;
}

}  // namespace ridenear::platform::native
