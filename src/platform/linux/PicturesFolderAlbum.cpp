/*
 * Loads picture files and saves JPEG photos for the album, doing all file work on a private
 * WorkerQueue and posting each completion back to the main RunLoop. loadPicture checks the file
 * size against Options before reading and then decodes with the Options' limits. savePhoto writes
 * a temporary file, fsyncs it, hard-links it to the first free numbered name and fsyncs the
 * directory. Each posted task captures copies of the loop pointer and of the options or directory
 * rather than `this`. picturesDirectoryFromEnvironment picks the folder from environment variables
 * and the user-dirs.dirs file.
 */
#include "platform/linux/PicturesFolderAlbum.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "platform/HttpClient.h"
#include "platform/linux/AtomicFile.h"
#include "platform/linux/WorkerQueue.h"

namespace ridenear::platform::native {

namespace {

namespace fs = std::filesystem;

// More photos than this in one folder is taken for a broken folder.
constexpr int kMaxPhotoNumber = 1'000'000;

// An unset variable and an empty one both give an empty string, so callers treat them alike.
std::string env(const char* name) {
    const char* value = std::getenv(name);
    return value ? std::string(value) : std::string();
}

ImageError fileError(const std::string& what, const fs::path& path, int error) {
    return ImageError{url_error::kResourceUnavailable,
                      what + " " + path.string() + ": " + std::strerror(error), 0};
}

DecodeResult readPicture(const fs::path& file, const PicturesFolderAlbum::Options& options) {
    DecodeResult result;
    std::error_code ec;
    // The size is checked before anything is allocated, so maxFileBytes bounds the memory used for
    // reading. Example: a 100 MiB file against the default 64 MiB is refused without being opened.
    const auto size = fs::file_size(file, ec);
    if (ec) {
        result.error = ImageError{url_error::kResourceUnavailable,
                                  "Cannot read " + file.string() + ": " + ec.message(), 0};
        return result;
    }
    if (size > options.maxFileBytes) {
        result.error = ImageError{url_error::kDataLengthExceedsMaximum,
                                  "The file " + file.string() + " is too large.", 0};
        return result;
    }
    std::ifstream in(file, std::ios::binary);
    std::string bytes(static_cast<std::size_t>(size), '\0');
    // The read must fill all `size` bytes; a file that shrank after file_size was taken fails
    // here.
    if (!in || !in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()))) {
        result.error = fileError("Cannot read", file, errno);
        return result;
    }
    return decodePicture(bytes, options.limits);
}

// Writes the photo to a temporary file, flushes it, then gives it the first
// free name: link() never replaces an existing file.
std::optional<ImageError> writePhoto(const fs::path& dir, std::string_view jpeg, fs::path& saved) {
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (ec) {
        return ImageError{url_error::kResourceUnavailable,
                          "Cannot create " + dir.string() + ": " + ec.message(), 0};
    }
    // mkstemp replaces the trailing XXXXXX in place and opens the file exclusively. The leading
    // dot hides the file, and keeping it in `dir` keeps it on the same filesystem as the final
    // name, which link() requires.
    std::string temporary = (dir / ".ridenear-photo.tmp-XXXXXX").string();
    int fd = ::mkstemp(temporary.data());
    if (fd < 0) {
        return fileError("Cannot create a file in", dir, errno);
    }
    std::optional<ImageError> error;
    // mkstemp creates the file as 0600, so it is opened up to 0644. fsync runs before the link so
    // that the named photo already has its data on disk.
    if (::fchmod(fd, 0644) != 0 || !writeAll(fd, jpeg) || ::fsync(fd) != 0) {
        error = fileError("Cannot write", temporary, errno);
    }
    // The descriptor is always closed, but a close error is reported only when nothing failed
    // earlier.
    if (::close(fd) != 0 && !error) {
        error = fileError("Cannot write", temporary, errno);
    }
    if (!error) {
        // The error is preset so that trying all 1,000,000 names without success reports "No free
        // photo name". EEXIST moves on to the next number; any other link error stops the search.
        error = ImageError{url_error::kResourceUnavailable, "No free photo name in " + dir.string(), 0};
        for (int n = 1; n <= kMaxPhotoNumber; ++n) {
            fs::path candidate = dir / ("ridenear-photo-" + std::to_string(n) + ".jpg");
            if (::link(temporary.c_str(), candidate.c_str()) == 0) {
                saved = candidate;
                error.reset();
                break;
            }
            if (errno != EEXIST) {
                error = fileError("Cannot create", candidate, errno);
                break;
            }
        }
    }
    ::unlink(temporary.c_str());
    // Syncing the directory makes the new name itself durable. If the directory cannot be opened
    // this step is skipped silently, because the photo is already saved.
    if (!error) {
        int dirFd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (dirFd >= 0) {
            ::fsync(dirFd);
            ::close(dirFd);
        }
    }
    return error;
}

