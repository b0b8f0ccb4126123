# Libraries come from Debian's packages (scripts/setup.sh installs them).
set(THREADS_PREFER_PTHREAD_FLAG ON)
find_package(Threads REQUIRED)
find_package(Boost 1.81.0 EXACT CONFIG REQUIRED COMPONENTS json url)
find_package(ICU REQUIRED COMPONENTS uc i18n)
find_package(fmt REQUIRED)
find_package(SQLite3 REQUIRED)
find_package(CURL REQUIRED)
find_package(ALSA REQUIRED)
find_package(PkgConfig REQUIRED)
pkg_check_modules(SODIUM REQUIRED IMPORTED_TARGET libsodium)
# The service's shared storage: PostgreSQL with PostGIS, through libpq.
pkg_check_modules(LIBPQ REQUIRED IMPORTED_TARGET libpq)
# Distances between positions on the WGS84 ellipsoid (platform and service).
pkg_check_modules(GEOGRAPHICLIB REQUIRED IMPORTED_TARGET geographiclib)
# Pictures on the app side: decoding, encoding and drawing (platform/linux).
pkg_check_modules(CAIRO REQUIRED IMPORTED_TARGET cairo)
# Text of the drawn screens (render).
pkg_check_modules(PANGOCAIRO REQUIRED IMPORTED_TARGET pangocairo fontconfig)
# The desktop window: GTK 4 hosts it, and the app's run loop is the GLib main
# context that GTK turns (platform/linux, frontend).
pkg_check_modules(GLIB REQUIRED IMPORTED_TARGET glib-2.0)
pkg_check_modules(GTK4 REQUIRED IMPORTED_TARGET gtk4)
find_package(JPEG REQUIRED)
find_package(PNG REQUIRED)
if(RIDENEAR_TESTS)
  find_package(GTest REQUIRED)
endif()
if(RIDENEAR_BENCH)
  find_package(benchmark REQUIRED)
endif()
