#pragma once

// Shared pieces of the targets that need files or a quiet log.

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>

#include "base/Log.h"

namespace ridenear::fuzz {

// A directory of this process's own, made at first use (in /dev/shm when
// there is one, so that files cost no disk) and removed at exit. In the
// regression test with RIDENEAR_TEST_LEFTOVERS set, it is made there and
// kept, like every test directory, for the scan of what tests leave.
inline const std::filesystem::path& scratchDir() {
    struct Dir {
        std::filesystem::path path;
        bool keep = false;
        Dir() {
            std::error_code ec;
            std::string base = std::filesystem::is_directory("/dev/shm", ec) ? "/dev/shm" : "/tmp";
            if (const char* tmp = std::getenv("TMPDIR"); tmp != nullptr && *tmp != '\0') {
                base = tmp;
            }
#ifdef RIDENEAR_FUZZ_REGRESSION_TEST
            if (const char* kept = std::getenv("RIDENEAR_TEST_LEFTOVERS"); kept != nullptr && *kept != '\0') {
                base = kept;
                keep = true;
                std::filesystem::create_directories(base, ec);
            }
#endif
            std::string pattern = base + "/ridenear-fuzz-XXXXXX";
            if (::mkdtemp(pattern.data()) == nullptr) {
                std::abort();
            }
            path = pattern;
        }
        ~Dir() {
            std::error_code ec;
            if (!keep) {
                std::filesystem::remove_all(path, ec);
            }
        }
    };
    static const Dir dir;
    return dir.path;
}

inline void writeFile(const std::filesystem::path& file, std::string_view bytes) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline std::string readFile(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Lines logged by the code under test go nowhere (not to the system log).
// The regression test keeps the sink its main chose.
inline void quietLog() {
#ifndef RIDENEAR_FUZZ_REGRESSION_TEST
    struct Nowhere final : base::LogSink {
        void write(std::string_view) override {}
    };
    static const bool quiet = [] {
        base::setLogSink(std::make_shared<Nowhere>());
        return true;
    }();
    (void)quiet;
#endif
}

}  // namespace ridenear::fuzz
