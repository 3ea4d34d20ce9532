/*
 * Turns a descriptor's bytes into line callbacks and slows down when their results pile up. run()
 * reads blocks into a LineSplitter, which passes each finished line to on_line. During that
 * callback unread_receipt() finds the reader through thread-local variables and charges it for an
 * event; dropping the receipt, on whatever thread, takes the charge off. After each line run()
 * waits until the charges are below both bounds.
 */
#include "engine_kit/line_reader.h"

#include "util/system.h"
#include "util/text.h"

#include <algorithm>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

namespace engine_kit {

namespace {

void deliver_line(std::string_view line, std::function<void(std::string_view)> const& emit)
{
    // Only one carriage return goes: "a\r\r\n" arrives as "a\r". The view passed on is good only
    // during the call, as it may point into the read buffer or a local string.
    if (!line.empty() && line.back() == '\r')
        line.remove_suffix(1);
    if (util::text::is_valid_utf8(line)) {
        emit(line);
    } else {
        std::string const fixed = util::text::to_valid_utf8(line);
        emit(fixed);
    }
}

} // namespace

void LineSplitter::deliver(std::function<void(std::string_view)> const& emit)
{
    deliver_line(m_line, emit);
    m_line.clear();
    m_dropping = false;
}

void LineSplitter::feed(std::string_view bytes, std::function<void(std::string_view)> const& emit)
{
    while (!bytes.empty()) {
        std::size_t const nl = bytes.find('\n');
        // Without a line feed nl is npos, and part is all that remains.
        std::string_view const part = bytes.substr(0, nl);
        // A whole line inside the bytes read goes out from there, uncopied.
        if (nl != std::string_view::npos && m_line.empty() && !m_dropping && part.size() <= m_max) {
            deliver_line(part, emit);
            bytes.remove_prefix(nl + 1);
            continue;
        }
        if (!m_dropping) {
            // m_line never grows past m_max, so this cannot wrap below zero. With m_max 4,
            // "abcdef\n" stores "abcd", drops "ef" and delivers "abcd" at the line feed.
            std::size_t const room = m_max - m_line.size();
            if (part.size() > room) {
                m_line.append(part.substr(0, room));
                m_dropping = true;
            } else {
                m_line.append(part);
            }
        }
        if (nl == std::string_view::npos)
            return;
        deliver(emit);
        bytes.remove_prefix(nl + 1);
    }
}

void LineSplitter::finish(std::function<void(std::string_view)> const& emit)
{
    // m_dropping matters by itself when m_max is 0: the line was cut to nothing but still counts
    // as one.
    if (!m_line.empty() || m_dropping)
        deliver(emit);
}

namespace {

// What the page has not taken yet of one reader's events.
class Unread : public std::enable_shared_from_this<Unread> {
public:
    std::shared_ptr<void> take(std::size_t bytes)
    {
        {
            std::lock_guard lock(m_lock);
            ++m_events;
            m_bytes += bytes;
        }
        auto self = shared_from_this();
        // The deleter frees nothing; it only takes the charge back. Its copy of self keeps this
        // object alive for receipts that outlast the reader thread.
        return std::shared_ptr<void>(static_cast<void*>(this), [self, bytes](void*) { self->release(bytes); });
    }

    void wait_below(std::size_t events, std::size_t bytes)
    {
        std::unique_lock lock(m_lock);
        // Both counts must be below their bounds, so with 256 events allowed the wait ends at 255.
        m_cv.wait(lock, [&] { return m_events < events && m_bytes < bytes; });
    }

private:
    void release(std::size_t bytes)
    {
        {
            std::lock_guard lock(m_lock);
            --m_events;
            m_bytes -= bytes;
        }
        m_cv.notify_all();
    }

    std::mutex m_lock;
    std::condition_variable m_cv;
    std::size_t m_events = 0;
    std::size_t m_bytes = 0;
};

// The reader running on this thread, and the size of the line it is
// handing over.
thread_local Unread* t_unread = nullptr;
// Each receipt is charged the full line: three events sent from a 1000-byte line count as 3000
// bytes.
thread_local std::size_t t_line_bytes = 0;

void run(util::Fd fd, LineReaderOptions options)
{
    auto const unread = std::make_shared<Unread>();
    t_unread = unread.get();
    LineSplitter splitter(options.max_line);
    // A bound of 0 could never be met, since no count is below it, and the reader would wait
    // forever; 1 makes it wait for every receipt instead.
    std::size_t const max_events = std::max<std::size_t>(options.max_unread, 1);
    std::size_t const max_bytes = std::max<std::size_t>(options.max_unread_bytes, 1);
    auto const emit = [&](std::string_view line) {
        t_line_bytes = line.size();
        options.on_line(line);
        // The page is behind: read no further until it has caught up.
        unread->wait_below(max_events, max_bytes);
    };
    std::string buffer(64 * 1024, '\0');
    for (;;) {
        auto n = util::sys::read(fd.get(), buffer.data(), buffer.size());
        if (!n || *n == 0)
            break;
        splitter.feed(std::string_view(buffer.data(), *n), emit);
    }
    splitter.finish(emit);
    fd.reset();
    // Events sent from on_end belong to no line, so they count with zero bytes. t_unread is
    // cleared only afterwards, so they are still charged to this reader.
    t_line_bytes = 0;
    if (options.on_end)
        options.on_end();
    t_unread = nullptr;
}

} // namespace

std::shared_ptr<void> unread_receipt()
{
    if (t_unread == nullptr)
        return nullptr;
    return t_unread->take(t_line_bytes);
}

bool start_line_reader(util::Fd fd, LineReaderOptions options)
{
    // Held in shared ownership so that the catch block still has the descriptor and on_end when
    // the thread cannot be created.
    auto shared = std::make_shared<std::pair<util::Fd, LineReaderOptions>>(std::move(fd), std::move(options));
    try {
        std::thread([shared] { run(std::move(shared->first), std::move(shared->second)); }).detach();
        return true;
    } catch (std::system_error const&) {
        shared->first.reset();
        if (shared->second.on_end)
            shared->second.on_end();
        return false;
    }
}

} // namespace engine_kit
