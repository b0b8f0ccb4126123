/*
 * Fills a store that has no users with a random demo population around a centre point, and draws
 * its pictures with cairo. Portraits (PNG) and car photos (JPEG) are drawn and put into the
 * service's picture store first. Then, through one write transaction, it adds the generated users
 * plus a "demo" user whose plain password is returned, gives drivers a vehicle, adds favourites,
 * ride requests and adverts, and commits. All random choices come from one mt19937_64, so the
 * order of the draws below decides what a given seed yields.
 */
#include "service/Seed.h"

#include <cairo.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <numbers>
#include <random>
#include <stdexcept>
#include <unordered_map>
#include <vector>

#include "service/Crypto.h"
#include "service/Pictures.h"
#include "service/Service.h"
#include "service/storage/Storage.h"

namespace ridenear::service {

namespace {

// Non-ASCII letters in these names are dropped when usernames are built.
const char* const kFirstNames[] = {
    "Anna",   "Lars",   "Ingrid", "Ola",    "Kari",  "Erik",   "Sofie", "Jonas",  "Nora",   "Henrik",
    "Emma",   "Magnus", "Ida",    "Sander", "Thea",  "Mats",   "Sara",  "Petter", "Hanne",  "Amir",
    "Fatima", "Jakub",  "Maria",  "Ahmed",  "Liv",   "Tobias", "Maja",  "Emil",   "Astrid", "Knut",
    "Julie",  "Oskar",  "Leah",   "Viktor", "Selma", "Noah",   "Elise", "Filip",  "Åse",    "Bjørn",
};
const char* const kLastNames[] = {
    "Hansen", "Johansen", "Olsen",   "Larsen", "Andersen", "Pedersen", "Nilsen", "Kristiansen",
    "Jensen", "Karlsen",  "Berg",    "Haugen", "Hagen",    "Eriksen",  "Bakken", "Lund",
    "Moen",   "Strand",   "Solberg", "Dahl",   "Nowak",    "Khan",     "Ali",    "Lie",
};
const char* const kPlaces[] = {"Old Town",  "Harbour",       "Hillside",   "Riverside", "East End",
                               "West Park", "Market Square", "University", "Station",   "Lakeside"};
// The empty entry stands for a driver without a status message, and only a non-empty pick is
// stored.
const char* const kStatus[] = {
    "Driving to the city centre, room for two.",
    "Heading north after work, happy to share the ride.",
    "Going to the airport this afternoon.",
    "Short trips around town all evening.",
    "On my way to the shopping centre, can pick up on the way.",
    "Commuting to the university, leaving at the top of the hour.",
    "Driving to the coast, back tonight.",
    "Can take one passenger with luggage.",
    "",
};
// A nullptr entry leaves the user's description unset.
const char* const kDescriptions[] = {
    "I drive to work every day and like company on the way.",
    "Non-smoker, calm driver, good music.",
    "Student, often going home for the weekend.",
    "Retired and happy to help neighbours get around.",
    "Cyclist most days, driver when it rains.",
    "Always on time. Please be at the pick-up spot five minutes early.",
    nullptr,
};
struct MakeModel {
    const char* make;
    const char* model;
};
const MakeModel kVehicles[] = {{"Volkswagen", "Golf"}, {"Toyota", "Corolla"}, {"Volvo", "V70"},
                               {"Tesla", "Model 3"},   {"Nissan", "Leaf"},    {"Skoda", "Octavia"},
                               {"Ford", "Focus"},      {"Peugeot", "208"},    {"Hyundai", "Kona"}};
// A nullptr entry leaves the vehicle without a description.
const char* const kVehicleNotes[] = {"Roof box for skis in winter.", "Child seat available on request.",
                                     "Electric, quiet and clean.", "Plenty of room for luggage.", nullptr};

// Cairo's write callback: closure is the std::string being filled, each chunk is appended, and it
// always reports success.
cairo_status_t appendPng(void* closure, const unsigned char* data, unsigned int length) {
    static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
    return CAIRO_STATUS_SUCCESS;
}

// Maps a hue in degrees (modulo 360) to a muted colour. h picks one of six 60-degree sectors, and
// x is the rising or falling second channel within it. Each channel then becomes lightness +
// 0.6·(1 − lightness)·channel, which stays in [lightness, lightness + 0.6·(1 − lightness)].
// Example: hue 90 and lightness 0.25 give h = 1.5 and x = 0.5, hence r = 0.475, g = 0.7, b = 0.25.
void hueToRgb(unsigned hue, double lightness, double& r, double& g, double& b) {
    double h = (hue % 360) / 60.0;
    double x = 1 - std::abs(std::fmod(h, 2) - 1);
    double rr = 0, gg = 0, bb = 0;
    if (h < 1) {
        rr = 1, gg = x;
    } else if (h < 2) {
        rr = x, gg = 1;
    } else if (h < 3) {
        gg = 1, bb = x;
    } else if (h < 4) {
        gg = x, bb = 1;
    } else if (h < 5) {
        rr = x, bb = 1;
    } else {
        rr = 1, bb = x;
    }
    r = lightness + (1 - lightness) * rr * 0.6;
    g = lightness + (1 - lightness) * gg * 0.6;
    b = lightness + (1 - lightness) * bb * 0.6;
}

}  // namespace

// Kind 0 is a 256x256 portrait (light head and shoulders with a coloured corner badge), returned
// as PNG bytes. Any other kind is a 320x200 car on a road, returned as JPEG bytes at quality 85.
// hue sets the background, and the other colours are offsets from it.
std::string drawDemoPicture(int kind, unsigned hue, const std::string& initials) {
    const int w = kind == 0 ? 256 : 320;
    const int h = kind == 0 ? 256 : 200;
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, w, h);
    cairo_t* cr = cairo_create(surface);
    double r, g, b;
    hueToRgb(hue, 0.25, r, g, b);
    cairo_set_source_rgb(cr, r, g, b);
    cairo_paint(cr);
    if (kind == 0) {
        cairo_set_source_rgba(cr, 1, 1, 1, 0.85);
        cairo_arc(cr, w / 2.0, h * 0.38, h * 0.2, 0, 2 * std::numbers::pi);
        cairo_fill(cr);
        cairo_arc(cr, w / 2.0, h * 1.05, h * 0.42, std::numbers::pi, 2 * std::numbers::pi);
        cairo_fill(cr);
        // A badge in the corner whose colour varies with the initials.
        unsigned code = 0;
        // A base-31 rolling code of the bytes, wrapping modulo 2^32. Example: "AB" gives 65·31 +
        // 66 = 2081, and 2081·13 = 27053 puts the badge 53 degrees past hue once hueToRgb takes
        // the modulo.
        for (unsigned char ch : initials)
            code = code * 31 + ch;
        hueToRgb(hue + code * 13, 0.1, r, g, b);
        cairo_set_source_rgb(cr, r, g, b);
        cairo_arc(cr, w * 0.82, h * 0.18, h * 0.09, 0, 2 * std::numbers::pi);
        cairo_fill(cr);
    } else {
        // Sky, road and a car seen from the side.
        cairo_set_source_rgb(cr, 0.35, 0.35, 0.38);
        cairo_rectangle(cr, 0, h * 0.78, w, h * 0.22);
        cairo_fill(cr);
        hueToRgb(hue + 180, 0.1, r, g, b);
        cairo_set_source_rgb(cr, r, g, b);
        cairo_move_to(cr, w * 0.12, h * 0.7);
        cairo_line_to(cr, w * 0.12, h * 0.52);
        cairo_line_to(cr, w * 0.3, h * 0.5);
        cairo_line_to(cr, w * 0.4, h * 0.32);
        cairo_line_to(cr, w * 0.66, h * 0.32);
        cairo_line_to(cr, w * 0.78, h * 0.5);
        cairo_line_to(cr, w * 0.9, h * 0.54);
        cairo_line_to(cr, w * 0.9, h * 0.7);
        cairo_close_path(cr);
        cairo_fill(cr);
        cairo_set_source_rgb(cr, 0.8, 0.9, 1.0);
        cairo_rectangle(cr, w * 0.42, h * 0.36, w * 0.1, h * 0.13);
        cairo_rectangle(cr, w * 0.54, h * 0.36, w * 0.1, h * 0.13);
        cairo_fill(cr);
        cairo_set_source_rgb(cr, 0.1, 0.1, 0.1);
        // Each wheel is filled on its own, so the two arcs are not joined into one path by a
        // connecting line.
        for (double x : {0.28, 0.74}) {
            cairo_arc(cr, w * x, h * 0.72, h * 0.09, 0, 2 * std::numbers::pi);
            cairo_fill(cr);
        }
    }
    // The context is destroyed and the surface flushed before its pixels are read directly or
    // encoded, as cairo requires before direct access.
    cairo_destroy(cr);
    cairo_surface_flush(surface);
    std::string out;
    if (kind == 0) {
        cairo_surface_write_to_png_stream(surface, appendPng, &out);
    } else {
        // Photos of cars come as JPEG, like the ones phones send.
        const unsigned char* data = cairo_image_surface_get_data(surface);
        // Rows may be padded, so row y starts at y·stride rather than at y·w·4.
        int stride = cairo_image_surface_get_stride(surface);
        std::vector<unsigned char> rgb(static_cast<std::size_t>(w * h * 3));
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                std::uint32_t px;
                // RGB24 keeps each pixel as a native-endian 32-bit word with red in bits 16–23,
                // green in 8–15 and blue in 0–7. Reading it into a uint32_t and shifting gives the
                // channels on any byte order, and the unused top byte is discarded.
                std::memcpy(&px, data + y * stride + x * 4, 4);
                auto* o = &rgb[static_cast<std::size_t>((y * w + x) * 3)];
                o[0] = static_cast<unsigned char>(px >> 16);
                o[1] = static_cast<unsigned char>(px >> 8);
                o[2] = static_cast<unsigned char>(px);
            }
        }
        out = encodeJpeg(rgb.data(), w, h, 85);
    }
    cairo_surface_destroy(surface);
    return out;
}

