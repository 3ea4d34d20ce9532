// Figures of the real executable: gate answer time, cold start to the first
// command answered, command round trip, events per second delivered to the
// page, executable and library sizes, resident memory after start.

#include "support/rss.h"
#include "support/run.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

extern char** environ;

using namespace std::chrono;
using namespace std::chrono_literals;

static double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

int main()
{
    std::string bin = VZ_BINARY_DIR "/src/velorin-zelt";
    std::string test_bin = VZ_BINARY_DIR "/src/velorin-zelt-test";

    // Spawn and a blocking wait, so the figure is the program's own time.
    auto time_gate = [](std::string const& program, char const* flag) {
        std::vector<double> times;
        for (int i = 0; i < 200; ++i) {
            int in[2];
            if (pipe2(in, O_CLOEXEC) != 0)
                break;
            posix_spawn_file_actions_t fa;
            posix_spawn_file_actions_init(&fa);
            posix_spawn_file_actions_adddup2(&fa, in[0], 0);
            posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
            posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
            char const* argv[] = { program.c_str(), flag, nullptr };
            auto t = steady_clock::now();
            pid_t pid;
            int rc = posix_spawn(&pid, program.c_str(), &fa, nullptr, const_cast<char**>(argv), environ);
            posix_spawn_file_actions_destroy(&fa);
            close(in[0]);
            std::string request = R"({"toolName":"velorin__search"})";
            if (rc == 0 && write(in[1], request.data(), request.size()) < 0)
                break;
            close(in[1]);
            int st;
            if (rc != 0 || waitpid(pid, &st, 0) != pid)
                break;
            times.push_back(duration<double, std::milli>(steady_clock::now() - t).count());
        }
        return times;
    };
    auto gate = time_gate(bin, "--grok-gate");
    auto floor = time_gate(VZ_FLOOR_GATE, "--grok-gate");
    double g = median(gate), f = median(floor);
    std::printf("gate answer time (spawn to exit), median of %zu: %.2f ms; minimal C program: %.2f ms; ratio %.2fx\n",
        gate.size(), g, f, f > 0 ? g / f : 0.0);
    namespace fs = std::filesystem;
    std::printf("executable size: %ju bytes; desktop library: %ju bytes\n", static_cast<std::uintmax_t>(fs::file_size(bin)),
        static_cast<std::uintmax_t>(fs::file_size(VZ_BINARY_DIR "/src/libvelorin-zelt-app.so")));

    char const* display = std::getenv("DISPLAY");
    if (!display || !*display) {
        std::printf("no DISPLAY: window figures skipped (run under xvfb-run)\n");
        return 0;
    }
    // The app's page and the bare window in turn, round by round, so both
    // see the same machine; each figure is the median of its rounds.
    struct Figures {
        std::vector<double> cold_ms, median_ms, p99_ms, events_per_s, deliveries, pss_mib;
        std::vector<double> loading_median_ms, loading_p99_ms, loading_batches;
        void add(double cold, nlohmann::json const& j)
        {
            cold_ms.push_back(cold);
            median_ms.push_back(j.value("median_ms", 0.0));
            p99_ms.push_back(j.value("p99_ms", 0.0));
            events_per_s.push_back(j.value("events_per_s", 0.0));
            deliveries.push_back(j.value("deliveries", 0.0));
            loading_median_ms.push_back(j.value("loading_median_ms", 0.0));
            loading_p99_ms.push_back(j.value("loading_p99_ms", 0.0));
            loading_batches.push_back(j.value("loading_batches", 0.0));
        }
    } app_fig, bare_fig;
    auto round = [&](testsupport::RunOptions const& o, Figures& into, bool app_round) {
        auto t0 = steady_clock::now();
        testsupport::Running run(o);
        if (!run.wait_line("VZ_TEST_REPORT ", 60s))
            return false;
        double cold = duration<double, std::milli>(steady_clock::now() - t0).count();
        auto figures = run.wait_line(app_round ? "VZ_TEST_REPORT " : "{", 120s);
        if (!figures)
            return false;
        into.add(cold, nlohmann::json::parse(app_round ? figures->substr(15) : *figures));
        // After the work: the page loaded, the calls and events done.
        into.pss_mib.push_back(static_cast<double>(bench_support::pss_tree_kib(run.pid())) / 1024);
        run.signal(SIGTERM);
        run.wait(30s);
        return true;
    };
    constexpr int rounds = 3;
    for (int r = 0; r < rounds; ++r) {
        char tmpl[] = "/tmp/vz-bench-XXXXXX";
        testsupport::RunOptions o { .argv = { test_bin },
            .env = { { "VELORIN_ZELT_DATA_DIR", mkdtemp(tmpl) }, { "VELORIN_ZELT_TEST_SCRIPT", VZ_SOURCE_DIR "/bench/shell/bench_page.js" } } };
        if (!round(o, app_fig, true)) {
            std::printf("the app did not answer\n");
            return 1;
        }
        if (!round(testsupport::RunOptions { .argv = { VZ_FLOOR_WINDOW } }, bare_fig, false)) {
            std::printf("the bare window did not answer\n");
            return 1;
        }
    }
    auto row = [](char const* name, char const* unit, std::vector<double> const& a, std::vector<double> const& b) {
        double ma = median(a), mb = median(b);
        std::printf("%-40s app %10.3f %-8s bare window %10.3f   ratio %.2fx\n", name, ma, unit, mb, mb > 0 ? ma / mb : 0.0);
    };
    std::printf("window figures, median of %d interleaved rounds (floor: a bare WebKitGTK window doing the same work):\n", rounds);
    row("cold start to first command answered", "ms", app_fig.cold_ms, bare_fig.cold_ms);
    row("command round trip (page started), median", "ms", app_fig.median_ms, bare_fig.median_ms);
    row("command round trip (page started), p99", "ms", app_fig.p99_ms, bare_fig.p99_ms);
    row("events delivered to the page", "/s", app_fig.events_per_s, bare_fig.events_per_s);
    row("deliveries for a burst of 20,000 events", "calls", app_fig.deliveries, bare_fig.deliveries);
    row("memory of the process tree (PSS)", "MiB", app_fig.pss_mib, bare_fig.pss_mib);
    // Calls made while the real page loads and starts its code; the bare
    // page has nothing to start, so these have no floor.
    std::printf("command round trip while the real page starts (no floor; median of %d rounds, %.0f batches of ten): median %.3f ms, "
                "p99 %.3f ms\n",
        rounds, median(app_fig.loading_batches), median(app_fig.loading_median_ms), median(app_fig.loading_p99_ms));
    double const first_ms = median(bare_fig.cold_ms);

    // The real page's first screen beside the bare window's first command.
    {
        char tmpl2[] = "/tmp/vz-bench-XXXXXX";
        testsupport::RunOptions o2 { .argv = { test_bin },
            .env = { { "VELORIN_ZELT_DATA_DIR", mkdtemp(tmpl2) }, { "VELORIN_ZELT_TEST_SCRIPT", VZ_SOURCE_DIR "/bench/web/sign_in_ready.js" } } };
        auto t1 = steady_clock::now();
        testsupport::Running ready(o2);
        if (auto line = ready.wait_line("VZ_TEST_REPORT ", 60s); line && line->find("error") == std::string::npos) {
            double ms = duration<double, std::milli>(steady_clock::now() - t1).count();
            std::printf("cold start to the sign-in screen taking input: %.0f ms (bare window's first command: %.0f ms; ratio %.2fx)\n", ms,
                first_ms, ms / first_ms);
        } else {
            std::printf("the sign-in screen was not seen: %s\n", line ? line->c_str() : "no report");
        }
        ready.signal(SIGTERM);
        ready.wait(30s);
    }
    return 0;
}
