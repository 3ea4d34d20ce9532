/*
 * Classifies one line of a response head by tests in a fixed order: the status prefix, then
 * blankness, then the first colon. A line that passes none of them stays Other. No state survives
 * a call, so following blocks across lines is up to the caller.
 */
#include "util/http_head.h"

#include "util/text.h"

namespace util::http {

namespace {
constexpr std::string_view blanks = " \t\r\n";
}

HeadLine read_head_line(std::string_view line)
{
    HeadLine out;
    if (line.starts_with("HTTP/")) {
        out.kind = HeadLine::Kind::Status;
        auto const sp = line.find(' ');
        if (sp == std::string_view::npos)
            return out;
        std::string_view rest = line.substr(sp + 1);
        auto const sp2 = rest.find(' ');
        // With no reason phrase sp2 is npos and substr takes the whole rest; trimming then drops
        // the line end, so "HTTP/2 200\r\n" still gives 200.
        std::string_view const code = text::trim_ascii(rest.substr(0, sp2), blanks);
        if (code.size() == 3 && code.find_first_not_of("0123456789") == std::string_view::npos)
            out.status = (code[0] - '0') * 100 + (code[1] - '0') * 10 + (code[2] - '0');
        if (sp2 != std::string_view::npos)
            out.reason = text::trim_ascii(rest.substr(sp2 + 1), blanks);
        return out;
    }
    if (text::trim_ascii(line, blanks).empty()) {
        out.kind = HeadLine::Kind::End;
        return out;
    }
    auto const colon = line.find(':');
    if (colon == std::string_view::npos)
        return out;
    out.kind = HeadLine::Kind::Field;
    out.name.assign(line.substr(0, colon));
    for (char& c : out.name)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    out.value = text::trim_ascii(line.substr(colon + 1), blanks);
    return out;
}

} // namespace util::http
