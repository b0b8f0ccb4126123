/*
 * Routes every diagnostic line through one process-wide sink, kept in a function-local shared
 * pointer under its own mutex and first set to a system-log sink. ScopedLogCapture swaps in a
 * recording sink that chains to the one it replaced and restores that one when destroyed, so
 * captures nest if they are destroyed in reverse order.
 */
#include "base/Log.h"

#include <syslog.h>

#include <cstdio>
#include <mutex>

namespace ridenear::base {

namespace {

class SystemLogSink final : public LogSink {
  public:
    // openlog is given identity_'s buffer, so the string must outlive every later syslog call.
    explicit SystemLogSink(std::string identity) : identity_(std::move(identity)) {
        ::openlog(identity_.c_str(), LOG_PID, LOG_USER);
    }
    // %.*s prints exactly line.size() bytes, since a string_view need not end in a null.
    void write(std::string_view line) override {
        ::syslog(LOG_NOTICE, "%.*s", static_cast<int>(line.size()), line.data());
    }

  private:
    std::string identity_;  // openlog keeps the pointer
};

class StderrLogSink final : public LogSink {
  public:
    void write(std::string_view line) override {
        std::fprintf(stderr, "%.*s\n", static_cast<int>(line.size()), line.data());
    }
};

std::mutex& sinkMutex() {
    static std::mutex m;
    return m;
}

std::shared_ptr<LogSink>& currentSink() {
    // Built on first use, so the system log is opened only when something first logs or reads the
    // sink.
    static std::shared_ptr<LogSink> sink = makeSystemLogSink();
    return sink;
}

}  // namespace

std::shared_ptr<LogSink> makeSystemLogSink(const std::string& identity) {
    return std::make_shared<SystemLogSink>(identity);
}

std::shared_ptr<LogSink> makeStderrLogSink() {
    return std::make_shared<StderrLogSink>();
}

void setLogSink(std::shared_ptr<LogSink> sink) {
    std::lock_guard lock(sinkMutex());
    currentSink() = std::move(sink);
}

std::shared_ptr<LogSink> logSink() {
    std::lock_guard lock(sinkMutex());
    return currentSink();
}

void log(std::string_view line) {
    // The copy keeps the sink alive through write even if setLogSink replaces it meanwhile; a null
    // sink drops the line.
    if (auto sink = logSink()) {
        sink->write(line);
    }
}

// Keeps every line and passes it on to the sink it replaced, so that a
// capture hides nothing from where lines went before.
class ScopedLogCapture::Sink final : public LogSink {
  public:
    explicit Sink(std::shared_ptr<LogSink> next) : next_(std::move(next)) {}
    // The line is recorded under the capture's mutex, which is released before the line is passed
    // on, so the next sink never runs with the lock held.
    void write(std::string_view line) override {
        {
            std::lock_guard lock(mutex);
            lines.emplace_back(line);
        }
        if (next_) {
            next_->write(line);
        }
    }
    mutable std::mutex mutex;
    std::vector<std::string> lines;

  private:
    std::shared_ptr<LogSink> next_;
};

ScopedLogCapture::ScopedLogCapture() : previous_(logSink()) {
    sink_ = std::make_shared<Sink>(previous_);
    setLogSink(sink_);
}

ScopedLogCapture::~ScopedLogCapture() {
    setLogSink(previous_);
}

std::vector<std::string> ScopedLogCapture::lines() const {
    std::lock_guard lock(sink_->mutex);
    return sink_->lines;
}

bool ScopedLogCapture::contains(std::string_view fragment) const {
    std::lock_guard lock(sink_->mutex);
    for (const auto& line : sink_->lines) {
        if (line.find(fragment) != std::string::npos) {
            return true;
        }
    }
    return false;
}

void ScopedLogCapture::clear() {
    std::lock_guard lock(sink_->mutex);
    sink_->lines.clear();
}

}  // namespace ridenear::base
