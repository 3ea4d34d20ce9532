#pragma once
// Time-boxed probes: run a short command, capture its output, give up after
// a hard time limit.
//
// The call blocks its thread (use the blocking pool) for up to the limit
// plus 0.3 s, plus at most drain_grace while the output pipes reach their
// end after the child is gone.

#include "proc/command.h"
#include "util/result.h"

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace proc {

// What a probe printed and how it ended. Internal: never serialised.
struct Captured {
    std::string stdout_text; // standard output, invalid UTF-8 as U+FFFD
    std::string stderr_text; // standard error, likewise
    bool success = false;    // normal exit with code 0 (a signal is no success)
};

// The error text of a probe that ran out of time.
inline constexpr std::string_view timeout_text = "zaman aşımı";

// How much of each output pipe a probe keeps (the rest is drained and
// dropped): a tool answering its version or login state prints far less.
inline constexpr std::size_t probe_output_cap = 4u * 1024 * 1024;

// How long the output drains may still read once the probe's own process
// is gone: a descendant that left the probe's group can hold a pipe open
// indefinitely, and the probe must not wait for it. (A descendant that
// stays in the group is not signalled once the probe's own process exited
// on its own: it may be what the tool opened for the user.)
inline constexpr std::chrono::milliseconds drain_grace { 1000 };

// Runs `command` (its standard streams are set here: input is a pipe when
// `input` is given and the null device otherwise; output and error are
// pipes) as a guarded child. `input` is written in full and the pipe closed.
// The child's status is polled every 25 ms, the first time before any
// sleep. A child that exits on its own is reaped and nothing else is
// signalled; when `limit` passes its group is ended with a 0.3 s grace and the result
// is the error "zaman aşımı" (anything printed is dropped). A start failure
// gives the system's own error text.
util::Result<Captured> run_with_timeout(Command command, std::optional<std::string_view> input,
    std::chrono::nanoseconds limit);

// A probe's output with how it ended: tools that print their answer and
// then hang (a status line, then a stuck network call) still give what
// they printed before the limit.
struct Probed {
    Captured captured;      // success is false after a time-out
    bool timed_out = false; // the limit passed and the child was ended
};

// As run_with_timeout, but a time-out keeps what was read until then.
util::Result<Probed> run_keeping_output(Command command, std::optional<std::string_view> input,
    std::chrono::nanoseconds limit);

} // namespace proc
