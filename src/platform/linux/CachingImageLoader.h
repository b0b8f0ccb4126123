#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "base/RunLoop.h"
#include "platform/HttpClient.h"
#include "platform/ImageLoader.h"
#include "platform/linux/PictureCodec.h"

namespace ridenear::platform::native {

class WorkerQueue;

// The image loader: a memory cache (least recently used, bounded in bytes
// and entries), a disk cache under `cacheDir` (one file per address, named
// by a hash of the whole address, bounded in bytes, least recently used
// files dropped first), then the HTTP client. Reading and writing cache
// files and decoding run on a worker thread, never on the main loop.
//
// Loads of the same address share one fetch. Only pictures that decoded
// are kept on disk; a cache file that is damaged, cut short or belongs to
// another address is dropped and the picture fetched again.
class CachingImageLoader final : public ImageLoader {
  public:
    struct Options {
        // Empty: no disk cache.
        std::filesystem::path cacheDir;
        std::size_t memoryBytes = 48u * 1024 * 1024;
        std::size_t memoryEntries = 256;
        std::uint64_t diskBytes = 128u * 1024 * 1024;
        // Larger bodies fail with kDataLengthExceedsMaximum without being kept.
        std::size_t maxBodyBytes = 8u * 1024 * 1024;
        DecodeLimits limits;

        // The defaults with a disk cache in `dir`.
        static Options inDirectory(std::filesystem::path dir) {
            Options o;
            o.cacheDir = std::move(dir);
            return o;
        }
    };

    CachingImageLoader(std::shared_ptr<base::RunLoop> mainLoop, std::shared_ptr<HttpClient> http,
                       Options options);
    // Loads still running end without their completions.
    ~CachingImageLoader() override;
    CachingImageLoader(const CachingImageLoader&) = delete;
    CachingImageLoader& operator=(const CachingImageLoader&) = delete;

    base::Cancellable load(const std::string& url, Completion completion) override;
    std::shared_ptr<const DecodedImage> cachedImage(const std::string& url) const override;

    // The cache file of an address (whether or not it exists).
    std::filesystem::path cacheFileFor(const std::string& url) const;
    // Empties the memory cache (the disk cache stays).
    void clearMemory();
    // Bytes held by the memory cache.
    std::size_t memoryBytesUsed() const;

    struct Impl;

  private:
    std::shared_ptr<Impl> impl_;
    std::unique_ptr<WorkerQueue> worker_;
};

// The name of the cache file of an address: 32 hexadecimal digits.
std::string cacheKeyFor(const std::string& url);

}  // namespace ridenear::platform::native
