/*
 * Loads pictures by address through a memory LRU of decoded images, a disk cache directory and the
 * HTTP client. A load looks in memory, or joins the running fetch for the same address, or creates
 * one and posts a disk lookup to the worker; a disk miss starts the network request, whose body is
 * decoded and cached on the worker. Results reach waiters on the main loop through `complete`.
 * Posted work holds the shared Impl, so the closed flag turns late steps into no-ops; each handle
 * cancels one waiter.
 */
#include "platform/linux/CachingImageLoader.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <fstream>
#include <list>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "base/Log.h"
#include "platform/linux/WorkerQueue.h"

namespace ridenear::platform::native {

namespace {

namespace fs = std::filesystem;

// Files that do not begin with this line are treated as damaged and replaced.
constexpr std::string_view kMagic = "ridenear-image 1\n";
constexpr std::string_view kExtension = ".img";
constexpr std::string_view kTempMarker = ".tmp.";

// FNV-1a: each byte is XORed in, then multiplied by the 64-bit FNV prime. The basis parameter lets
// `cacheKeyFor` derive two different hashes from the same text.
std::uint64_t fnv1a(std::string_view text, std::uint64_t basis) {
    std::uint64_t hash = basis;
    for (unsigned char c : text) {
        hash ^= c;
        hash *= 0x100000001b3ULL;
    }
    return hash;
}

// A cache file holds the whole address (so that two addresses with the same
// hash never share a picture) and the length of the body (so that a file
// cut short is noticed before decoding).
std::string cacheFileContent(const std::string& url, std::string_view body) {
    std::string out;
    out.reserve(kMagic.size() + url.size() + body.size() + 24);
    // For address "u" and body "abc" the file is the magic line, then "u\n3\nabc". The 24 extra
    // bytes reserved cover the two newlines and up to 20 length digits.
    out.append(kMagic).append(url).append("\n").append(std::to_string(body.size())).append("\n").append(body);
    return out;
}

// The reverse of `cacheFileContent`. The returned view points into `content`, so the caller must
// keep `content` alive while using it.
std::optional<std::string_view> cacheFileBody(std::string_view content, const std::string& url) {
    if (!content.starts_with(kMagic)) {
        return std::nullopt;
    }
    content.remove_prefix(kMagic.size());
    // The size test keeps `content[url.size()]` in range. The newline test stops "u" from matching
    // a file stored for "uv".
    if (!content.starts_with(url) || content.size() <= url.size() || content[url.size()] != '\n') {
        return std::nullopt;
    }
    content.remove_prefix(url.size() + 1);
    auto newline = content.find('\n');
    // A newline at position 0 means an empty length field, which is rejected.
    if (newline == std::string_view::npos || newline == 0) {
        return std::nullopt;
    }
    std::size_t length = 0;
    auto digits = content.substr(0, newline);
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), length);
    // Trailing non-digits such as "3x" are rejected, not read as 3.
    if (ec != std::errc() || end != digits.data() + digits.size()) {
        return std::nullopt;
    }
    content.remove_prefix(newline + 1);
    // Both a file cut short and one with extra bytes are rejected.
    if (content.size() != length) {
        return std::nullopt;
    }
    return content;
}

// Addresses with a line break cannot be written into a cache file.
bool cacheable(const std::string& url) {
    return url.find('\n') == std::string::npos;
}

bool readFile(const fs::path& path, std::size_t maxBytes, std::string& out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return false;
    }
    in.seekg(0, std::ios::end);
    const auto size = in.tellg();
    // The size is checked before allocating, so an oversized file is never read into memory.
    if (size < 0 || static_cast<std::uint64_t>(size) > maxBytes) {
        return false;
    }
    in.seekg(0, std::ios::beg);
    out.resize(static_cast<std::size_t>(size));
    in.read(out.data(), size);
    return static_cast<bool>(in);
}

