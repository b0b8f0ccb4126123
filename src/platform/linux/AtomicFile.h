#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <string_view>

namespace ridenear::platform::native {

// Replaces `path` with `content` so that a crash at any moment leaves either
// the old or the new content: a temporary file in the same directory is
// written, flushed to disk, renamed over `path`, and the directory is flushed.
// The file gets `mode`. Returns an empty string on success, else what failed.
std::string writeFileAtomically(const std::filesystem::path& path, std::string_view content, mode_t mode);

// Writes all of `content` to `fd`, going on after interrupted writes. False
// on any other failure (errno says why).
bool writeAll(int fd, std::string_view content);

// Creates `dir` (and its parents) if needed and makes it `mode`.
// Returns an empty string on success, else what failed.
std::string ensurePrivateDirectory(const std::filesystem::path& dir, mode_t mode = 0700);

// Removes temporary files that a writer killed mid-write left beside `path`.
void removeStaleTemporaries(const std::filesystem::path& path);

// Reads a whole file. False when it does not exist or cannot be read
// (`error` then says why; empty when it does not exist).
bool readWholeFile(const std::filesystem::path& path, std::string& content, std::string& error);

}  // namespace ridenear::platform::native