SeedResult seedDemoData(Service& service, const SeedOptions& options) {
    // A nonzero randomSeed makes every draw from rng below repeat, while zero takes a seed from
    // std::random_device.
    std::mt19937_64 rng(options.randomSeed ? options.randomSeed : std::random_device{}());
    // Draws from [a, b), so the integer casts below reach at most b − 1: uniform(1, 13) gives
    // months 1 to 12.
    auto uniform = [&](double a, double b) { return std::uniform_real_distribution<double>(a, b)(rng); };
    auto chance = [&](double p) { return uniform(0, 1) < p; };
    // Draws an index over the whole array, so nullptr and empty entries come up as often as any
    // other, and decltype(auto) returns the element itself.
    auto pick = [&](const auto& array) -> decltype(auto) {
        return array[std::uniform_int_distribution<std::size_t>(0, std::size(array) - 1)(rng)];
    };
    const std::int64_t now =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
            .count();

    SeedResult result;
    result.demoUsername = "demo";
    result.demoPassword = randomHex(6);
    // Only this hash is stored, for the demo user alone, and the plain password goes back in the
    // result.
    std::string demoHash = hashPassword(result.demoPassword, service.options().passwordCost);

    PictureStore& store = service.pictures();
    std::vector<std::string> portraits;
    std::vector<std::string> cars;
    // At most 48 portraits are drawn and shared among users by index. With users at zero or below
    // none are drawn, which the portraits.empty() check below covers.
    int portraitCount = std::min(options.users, 48);
    for (int i = 0; i < portraitCount; ++i) {
        // Two letters from i: i = 1 gives 'B' and 'A' + 7, so "BH". Hues step 47 degrees per
        // portrait.
        std::string initials =
            std::string(1, static_cast<char>('A' + i % 26)) + static_cast<char>('A' + (i * 7) % 26);
        std::string png = drawDemoPicture(0, static_cast<unsigned>(i * 47), initials);
        auto info = inspectPicture(png);
        if (!info)
            throw std::runtime_error("a drawn picture does not decode");
        portraits.push_back(store.store(png, *info));
    }
    // Twelve car pictures, 31 degrees of hue apart, which drivers and adverts share by index.
    for (int i = 0; i < 12; ++i) {
        std::string png = drawDemoPicture(1, static_cast<unsigned>(i * 31), "");
        auto info = inspectPicture(png);
        if (!info)
            throw std::runtime_error("a drawn picture does not decode");
        cars.push_back(store.store(png, *info));
    }

    auto work = service.storage().begin(storage::Access::Write);
    // Seeded rows are only ever added to a store that has no user yet.
    if (work->seeding().userCount() > 0)
        throw std::invalid_argument("the data directory already has users; seed an empty one");

    // A degree of longitude shrinks with cos(lat). At lat 60 it is 111.32·0.5 = 55.66 km, so 10 km
    // east is about 0.18 degrees.
    const double kmPerDegLat = 111.2;
    const double kmPerDegLon = 111.32 * std::cos(options.lat * std::numbers::pi / 180.0);
    auto randomPoint = [&](double radiusKm, double& lat, double& lon) {
        // The square root spreads points evenly over the disc's area, where a plain uniform
        // distance would crowd them near the centre.
        double d = radiusKm * std::sqrt(uniform(0, 1));
        double bearing = uniform(0, 2 * std::numbers::pi);
        // Latitude is kept off the poles. max(…, 1.0) keeps longitude finite when cos(lat) nears
        // zero, and a single wrap brings it back into [−180, 180].
        lat = std::clamp(options.lat + d * std::cos(bearing) / kmPerDegLat, -89.9, 89.9);
        lon = options.lon + d * std::sin(bearing) / std::max(kmPerDegLon, 1.0);
        if (lon > 180)
            lon -= 360;
        if (lon < -180)
            lon += 360;
    };

    std::vector<std::int64_t> ids;
    std::vector<std::int64_t> driverIds;
    struct Home {
        double lat;
        double lon;
        std::string place;
    };
    std::unordered_map<std::int64_t, Home> homes;
    // Runs users + 1 times. The last pass, i == options.users, is the demo user, which is why
    // result.users is options.users + 1.
    for (int i = 0; i <= options.users; ++i) {
        bool demo = i == options.users;
        std::string first = pick(kFirstNames);
        std::string last = pick(kLastNames);
        std::string username;
        // Lower-cased ASCII of "first.last", with the bytes of non-ASCII letters dropped. The i +
        // 1 suffix keeps the names apart: Åse Lie at i = 4 becomes "se.lie5".
        for (char ch : first + "." + last) {
            unsigned char u = static_cast<unsigned char>(ch);
            if (u < 0x80)
                username += static_cast<char>(std::tolower(u));
        }
        username = demo ? result.demoUsername : username + std::to_string(i + 1);
        double lat, lon;
        // The demo user lives within 0.5 km of the centre and is never a driver.
        randomPoint(demo ? 0.5 : options.radiusKm, lat, lon);
        bool driver = !demo && chance(0.4);
        std::optional<std::int64_t> from, to;
        std::optional<double> rlat, rlon;
        std::optional<std::int64_t> rat;
        if (driver) {
            // 60% of drivers get a window that began up to 3 h ago and ends 1–10 h from now. 15%
            // get one that starts 1–6 h ahead and lasts 2–6 h. The remaining 25% get none.
            double roll = uniform(0, 1);
            if (roll < 0.6) {
                from = now - static_cast<std::int64_t>(uniform(0, 3 * 3600));
                to = now + static_cast<std::int64_t>(uniform(1 * 3600, 10 * 3600));
            } else if (roll < 0.75) {
                from = now + static_cast<std::int64_t>(uniform(3600, 6 * 3600));
                to = *from + static_cast<std::int64_t>(uniform(2 * 3600, 6 * 3600));
            }
            // Only the first kind has from ≤ now. Those drivers get a live position anywhere in
            // the radius, stamped up to 10 minutes ago, and count as available now.
            if (from && *from <= now) {
                double rl, ro;
                randomPoint(options.radiusKm, rl, ro);
                rlat = rl;
                rlon = ro;
                rat = now - static_cast<std::int64_t>(uniform(0, 600));
                ++result.availableNow;
            }
        }
        double visibilityRoll = uniform(0, 1);
        // The demo user is visible to everyone. The others are 85% everyone, 10% loggedin and 5%
        // friends.
        const char* visibility = demo || visibilityRoll < 0.85 ? "everyone"
                                 : visibilityRoll < 0.95       ? "loggedin"
                                                               : "friends";
        // Birth years run 1955–2004, months 1–12 and days 1–28, so every date exists. The licence
        // comes 18 to 27 years after birth, capped at a fixed year.
        int birthYear = static_cast<int>(uniform(1955, 2005));
        char dob[32];
        std::snprintf(dob, sizeof dob, "%04d-%02d-%02d", birthYear, static_cast<int>(uniform(1, 13)),
                      static_cast<int>(uniform(1, 29)));
        char license[32];
        std::snprintf(license, sizeof license, "%04d-%02d-%02d",
                      std::min(birthYear + 18 + static_cast<int>(uniform(0, 10)), 2024),
                      static_cast<int>(uniform(1, 13)), static_cast<int>(uniform(1, 29)));
        const char* status = driver ? pick(kStatus) : nullptr;
        const char* description = pick(kDescriptions);
        std::string email = username + "@example.org";
        char phone[64];
        std::snprintf(phone, sizeof phone, "+47 %03d %02d %03d", static_cast<int>(uniform(400, 999)),
                      static_cast<int>(uniform(10, 99)), static_cast<int>(uniform(100, 999)));

        storage::NewUser user;
        user.pid = randomHex(8);
        user.username = username;
        if (demo)
            user.passwordHash = demoHash;
        user.firstName = demo ? std::string("Demo") : first;
        user.lastName = demo ? std::string("User") : last;
        user.email = email;
        user.phoneNumber = std::string(phone);
        if (description)
            user.description = description;
        user.dateOfBirth = std::string(dob);
        // Accounts look created between 1 and 700 days ago.
        user.createdAt = now - static_cast<std::int64_t>(uniform(86400, 700 * 86400.0));
        user.isDriver = driver;
        if (driver)
            user.driversLicenseReceivedAt = std::string(license);
        user.locationName = pick(kPlaces);
        user.locationLat = lat;
        user.locationLon = lon;
        user.realtimeLat = rlat;
        user.realtimeLon = rlon;
        user.realtimeAt = rat;
        user.gender = chance(0.5) ? "male" : "female";
        user.visibility = visibility;
        if (status && *status)
            user.statusMessage = status;
        user.availableFrom = from;
        user.availableTo = to;
        // The demo user always gets a portrait and others 85% of the time, chosen by i, so users
        // past the 48th reuse them.
        if (!portraits.empty() && (demo || chance(0.85)))
            user.profilePicture = portraits[static_cast<std::size_t>(i) % portraits.size()];
        user.languageCode = chance(0.7) ? "nb" : "en";
        user.currency = "NOK";
        user.allowContactByEmail = chance(0.3);
        user.allowContactByPhone = chance(0.2);
        // The returned id keys homes, which places the ride requests below.
        const std::int64_t id = work->seeding().addUser(user);
        homes[id] = {lat, lon, *user.locationName};
        ids.push_back(id);
        if (driver) {
            ++result.drivers;
            driverIds.push_back(id);
            const auto& mm = pick(kVehicles);
            const char* note = pick(kVehicleNotes);
            storage::VehicleChange car;
            car.make = mm.make;
            car.model = mm.model;
            // Seat counts run from 2 to 7.
            car.numSeats = static_cast<std::int64_t>(uniform(2, 8));
            if (note)
                car.description = note;
            // Car pictures are reused in turn, i modulo 12.
            car.picture = cars[static_cast<std::size_t>(i) % cars.size()];
            work->people().updateVehicle(id, car);
        }
    }
    // ids always holds at least the demo user, so ids.size() − 1 cannot underflow.
    auto anyUser = std::uniform_int_distribution<std::size_t>(0, ids.size() - 1);
    for (std::size_t i = 0; i < ids.size(); ++i) {
        // Each user tries 0 to 4 favourites, 60% of them among drivers when there are any. Picks
        // of the user himself are skipped, so he may end up with fewer.
        int n = static_cast<int>(uniform(0, 5));
        for (int j = 0; j < n; ++j) {
            std::int64_t other =
                chance(0.6) && !driverIds.empty()
                    ? driverIds[std::uniform_int_distribution<std::size_t>(0, driverIds.size() - 1)(rng)]
                    : ids[anyUser(rng)];
            if (other == ids[i])
                continue;
            // Each favourite is dated up to 90 days ago.
            work->people().addFavourite(ids[i], other, now - static_cast<std::int64_t>(uniform(0, 90 * 86400.0)));
        }
    }
    // Stores whose driver index does not follow the user rows by itself
    // (SQLite's does, by triggers) index the drivers now.
    for (std::int64_t id : driverIds)
        work->drivers().reindex(id);

    // Ride requests from neighbours at their home, and a few adverts (with
    // the car pictures) around the centre.
    static const char* const kShoutouts[] = {
        "Anyone driving to the airport tomorrow morning?",
        "Need a lift to the football match on Sunday",
        "Looking for a ride to IKEA, can pay for fuel",
        "Going to the cabin on Friday, two seats free",
        "Who can take me to the station at 7?",
        "Ride to the city centre wanted tonight",
    };
    // A userId of nullopt means the shoutout has no author, as with the adverts.
    auto addShoutout = [&](std::optional<std::int64_t> userId, const char* text,
                           std::optional<std::string> place, double slat, double slon, std::int64_t at,
                           const char* kind, std::optional<std::string> picture,
                           std::optional<std::string> link) {
        storage::Shoutout shoutout;
        shoutout.pid = randomHex(8);
        shoutout.userId = userId;
        shoutout.description = text;
        shoutout.locationName = std::move(place);
        shoutout.lat = slat;
        shoutout.lon = slon;
        shoutout.createdAt = at;
        shoutout.kind = kind;
        shoutout.picture = std::move(picture);
        shoutout.navigationUrl = std::move(link);
        work->seeding().addShoutout(shoutout);
    };
    // At most 24 requests, each at its random author's home point and place name. They cycle
    // through the six texts and are created up to 3 days ago.
    int shoutoutCount = std::min<int>(static_cast<int>(ids.size()), 24);
    for (int i = 0; i < shoutoutCount; ++i) {
        std::int64_t author = ids[anyUser(rng)];
        const Home& home = homes.at(author);
        const double slat = home.lat;
        const double slon = home.lon;
        std::optional<std::string> place = home.place;
        addShoutout(author, kShoutouts[static_cast<std::size_t>(i) % std::size(kShoutouts)], place, slat,
                    slon, now - static_cast<std::int64_t>(uniform(0, 3 * 86400.0)), "text", std::nullopt,
                    std::nullopt);
    }
    static const char* const kAdverts[] = {"Winter tyres fitted while you wait",
                                           "Car wash: 20% off this week",
                                           "Become a driver: share your empty seats"};
    // Up to three adverts, also bounded by the car pictures. Each has its own car picture, sits
    // 0.002 degrees of latitude (about 220 m) north of the previous one, was created i hours ago,
    // and carries a numbered link.
    for (std::size_t i = 0; i < std::size(kAdverts) && i < cars.size(); ++i) {
        addShoutout(std::nullopt, kAdverts[i], std::nullopt, options.lat + 0.002 * static_cast<double>(i),
                    options.lon, now - static_cast<std::int64_t>(i) * 3600, "picture", cars[i],
                    "https://example.com/ridenear/advert/" + std::to_string(i + 1));
    }
    work->commit();
    result.users = options.users + 1;
    return result;
}

}  // namespace ridenear::service
