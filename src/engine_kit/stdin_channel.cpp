/*
 * Moves queued lines into a pipe from one detached thread. send() appends under the lock and wakes
 * the writer, which takes out a line, writes it with the lock released, then locks again to record
 * the outcome. The state is held jointly by the channel and the thread, so it outlives the channel
 * while a write is finishing. An error, close(), or finish() with an empty queue ends the loop,
 * and the writer closes the descriptor on its way out.
 */
#include "engine_kit/stdin_channel.h"

#include "util/system.h"

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>

#include <poll.h>
#include <unistd.h>

namespace engine_kit {

struct StdinChannel::State {
    std::mutex lock;
    std::condition_variable changed;
    std::deque<std::string> queue;
    // Still includes the line being written, so that line counts against max_queued until its
    // write returns.
    std::size_t queued = 0;
    bool closing = false;
    std::atomic<bool> stop_writing { false }; // close(): a write in progress gives up
    bool finishing = false;
    bool writing = false;
    std::optional<util::Error> error;
    util::Fd fd;
    StdinOptions options;

    // The first error stays: a second call neither replaces it nor logs again.
    void fail(util::Error e)
    {
        // Called with `lock` held.
        if (error)
            return;
        error = std::move(e);
        queue.clear();
        queued = 0;
        std::fprintf(stderr, "[%s] stdin: %s\n", options.log_name.empty() ? "engine" : options.log_name.c_str(),
            error->message.c_str());
        changed.notify_all();
    }
};

namespace {

using Clock = std::chrono::steady_clock;

// Writes all of `data` before `deadline` (none: for as long as it takes)
// unless `stop` is raised; the descriptor is non-blocking.
util::Result<void> write_before(int fd, std::string_view data, std::optional<Clock::time_point> deadline,
    std::atomic<bool> const& stop)
{
    while (!data.empty()) {
        ssize_t n = ::write(fd, data.data(), data.size());
        if (n >= 0) {
            data.remove_prefix(static_cast<std::size_t>(n));
            continue;
        }
        if (errno == EINTR)
            continue;
        // EAGAIN means the pipe is full, the one case worth waiting for; other errors end the
        // write.
        if (errno != EAGAIN)
            return util::Error { std::strerror(errno), errno };
        // Looked at only when the pipe is full, so a line that fits goes out whole even after
        // close().
        if (stop)
            return util::Error { std::strerror(EPIPE), EPIPE };
        // Raising `stop` does not wake poll, so waits are cut into slices of at most 200 ms, which
        // bounds how long close() goes unnoticed.
        long long left = 200;
        if (deadline) {
            // Rounded up: with 0.4 ms left this gives 1, not 0, so the line does not time out
            // early.
            left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - Clock::now()).count();
            if (left <= 0)
                return util::Error { std::string(stdin_full_text), ETIMEDOUT };
        }
        pollfd p = { fd, POLLOUT, 0 };
        (void)util::sys::poll(&p, 1, static_cast<int>(std::min<long long>(left, 200)));
    }
    return {};
}

void writer(std::shared_ptr<StdinChannel::State> s)
{
    std::unique_lock lock(s->lock);
    for (;;) {
        // finish() alone does not stop the loop while lines remain; close() and an error do.
        s->changed.wait(lock, [&] { return s->closing || s->error || s->finishing || !s->queue.empty(); });
        if (s->closing || s->error || (s->finishing && s->queue.empty()))
            break;
        std::string line = std::move(s->queue.front());
        s->queue.pop_front();
        // The line has left the queue but is not yet in the pipe; flush() needs this flag to tell
        // that from being done.
        s->writing = true;
        lock.unlock();
        // The time allowed starts here, so waiting behind other lines in the queue does not use it
        // up.
        std::optional<Clock::time_point> deadline;
        if (s->options.write_deadline)
            deadline = Clock::now() + *s->options.write_deadline;
        auto written = write_before(s->fd.get(), line, deadline, s->stop_writing);
        lock.lock();
        s->writing = false;
        s->queued -= line.size();
        if (!written && s->closing)
            break; // closed meanwhile: not a break
        if (!written) {
            s->fail(written.error());
            if (s->options.on_break) {
                // Copied while locked, then called unlocked: a callback that asks broken() or
                // calls close() takes this same lock and would otherwise deadlock.
                auto call = s->options.on_break;
                auto error = *s->error;
                lock.unlock();
                call(error);
                lock.lock();
            }
            break;
        }
        s->changed.notify_all();
    }
    // Reached with the lock held from each way out of the loop.
    s->fd.reset();
    s->changed.notify_all();
}

} // namespace

std::shared_ptr<StdinChannel> StdinChannel::start(util::Fd fd, StdinOptions options)
{
    auto state = std::make_shared<State>();
    state->options = std::move(options);
    std::shared_ptr<StdinChannel> channel(new StdinChannel(state));
    if (!fd || !util::sys::set_nonblocking(fd.get())) {
        std::lock_guard lock(state->lock);
        // No writer exists yet, so on_break is not called; the caller learns of it from send() or
        // broken().
        state->error = util::Error { std::strerror(EBADF), EBADF };
        return channel;
    }
    // Must be in place before the thread starts, since the writer uses the descriptor without the
    // lock while writing.
    state->fd = std::move(fd);
    try {
        std::thread(writer, state).detach();
    } catch (std::system_error const& e) {
        std::lock_guard lock(state->lock);
        state->fd.reset();
        state->fail(util::Error { e.what(), e.code().value() });
    }
    return channel;
}

StdinChannel::~StdinChannel() { close(); }

util::Result<void> StdinChannel::send(std::string bytes)
{
    std::lock_guard lock(m_state->lock);
    if (m_state->error)
        return util::Error { m_state->error->message, m_state->error->code };
    if (m_state->closing || m_state->finishing)
        return util::Error { std::strerror(EPIPE), EPIPE };
    // With a limit of 100 and 60 bytes queued, a send of 40 is taken and one of 41 refused. A
    // refusal does not break the channel.
    if (m_state->queued + bytes.size() > m_state->options.max_queued)
        return util::Error { std::string(stdin_full_text), EAGAIN };
    m_state->queued += bytes.size();
    m_state->queue.push_back(std::move(bytes));
    m_state->changed.notify_all();
    return {};
}

std::optional<util::Error> StdinChannel::broken() const
{
    std::lock_guard lock(m_state->lock);
    return m_state->error;
}

void StdinChannel::close()
{
    std::lock_guard lock(m_state->lock);
    m_state->closing = true;
    // Atomic because the write in progress reads it without the lock.
    m_state->stop_writing = true;
    m_state->queue.clear();
    m_state->queued = 0;
    m_state->changed.notify_all();
}

void StdinChannel::finish()
{
    std::lock_guard lock(m_state->lock);
    m_state->finishing = true;
    m_state->changed.notify_all();
}

// True does not prove delivery, as a break or close() also ends the wait; broken() tells a break
// apart.
bool StdinChannel::flush(std::chrono::milliseconds limit)
{
    std::unique_lock lock(m_state->lock);
    return m_state->changed.wait_for(lock, limit,
        [&] { return m_state->error || m_state->closing || (m_state->queue.empty() && !m_state->writing); });
}

} // namespace engine_kit
