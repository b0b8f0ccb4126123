#pragma once

#include <fmt/format.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace ridenear::base {

// Where diagnostic lines go. There are no levels: a line is a line.
class LogSink {
  public:
    virtual ~LogSink() = default;
    virtual void write(std::string_view line) = 0;
};

// Writes to the platform log (syslog on Linux, identity "ridenear").
std::shared_ptr<LogSink> makeSystemLogSink(const std::string& identity = "ridenear");
// Writes each line to standard error (for command-line programs).
std::shared_ptr<LogSink> makeStderrLogSink();

// The process-wide sink; the system log until replaced.
void setLogSink(std::shared_ptr<LogSink> sink);
std::shared_ptr<LogSink> logSink();

// Writes one line to the current sink. Thread-safe.
void log(std::string_view line);

template <typename... Args>
void logf(fmt::format_string<Args...> format, Args&&... args) {
    log(fmt::format(format, std::forward<Args>(args)...));
}

// Captures every line logged while it lives (tests read `lines`) and passes
// it on to the sink it replaced; that sink is restored afterwards.
class ScopedLogCapture {
  public:
    ScopedLogCapture();
    ~ScopedLogCapture();
    ScopedLogCapture(const ScopedLogCapture&) = delete;
    ScopedLogCapture& operator=(const ScopedLogCapture&) = delete;

    std::vector<std::string> lines() const;
    bool contains(std::string_view fragment) const;
    void clear();

  private:
    class Sink;
    std::shared_ptr<Sink> sink_;
    std::shared_ptr<LogSink> previous_;
};

}  // namespace ridenear::base