// The process id in a temporary file's name ("<key>.tmp.<pid>.<n>").
std::optional<long> tempOwner(const std::string& name) {
    auto at = name.find(kTempMarker);
    if (at == std::string::npos) {
        return std::nullopt;
    }
    long pid = 0;
    const char* begin = name.data() + at + kTempMarker.size();
    // `from_chars` stops at the '.' before the counter, so only the process id is read.
    auto [end, ec] = std::from_chars(begin, name.data() + name.size(), pid);
    if (ec != std::errc() || end == begin) {
        return std::nullopt;
    }
    return pid;
}

}  // namespace

std::string cacheKeyFor(const std::string& url) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string key;
    // Two hashes of the address with different bases, each written as 16 hex digits with the
    // highest nibble first, give a 32-character key.
    for (std::uint64_t h : {fnv1a(url, 0xcbf29ce484222325ULL), fnv1a(url, 0x84222325cbf29ce4ULL)}) {
        for (int shift = 60; shift >= 0; shift -= 4) {
            key.push_back(kHex[(h >> shift) & 0xf]);
        }
    }
    return key;
}

// Shared state -------------------------------------------------------------------------------

namespace loader_detail {

struct Fetch;

// One `load` call. `finished` ensures its completion runs at most once; the weak pointer lets it
// reach its fetch without keeping the fetch alive.
struct Waiter {
    ImageLoader::Completion completion;
    bool finished = false;  // completed or cancelled
    std::weak_ptr<Fetch> fetch;
};

// One address in flight, shared by every waiter for it. `task` holds the network handle once the
// request has started.
struct Fetch {
    std::string url;
    std::vector<std::shared_ptr<Waiter>> waiters;
    base::Cancellable task;
    bool abandoned = false;  // every waiter left
};

}  // namespace loader_detail

using loader_detail::Fetch;
using loader_detail::Waiter;

struct CachingImageLoader::Impl : std::enable_shared_from_this<Impl> {
    std::shared_ptr<base::RunLoop> loop;
    std::shared_ptr<HttpClient> http;
    Options options;
    WorkerQueue* worker = nullptr;  // used only while not closed

    mutable std::mutex mutex;
    bool closed = false;
    using Entry = std::pair<std::string, std::shared_ptr<const DecodedImage>>;
    // Mutable because `memoryFind` moves a hit to the front even when called through const
    // methods.
    mutable std::list<Entry> lru;  // most recently used first
    // List iterators stay valid across `splice`, so moving a hit to the front never needs an index
    // update.
    std::unordered_map<std::string, std::list<Entry>::iterator> index;
    // The sum of the `rgba` sizes of the images in `lru`.
    std::size_t memoryBytes = 0;
    // At most one running fetch per address. An entry leaves when its fetch completes or is
    // abandoned.
    std::unordered_map<std::string, std::shared_ptr<Fetch>> fetches;

    // Touched on the worker thread only.
    std::uint64_t diskBytes = 0;
    // Gives each temporary file of this process its own suffix.
    std::uint64_t tempCounter = 0;

    // Checked under the same lock that the destructor uses to set `closed`, so no work is posted
    // to a worker that is being torn down. Returns false once closed.
    bool postWork(std::function<void()> work) {
        std::lock_guard lock(mutex);
        if (closed) {
            return false;
        }
        worker->post(std::move(work));
        return true;
    }

    // Checked at the start of each worker step, so abandoned fetches stop without further disk or
    // network work.
    bool live(const Fetch& fetch) const {
        std::lock_guard lock(mutex);
        return !closed && !fetch.abandoned;
    }

    fs::path fileFor(const std::string& url) const {
        return options.cacheDir / (cacheKeyFor(url) + std::string(kExtension));
    }

    // Memory cache (mutex held).
    std::shared_ptr<const DecodedImage> memoryFind(const std::string& url) const {
        auto it = index.find(url);
        if (it == index.end()) {
            return nullptr;
        }
        lru.splice(lru.begin(), lru, it->second);
        return it->second->second;
    }

