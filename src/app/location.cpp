#include "app/location.h"

#include "util/text.h"

#include <unistd.h>

namespace app {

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
            return util::text::to_valid_utf8(buf);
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
