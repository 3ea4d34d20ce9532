/*
 * Collects what a descriptor delivers into a string on a background thread, while the owner waits,
 * cancels or takes the result. Both sides meet in a heap-allocated State: the text and the
 * finished flag are set under its mutex, and a wake-up pipe breaks the reader out of its poll. The
 * thread holds a bare pointer to State, so it is joined before State is replaced or destroyed.
 */
#include "proc/drain.h"

#include "util/system.h"
#include "util/text.h"

#include <atomic>
#include <condition_variable>
#include <algorithm>
#include <mutex>

#include <poll.h>

namespace proc {

struct Drain::State {
    std::mutex mutex;
    std::condition_variable finished_cv;
    bool finished = false;
    std::string text;
    util::Fd cancel_write; // written once to wake the reader
    util::Fd cancel_read;
    std::atomic<bool> abandoned { false }; // the text is not wanted: skip decoding
};

namespace {

// Reads `fd` until end of file, an error, or a wake-up on `cancel`.
// Keeps at most `cap` bytes; the rest is read and dropped so the writer is
// never blocked on a full pipe.
std::string read_all(int fd, int cancel, std::size_t cap)
{
    std::string bytes;
    char buffer[16384];
    for (;;) {
        pollfd fds[2] = { { fd, POLLIN, 0 }, { cancel, POLLIN, 0 } };
        auto ready = util::sys::poll(fds, 2, -1);
        // The wake-up is checked before the data, so a cancel wins even while the child keeps
        // writing.
        if (!ready || (fds[1].revents & (POLLIN | POLLHUP | POLLERR)))
            return bytes;
        if (!fds[0].revents)
            continue;
        auto n = util::sys::read(fd, buffer, sizeof buffer);
        if (!n || *n == 0)
            return bytes;
        // With a cap of 10 and 8 bytes held, a read of 5 adds 2; later reads add nothing but still
        // empty the pipe.
        if (bytes.size() < cap)
            bytes.append(buffer, std::min(*n, cap - bytes.size()));
    }
}

std::string decode(std::string bytes, DrainMode mode)
{
    if (mode == DrainMode::Lossy)
        return util::text::to_valid_utf8(bytes);
    if (!util::text::is_valid_utf8(bytes))
        return {};
    return bytes;
}

} // namespace

Drain Drain::start(util::Fd fd, DrainMode mode, std::size_t cap)
{
    Drain drain;
    drain.m_state = std::make_unique<State>();
    State* state = drain.m_state.get();
    // Without a descriptor no thread starts, so finished is set here or wait_until would sit out
    // its deadline.
    if (!fd) {
        state->finished = true;
        return drain;
    }
    if (auto wake = util::sys::pipe()) {
        state->cancel_read = std::move(wake->read);
        state->cancel_write = std::move(wake->write);
    }
    drain.m_thread = std::thread([state, fd = std::move(fd), mode, cap]() mutable {
        std::string text;
        try {
            std::string bytes = read_all(fd.get(), state->cancel_read.get(), cap);
            if (!state->abandoned.load())
                text = decode(std::move(bytes), mode);
        } catch (...) {
            // An exception leaving the thread function would end the whole host, so it becomes an
            // empty text.
            text.clear();
        }
        fd.reset();
        std::lock_guard lock(state->mutex);
        state->text = std::move(text);
        state->finished = true;
        state->finished_cv.notify_all();
    });
    return drain;
}

Drain& Drain::operator=(Drain&& other) noexcept
{
    if (this != &other) {
        // The old reader still uses the old State, so it must end before that State is replaced.
        if (m_thread.joinable()) {
            cancel();
            m_thread.join();
        }
        m_state = std::move(other.m_state);
        m_thread = std::move(other.m_thread);
    }
    return *this;
}

Drain::~Drain()
{
    if (m_thread.joinable()) {
        cancel();
        m_thread.join();
    }
}

bool Drain::wait_until(std::chrono::steady_clock::time_point deadline)
{
    if (!m_state)
        return true;
    std::unique_lock lock(m_state->mutex);
    return m_state->finished_cv.wait_until(lock, deadline, [&] { return m_state->finished; });
}

// The byte is never read back, so a cancel sent before the reader reaches its poll is not lost.
void Drain::cancel()
{
    if (!m_state || !m_state->cancel_write)
        return;
    (void)util::sys::write_all(m_state->cancel_write.get(), "x");
}

void Drain::abandon()
{
    if (!m_state)
        return;
    // Set before the wake-up, so the woken reader finds the flag and skips decoding.
    m_state->abandoned = true;
    cancel();
}

std::string Drain::join()
{
    if (m_thread.joinable())
        m_thread.join();
    if (!m_state)
        return {};
    std::lock_guard lock(m_state->mutex);
    return std::move(m_state->text);
}

} // namespace proc