    void memoryInsert(const std::string& url, std::shared_ptr<const DecodedImage> image) {
        const std::size_t bytes = image->rgba.size();
        // An image larger than the whole budget could not fit even after evicting everything, so
        // it is not kept. A limit of 0 entries turns the memory cache off.
        if (bytes > options.memoryBytes || options.memoryEntries == 0) {
            return;
        }
        // Replacing an address first subtracts the old image's size, so `memoryBytes` stays equal
        // to the sum over `lru`.
        if (auto it = index.find(url); it != index.end()) {
            memoryBytes -= it->second->second->rgba.size();
            lru.erase(it->second);
            index.erase(it);
        }
        lru.emplace_front(url, std::move(image));
        index[url] = lru.begin();
        memoryBytes += bytes;
        // With a budget of 100 bytes and 2 entries, holding A(40) and B(40), inserting C(30) makes
        // 110 bytes in 3 entries, so the oldest is evicted, leaving 70 bytes in 2.
        while (memoryBytes > options.memoryBytes || lru.size() > options.memoryEntries) {
            memoryBytes -= lru.back().second->rgba.size();
            index.erase(lru.back().first);
            lru.pop_back();
        }
    }

    // Steps of a load ----------------------------------------------------------------------

    // Worker: the disk cache, else the network.
    void lookupDisk(const std::shared_ptr<Fetch>& fetch) {
        if (!live(*fetch)) {
            return;
        }
        if (!options.cacheDir.empty() && cacheable(fetch->url)) {
            const fs::path path = fileFor(fetch->url);
            std::string content;
            // Room for the magic line, the address and up to 32 bytes of newlines and length
            // digits around the largest allowed body.
            const std::size_t maxFile = options.maxBodyBytes + kMagic.size() + fetch->url.size() + 32;
            std::error_code ec;
            // A missing file goes to the network without being logged.
            if (fs::exists(path, ec)) {
                std::optional<DecodedImage> image;
                if (readFile(path, maxFile, content)) {
                    if (auto body = cacheFileBody(content, fetch->url)) {
                        auto decoded = decodePicture(*body, options.limits);
                        if (decoded.ok()) {
                            image = std::move(decoded.image);
                        }
                    }
                }
                if (image) {
                    // Recently used files are the last to be dropped.
                    ::utimensat(AT_FDCWD, path.c_str(), nullptr, 0);
                    deliver(fetch, std::make_shared<const DecodedImage>(std::move(*image)));
                    return;
                }
                base::logf("Image cache: dropped the damaged file {}", path.filename().string());
                // A file that is unreadable, stored for another address or undecodable is deleted,
                // and the picture is then fetched again.
                fs::remove(path, ec);
            }
        }
        startFetch(fetch);
    }

    void startFetch(const std::shared_ptr<Fetch>& fetch) {
        if (!live(*fetch)) {
            return;
        }
        HttpRequest request;
        request.url = fetch->url;
        request.maxResponseBytes = options.maxBodyBytes;
        // The callback holds the Impl, so it can run safely even after the loader itself is gone.
        auto self = shared_from_this();
        base::Cancellable task = http->start(std::move(request), [self, fetch](HttpResult result) {
            self->fetched(fetch, std::move(result));
        });
        {
            // The handle is kept only if someone still waits. Otherwise it is dropped at the end
            // of this function, which cancels it as in the destructor.
            std::lock_guard lock(mutex);
            if (!fetch->abandoned && !closed) {
                fetch->task = std::move(task);
            }
        }
        // A fetch that everyone left meanwhile ends here, with its handle.
    }

    // Main loop: the answer of the service.
    void fetched(const std::shared_ptr<Fetch>& fetch, HttpResult result) {
        if (!result.ok()) {
            // A transport failure keeps the client's code and description, with status 0.
            complete(fetch, nullptr, ImageError{result.error->code, result.error->description, 0});
            return;
        }
        const int status = result.response.status;
        // For example, a 404 becomes `kBadServerResponse` with that status in both the message and
        // the error.
        if (status < 200 || status >= 300) {
            complete(fetch, nullptr,
                     ImageError{url_error::kBadServerResponse,
                                "The server answered with status " + std::to_string(status) + ".", status});
            return;
        }
        auto self = shared_from_this();
        // Decoding moves to the worker so the main loop is not blocked. The body is moved into the
        // closure rather than copied.
        postWork([self, fetch, body = std::move(result.response.body)] { self->decodeFetched(fetch, body); });
    }

