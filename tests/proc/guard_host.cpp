// A stand-in for the application in the watchdog test: it starts one guarded
// child (a shell ignoring SIGTERM, with two more processes in its group),
// prints the child's process id once the child is ready, and then waits to
// be killed. An optional argument sets the watchdog period in milliseconds.

#include "proc/proc.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include <unistd.h>

int main(int argc, char** argv)
{
    proc::init_process_signals();
    if (argc > 1) {
        auto s = proc::settings();
        s.watchdog_period = std::chrono::milliseconds(std::atoi(argv[1]));
        proc::configure(s);
    }
    auto child = proc::spawn_guarded({
        .program = "/bin/sh",
        .args = { "-c", "trap '' TERM; sleep 600 & sleep 600 & echo ready; wait" },
        .stdout_mode = proc::Stdio::Pipe,
    });
    if (!child.ok()) {
        std::fprintf(stderr, "spawn: %s\n", child.message().c_str());
        return 1;
    }
    char c = 0;
    while (::read(child->stdout_pipe().get(), &c, 1) == 1 && c != '\n') { }
    std::printf("%d\n", static_cast<int>(child->pid()));
    std::fflush(stdout);
    for (;;)
        ::pause();
}
