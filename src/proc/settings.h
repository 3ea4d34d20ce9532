#pragma once
// The module's few settings. The product uses the defaults; tests shorten
// the watchdog period so that no watchdog outlives a test run.

#include <chrono>
#include <string>

namespace proc {

struct Settings {
    // How often a watchdog checks that the application and the child's group
    // are still there, and how long it waits between its SIGTERM and its
    // SIGKILL once the application is gone. 2 s in the product.
    std::chrono::milliseconds watchdog_period { 2000 };

    // lsof, which lists the processes holding a file open
    // (/usr/sbin/lsof on macOS, /usr/bin/lsof on Debian).
    std::string lsof_path =
#ifdef __APPLE__
        "/usr/sbin/lsof";
#else
        "/usr/bin/lsof";
#endif

    // ps, which reports a process's parent and command.
    std::string ps_path = "/bin/ps";
};

// The current settings (a copy; safe from any thread).
Settings settings();

// Replaces the settings; later spawns and clean-ups use the new values.
void configure(Settings settings);

} // namespace proc