    // Worker: decoding, then the disk cache.
    void decodeFetched(const std::shared_ptr<Fetch>& fetch, const std::string& body) {
        if (!live(*fetch)) {
            return;
        }
        auto decoded = decodePicture(body, options.limits);
        if (!decoded.ok()) {
            // A body that does not decode is never written to disk.
            post(fetch, nullptr, std::move(decoded.error));
            return;
        }
        if (!options.cacheDir.empty() && cacheable(fetch->url)) {
            // The raw body is stored, not the pixels, so a disk hit decodes again under the
            // current limits.
            store(fetch->url, body);
        }
        deliver(fetch, std::make_shared<const DecodedImage>(std::move(*decoded.image)));
    }

    void deliver(const std::shared_ptr<Fetch>& fetch, std::shared_ptr<const DecodedImage> image) {
        post(fetch, std::move(image), std::nullopt);
    }

    // Every result reaches `complete` on the main loop, whichever thread produced it.
    void post(const std::shared_ptr<Fetch>& fetch, std::shared_ptr<const DecodedImage> image,
              std::optional<ImageError> error) {
        auto self = shared_from_this();
        loop->post([self, fetch, image = std::move(image), error = std::move(error)]() mutable {
            self->complete(fetch, std::move(image), std::move(error));
        });
    }

    // Main loop: the result goes to every waiter still there.
    void complete(const std::shared_ptr<Fetch>& fetch, std::shared_ptr<const DecodedImage> image,
                  std::optional<ImageError> error) {
        std::vector<Completion> calls;
        {
            std::lock_guard lock(mutex);
            // After close, no completion is called.
            if (closed) {
                return;
            }
            // The entry is erased only if it is still this fetch. After an abandonment, a newer
            // fetch for the same address may own the entry and must keep running.
            if (auto it = fetches.find(fetch->url); it != fetches.end() && it->second == fetch) {
                fetches.erase(it);
            }
            if (image) {
                // Inserted before the callbacks run, so a completion that calls `cachedImage`
                // already finds the picture.
                memoryInsert(fetch->url, image);
            }
            for (auto& waiter : fetch->waiters) {
                if (!waiter->finished) {
                    waiter->finished = true;
                    calls.push_back(std::move(waiter->completion));
                }
            }
            fetch->waiters.clear();
        }
        // Called after the lock is released, so a completion may call `load` or cancel without
        // deadlocking.
        for (auto& call : calls) {
            if (call) {
                call(image, error);
            }
        }
    }

    // Main loop: a memory hit.
    void completeOne(const std::shared_ptr<Waiter>& waiter,
                     const std::shared_ptr<const DecodedImage>& image) {
        Completion call;
        {
            std::lock_guard lock(mutex);
            // A memory hit cancelled before the loop ran it is dropped silently.
            if (closed || waiter->finished) {
                return;
            }
            waiter->finished = true;
            call = std::move(waiter->completion);
        }
        if (call) {
            call(image, std::nullopt);
        }
    }

    void cancel(const std::shared_ptr<Waiter>& waiter) {
        base::Cancellable task;
        Completion dropped;
        {
            std::lock_guard lock(mutex);
            if (waiter->finished) {
                return;
            }
            waiter->finished = true;
            // The completion moves into `dropped`, so it and whatever it captured are destroyed
            // only after the lock is released.
            dropped = std::move(waiter->completion);
            if (auto fetch = waiter->fetch.lock()) {
                std::erase(fetch->waiters, waiter);
                // When the last waiter leaves, the fetch is abandoned and removed from `fetches`,
                // so the next load of that address starts a fresh fetch instead of joining a
                // cancelled one.
                if (fetch->waiters.empty() && !fetch->abandoned) {
                    fetch->abandoned = true;
                    task = std::move(fetch->task);
                    if (auto it = fetches.find(fetch->url); it != fetches.end() && it->second == fetch) {
                        fetches.erase(it);
                    }
                }
            }
        }
        // Cancelled outside the lock. `task` is taken from the fetch only when this cancel
        // abandoned it.
        task.cancel();
    }

