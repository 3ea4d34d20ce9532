/*
 * Reads a child's error output to its end and brings the child itself to an exit code. The stderr
 * reader fills the tail and then calls ended(), which releases a thread blocked in wait(). The
 * code from end_child decides whether failure_excerpt looks into that tail at all.
 */
#include "engine_kit/turn_end.h"

#include "engine_kit/emitter.h"
#include "engine_kit/line_reader.h"
#include "proc/stop.h"

#include <nlohmann/json.hpp>

#include <unistd.h>

namespace engine_kit {

void TurnStderr::ended()
{
    {
        std::lock_guard lock(m_lock);
        m_ended = true;
    }
    m_cv.notify_all();
}

void TurnStderr::wait(std::chrono::milliseconds limit)
{
    std::unique_lock lock(m_lock);
    // The flag stays set, so a wait that begins after ended() returns at once. A timeout is not
    // reported: the tail may then still be growing.
    m_cv.wait_for(lock, limit, [&] { return m_ended; });
}

std::optional<std::string> failure_excerpt(TurnStderr& err, std::optional<int> code, std::vector<std::string> words,
    std::size_t cut_chars)
{
    if (!code || *code == 0)
        return std::nullopt;
    return err.tail().excerpt(StderrTail::containing(std::move(words)), true, cut_chars);
}

void start_stderr_reader(util::Fd err, std::shared_ptr<TurnStderr> to, StderrEcho echo)
{
    if (!err) {
        to->ended();
        return;
    }
    engine_kit::start_line_reader(std::move(err),
        engine_kit::LineReaderOptions {
            .max_line = echo.max_line,
            .on_line =
                [to, label = echo.label, strip = echo.strip_ansi](std::string_view line) {
                    // Built first and passed to a single write, so label and text are not sent
                    // separately. The echo keeps its escapes; only the tail's copy is stripped.
                    std::string const text = "[" + label + "] " + std::string(line) + "\n";
                    (void)::write(STDERR_FILENO, text.data(), text.size());
                    to->tail().push(strip ? strip_ansi(line) : std::string(line));
                },
            .on_end = [to] { to->ended(); },
        });
}

void await_exit(proc::Child& child, std::chrono::milliseconds limit, std::chrono::milliseconds poll)
{
    auto const end = std::chrono::steady_clock::now() + limit;
    for (;;) {
        // A failed look ends the wait just as an exit does. Even with a limit of 0 the child is
        // looked at once.
        auto state = child.peek_exit();
        if (!state || *state || std::chrono::steady_clock::now() >= end)
            return;
        child.pause(poll);
    }
}

std::optional<int> end_child(proc::Child& child, ChildEnd const& how)
{
    if (how.exit_wait > std::chrono::milliseconds::zero())
        await_exit(child, how.exit_wait, how.poll);
    switch (how.then) {
    case ChildEnd::Then::Terminate:
        proc::terminate(child, how.grace);
        break;
    case ChildEnd::Then::Kill:
        // The kill does not reap, so the wait must follow.
        proc::kill_now(child);
        (void)child.wait();
        break;
    case ChildEnd::Then::Wait:
        (void)child.wait();
        break;
    }
    child.close_pipes();
    // Read only after the child has been ended above. A death by signal gives no code, and
    // failure_excerpt then quotes nothing.
    auto status = child.status();
    if (status && status->exited())
        return status->code();
    return std::nullopt;
}

} // namespace engine_kit
