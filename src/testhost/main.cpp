// velorin-testhost: serves the embedded web interface and the page's host
// bridge on 127.0.0.1 so a headless browser can run the real page against
// the real host core. Prints one line
//   VZ_TESTHOST port=<port> token=<token>
// on standard output once it accepts connections, then runs until it is
// asked to end (SIGTERM, SIGINT, an exit request from a command, or, with
// --watch-stdin, the end of standard input: a test runner that dies closes
// the pipe and so ends the host too).
//
// Usage: velorin-testhost [--port N] [--watch-stdin]
// Environment: VELORIN_ZELT_DATA_DIR, the data directory (default: a fresh
// private temporary directory, removed at exit).

#include "app/config.h"
#include "testhost/event_hub.h"
#include "testhost/main_loop.h"
#include "testhost/server.h"
#include "testhost/test_host.h"
#include "testing/commands.h"
#include "downloads/downloads.h"
#include "updater/updater.h"

#include <charconv>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <pthread.h>
#include <string>
#include <string_view>
#include <thread>
#include <unistd.h>

namespace {

struct Args {
    std::uint16_t port = 0;
    bool watch_stdin = false;
};

int usage(char const* why)
{
    std::fprintf(stderr, "velorin-testhost: %s\nusage: velorin-testhost [--port N] [--watch-stdin]\n", why);
    return 2;
}

// 16 random bytes from the kernel as 32 hex characters.
util::Result<std::string> random_token()
{
    int fd = ::open("/dev/urandom", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return util::Error::from_errno("open /dev/urandom");
    unsigned char bytes[16];
    std::size_t got = 0;
    while (got < sizeof bytes) {
        ssize_t n = ::read(fd, bytes + got, sizeof bytes - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            auto e = util::Error::from_errno("read /dev/urandom", n == 0 ? EIO : errno);
            ::close(fd);
            return e;
        }
        got += static_cast<std::size_t>(n);
    }
    ::close(fd);
    static char const hex[] = "0123456789abcdef";
    std::string token;
    for (unsigned char b : bytes) {
        token += hex[b >> 4];
        token += hex[b & 15];
    }
    return token;
}

struct DataDir {
    std::filesystem::path path;
    bool temporary = false;
};

util::Result<DataDir> data_dir()
{
    if (char const* env = std::getenv("VELORIN_ZELT_DATA_DIR"); env && *env) {
        std::error_code ec;
        std::filesystem::create_directories(env, ec);
        if (ec)
            return util::Error { std::string("create ") + env + ": " + ec.message(), ec.value() };
        return DataDir { env, false };
    }
    std::string tmpl = std::filesystem::temp_directory_path().string() + "/velorin-testhost-XXXXXX";
    if (!::mkdtemp(tmpl.data())) // mode 0700
        return util::Error::from_errno("mkdtemp " + tmpl);
    return DataDir { tmpl, true };
}

} // namespace

int main(int argc, char** argv)
{
    Args args;
    for (int i = 1; i < argc; ++i) {
        std::string_view a = argv[i];
        if (a == "--port" && i + 1 < argc) {
            std::string_view v = argv[++i];
            unsigned port = 0;
            auto [p, ec] = std::from_chars(v.data(), v.data() + v.size(), port);
            if (ec != std::errc {} || p != v.data() + v.size() || port > 65535)
                return usage("--port needs a number from 0 to 65535");
            args.port = static_cast<std::uint16_t>(port);
        } else if (a == "--watch-stdin") {
            args.watch_stdin = true;
        } else if (a == "--help" || a == "-h") {
            usage("browser test host");
            return 0;
        } else {
            return usage(("unknown argument " + std::string(a)).c_str());
        }
    }

    // Writes to a page that went away must fail, not end the process. The
    // termination signals are taken by one thread below, so block them
    // before any other thread starts.
    std::signal(SIGPIPE, SIG_IGN);
    sigset_t stop_signals;
    sigemptyset(&stop_signals);
    sigaddset(&stop_signals, SIGTERM);
    sigaddset(&stop_signals, SIGINT);
    sigaddset(&stop_signals, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

    auto token = random_token();
    if (!token) {
        std::fprintf(stderr, "velorin-testhost: %s\n", token.message().c_str());
        return 1;
    }
    auto dir = data_dir();
    if (!dir) {
        std::fprintf(stderr, "velorin-testhost: data directory: %s\n", dir.message().c_str());
        return 1;
    }

    testing_hooks::register_commands();
    // Browser tests serve update manifests and packages from fakes on
    // 127.0.0.1 over plain http.
    updater::allow_loopback_http_for_tests(true);
    app::allow_update_overrides_for_tests();
    // Downloads go to the test's folder, never the user's.
    if (char const* env = std::getenv("VZ_TEST_DOWNLOAD_DIR"); env && *env)
        downloads::set_downloads_dir_for_tests(env);
    testhost::MainLoop loop;
    testhost::EventHub hub;
    testhost::TestHost host(hub, loop, dir->path);
    auto server = testhost::Server::create({ .port = args.port, .token = *token }, host, loop, hub);
    if (!server) {
        std::fprintf(stderr, "velorin-testhost: %s\n", server.message().c_str());
        if (dir->temporary)
            std::filesystem::remove_all(dir->path);
        return 1;
    }

    std::thread([&loop, stop_signals] {
        int sig = 0;
        sigwait(&stop_signals, &sig);
        loop.quit(0);
    }).detach();
    if (args.watch_stdin) {
        std::thread([&loop] {
            char buf[256];
            while (true) {
                ssize_t n = ::read(STDIN_FILENO, buf, sizeof buf);
                if (n == 0 || (n < 0 && errno != EINTR))
                    break;
            }
            loop.quit(0);
        }).detach();
    }

    (*server)->start();
    std::printf("VZ_TESTHOST port=%u token=%s\n", static_cast<unsigned>((*server)->port()), token->c_str());
    std::fflush(stdout);

    int code = loop.run();

    if (!(*server)->stop(2000))
        std::fprintf(stderr, "velorin-testhost: some connections did not end in time\n");
    if (dir->temporary) {
        std::error_code ec;
        std::filesystem::remove_all(dir->path, ec);
    }
    std::fflush(stdout);
    std::fflush(stderr);
    // Detached threads (the signal waiter, calls still running on the
    // runtime's pool) may outlive this point; leave without running static
    // destructors under them.
    std::_Exit(code);
}