    // Disk cache (worker) ------------------------------------------------------------------

    void store(const std::string& url, std::string_view body) {
        std::error_code ec;
        // Called on every store with errors ignored; a directory that cannot be made shows up as a
        // write failure below.
        fs::create_directories(options.cacheDir, ec);
        const std::string content = cacheFileContent(url, body);
        const fs::path path = fileFor(url);
        // The process id and counter keep temporaries of several processes apart, and let `trim`
        // tell whose temporary each one is.
        const fs::path temp =
            options.cacheDir / (path.filename().string() + std::string(kTempMarker) +
                                std::to_string(::getpid()) + "." + std::to_string(++tempCounter));
        {
            std::ofstream out(temp, std::ios::binary | std::ios::trunc);
            out.write(content.data(), static_cast<std::streamsize>(content.size()));
            out.close();
            // Checked after `close`, so errors from flushing the last bytes are caught too.
            if (!out) {
                fs::remove(temp, ec);
                base::logf("Image cache: cannot write {}", temp.string());
                return;
            }
        }
        // A reader sees the old file or the whole new one, never a part.
        fs::rename(temp, path, ec);
        if (ec) {
            fs::remove(temp, ec);
            return;
        }
        // A running estimate that `trim` replaces with a recount of the directory.
        diskBytes += content.size();
        if (diskBytes > options.diskBytes) {
            trim();
        }
    }

    // Drops the least recently used files until three quarters of the
    // budget are used, and temporary files that no running writer owns.
    void trim() {
        struct File {
            fs::file_time_type time;
            std::uint64_t size;
            fs::path path;
        };
        std::vector<File> files;
        std::uint64_t total = 0;
        std::error_code ec;
        // Incrementing with an error code ends the walk on a failure instead of throwing.
        for (fs::directory_iterator it(options.cacheDir, ec), end; !ec && it != end; it.increment(ec)) {
            const fs::path path = it->path();
            const std::string name = path.filename().string();
            if (auto owner = tempOwner(name)) {
                // Signal 0 only checks that the process exists; EPERM means it exists under
                // another user. This process's own temporaries count as not running, since `store`
                // and `trim` both run on the worker and a store has finished with its temporary
                // before any trim.
                const bool running =
                    *owner != ::getpid() && (::kill(static_cast<pid_t>(*owner), 0) == 0 || errno == EPERM);
                if (!running) {
                    std::error_code ignored;
                    fs::remove(path, ignored);
                }
                continue;
            }
            // Temporary names end in the counter, not `.img`, but they are handled above first
            // anyway.
            if (!name.ends_with(kExtension) || !it->is_regular_file(ec)) {
                continue;
            }
            File file{it->last_write_time(ec), it->file_size(ec), path};
            // A file whose time or size cannot be read is left out of the total and is never
            // removed.
            if (ec) {
                ec.clear();
                continue;
            }
            total += file.size;
            files.push_back(std::move(file));
        }
        if (total > options.diskBytes) {
            std::sort(files.begin(), files.end(),
                      [](const File& a, const File& b) { return a.time < b.time; });
            // Trimming stops at three quarters of the budget, so there is room before the next
            // trim. The division comes first: a budget of 10 bytes gives 2 × 3 = 6, not 7.5.
            const std::uint64_t goal = options.diskBytes / 4 * 3;
            for (const File& file : files) {
                if (total <= goal) {
                    break;
                }
                std::error_code ignored;
                // The total drops only for files that were actually removed.
                if (fs::remove(file.path, ignored)) {
                    total -= file.size;
                }
            }
        }
        // The recount replaces the running estimate, even when removals failed and it is still
        // over budget.
        diskBytes = total;
    }
};

// Handle ------------------------------------------------------------------------------------

namespace {

// Cancelling a load lets its waiter go; the fetch ends when no one waits.
base::Cancellable handleOf(std::weak_ptr<CachingImageLoader::Impl> impl, std::shared_ptr<Waiter> waiter) {
    // The handle holds the Impl only weakly; once it is gone, cancelling does nothing.
    return base::Cancellable([impl = std::move(impl), waiter = std::move(waiter)] {
        if (auto live = impl.lock()) {
            live->cancel(waiter);
        }
    });
}

}  // namespace

