#pragma once
// What the three tool-use gates share: reading the one request an agent
// hands over, parsing it without letting hostile input cost more than a
// bounded amount of memory, and the path checks a gate makes before it lets
// an agent read a file.
//
// A gate runs once per tool use, before anything else in the process, so
// everything here is plain system calls and small strings: no threads, no
// locale, no iostreams.
//
// Threads: none are started; the functions keep no state (apart from the
// process-wide SIGPIPE disposition set by `ignore_sigpipe`).

#include <nlohmann/json.hpp>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace gate_io {

// Largest request a gate reads. Real requests are a few kilobytes; one
// larger than this is refused unread rather than growing without bound.
inline constexpr std::size_t max_request_bytes = 4u << 20;

// Deepest nesting of arrays and objects accepted in a request.
inline constexpr std::size_t max_request_depth = 64;

// A closed standard output must end in the gate's own exit code, not in a
// signal: the agent treats a crashed hook differently from a refusal.
void ignore_sigpipe();

// Reads standard input to its end; none when it holds more than
// `max_request_bytes`. A read error keeps what was read before it.
std::optional<std::string> read_request();

// Parses one JSON value; null when the text does not parse, is not valid
// UTF-8, or nests deeper than `max_request_depth`.
nlohmann::json parse(std::string_view text);

// The member `key` of `object` when `object` is an object and the member
// is a string; none otherwise.
std::optional<std::string_view> string_member(nlohmann::json const& object, char const* key);

// `path` with one leading "file://" removed.
std::string_view strip_file_scheme(std::string_view path);

// The canonical form of `path` (links, "." and ".." resolved; every
// component must exist); none when it cannot be resolved or is relative.
std::optional<std::string> canonical(std::string const& path);

// True when `path` lies inside `root`, comparing whole components: "/a/b/c"
// is inside "/a/b", "/a/bc" is not, and neither is "/a/b" itself. Both are
// expected in canonical form.
bool is_inside(std::string_view path, std::string_view root);

// True when `path` names an existing regular file (links followed).
bool is_regular_file(std::string const& path);

// $HOME when it is set to an absolute path; none otherwise. A gate never
// resolves paths against its working directory.
std::optional<std::string> home();

// One word for a POSIX shell: the text in single quotes, each "'" written
// as '\''.
std::string sh_quote(std::string_view text);

// The command line an agent's hook runs to reach a gate of this executable:
// the quoted executable path (ill-formed UTF-8 replaced, since it is stored
// in JSON or TOML), a blank and the gate's flag.
std::string hook_command(std::string_view executable_path, std::string_view flag);

// Writes `text` to a descriptor; a closed peer is ignored.
void put(int fd, std::string_view text);

} // namespace gate_io
