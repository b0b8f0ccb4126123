#include "support/TempDir.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <system_error>

namespace ridenear::test {

namespace {

// RIDENEAR_TEST_LEFTOVERS names a directory where every test directory is
// made and kept, so that what the tests left (logs, stores, databases) can
// be looked through afterwards.
const char* leftovers() {
    const char* dir = std::getenv("RIDENEAR_TEST_LEFTOVERS");
    return dir != nullptr && *dir != '\0' ? dir : nullptr;
}

}  // namespace

TempDir::TempDir() {
    const char* keep = leftovers();
    const std::filesystem::path parent = keep ? std::filesystem::path(keep) : std::filesystem::temp_directory_path();
    if (keep) {
        std::error_code ec;
        std::filesystem::create_directories(parent, ec);
    }
    std::string pattern = (parent / "ridenear-test-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("mkdtemp failed");
    }
    path_ = pattern;
}

TempDir::~TempDir() {
    if (leftovers()) {
        return;
    }
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

void writeFile(const std::filesystem::path& path, const std::string& content) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
}

}  // namespace ridenear::test
