/*
 * Builds the log sink a test program installs. Lines are dropped unless RIDENEAR_TEST_LEFTOVERS
 * names a directory. In that case each process appends to its own file there, named after its
 * process id, and the directory is created first if it is missing.
 */
#include "support/LeftoverLog.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>

namespace ridenear::test {
namespace {

class DiscardSink final : public base::LogSink {
  public:
    void write(std::string_view) override {}
};

class FileSink final : public base::LogSink {
  public:
    explicit FileSink(const std::filesystem::path& file) : out_(file, std::ios::app) {}
    // The lock keeps lines from concurrent writers whole. Each line is flushed at once, so a
    // program that dies leaves every line already written in the file.
    void write(std::string_view line) override {
        std::lock_guard lock(mutex_);
        out_ << line << '\n';
        out_.flush();
    }

  private:
    std::mutex mutex_;
    std::ofstream out_;
};

}  // namespace

std::shared_ptr<base::LogSink> leftoverLogSink() {
    const char* dir = std::getenv("RIDENEAR_TEST_LEFTOVERS");
    if (dir == nullptr || *dir == '\0') {
        return std::make_shared<DiscardSink>();
    }
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    return std::make_shared<FileSink>(std::filesystem::path(dir) / ("log-" + std::to_string(::getpid()) + ".txt"));
}

}  // namespace ridenear::test
