#pragma once
// Signal dispositions of the host and the one place the module sends
// signals from.
//
// The host ignores SIGPIPE so that writing to a child that has gone yields
// an EPIPE error instead of ending the application; children get every
// signal back at its default and an empty signal mask (proc::spawn).

#include <sys/types.h>

namespace proc {

// Called once by the process entry before any thread or child starts:
// ignores SIGPIPE and makes sure SIGCHLD is at its default (an inherited
// "ignore" would make the kernel reap children before their owners can
// read their status).
void init_process_signals();

// Sends `signal` to the process group `pid` (that is, to -pid). Only done
// for process ids of at least 2: 0 and 1 would address the host's own group
// or every process. Errors are ignored.
void signal_group(pid_t pid, int signal);

// Sends `signal` to process `pid` itself (pid >= 1); the result of kill(2).
int signal_process(pid_t pid, int signal);

// Sends `signal` through the process descriptor `pidfd` of process `pid`
// (which the observer sees as the target); the result of the call.
int signal_pidfd(int pidfd, pid_t pid, int signal);

// Lets a test or a diagnostic see every signal this module sends: `target`
// is the kill(2) argument (negative for a group). Set before children are
// started; nullptr turns it off.
using SignalObserver = void (*)(pid_t target, int signal);
void set_signal_observer(SignalObserver observer);

} // namespace proc
