#pragma once
// The last lines a child printed on standard error, kept to explain a
// failed turn to the user in one line.
//
// Each engine keeps its own number of lines (and, for some, a cut per
// line) and picks its excerpt by its own rule: the newest line holding one
// of its words, else the newest line that is not blank. The tail is filled
// by the stderr reader and read by the stdout reader at the end of a turn.
//
// Threads: push and the readers may be called from any thread.

#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace engine_kit {

class StderrTail {
public:
    // Keeps at most `keep` lines; `line_chars` > 0 cuts each kept line to
    // that many characters (never inside a UTF-8 sequence).
    explicit StderrTail(std::size_t keep, std::size_t line_chars = 0);

    void push(std::string line);
    std::vector<std::string> lines() const; // oldest first

    // The newest line for which `wanted` holds; else, when `fallback_last`
    // is set, the newest line that is not blank after trimming; cut to
    // `cut_chars` characters (0: whole). Nothing when no line qualifies.
    std::optional<std::string> excerpt(std::function<bool(std::string_view)> const& wanted, bool fallback_last,
        std::size_t cut_chars) const;

    // The common form of `wanted`: the line contains any of the words.
    static std::function<bool(std::string_view)> containing(std::vector<std::string> words);

private:
    std::size_t m_keep;
    std::size_t m_line_chars;
    mutable std::mutex m_lock;
    std::deque<std::string> m_lines;
};

// Drops terminal escapes (ESC, and for ESC "[" everything up to and with
// the first ASCII letter) and the zero-width characters U+200B-U+200F,
// U+2060 and U+FEFF. Other text is kept as it is.
std::string strip_ansi(std::string_view text);

} // namespace engine_kit
