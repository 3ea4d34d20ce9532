#include "proc/drain.h"

#include "util/system.h"
#include "util/text.h"

#include <condition_variable>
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
};

namespace {

// Reads `fd` until end of file, an error, or a wake-up on `cancel`.
std::string read_all(int fd, int cancel)
{
    std::string bytes;
    char buffer[16384];
    for (;;) {
        pollfd fds[2] = { { fd, POLLIN, 0 }, { cancel, POLLIN, 0 } };
        auto ready = util::sys::poll(fds, 2, -1);
        if (!ready || (fds[1].revents & (POLLIN | POLLHUP | POLLERR)))
            return bytes;
        if (!fds[0].revents)
            continue;
        auto n = util::sys::read(fd, buffer, sizeof buffer);
        if (!n || *n == 0)
            return bytes;
        bytes.append(buffer, *n);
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

Drain Drain::start(util::Fd fd, DrainMode mode)
{
    Drain drain;
    drain.m_state = std::make_unique<State>();
    State* state = drain.m_state.get();
    if (!fd) {
        state->finished = true;
        return drain;
    }
    if (auto wake = util::sys::pipe()) {
        state->cancel_read = std::move(wake->read);
        state->cancel_write = std::move(wake->write);
    }
    drain.m_thread = std::thread([state, fd = std::move(fd), mode]() mutable {
        std::string text;
        try {
            text = decode(read_all(fd.get(), state->cancel_read.get()), mode);
        } catch (...) {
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

void Drain::cancel()
{
    if (!m_state || !m_state->cancel_write)
        return;
    (void)util::sys::write_all(m_state->cancel_write.get(), "x");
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
