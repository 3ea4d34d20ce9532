// Figures for the proc module:
//   - spawn to first output line of a guarded child (the watchdog's start
//     included), beside the same for a plain child;
//   - run_with_timeout on /bin/true beside a bare posix_spawn + waitpid.
// Usage: proc_bench [runs]   (default 300)

#include "proc/proc.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

struct Figures {
    double median_us;
    double p99_us;
    double mean_us;
};

// `once` returns the duration of its measured part.
Figures measure(int runs, std::function<Clock::duration()> const& once)
{
    std::vector<double> samples;
    samples.reserve(static_cast<std::size_t>(runs));
    for (int i = 0; i < runs; ++i)
        samples.push_back(std::chrono::duration<double, std::micro>(once()).count());
    std::sort(samples.begin(), samples.end());
    double sum = 0;
    for (double s : samples)
        sum += s;
    auto at = [&](double q) { return samples[std::min(samples.size() - 1, static_cast<std::size_t>(q * static_cast<double>(samples.size())))]; };
    return { at(0.5), at(0.99), sum / static_cast<double>(samples.size()) };
}

// Two measurements taken in turn, one run of each at a time, so both see
// the same load.
std::pair<Figures, Figures> measure_pair(int runs, std::function<Clock::duration()> const& a,
    std::function<Clock::duration()> const& b)
{
    std::vector<Clock::duration> first, second;
    for (int r = 0; r < runs; ++r) {
        first.push_back(a());
        second.push_back(b());
    }
    auto replay = [](std::vector<Clock::duration> const& taken) {
        std::size_t next = 0;
        return measure(static_cast<int>(taken.size()), [&] { return taken[next++]; });
    };
    return { replay(first), replay(second) };
}

void print(char const* what, Figures f)
{
    std::printf("%-52s median %8.1f us   p99 %8.1f us   mean %8.1f us\n", what, f.median_us, f.p99_us, f.mean_us);
}

// Time from starting a child that prints one line to having read that
// line; stopping the child afterwards is not counted.
Clock::duration first_line(std::function<util::Result<proc::Child>(proc::Command const&)> const& start)
{
    auto begin = Clock::now();
    auto child = start({ .program = "/bin/echo", .args = { "ready" }, .stdout_mode = proc::Stdio::Pipe });
    if (!child.ok()) {
        std::fprintf(stderr, "spawn: %s\n", child.message().c_str());
        std::exit(1);
    }
    char c = 0;
    while (::read(child->stdout_pipe().get(), &c, 1) == 1 && c != '\n') { }
    auto took = Clock::now() - begin;
    proc::terminate(*child, std::chrono::seconds(1));
    return took;
}

template<typename F>
Clock::duration timed(F&& f)
{
    auto begin = Clock::now();
    f();
    return Clock::now() - begin;
}

} // namespace

int main(int argc, char** argv)
{
    proc::init_process_signals();
    int const runs = argc > 1 ? std::max(10, std::atoi(argv[1])) : 300;
    std::printf("proc bench, %d runs each (watchdog period %lld ms)\n", runs,
        static_cast<long long>(proc::settings().watchdog_period.count()));

    // A guarded start includes starting the watchdog shell and its waiter.
    auto const [guarded, plain] = measure_pair(runs,
        [] { return first_line([](proc::Command const& c) { return proc::spawn_guarded(c); }); },
        [] { return first_line([](proc::Command const& c) { return proc::spawn(c); }); });
    print("guarded spawn -> first output line", guarded);
    print("plain spawn -> first output line", plain);
    std::printf("%-52s median %8.2fx\n", "  guarded / plain", guarded.median_us / plain.median_us);

    // A probe adds the watchdog, two drain threads, the status polling and
    // the final group kill.
    auto const [probe, bare] = measure_pair(runs,
        [] {
            return timed([] {
                auto r = proc::run_with_timeout({ .program = "/bin/true" }, std::nullopt, std::chrono::seconds(10));
                if (!r.ok() || !r->success)
                    std::exit(1);
            });
        },
        [] {
            return timed([] {
                pid_t pid = 0;
                char arg0[] = "/bin/true";
                char* args[] = { arg0, nullptr };
                if (posix_spawn(&pid, "/bin/true", nullptr, nullptr, args, environ) != 0)
                    std::exit(1);
                int status = 0;
                while (waitpid(pid, &status, 0) < 0) { }
            });
        });
    print("run_with_timeout(/bin/true)", probe);
    print("posix_spawn + waitpid (/bin/true)", bare);
    std::printf("%-52s median %8.2fx\n", "  run_with_timeout / posix_spawn", probe.median_us / bare.median_us);
    return 0;
}