// XDG_PICTURES_DIR from a user-dirs.dirs file: XDG_PICTURES_DIR="$HOME/Pictures".
std::optional<fs::path> picturesFromUserDirs(const fs::path& file, const std::string& home) {
    // The first line that starts with the key and yields an absolute path wins. Surrounding quotes
    // are stripped and $HOME is expanded. Example: "$HOME/Pictures" with home "/home/a" becomes
    // "/home/a" + "/Pictures". Any other $ reference stays literal, the value is not absolute, and
    // the line is skipped.
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line)) {
        const std::string key = "XDG_PICTURES_DIR=";
        if (!line.starts_with(key)) {
            continue;
        }
        std::string value = line.substr(key.size());
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
            value = value.substr(1, value.size() - 2);
        }
        if (value.starts_with("$HOME/")) {
            value = home + value.substr(5);
        } else if (value == "$HOME") {
            value = home;
        }
        if (fs::path(value).is_absolute()) {
            return fs::path(value);
        }
    }
    return std::nullopt;
}

}  // namespace

// Each album owns its own worker, so loads and saves of one album run one after another off the
// main loop.
PicturesFolderAlbum::PicturesFolderAlbum(std::shared_ptr<base::RunLoop> mainLoop, Options options)
    : loop_(std::move(mainLoop)), options_(std::move(options)), worker_(std::make_unique<WorkerQueue>()) {}

// Defined here so that unique_ptr<WorkerQueue> is destroyed where WorkerQueue is complete.
PicturesFolderAlbum::~PicturesFolderAlbum() = default;

void PicturesFolderAlbum::loadPicture(const std::filesystem::path& file, LoadCompletion completion) {
    // The options are copied into the task, so a task already posted keeps the limits it was
    // given. A null completion is skipped on the main loop.
    worker_->post([loop = loop_, options = options_, file, completion = std::move(completion)]() mutable {
        auto result = readPicture(file, options);
        loop->post([completion = std::move(completion), result = std::move(result)]() mutable {
            if (completion) {
                completion(std::move(result));
            }
        });
    });
}

void PicturesFolderAlbum::savePhoto(std::string jpeg, SaveCompletion completion) {
    // Only the directory is captured. The decode limits do not matter for saving.
    worker_->post([loop = loop_, dir = options_.directory, jpeg = std::move(jpeg),
                   completion = std::move(completion)]() mutable {
        fs::path saved;
        auto error = writePhoto(dir, jpeg, saved);
        loop->post([completion = std::move(completion), saved, error = std::move(error)]() mutable {
            if (!completion) {
                return;
            }
            // Exactly one of the two arguments is set: a saved path or an error.
            if (error) {
                completion(std::nullopt, std::move(error));
            } else {
                completion(saved, std::nullopt);
            }
        });
    });
}

std::filesystem::path PicturesFolderAlbum::picturesDirectoryFromEnvironment() {
    // RIDENEAR_PROFILE takes priority over all XDG settings. fs::absolute resolves a relative
    // profile against the current directory.
    const std::string profile = env("RIDENEAR_PROFILE");
    if (!profile.empty()) {
        return fs::absolute(profile) / "pictures";
    }
    std::string home = env("HOME");
    // Without HOME, /tmp stands in both for expanding $HOME and for the final fallback.
    if (home.empty()) {
        home = "/tmp";
    }
    const std::string variable = env("XDG_PICTURES_DIR");
    // A relative XDG_PICTURES_DIR is ignored rather than resolved. A relative XDG_CONFIG_HOME
    // falls back to ~/.config.
    if (!variable.empty() && fs::path(variable).is_absolute()) {
        return variable;
    }
    std::string config = env("XDG_CONFIG_HOME");
    if (config.empty() || !fs::path(config).is_absolute()) {
        config = home + "/.config";
    }
    if (auto fromFile = picturesFromUserDirs(fs::path(config) / "user-dirs.dirs", home)) {
        return *fromFile;
    }
    return fs::path(home) / "Pictures";
}

}  // namespace ridenear::platform::native
