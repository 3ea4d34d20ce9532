// Figures of the real executable: gate answer time, cold start to the first
// command answered, command round trip, events per second delivered to the
// page, executable and library sizes, memory after the calls and events,
// and the process tree's processor time and memory at rest on the sign-in
// screen after load.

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
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

using namespace std::chrono;
using namespace std::chrono_literals;

static double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// Processor time (user and system) of a process's threads so far, in ms.
static double cpu_ms(int pid)
{
    std::ifstream f("/proc/" + std::to_string(pid) + "/stat");
    std::string stat((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    auto close = stat.rfind(')'); // the name may hold spaces and parentheses
    if (close == std::string::npos)
        return 0;
    std::istringstream fields(stat.substr(close + 2));
    std::string field;
    unsigned long long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i) {
        if (i == 14)
            utime = std::strtoull(field.c_str(), nullptr, 10);
        if (i == 15)
            stime = std::strtoull(field.c_str(), nullptr, 10);
    }
    return static_cast<double>(utime + stime) * 1000.0 / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// The host's process (the window's own) and its web processes, in ms.
struct Cpu {
    double host = 0, page = 0;
};
static Cpu cpu_of_tree(int pid)
{
    Cpu out { cpu_ms(pid), 0 };
    for (int p : bench_support::process_tree(pid))
        if (p != pid && bench_support::pss_of(p).name.rfind("WebKitWebProces", 0) == 0)
            out.page += cpu_ms(p);
    return out;
}

// Processor time of every process in the tree (the window, its web
// processes and any child it runs), pid by pid, in ms.
static std::map<int, double> cpu_by_process(int pid)
{
    std::map<int, double> out;
    for (int p : bench_support::process_tree(pid))
        out[p] = cpu_ms(p);
    return out;
}

// Where a start-up's time went: the "[start] <ms> <step>" lines a program
// prints under VELORIN_ZELT_START_TRACE, as milliseconds since `spawned`
// (the same clock), added to `into` step by step.
static void add_start_steps(std::string const& err, steady_clock::time_point spawned, std::map<std::string, std::vector<double>>& into)
{
    double const t0 = duration<double, std::milli>(spawned.time_since_epoch()).count();
    std::istringstream lines(err);
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("[start] ", 0) != 0)
            continue;
        char* end = nullptr;
        double at = std::strtod(line.c_str() + 8, &end);
        if (end && *end == ' ')
            into[end + 1].push_back(at - t0);
    }
}

