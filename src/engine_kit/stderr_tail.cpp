/*
 * Keeps a bounded tail of error lines behind one lock, picks a telling line from it, and strips
 * terminal escapes from text. New lines go in at the back and surplus ones leave at the front, so
 * the searches run backwards to meet the newest first. The tail stores what push is given;
 * stripping is left to the caller.
 */
#include "engine_kit/stderr_tail.h"

#include "util/text.h"

namespace engine_kit {

StderrTail::StderrTail(std::size_t keep, std::size_t line_chars) : m_keep(keep), m_line_chars(line_chars) { }

void StderrTail::push(std::string line)
{
    if (m_line_chars > 0)
        line = std::string(util::text::prefix_code_points(line, m_line_chars));
    std::lock_guard lock(m_lock);
    m_lines.push_back(std::move(line));
    // With a limit of 0 the line just added leaves again and nothing is kept.
    while (m_lines.size() > m_keep)
        m_lines.pop_front();
}

std::vector<std::string> StderrTail::lines() const
{
    std::lock_guard lock(m_lock);
    return { m_lines.begin(), m_lines.end() };
}

std::optional<std::string> StderrTail::excerpt(std::function<bool(std::string_view)> const& wanted,
    bool fallback_last, std::size_t cut_chars) const
{
    auto cut = [&](std::string const& line) {
        return cut_chars > 0 ? std::string(util::text::prefix_code_points(line, cut_chars)) : line;
    };
    // `wanted` runs under this lock, which is not recursive, so it must not call back into the
    // tail.
    std::lock_guard lock(m_lock);
    // The whole tail is searched before the fallback, so an older match beats a newer plain line.
    for (auto it = m_lines.rbegin(); it != m_lines.rend(); ++it)
        if (wanted && wanted(*it))
            return cut(*it);
    if (fallback_last)
        for (auto it = m_lines.rbegin(); it != m_lines.rend(); ++it)
            if (!util::text::trim_white_space(*it).empty())
                return cut(*it);
    return std::nullopt;
}

std::function<bool(std::string_view)> StderrTail::containing(std::vector<std::string> words)
{
    // An empty list matches no line; an empty word matches any line.
    return [words = std::move(words)](std::string_view line) {
        for (auto const& w : words)
            if (line.find(w) != std::string_view::npos)
                return true;
        return false;
    };
}

std::string strip_ansi(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t const start = pos;
        char32_t c = util::text::decode_next(text, pos);
        if (c == 0x1B) {
            // ESC "[31mred" leaves "red". A sequence with no closing letter swallows the rest of
            // the text, and an ESC without "[" loses only itself.
            if (pos < text.size() && text[pos] == '[') {
                ++pos;
                while (pos < text.size()) {
                    char const d = text[pos++];
                    if ((d >= 'A' && d <= 'Z') || (d >= 'a' && d <= 'z'))
                        break;
                }
            }
            continue;
        }
        if ((c >= 0x200B && c <= 0x200F) || c == 0x2060 || c == 0xFEFF)
            continue;
        out.append(text.substr(start, pos - start));
    }
    return out;
}

} // namespace engine_kit
