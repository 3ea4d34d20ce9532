/*
 * Turns a tool-use request on standard input into values a gate can check. The bytes are read
 * under a size cap, scanned for depth, parsed without exceptions, and string members are handed
 * out as views. The containment test compares text only, so a path has to go through canonical
 * resolution first. Failures come back as an empty optional, a null JSON value or false, and the
 * caller decides what they mean.
 */
#include "gate_io/gate_io.h"

#include "util/stdio_gate.h"
#include "util/text.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

namespace gate_io {

void ignore_sigpipe() { std::signal(SIGPIPE, SIG_IGN); }

std::optional<std::string> read_request()
{
    std::string out;
    char buf[16384];
    for (;;) {
        ssize_t n = ::read(STDIN_FILENO, buf, sizeof buf);
        if (n > 0) {
            // Tested before the append, so `out` never outgrows the cap: 4194304 bytes pass, one
            // more refuses the request.
            if (out.size() + static_cast<std::size_t>(n) > max_request_bytes)
                return std::nullopt;
            out.append(buf, static_cast<std::size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        return out;
    }
}

namespace {

// Nesting depth of a JSON text, counting brackets outside strings. Invalid
// text may be counted loosely; the parser rejects it afterwards anyway.
bool nesting_within(std::string_view text, std::size_t limit)
{
    std::size_t depth = 0;
    bool in_string = false, escaped = false;
    for (char c : text) {
        if (in_string) {
            // The character after a backslash is skipped, so an escaped quote does not end the
            // string and expose its brackets to the count.
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                in_string = false;
            continue;
        }
        if (c == '"')
            in_string = true;
        else if (c == '[' || c == '{') {
            if (++depth > limit)
                return false;
        } else if ((c == ']' || c == '}') && depth > 0)
            --depth;
    }
    return true;
}

} // namespace

nlohmann::json parse(std::string_view text)
{
    if (!nesting_within(text, max_request_depth))
        return nullptr;
    auto v = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
    // A request that is literally `null` looks the same to the caller as a failed parse.
    if (v.is_discarded())
        return nullptr;
    return v;
}

std::optional<std::string_view> string_member(nlohmann::json const& object, char const* key)
{
    if (!object.is_object())
        return std::nullopt;
    auto it = object.find(key);
    if (it == object.end() || !it->is_string())
        return std::nullopt;
    // The view borrows the string inside `object`, so it must not outlive that object or a change
    // to the member.
    return std::string_view(it->get_ref<std::string const&>());
}

std::string_view strip_file_scheme(std::string_view path)
{
    constexpr std::string_view scheme = "file://";
    if (path.substr(0, scheme.size()) == scheme)
        path.remove_prefix(scheme.size());
    return path;
}

std::optional<std::string> canonical(std::string const& path)
{
    // realpath would resolve a relative path against the working
    // directory, which is the agent's choice, not ours.
    if (path.empty() || path[0] != '/' || path.find('\0') != std::string::npos)
        return std::nullopt;
    char buf[PATH_MAX];
    if (::realpath(path.c_str(), buf) == nullptr)
        return std::nullopt;
    return std::string(buf);
}

bool is_inside(std::string_view path, std::string_view root)
{
    while (root.size() > 1 && root.back() == '/')
        root.remove_suffix(1);
    // The general test below would want a second slash at index 1 and so reject "/etc".
    if (root == "/")
        return path.size() > 1 && path[0] == '/';
    // With root "/a/b", "/a/b/c" has its slash at index 4; "/a/bcd" has 'c' there and fails.
    return path.size() > root.size() + 1 && path.substr(0, root.size()) == root && path[root.size()] == '/';
}

bool is_regular_file(std::string const& path)
{
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::optional<std::string> home()
{
    char const* h = std::getenv("HOME");
    if (h == nullptr || h[0] != '/')
        return std::nullopt;
    return std::string(h);
}

std::string sh_quote(std::string_view text)
{
    std::string out = "'";
    for (char c : text) {
        // Close the quotes, add an escaped quote, reopen: it's becomes 'it'\''s'.
        if (c == '\'')
            out += "'\\''";
        else
            out += c;
    }
    out += '\'';
    return out;
}

std::string hook_command(std::string_view executable_path, std::string_view flag)
{
    // The flag goes in unquoted, so it must be a plain shell word.
    return sh_quote(util::text::to_valid_utf8(executable_path)) + " " + std::string(flag);
}

void put(int fd, std::string_view text) { util::write_all(fd, text); }

} // namespace gate_io
