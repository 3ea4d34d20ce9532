/*
 * Sends signals to groups, processes and process descriptors, and sets the host's own
 * dispositions. Sending shows target and signal to the observer, if one is set, before the system
 * call, so failed attempts are seen too.
 */
#include "proc/signals.h"

#include <atomic>
#include <cerrno>

#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace proc {

namespace {
std::atomic<SignalObserver> g_observer { nullptr };

int send(pid_t target, int signal)
{
    if (auto observer = g_observer.load(std::memory_order_acquire))
        observer(target, signal);
    return ::kill(target, signal) == 0 ? 0 : errno;
}
} // namespace

void init_process_signals()
{
    struct sigaction action = {};
    sigemptyset(&action.sa_mask);
    action.sa_handler = SIG_IGN;
    sigaction(SIGPIPE, &action, nullptr);
    action.sa_handler = SIG_DFL;
    sigaction(SIGCHLD, &action, nullptr);
}

void signal_group(pid_t pid, int signal)
{
    // For 1 the negated target would be -1, which kill takes as every process the host may signal.
    if (pid >= 2)
        send(-pid, signal);
}

int signal_process(pid_t pid, int signal)
{
    if (pid < 1)
        return ESRCH;
    return send(pid, signal);
}

int signal_pidfd(int pidfd, pid_t pid, int signal)
{
    if (auto observer = g_observer.load(std::memory_order_acquire))
        observer(pid, signal);
#if defined(__linux__) && defined(SYS_pidfd_send_signal)
    // The descriptor keeps naming the same process even if its number is reused after it is
    // reaped.
    return ::syscall(SYS_pidfd_send_signal, pidfd, signal, nullptr, 0) == 0 ? 0 : errno;
#else
    (void)pidfd;
    return ::kill(pid, signal) == 0 ? 0 : errno;
#endif
}

void set_signal_observer(SignalObserver observer)
{
    g_observer.store(observer, std::memory_order_release);
}

} // namespace proc
