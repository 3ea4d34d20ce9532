#include "app/location.h"

#include <cerrno>
#include <unistd.h>

namespace app {
namespace {

constexpr std::string_view replacement = "\xEF\xBF\xBD";

bool is_continuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// Length of the well-formed sequence starting at `s[i]`, or the length of
// its maximal ill-formed prefix as a negative number (at least -1).
int sequence_length(std::string_view s, std::size_t i)
{
    auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x80)
        return 1;
    int need;
    unsigned char lo = 0x80, hi = 0xBF; // allowed range of the second byte
    if (c >= 0xC2 && c <= 0xDF) {
        need = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
        need = 3;
        if (c == 0xE0)
            lo = 0xA0; // no overlong forms
        if (c == 0xED)
            hi = 0x9F; // no surrogates
    } else if (c >= 0xF0 && c <= 0xF4) {
        need = 4;
        if (c == 0xF0)
            lo = 0x90;
        if (c == 0xF4)
            hi = 0x8F; // nothing above U+10FFFF
    } else {
        return -1;
    }
    int got = 1;
    for (; got < need; ++got) {
        if (i + got >= s.size())
            return -got;
        auto b = static_cast<unsigned char>(s[i + got]);
        if (got == 1 ? (b < lo || b > hi) : !is_continuation(b))
            return -got;
    }
    return need;
}

} // namespace

std::string to_utf8_lossy(std::string_view s)
{
    std::string out;
    out.reserve(s.size());
    std::size_t i = 0;
    while (i < s.size()) {
        int n = sequence_length(s, i);
        if (n > 0) {
            out.append(s.substr(i, n));
            i += n;
        } else {
            out.append(replacement);
            i += -n;
        }
    }
    return out;
}

std::string location_from_link(char const* link)
{
    // readlink does not say when it truncated: grow until the answer fits.
    std::string buf(256, '\0');
    for (;;) {
        ssize_t n = ::readlink(link, buf.data(), buf.size());
        if (n < 0)
            return {};
        if (static_cast<std::size_t>(n) < buf.size()) {
            buf.resize(n);
            return to_utf8_lossy(buf);
        }
        if (buf.size() >= (1u << 20))
            return {};
        buf.resize(buf.size() * 2);
    }
}

std::string app_location()
{
    return location_from_link("/proc/self/exe");
}

} // namespace app
