#pragma once

#include <sys/types.h>
#include <filesystem>
#include <optional>
#include <string>

namespace ridenear::test {

// A PostgreSQL server of the test program's own: a cluster made by initdb
// in a temporary directory, listening on a Unix socket in that directory
// only (no TCP), with a template database that has PostGIS loaded. One per
// test program, started on first use, stopped (and its directory removed)
// when the program ends; should the program die first, the server is told
// to quit by the kernel (parent-death signal), so no server outlives it.
//
// The server programs are found under /usr/lib/postgresql/<version>/bin
// (the newest there), or in RIDENEAR_POSTGRES_BINDIR. initdb and the
// server refuse to run as root, so under root they run as the unprivileged
// user `postgres` (Debian's package makes it), who then owns the directory.
// The first use must come from the program's main thread, whose end is the
// parent death the server watches for.
class PrivatePostgres {
  public:
    // The program's server, or none when it cannot run here; `whyNot` then
    // says why (programs or PostGIS not installed, no user to run them as,
    // or the server would not start), for GTEST_SKIP.
    static PrivatePostgres* instance(std::string* whyNot = nullptr);

    // A new database with PostGIS loaded and nothing else; its postgresql://
    // URI. Every call gives another one.
    std::string createDatabase();
    // The URI of a database of this server.
    std::string uri(const std::string& database) const;
    // The directory of the cluster (its socket is there).
    const std::filesystem::path& directory() const { return dir_; }

    ~PrivatePostgres();
    PrivatePostgres(const PrivatePostgres&) = delete;
    PrivatePostgres& operator=(const PrivatePostgres&) = delete;

  private:
    PrivatePostgres() = default;
    // Starts everything; the reason it could not, or none.
    std::optional<std::string> start();
    void stop();

    std::filesystem::path bin_;
    std::filesystem::path dir_;
    std::string version_;
    uid_t uid_ = 0;
    gid_t gid_ = 0;
    bool switchUser_ = false;
    pid_t server_ = -1;
    int databases_ = 0;
};

}  // namespace ridenear::test
