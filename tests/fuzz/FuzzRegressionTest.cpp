// Every fuzz target's entry point (fuzz/targets), compiled into the test
// build, fed its seed corpus and the kept inputs of the crashes fuzzing
// found (fuzz/regressions/<target>): each one must run through without a
// crash, a sanitizer report or a broken property.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "support/FuzzTarget.h"

namespace ridenear::fuzz {

namespace {

std::map<std::string, Entry>& registry() {
    static std::map<std::string, Entry> targets;
    return targets;
}

const std::filesystem::path kFuzzDir = RIDENEAR_FUZZ_DIR;

std::vector<std::filesystem::path> inputsIn(const std::filesystem::path& dir) {
    std::vector<std::filesystem::path> files;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(dir, ec)) {
        if (entry.is_regular_file()) {
            files.push_back(entry.path());
        }
    }
    std::sort(files.begin(), files.end());
    return files;
}

std::vector<std::string> targetNames() {
    std::vector<std::string> names;
    for (const auto& [name, entry] : registry()) {
        names.push_back(name);
    }
    return names;
}

class FuzzRegression : public testing::TestWithParam<std::string> {};

TEST_P(FuzzRegression, SeedsAndKeptCrashesRunThrough) {
    const std::string& name = GetParam();
    const Entry entry = registry().at(name);
    const auto seeds = inputsIn(kFuzzDir / "corpus" / name);
    EXPECT_FALSE(seeds.empty()) << "fuzz/corpus/" << name << " has no seeds";
    auto inputs = seeds;
    for (const auto& kept : inputsIn(kFuzzDir / "regressions" / name)) {
        inputs.push_back(kept);
    }
    for (const auto& file : inputs) {
        SCOPED_TRACE(file.string());
        std::ifstream in(file, std::ios::binary);
        const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        EXPECT_EQ(entry(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()), 0);
    }
}

INSTANTIATE_TEST_SUITE_P(EveryTarget, FuzzRegression, testing::ValuesIn(targetNames()),
                         [](const testing::TestParamInfo<std::string>& target) { return target.param; });

// A folder of kept inputs names a target that exists, so that no kept input
// is silently never run.
TEST(FuzzRegressionFolders, NameExistingTargets) {
    for (const char* kind : {"corpus", "regressions"}) {
        std::error_code ec;
        for (const auto& entry : std::filesystem::directory_iterator(kFuzzDir / kind, ec)) {
            EXPECT_TRUE(registry().contains(entry.path().filename().string()))
                << "fuzz/" << kind << "/" << entry.path().filename().string();
        }
    }
}

}  // namespace

bool registerTarget(const char* name, Entry entry) {
    return registry().emplace(name, entry).second;
}

}  // namespace ridenear::fuzz
