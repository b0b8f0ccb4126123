/*
 * Runs one private PostgreSQL server per test program and hands out databases on it. instance()
 * runs start() once; it picks the newest installed server programs and makes a temporary
 * directory. It then runs initdb and postgres there as forked children, switching user under root,
 * waits until the server answers on its Unix socket, and creates a template database with PostGIS.
 * createDatabase() copies that template under a counting name, and uri() turns a database name
 * into a socket-based connection URI. stop(), run from the destructor, shuts the server down and
 * removes the directory, keeping the logs when asked.
 */
#include "support/PrivatePostgres.h"

#include <fcntl.h>
#include <grp.h>
#include <libpq-fe.h>
#include <pwd.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <vector>

namespace ridenear::test {

namespace {

namespace fs = std::filesystem;

// The newest PostgreSQL whose server programs are installed: its bin
// directory, or empty.
fs::path findBinDir() {
    // An explicit directory wins over the search without being checked here; start() checks that
    // both programs are in it.
    if (const char* dir = std::getenv("RIDENEAR_POSTGRES_BINDIR"); dir && *dir)
        return dir;
    fs::path best;
    long bestVersion = -1;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator("/usr/lib/postgresql", ec)) {
        const std::string name = entry.path().filename().string();
        char* end = nullptr;
        // Only names that are whole numbers count. For example, "16" parses to 16, while "16.1" or
        // "common" is skipped because strtol stops before the end of the name.
        long version = std::strtol(name.c_str(), &end, 10);
        if (end == name.c_str() || *end != '\0')
            continue;
        fs::path bin = entry.path() / "bin";
        // A version wins only if it is higher than the best so far and has both programs. With
        // "15" and "16" both complete, 16's bin is returned.
        if (version > bestVersion && fs::exists(bin / "initdb") && fs::exists(bin / "postgres")) {
            best = bin;
            bestVersion = version;
        }
    }
    return best;
}

// Returns the whole log when it is short, or its last 2000 characters behind "...", so failure
// messages stay readable.
std::string readLog(const fs::path& file) {
    std::ifstream in(file);
    std::stringstream s;
    s << in.rdbuf();
    std::string text = s.str();
    // The end says what went wrong.
    if (text.size() > 2000)
        text = "..." + text.substr(text.size() - 2000);
    return text;
}

// Keeps letters, digits and "/-_.~" and encodes every other byte as %XX, with the high nibble
// first. For example, a space becomes %20, and each byte of a multibyte character is encoded on
// its own.
std::string percentEncode(const std::string& s) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    for (unsigned char ch : s) {
        if (std::isalnum(ch) || ch == '/' || ch == '-' || ch == '_' || ch == '.' || ch == '~') {
            out += static_cast<char>(ch);
        } else {
            out += '%';
            out += hex[ch >> 4];
            out += hex[ch & 15];
        }
    }
    return out;
}

// One statement on a connection; the error, or none.
std::optional<std::string> run(PGconn* c, const char* sql) {
    // Statements that return rows also count as success. The message is copied into the
    // std::string before PQclear frees the result, and the result is cleared on every path.
    PGresult* r = PQexec(c, sql);
    std::optional<std::string> error;
    if (PQresultStatus(r) != PGRES_COMMAND_OK && PQresultStatus(r) != PGRES_TUPLES_OK)
        error = PQresultErrorMessage(r);
    PQclear(r);
    return error;
}

}  // namespace

PrivatePostgres* PrivatePostgres::instance(std::string* whyNot) {
    // Function-local statics make start() run only once per program, even if several threads call.
    // A failure is remembered, and every later caller gets the same reason.
    static std::optional<std::string> failure;
    static std::unique_ptr<PrivatePostgres> server = [] {
        std::unique_ptr<PrivatePostgres> s(new PrivatePostgres);
        failure = s->start();
        // Dropping the half-started object runs its destructor, whose stop() ends any server
        // already launched and removes the directory.
        if (failure)
            s.reset();
        return s;
    }();
    if (!server && whyNot)
        *whyNot = *failure;
    return server.get();
}

