#pragma once
// Reading an agent's output line by line on a thread of its own.
//
// The reader splits at line feeds, keeps a partial line across reads, drops
// a carriage return before the line feed and hands each line over as valid
// UTF-8 (ill-formed bytes become U+FFFD: one bad byte must not end a
// conversation). A line longer than `max_line` is cut there and the rest up
// to its line feed is dropped, so a runaway child cannot grow the host's
// memory without bound. A last line without a line feed is still delivered.
// At end of file or a read error `on_end` runs once, then the pipe is
// closed.
//
// Back-pressure: the events a reader's callbacks send through
// engine_kit::emit (the engines' emitters) count against that reader until
// the page has taken them. While `max_unread` events or `max_unread_bytes`
// of lines are outstanding the reader reads no further, so a child that
// prints faster than the page follows blocks on its own output: the host's
// memory stays flat, the window keeps answering, and a stop still ends the
// child within its grace (the reader catches up once the page has).
//
// Threads: start() creates a detached thread that owns the descriptor; the
// callbacks run on it, one at a time, without any lock of the reader held.

#include "util/fd.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace engine_kit {

struct LineReaderOptions {
    // Lines are cut after this many bytes (the rest of the line is dropped).
    std::size_t max_line = 64u * 1024 * 1024;
    // The bounds of what the page has not taken yet (see above).
    std::size_t max_unread = 256;
    std::size_t max_unread_bytes = 8u * 1024 * 1024;
    // One call per line, without its line ending.
    std::function<void(std::string_view line)> on_line;
    // One call at end of file or at a read error.
    std::function<void()> on_end;
};

// Splits a byte stream into lines; the reader thread's engine, usable
// directly by tests and by code that reads pipes some other way.
class LineSplitter {
public:
    explicit LineSplitter(std::size_t max_line) : m_max(max_line) { }

    // Feeds bytes; calls `emit` for each completed line.
    void feed(std::string_view bytes, std::function<void(std::string_view)> const& emit);
    // Delivers a last partial line, if any.
    void finish(std::function<void(std::string_view)> const& emit);

private:
    void deliver(std::function<void(std::string_view)> const& emit);
    std::size_t m_max;
    std::string m_line;
    bool m_dropping = false; // the current line passed m_max
};

// The receipt for an event sent now: on a reader's thread it counts against
// that reader until released; elsewhere it is empty (nothing to wait for).
std::shared_ptr<void> unread_receipt();

// Starts the reader thread. False when the thread could not be created
// (the descriptor is then closed and on_end runs on the calling thread).
bool start_line_reader(util::Fd fd, LineReaderOptions options);

} // namespace engine_kit
