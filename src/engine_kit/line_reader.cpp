#include "engine_kit/line_reader.h"

#include "util/system.h"
#include "util/text.h"

#include <memory>
#include <system_error>
#include <thread>

namespace engine_kit {

void LineSplitter::deliver(std::function<void(std::string_view)> const& emit)
{
    std::string_view line = m_line;
    if (!line.empty() && line.back() == '\r')
        line.remove_suffix(1);
    if (util::text::is_valid_utf8(line)) {
        emit(line);
    } else {
        std::string const fixed = util::text::to_valid_utf8(line);
        emit(fixed);
    }
    m_line.clear();
    m_dropping = false;
}

void LineSplitter::feed(std::string_view bytes, std::function<void(std::string_view)> const& emit)
{
    while (!bytes.empty()) {
        std::size_t const nl = bytes.find('\n');
        std::string_view const part = bytes.substr(0, nl);
        if (!m_dropping) {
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
    if (!m_line.empty() || m_dropping)
        deliver(emit);
}

namespace {

void run(util::Fd fd, LineReaderOptions options)
{
    LineSplitter splitter(options.max_line);
    auto const& emit = options.on_line;
    std::string buffer(64 * 1024, '\0');
    for (;;) {
        auto n = util::sys::read(fd.get(), buffer.data(), buffer.size());
        if (!n || *n == 0)
            break;
        splitter.feed(std::string_view(buffer.data(), *n), emit);
    }
    splitter.finish(emit);
    fd.reset();
    if (options.on_end)
        options.on_end();
}

} // namespace

bool start_line_reader(util::Fd fd, LineReaderOptions options)
{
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