std::optional<std::string> PrivatePostgres::start() {
    bin_ = findBinDir();
    if (bin_.empty() || !fs::exists(bin_ / "initdb") || !fs::exists(bin_ / "postgres"))
        return "PostgreSQL's server programs are not installed (no /usr/lib/postgresql/<version>/bin/initdb; "
               "scripts/setup.sh installs them), or not in RIDENEAR_POSTGRES_BINDIR";
    // The version is the name of bin's parent, e.g. "16" for /usr/lib/postgresql/16/bin.
    version_ = bin_.parent_path().filename().string();
    if (::geteuid() == 0) {
        // initdb and postgres refuse to run as root.
        struct passwd* pw = ::getpwnam("postgres");
        if (!pw)
            return "running as root, and there is no user 'postgres' to run PostgreSQL's server as";
        uid_ = pw->pw_uid;
        gid_ = pw->pw_gid;
        switchUser_ = true;
    }
    std::string pattern = (fs::temp_directory_path() / "ridenear-pg-XXXXXX").string();
    // The socket's path must fit in sockaddr_un.
    if (pattern.size() > 70)
        pattern = "/tmp/ridenear-pg-XXXXXX";
    // mkdtemp replaces the XXXXXX in place, so afterwards pattern holds the created directory's
    // name.
    if (!::mkdtemp(pattern.data()))
        return "cannot make a temporary directory for PostgreSQL";
    dir_ = pattern;
    // Under root the directory goes to postgres, so the server running as that user can write its
    // data, socket and logs there.
    if (switchUser_ && ::chown(dir_.c_str(), uid_, gid_) != 0)
        return "cannot hand the temporary directory to the user 'postgres'";

    // Runs one of the server programs as the user chosen above, its output
    // into `log`; the kernel sends it `deathSignal` should this thread end.
    auto spawn = [&](const fs::path& program, std::vector<std::string> args, const fs::path& log,
                     int deathSignal) -> pid_t {
        // argv[0] is the program's path, the same one execve runs.
        args.insert(args.begin(), program.string());
        std::vector<char*> argv;
        for (auto& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        // The children get a small fixed environment instead of the test's own, with HOME inside
        // the cluster directory.
        std::vector<std::string> env = {"PATH=/usr/bin:/bin", "LC_ALL=C", "TZ=UTC", "HOME=" + dir_.string()};
        std::vector<char*> envp;
        for (auto& e : env)
            envp.push_back(e.data());
        envp.push_back(nullptr);
        // Everything the child needs is prepared before fork, so the child only reads these locals
        // and calls system functions.
        std::string logPath = log.string();
        std::string dirPath = dir_.string();
        const pid_t parent = ::getpid();
        const bool switchUser = switchUser_;
        const uid_t uid = uid_;
        const gid_t gid = gid_;
        pid_t pid = ::fork();
        // In the parent this returns the child's pid, or -1 if fork failed; callers treat a
        // negative value as failure.
        if (pid != 0)
            return pid;
        // The child: only calls that are safe after fork in a threaded program.
        if (switchUser && (::setgroups(0, nullptr) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0))
            ::_exit(126);
        ::prctl(PR_SET_PDEATHSIG, deathSignal);
        // Covers a parent that died before prctl took effect; such a child exits instead of
        // running with nobody to stop it.
        if (::getppid() != parent)
            ::_exit(1);
        // The log is opened for appending with mode 0600, and stdin comes from /dev/null. Exit
        // code 126 marks setup failures and 127 a failed execve, as shells do.
        int out = ::open(logPath.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        int in = ::open("/dev/null", O_RDONLY);
        if (out < 0 || in < 0 || ::dup2(in, 0) < 0 || ::dup2(out, 1) < 0 || ::dup2(out, 2) < 0)
            ::_exit(126);
        // Nothing else of the test program's (listening sockets, files)
        // goes to the server.
        ::syscall(SYS_close_range, 3u, ~0u, 0u);
        // The programs run with the cluster directory as their working directory.
        if (::chdir(dirPath.c_str()) != 0)
            ::_exit(126);
        ::execve(argv[0], argv.data(), envp.data());
        ::_exit(127);
    };

    const fs::path data = dir_ / "data";
    const fs::path initLog = dir_ / "initdb.log";
    // initdb makes a cluster whose superuser is postgres, with trust authentication, UTF8 and no
    // locale, and skips syncing to disk. SIGKILL ends it if the starting thread ends.
    pid_t init = spawn(bin_ / "initdb",
                       {"-D", data.string(), "-U", "postgres", "-A", "trust", "-E", "UTF8", "--no-locale",
                        "--no-sync", "--no-instructions"},
                       initLog, SIGKILL);
    if (init < 0)
        return "cannot start initdb";
    int status = 0;
    // waitpid is retried while a signal interrupts it; only a normal exit with status 0 counts as
    // success.
    while (::waitpid(init, &status, 0) < 0 && errno == EINTR) {
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return "initdb failed: " + readLog(initLog);

    const fs::path serverLog = dir_ / "server.log";
    // An empty listen_addresses turns TCP off, and -k puts the socket in dir_. The durability
    // settings are off for speed. SIGQUIT is PostgreSQL's immediate shutdown.
    server_ = spawn(bin_ / "postgres",
                    {"-D", data.string(), "-k", dir_.string(), "-c", "listen_addresses=", "-c", "fsync=off",
                     "-c", "full_page_writes=off", "-c", "synchronous_commit=off", "-c",
                     "shared_buffers=16MB", "-c", "max_connections=40", "-c", "unix_socket_permissions=0700"},
                    serverLog, SIGQUIT);
    if (server_ < 0)
        return "cannot start postgres";
    // Ready when it answers; it says why it could not start in its log.
    const std::string ping = "host=" + dir_.string() + " dbname=postgres user=postgres";
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    // Polls every 10 ms. A server that has already exited is reaped here and server_ is set to -1,
    // so stop() will not signal a pid that is gone.
    while (PQping(ping.c_str()) != PQPING_OK) {
        if (::waitpid(server_, &status, WNOHANG) == server_) {
            server_ = -1;
            return "postgres did not start: " + readLog(serverLog);
        }
        if (std::chrono::steady_clock::now() > deadline)
            return "postgres did not answer within two minutes: " + readLog(serverLog);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }

    // The template every test database is copied from, with PostGIS.
    std::unique_ptr<PGconn, void (*)(PGconn*)> admin(PQconnectdb(uri("postgres").c_str()), PQfinish);
    if (PQstatus(admin.get()) != CONNECTION_OK)
        return std::string("cannot connect to the private PostgreSQL: ") + PQerrorMessage(admin.get());
    // Loading PostGIS once into a template lets each createDatabase copy it instead of loading the
    // extension again.
    if (auto e = run(admin.get(), "CREATE DATABASE ridenear_template"))
        return "cannot make the template database: " + *e;
    {
        // The braces close this session before start returns, because PostgreSQL refuses to copy a
        // template that other sessions are connected to.
        std::unique_ptr<PGconn, void (*)(PGconn*)> tpl(PQconnectdb(uri("ridenear_template").c_str()),
                                                       PQfinish);
        if (PQstatus(tpl.get()) != CONNECTION_OK)
            return std::string("cannot connect to the template database: ") + PQerrorMessage(tpl.get());
        if (auto e = run(tpl.get(), "CREATE EXTENSION postgis"))
            return "PostGIS is not installed for PostgreSQL " + version_ +
                   " (scripts/setup.sh installs it): " + *e;
    }
    return std::nullopt;
}

std::string PrivatePostgres::uri(const std::string& database) const {
    return "postgresql://postgres@/" + database + "?host=" + percentEncode(dir_.string());
}

std::string PrivatePostgres::createDatabase() {
    // Names count up per server, test_1, test_2 and so on, and the counter never goes back, so no
    // name repeats.
    std::string name = "test_" + std::to_string(++databases_);
    // Each call opens its own admin session, and PQfinish closes it on every return or throw.
    std::unique_ptr<PGconn, void (*)(PGconn*)> admin(PQconnectdb(uri("postgres").c_str()), PQfinish);
    if (PQstatus(admin.get()) != CONNECTION_OK)
        throw std::runtime_error(std::string("private PostgreSQL: ") + PQerrorMessage(admin.get()));
    // The name is made here, not given from outside.
    std::string sql = "CREATE DATABASE " + name + " TEMPLATE ridenear_template";
    if (auto e = run(admin.get(), sql.c_str()))
        throw std::runtime_error("private PostgreSQL: cannot create " + name + ": " + *e);
    return uri(name);
}

void PrivatePostgres::stop() {
    // server_ is -1 when the server never started or was already reaped, so both cases skip the
    // signal.
    if (server_ > 0) {
        // A fast shutdown: sessions still open are ended.
        ::kill(server_, SIGINT);
        int status = 0;
        // SIGINT is PostgreSQL's fast shutdown. The wait blocks until the server has exited, so
        // the directory is not removed under it.
        while (::waitpid(server_, &status, 0) < 0 && errno == EINTR) {
        }
        server_ = -1;
    }
    if (!dir_.empty()) {
        std::error_code ec;
        // A run that keeps what tests leave keeps the server's logs (not its
        // data, tens of megabytes for each test program).
        if (const char* keep = std::getenv("RIDENEAR_TEST_LEFTOVERS"); keep && *keep) {
            // The logs go to a subdirectory named like the temporary directory, so several test
            // programs' logs do not collide.
            fs::path logs = fs::path(keep) / dir_.filename();
            fs::create_directories(logs, ec);
            // Copy errors go into ec and are ignored, for example when the server never wrote
            // server.log.
            for (const char* log : {"initdb.log", "server.log"})
                fs::copy_file(dir_ / log, logs / log, fs::copy_options::overwrite_existing, ec);
        }
        // This also removes the socket and the data, whether or not the logs were kept.
        fs::remove_all(dir_, ec);
        dir_.clear();
    }
}

// For the static instance this runs at program exit; for a failed start it runs when instance()
// drops the object.
PrivatePostgres::~PrivatePostgres() {
    stop();
}

}  // namespace ridenear::test
