#pragma once

// One fuzz target per file under fuzz/targets. In the fuzz build each file
// is its own libFuzzer program; in the test build every file is compiled
// into the regression test, which feeds the seed corpus and the kept
// inputs of fuzz/regressions through the same entry points.
//
//     RIDENEAR_FUZZ_TARGET(decimal) {
//         std::string_view text = ridenear::fuzz::textOf(data, size);
//         ...
//         return 0;
//     }

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace ridenear::fuzz {

using Entry = int (*)(const std::uint8_t* data, std::size_t size);

// For the regression test: remembers a target under its name.
bool registerTarget(const char* name, Entry entry);

inline std::string_view textOf(const std::uint8_t* data, std::size_t size) {
    return {reinterpret_cast<const char*>(data), size};
}

// A property every input must keep; a broken one stops the run like a crash,
// so that the fuzzer keeps the input.
[[noreturn]] inline void broken(const char* what, const char* file, int line) {
    std::fprintf(stderr, "%s:%d: broken property: %s\n", file, line, what);
    std::abort();
}

}  // namespace ridenear::fuzz

#define FUZZ_CHECK(condition)                                         \
    do {                                                              \
        if (!(condition))                                             \
            ::ridenear::fuzz::broken(#condition, __FILE__, __LINE__); \
    } while (false)

#ifdef RIDENEAR_FUZZ_REGRESSION_TEST
#define RIDENEAR_FUZZ_TARGET(name)                                         \
    static int fuzzOne_##name(const std::uint8_t* data, std::size_t size); \
    [[maybe_unused]] static const bool fuzzRegistered_##name =             \
        ::ridenear::fuzz::registerTarget(#name, &fuzzOne_##name);          \
    static int fuzzOne_##name(const std::uint8_t* data, std::size_t size)
#else
#define RIDENEAR_FUZZ_TARGET(name) \
    extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
#endif