// Loader -------------------------------------------------------------------------------------

CachingImageLoader::CachingImageLoader(std::shared_ptr<base::RunLoop> mainLoop,
                                       std::shared_ptr<HttpClient> http, Options options)
    : impl_(std::make_shared<Impl>()), worker_(std::make_unique<WorkerQueue>()) {
    impl_->loop = std::move(mainLoop);
    impl_->http = std::move(http);
    impl_->options = std::move(options);
    impl_->worker = worker_.get();
    // The first trim runs before any store, since the worker runs work in posting order.
    if (!impl_->options.cacheDir.empty()) {
        // Learns the size of the disk cache and clears what crashed writers left.
        impl_->postWork([impl = impl_] { impl->trim(); });
    }
}

CachingImageLoader::~CachingImageLoader() {
    std::vector<base::Cancellable> tasks;
    {
        std::lock_guard lock(impl_->mutex);
        impl_->closed = true;
        // Every running fetch is marked abandoned under the lock, so worker steps still queued
        // stop at `live`.
        for (auto& [url, fetch] : impl_->fetches) {
            fetch->abandoned = true;
            tasks.push_back(std::move(fetch->task));
        }
        impl_->fetches.clear();
    }
    // Cancelled outside the lock, in case a cancel calls back into the loader.
    tasks.clear();  // cancels them
    // The worker goes only after `closed` is set, so `postWork` no longer uses the pointer it
    // drops.
    worker_.reset();
}

base::Cancellable CachingImageLoader::load(const std::string& url, Completion completion) {
    auto waiter = std::make_shared<Waiter>();
    waiter->completion = std::move(completion);
    base::Cancellable request = handleOf(impl_, waiter);
    // The fetch made here is never registered in `fetches`, but the error is still posted, so the
    // completion never runs inside `load`.
    if (url.empty()) {
        auto fetch = std::make_shared<Fetch>();
        fetch->waiters.push_back(waiter);
        waiter->fetch = fetch;
        impl_->post(fetch, nullptr, ImageError{url_error::kBadUrl, "The picture has no address.", 0});
        return request;
    }
    std::shared_ptr<Fetch> fetch;
    {
        std::lock_guard lock(impl_->mutex);
        // A memory hit is posted too, for the same reason, and it also moves that entry to the
        // front of the LRU.
        if (auto hit = impl_->memoryFind(url)) {
            impl_->loop->post([impl = impl_, waiter, hit] { impl->completeOne(waiter, hit); });
            return request;
        }
        // A second load of an address already in flight just waits for the same result.
        if (auto it = impl_->fetches.find(url); it != impl_->fetches.end()) {
            it->second->waiters.push_back(waiter);
            waiter->fetch = it->second;
            return request;
        }
        fetch = std::make_shared<Fetch>();
        fetch->url = url;
        fetch->waiters.push_back(waiter);
        waiter->fetch = fetch;
        impl_->fetches[url] = fetch;
    }
    // Posted after the lock is released; `postWork` takes the lock itself.
    impl_->postWork([impl = impl_, fetch] { impl->lookupDisk(fetch); });
    return request;
}

std::shared_ptr<const DecodedImage> CachingImageLoader::cachedImage(const std::string& url) const {
    std::lock_guard lock(impl_->mutex);
    // A lookup here also counts as a use and moves the entry to the front.
    return impl_->memoryFind(url);
}

std::filesystem::path CachingImageLoader::cacheFileFor(const std::string& url) const {
    return impl_->fileFor(url);
}

void CachingImageLoader::clearMemory() {
    std::list<Impl::Entry> dropped;
    {
        std::lock_guard lock(impl_->mutex);
        // The images move into the local list and are freed after the lock is released, when it
        // goes out of scope.
        dropped.swap(impl_->lru);
        impl_->index.clear();
        impl_->memoryBytes = 0;
    }
}

std::size_t CachingImageLoader::memoryBytesUsed() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->memoryBytes;
}

}  // namespace ridenear::platform::native
