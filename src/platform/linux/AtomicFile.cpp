/*
 * Small POSIX file helpers: writing a file so that it is replaced whole or not at all, writing a
 * buffer completely, making a directory private, clearing leftover temporaries, and reading a
 * whole file. Temporary names are the target's name plus an infix and a random suffix, which lets
 * `removeStaleTemporaries` find exactly the leftovers of `writeFileAtomically`.
 */
#include "platform/linux/AtomicFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

namespace ridenear::platform::native {

namespace {

// Shared by the writer and the cleaner; changing it would leave older temporaries unnoticed.
constexpr std::string_view kTemporaryInfix = ".tmp-";

std::string errnoText(const std::string& what, const std::filesystem::path& path) {
    // Reads `errno` right away, so it must be called before any other call that could change it.
    return what + " " + path.string() + ": " + std::strerror(errno);
}

}  // namespace

bool writeAll(int fd, std::string_view content) {
    // A partial write only removes what was written; the loop sends the rest.
    while (!content.empty()) {
        ssize_t n = ::write(fd, content.data(), content.size());
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        content.remove_prefix(static_cast<size_t>(n));
    }
    return true;
}

std::string ensurePrivateDirectory(const std::filesystem::path& dir, mode_t mode) {
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    if (ec) {
        return "cannot create " + dir.string() + ": " + ec.message();
    }
    // Applied even when the directory already existed, so a looser existing mode is narrowed.
    // Parents created along the way keep their default mode.
    if (::chmod(dir.c_str(), mode) != 0) {
        return errnoText("cannot set the mode of", dir);
    }
    return {};
}

std::string writeFileAtomically(const std::filesystem::path& path, std::string_view content, mode_t mode) {
    // A bare file name is written in the current directory.
    const auto dir = path.parent_path().empty() ? std::filesystem::path(".") : path.parent_path();
    std::string temporary =
        (dir / (path.filename().string() + std::string(kTemporaryInfix) + "XXXXXX")).string();
    // `mkstemp` replaces the trailing XXXXXX in the buffer itself, so `temporary` then holds the
    // real name.
    int fd = ::mkstemp(temporary.data());
    if (fd < 0) {
        return errnoText("cannot create a temporary file beside", path);
    }
    std::string error;
    // The requested mode is set before any content is written; `mkstemp` itself creates the file
    // readable by the owner only.
    if (::fchmod(fd, mode) != 0) {
        error = errnoText("cannot set the mode of", temporary);
    } else if (!writeAll(fd, content)) {
        error = errnoText("cannot write", temporary);
    } else if (::fsync(fd) != 0) {
        error = errnoText("cannot flush", temporary);
    }
    // A close failure is reported only when nothing failed earlier, so the first cause is the one
    // kept.
    if (::close(fd) != 0 && error.empty()) {
        error = errnoText("cannot close", temporary);
    }
    // Within one directory, `rename` swaps the name in a single step, which is why the temporary
    // is created beside `path`.
    if (error.empty() && ::rename(temporary.c_str(), path.c_str()) != 0) {
        error = errnoText("cannot replace", path);
    }
    if (!error.empty()) {
        ::unlink(temporary.c_str());
        return error;
    }
    // Flushing the directory makes the rename itself durable. Failures here are ignored, because
    // the new content is already in place.
    int dirFd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd >= 0) {
        ::fsync(dirFd);
        ::close(dirFd);
    }
    return {};
}

void removeStaleTemporaries(const std::filesystem::path& path) {
    std::error_code ec;
    const auto dir = path.parent_path().empty() ? std::filesystem::path(".") : path.parent_path();
    const std::string prefix = path.filename().string() + std::string(kTemporaryInfix);
    // With an error code, an unreadable directory ends the loop at once instead of throwing.
    // Removal errors are ignored too.
    for (const auto& entry : std::filesystem::directory_iterator(dir, ec)) {
        if (entry.path().filename().string().starts_with(prefix)) {
            std::filesystem::remove(entry.path(), ec);
        }
    }
}

bool readWholeFile(const std::filesystem::path& path, std::string& content, std::string& error) {
    content.clear();
    error.clear();
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        // A missing file returns false with an empty `error`, so callers can tell "absent" from
        // "unreadable".
        if (errno != ENOENT) {
            error = errnoText("cannot open", path);
        }
        return false;
    }
    char buffer[65536];
    for (;;) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            error = errnoText("cannot read", path);
            ::close(fd);
            return false;
        }
        if (n == 0) {
            break;
        }
        content.append(buffer, static_cast<size_t>(n));
    }
    ::close(fd);
    return true;
}

}  // namespace ridenear::platform::native
