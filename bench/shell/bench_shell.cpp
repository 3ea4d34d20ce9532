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
    char tmpl[] = "/tmp/vz-bench-XXXXXX";
    testsupport::RunOptions o { .argv = { test_bin },
        .env = { { "VELORIN_ZELT_DATA_DIR", mkdtemp(tmpl) }, { "VELORIN_ZELT_TEST_SCRIPT", VZ_SOURCE_DIR "/bench/shell/bench_page.js" } } };
    auto t0 = steady_clock::now();
    testsupport::Running app(o);
    auto first = app.wait_line("VZ_TEST_REPORT ", 60s);
    if (!first) {
        std::printf("the app did not answer: %s\n", app.err_text().c_str());
        return 1;
    }
    double const cold_ms = duration<double, std::milli>(steady_clock::now() - t0).count();
    std::printf("cold start to first command answered: %.0f ms\n", cold_ms);
    std::printf("resident memory after start: %ld KiB\n", bench_support::rss_kib(app.pid()));
    auto figures = app.wait_line("VZ_TEST_REPORT ", 120s);
    if (figures) {
        auto j = nlohmann::json::parse(figures->substr(15));
        std::printf("command round trip (1000 calls in batches of 10): mean %.3f ms, batch median %.3f ms, batch p99 %.3f ms\n",
            j.value("mean_ms", 0.0), j.value("median_ms", 0.0), j.value("p99_ms", 0.0));
        std::printf("events delivered to the page: %d at %d events/s\n", j.value("events", 0), j.value("events_per_s", 0));
        // The floor: a bare WebKitGTK window doing the same work.
        testsupport::Running bare(testsupport::RunOptions { .argv = { VZ_FLOOR_WINDOW } });
        auto line = bare.wait_line("{", 120s);
        if (line) {
            auto f = nlohmann::json::parse(*line);
            auto ratio = [](double a, double b) { return b > 0 ? a / b : 0.0; };
            std::printf("bare window: round trip batch median %.3f ms, p99 %.3f ms; %d events/s\n", f.value("median_ms", 0.0),
                f.value("p99_ms", 0.0), f.value("events_per_s", 0));
            std::printf("ratios to the bare window: round trip median %.2fx, p99 %.2fx, events/s %.2fx\n",
                ratio(j.value("median_ms", 0.0), f.value("median_ms", 0.0)), ratio(j.value("p99_ms", 0.0), f.value("p99_ms", 0.0)),
                ratio(j.value("events_per_s", 0), f.value("events_per_s", 0)));
        }
        bare.wait(30s);
    }
    app.signal(SIGTERM);
    app.wait(30s);

    // The real page's first screen beside a bare page's first command.
    double const first_ms = cold_ms;
    {
        char tmpl2[] = "/tmp/vz-bench-XXXXXX";
        testsupport::RunOptions o2 { .argv = { test_bin },
            .env = { { "VELORIN_ZELT_DATA_DIR", mkdtemp(tmpl2) }, { "VELORIN_ZELT_TEST_SCRIPT", VZ_SOURCE_DIR "/bench/web/sign_in_ready.js" } } };
        auto t1 = steady_clock::now();
        testsupport::Running ready(o2);
        if (auto line = ready.wait_line("VZ_TEST_REPORT ", 60s); line && line->find("error") == std::string::npos) {
            double ms = duration<double, std::milli>(steady_clock::now() - t1).count();
            std::printf("cold start to the sign-in screen taking input: %.0f ms (bare page's first command: %.0f ms; ratio %.2f)\n", ms,
                first_ms, ms / first_ms);
        } else {
            std::printf("the sign-in screen was not seen: %s\n", line ? line->c_str() : "no report");
        }
        ready.signal(SIGTERM);
        ready.wait(30s);
    }
    return 0;
}
