#include "proc/probe.h"

#include "proc/drain.h"
#include "proc/spawn.h"
#include "proc/stop.h"
#include "util/system.h"

#include <algorithm>
#include <cerrno>
#include <thread>

#include <poll.h>
#include <unistd.h>

namespace proc {

namespace {
using Clock = std::chrono::steady_clock;
constexpr auto probe_poll_step = std::chrono::milliseconds(25);
constexpr auto timeout_grace = std::chrono::milliseconds(300);

// Writes `data` to the child's input and closes it. A child that does not
// read must not hold the probe past its limit, so the writing gives up at
// `deadline`; a write error (the child has gone) just ends it.
void write_input(util::Fd in, std::string_view data, Clock::time_point deadline)
{
    if (!in || !util::sys::set_nonblocking(in.get()))
        return;
    while (!data.empty()) {
        auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0)
            return;
        pollfd fd = { in.get(), POLLOUT, 0 };
        auto ready = util::sys::poll(&fd, 1, static_cast<int>(std::min<long long>(left, 1000)));
        if (!ready)
            return;
        if (*ready == 0)
            continue;
        ssize_t n = ::write(in.get(), data.data(), data.size());
        if (n < 0) {
            if (errno == EAGAIN || errno == EINTR)
                continue;
            return;
        }
        data.remove_prefix(static_cast<std::size_t>(n));
    }
}
} // namespace

util::Result<Probed> run_keeping_output(Command command, std::optional<std::string_view> input,
    std::chrono::nanoseconds limit)
{
    command.stdin_mode = input ? Stdio::Pipe : Stdio::Null;
    command.stdout_mode = Stdio::Pipe;
    command.stderr_mode = Stdio::Pipe;

    auto started = spawn_guarded(command);
    if (!started)
        return started.error();
    Child child = std::move(*started);

    // The drains start before the input is written: a child that answers
    // while it still reads must not block on a full output pipe.
    Drain out = Drain::start(child.take_stdout(), DrainMode::Lossy, probe_output_cap);
    Drain err = Drain::start(child.take_stderr(), DrainMode::Lossy, probe_output_cap);

    auto const deadline = Clock::now() + limit;
    if (input)
        write_input(child.take_stdin(), *input, deadline);

    std::optional<ExitStatus> status;
    for (;;) {
        // A tool that ended on its own is only reaped: what it started for
        // the user (a sign-in page in the browser) lives on. Its group is
        // signalled only when the limit passes.
        auto query = child.try_wait();
        if (query && *query) {
            status = *query;
            break;
        }
        if (!query || Clock::now() >= deadline) {
            terminate(child, timeout_grace);
            break;
        }
        child.pause(probe_poll_step);
    }

    // After a time-out the group is gone; what reached the pipes is kept,
    // with the same short grace for a descendant still holding them.
    auto const drain_deadline = Clock::now() + drain_grace;
    if (!out.wait_until(drain_deadline))
        out.cancel();
    if (!err.wait_until(drain_deadline))
        err.cancel();
    Probed probed;
    probed.captured.stdout_text = out.join();
    probed.captured.stderr_text = err.join();
    probed.captured.success = status && status->success();
    probed.timed_out = !status;
    return probed;
}

util::Result<Captured> run_with_timeout(Command command, std::optional<std::string_view> input,
    std::chrono::nanoseconds limit)
{
    auto probed = run_keeping_output(std::move(command), input, limit);
    if (!probed)
        return probed.error();
    if (probed->timed_out)
        return util::Error::of(util::ErrorKind::Timeout, std::string(timeout_text));
    return std::move(probed->captured);
}

} // namespace proc