int main()
{
    std::string bin = VZ_BINARY_DIR "/src/velorin-zelt";
    // VZ_BENCH_APP: another build of the test executable (an earlier
    // version kept aside), to compare builds against the same floor.
    char const* other = std::getenv("VZ_BENCH_APP");
    std::string test_bin = other && *other ? other : VZ_BINARY_DIR "/src/velorin-zelt-test";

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
        std::vector<double> cold_ms, median_ms, p99_ms, mean_ms, events_per_s, deliveries, pss_mib, anon_mib;
        std::vector<double> loading_median_ms, loading_p99_ms, loading_batches;
        // Processor time per burst of 100,000 events, from the page's mark to
        // its figures (the bursts and a short pause before them).
        std::vector<double> host_cpu_ms, page_cpu_ms;
        std::vector<bench_support::Pss> processes; // the last round's, one by one
        std::map<std::string, std::vector<double>> steps; // start-up step: ms since spawn
        void add(double cold, nlohmann::json const& j)
        {
            cold_ms.push_back(cold);
            median_ms.push_back(j.value("median_ms", 0.0));
            p99_ms.push_back(j.value("p99_ms", 0.0));
            mean_ms.push_back(j.value("mean_ms", 0.0));
            events_per_s.push_back(j.value("events_per_s", 0.0));
            deliveries.push_back(j.value("deliveries", 0.0));
            loading_median_ms.push_back(j.value("loading_median_ms", 0.0));
            loading_p99_ms.push_back(j.value("loading_p99_ms", 0.0));
            loading_batches.push_back(j.value("loading_batches", 0.0));
        }
        // After the work: the page loaded, the calls and events done.
        void measure(int pid)
        {
            processes.clear();
            long kib = 0, anon = 0;
            for (int p : bench_support::process_tree(pid)) {
                processes.push_back(bench_support::pss_of(p));
                kib += processes.back().total;
                anon += processes.back().anon + processes.back().shmem;
            }
            pss_mib.push_back(static_cast<double>(kib) / 1024);
            anon_mib.push_back(static_cast<double>(anon) / 1024);
        }
        // At rest on the sign-in screen: percent of one core, the whole tree
        // and by process name (the last round's).
        std::vector<double> rest_pct;
        std::map<std::string, double> rest_by_name;
    } app_fig, same_fig, bare_fig, sign_in_fig, bare_rest_fig;
    // VZ_BENCH_REST_S: how long the tree is watched at rest (0 skips it);
    // the watch starts VZ_BENCH_REST_SETTLE_S after the screen takes input,
    // past the app's login-shell PATH query (started a second after the
    // page loads, cut off after ten).
    auto env_seconds = [](char const* name, int fallback) {
        char const* v = std::getenv(name);
        return v && *v ? std::atoi(v) : fallback;
    };
    int const rest_s = env_seconds("VZ_BENCH_REST_S", 10), settle_s = env_seconds("VZ_BENCH_REST_SETTLE_S", 12);
    auto watch_rest = [&](testsupport::Running& run, Figures& into) {
        if (rest_s <= 0)
            return;
        std::this_thread::sleep_for(seconds(settle_s));
        auto before = cpu_by_process(run.pid());
        auto t = steady_clock::now();
        std::this_thread::sleep_for(seconds(rest_s));
        auto after = cpu_by_process(run.pid());
        double wall = duration<double, std::milli>(steady_clock::now() - t).count();
        double all = 0;
        into.rest_by_name.clear();
        for (auto const& [p, ms] : after) {
            double spent = ms - (before.count(p) ? before[p] : 0.0);
            all += spent;
            into.rest_by_name[bench_support::pss_of(p).name] += 100 * spent / wall;
        }
        into.rest_pct.push_back(100 * all / wall);
        // The memory after load: the page started and settled, nothing run
        // through it (the figures above are taken right after the bursts,
        // while the script heap still holds their garbage).
        into.measure(run.pid());
    };
    // Ends a run and waits until its whole tree is gone: the web view's
    // processes outlive the window for a moment while they tear down, and
    // the next run's start would share the machine with them.
    auto end_run = [](testsupport::Running& run) {
        auto tree = bench_support::process_tree(run.pid());
        run.signal(SIGTERM);
        run.wait(30s);
        auto const until = steady_clock::now() + 10s;
        for (int p : tree)
            while (bench_support::still_running(p) && steady_clock::now() < until)
                std::this_thread::sleep_for(5ms);
    };
    auto round = [&](testsupport::RunOptions const& o, Figures& into, bool app_round) {
        auto t0 = steady_clock::now();
        testsupport::Running run(o);
        if (!run.wait_line("VZ_TEST_REPORT ", 60s))
            return false;
        double cold = duration<double, std::milli>(steady_clock::now() - t0).count();
        if (!run.wait_line(R"(VZ_TEST_REPORT {"phase":"events-start")", 120s))
            return false;
        Cpu before = cpu_of_tree(run.pid());
        auto figures = run.wait_line(app_round ? "VZ_TEST_REPORT " : "{", 120s);
        if (!figures)
            return false;
        Cpu after = cpu_of_tree(run.pid());
        auto j = nlohmann::json::parse(app_round ? figures->substr(15) : *figures);
        double bursts = std::max(1.0, j.value("bursts", 1.0));
        into.host_cpu_ms.push_back((after.host - before.host) / bursts);
        into.page_cpu_ms.push_back((after.page - before.page) / bursts);
        into.add(cold, j);
        into.measure(run.pid());
        end_run(run);
        add_start_steps(run.err_text(), t0, into.steps);
        return true;
    };
    // The real page's first screen: process start to the sign-in form
    // taking input.
    auto sign_in_round = [&](testsupport::RunOptions const& o) {
        auto t0 = steady_clock::now();
        testsupport::Running run(o);
        auto line = run.wait_line("VZ_TEST_REPORT ", 60s);
        bool seen = line && line->find("error") == std::string::npos;
        if (seen) {
            sign_in_fig.cold_ms.push_back(duration<double, std::milli>(steady_clock::now() - t0).count());
            watch_rest(run, sign_in_fig);
        } else
            std::printf("the sign-in screen was not seen: %s\n", line ? line->c_str() : "no report");
        end_run(run);
        add_start_steps(run.err_text(), t0, sign_in_fig.steps);
        return seen;
    };
    // The like-for-like page: the app serving a page with no script of its
    // own (the injected bench script is its one script, as in the bare
    // window) and the bare window's focused field, so the difference is
    // what the app adds beyond the page.
    char page_tmpl[] = "/tmp/vz-bench-page-XXXXXX";
    std::string const page_dir = mkdtemp(page_tmpl);
    std::ofstream(page_dir + "/index.html") << "<!doctype html><html lang=\"tr\"><meta charset=\"utf-8\"><title>velorin</title><div id=\"root\"></div><input type=\"email\" autofocus></html>\n";
    // Each run gets a fresh data folder, the bare window's as the app's: both
    // keep a persistent website data store there.
    std::vector<std::string> data_dirs;
    auto data_dir = [&] {
        char tmpl[] = "/tmp/vz-bench-XXXXXX";
        return data_dirs.emplace_back(mkdtemp(tmpl));
    };
    auto app_run = [&](char const* script, std::string const& assets) {
        testsupport::RunOptions o { .argv = { test_bin },
            .env = { { "VELORIN_ZELT_DATA_DIR", data_dir() }, { "VELORIN_ZELT_TEST_SCRIPT", std::string(VZ_SOURCE_DIR "/bench/") + script },
                { "VELORIN_ZELT_START_TRACE", "1" } } };
        if (!assets.empty())
            o.env["VZ_TEST_ASSET_DIR"] = assets;
        return o;
    };
    // VZ_BENCH_ROUNDS: more rounds where the machine's load moves a lot.
    char const* rounds_env = std::getenv("VZ_BENCH_ROUNDS");
    int const rounds = rounds_env && std::atoi(rounds_env) > 0 ? std::atoi(rounds_env) : 3;
    for (int r = 0; r < rounds; ++r) {
        if (!round(app_run("shell/bench_page.js", ""), app_fig, true)) {
            std::printf("the app did not answer\n");
            return 1;
        }
        if (!round(testsupport::RunOptions { .argv = { VZ_FLOOR_WINDOW },
                       .env = { { "VELORIN_ZELT_START_TRACE", "1" }, { "VZ_FLOOR_DATA_DIR", data_dir() } } },
                bare_fig, false)) {
            std::printf("the bare window did not answer\n");
            return 1;
        }
        if (!round(app_run("shell/bench_page.js", page_dir), same_fig, true)) {
            std::printf("the app on the empty page did not answer\n");
            return 1;
        }
        sign_in_round(app_run("web/sign_in_ready.js", ""));
        if (rest_s > 0) {
            testsupport::Running bare(testsupport::RunOptions { .argv = { VZ_FLOOR_WINDOW, VZ_SOURCE_DIR "/bench/shell/rest_page.js" },
                .env = { { "VZ_FLOOR_DATA_DIR", data_dir() } } });
            if (bare.wait_line("VZ_TEST_REPORT ", 60s))
                watch_rest(bare, bare_rest_fig);
            end_run(bare);
        }
    }
    std::filesystem::remove_all(page_dir);
    for (auto const& dir : data_dirs)
        std::filesystem::remove_all(dir);
    auto row = [](char const* name, char const* unit, std::vector<double> const& a, std::vector<double> const& b) {
        double ma = median(a), mb = median(b);
        std::printf("%-44s app %10.3f %-4s bare window %10.3f   ratio %.2fx\n", name, ma, unit, mb, mb > 0 ? ma / mb : 0.0);
    };
    std::printf("window figures, median of %d interleaved rounds (floor: a bare WebKitGTK window doing the same work):\n", rounds);
    std::printf("the real page in the app against the bare window's page of one script:\n");
    row("cold start to first command answered", "ms", app_fig.cold_ms, bare_fig.cold_ms);
    row("cold start to the sign-in form taking input", "ms", sign_in_fig.cold_ms, bare_fig.cold_ms);
    // Timed once the page has started and settled.
    auto calls_and_events = [&](Figures const& f) {
        row("command round trip, median", "ms", f.median_ms, bare_fig.median_ms);
        row("command round trip, p99", "ms", f.p99_ms, bare_fig.p99_ms);
        // The batches' times come in steps of a tenth of a millisecond (the
        // page's clock); the 1,000 calls' mean does not.
        row("command round trip, mean of the 1,000 calls", "ms", f.mean_ms, bare_fig.mean_ms);
        row("events delivered to the page", "/s", f.events_per_s, bare_fig.events_per_s);
        row("deliveries for a burst of 100,000 events", "calls", f.deliveries, bare_fig.deliveries);
        row("  processor time per burst, window process", "ms", f.host_cpu_ms, bare_fig.host_cpu_ms);
        row("  processor time per burst, web process", "ms", f.page_cpu_ms, bare_fig.page_cpu_ms);
    };
    calls_and_events(app_fig);
    row("memory right after the bursts (PSS)", "MiB", app_fig.pss_mib, bare_fig.pss_mib);
    row("  of it anonymous (the processes' own)", "MiB", app_fig.anon_mib, bare_fig.anon_mib);
    // Calls made while the real page loads and starts its code, up to three
    // seconds after its form takes input; the bare page has nothing to
    // start, so these have no floor.
    std::printf("command round trip while the real page starts, to 3 s after the form takes input (no floor; median of %d rounds, "
                "%.0f batches of ten): median %.3f ms, p99 %.3f ms\n",
        rounds, median(app_fig.loading_batches), median(app_fig.loading_median_ms), median(app_fig.loading_p99_ms));
    std::printf("the same page on both sides (the app serving an empty page, the bench script its one script):\n");
    row("cold start to first command answered", "ms", same_fig.cold_ms, bare_fig.cold_ms);
    calls_and_events(same_fig);
    row("memory right after the bursts (PSS)", "MiB", same_fig.pss_mib, bare_fig.pss_mib);
    row("  of it anonymous (the processes' own)", "MiB", same_fig.anon_mib, bare_fig.anon_mib);
    if (rest_s > 0) {
        // No ratio: the goal is an absolute share of one core.
        std::printf("at rest on the sign-in screen (focused e-mail field), %d s watched %d s after it takes input, median of %d rounds:\n",
            rest_s, settle_s, rounds);
        std::printf("  app %.2f %% of a core; bare window with a focused field %.2f %%; goal 1 %%\n", median(sign_in_fig.rest_pct),
            median(bare_rest_fig.rest_pct));
        for (auto const* f : { &sign_in_fig, &bare_rest_fig })
            for (auto const& [name, pct] : f->rest_by_name)
                std::printf("    %-11s %-18s %6.2f %%\n", f == &sign_in_fig ? "app" : "bare window", name.c_str(), pct);
        std::printf("after load, at the end of that watch (the real page's sign-in screen beside the bare window's focused field):\n");
        row("memory of the process tree after load (PSS)", "MiB", sign_in_fig.pss_mib, bare_rest_fig.pss_mib);
        row("  of it anonymous (the processes' own)", "MiB", sign_in_fig.anon_mib, bare_rest_fig.anon_mib);
    }
    // Where the memory is, process by process (the last round of each).
    // File-backed pages are shared with every process on the machine that
    // maps the same libraries, so they move with what else runs.
    auto processes = [](char const* what, Figures const& f) {
        std::printf("  %s:\n", what);
        for (auto const& p : f.processes)
            std::printf("    %-18s PSS %7.1f MiB (anonymous %6.1f, files %6.1f, shared memory %6.1f)\n", p.name.c_str(), p.total / 1024.0,
                p.anon / 1024.0, p.file / 1024.0, p.shmem / 1024.0);
    };
    std::printf("memory by process, last round:\n");
    processes("app, real page, right after the bursts", app_fig);
    processes("app, empty page, right after the bursts", same_fig);
    processes("bare window, right after the bursts", bare_fig);
    if (rest_s > 0) {
        processes("app, sign-in screen after load", sign_in_fig);
        processes("bare window with a focused field, after load", bare_rest_fig);
    }
    std::printf("the real page's own weight (anonymous): %.1f MiB more than the empty page\n", median(app_fig.anon_mib) - median(same_fig.anon_mib));
    // Where the start-up goes, step by step (ms since the spawn, median of
    // the rounds; a step a program does not have is left blank).
    std::printf("start-up steps, ms since spawn (median of %d rounds):\n", rounds);
    std::printf("  %-26s %10s %10s %10s %12s\n", "step", "real page", "empty page", "sign-in", "bare window");
    for (char const* step : { "main", "library loaded", "context made", "toolkit initialised", "web context made", "main loop running",
             "window created", "page requested", "first command received" }) {
        auto cell = [&](Figures const& f) {
            auto it = f.steps.find(step);
            char text[32] = "";
            if (it != f.steps.end())
                std::snprintf(text, sizeof text, "%.1f", median(it->second));
            return std::string(text);
        };
        std::printf("  %-26s %10s %10s %10s %12s\n", step, cell(app_fig).c_str(), cell(same_fig).c_str(), cell(sign_in_fig).c_str(), cell(bare_fig).c_str());
    }
    return 0;
}
