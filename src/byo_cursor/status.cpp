// Cursor status probes, the model list, the login terminal and the reading
// back of spilled tool outputs.

#include "byo_cursor/cursor.h"

#include "byo_cursor/home.h"
#include "engine_kit/settings.h"
#include "engine_kit/stderr_tail.h"
#include "engine_kit/terminal.h"
#include "gate_io/gate_io.h"
#include "proc/probe.h"
#include "util/fd.h"
#include "util/text.h"


#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace byo_cursor {

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// 8 MiB, that is 8 * 1024 * 1024 bytes.
constexpr std::size_t max_tool_output = 8'388'608;
constexpr std::size_t error_chars = 300;

// An absent value becomes an explicit null, so the key is present in the object either way.
template<typename T>
nlohmann::ordered_json opt(std::optional<T> const& v)
{
    return v ? nlohmann::ordered_json(*v) : nlohmann::ordered_json(nullptr);
}

// A probe's standard output followed by its standard error; what was read
// before a time-out is kept. None when it could not start.
std::optional<std::string> probe(std::string const& executable, fs::path const& home, std::vector<std::string> args,
    std::chrono::seconds limit)
{
    proc::Command command = base_command(executable, home);
    command.args = std::move(args);
    auto ran = proc::run_keeping_output(std::move(command), std::nullopt, limit);
    if (!ran)
        return std::nullopt;
    // The two streams are joined, not interleaved: an error line printed first still comes after
    // all standard output.
    return ran->captured.stdout_text + ran->captured.stderr_text;
}

nlohmann::json parse_trimmed(std::string const& text)
{
    // With exceptions switched off, text that is not JSON gives a discarded value, which callers
    // must test for.
    return nlohmann::json::parse(util::text::trim_white_space(text), nullptr, false);
}

// A discarded document, a missing member and a member that is not a string all give none, so
// callers need no checks of their own.
std::optional<std::string> text_at(nlohmann::json const& j, nlohmann::json::json_pointer const& at)
{
    if (j.is_discarded() || !j.contains(at) || !j.at(at).is_string())
        return std::nullopt;
    return j.at(at).get<std::string>();
}

// The last line that is not blank, without terminal escapes, cut short.
std::optional<std::string> last_meaningful_line(std::string const& text)
{
    // Searched from the end: "a\nb\n\n" gives "b".
    auto lines = util::text::split_lines(text);
    for (auto it = lines.rbegin(); it != lines.rend(); ++it)
        if (!util::text::trim_white_space(*it).empty())
            return std::string(util::text::prefix_code_points(engine_kit::strip_ansi(*it), error_chars));
    return std::nullopt;
}

bool flag_word(std::string_view w) { return w == "current" || w == "default"; }

} // namespace

nlohmann::ordered_json to_json(CursorModel const& m)
{
    nlohmann::ordered_json j;
    j["id"] = m.id;
    j["name"] = m.name;
    j["current"] = m.current;
    j["default"] = m.is_default;
    return j;
}

nlohmann::ordered_json to_json(CursorStatus const& s)
{
    nlohmann::ordered_json j;
    j["found"] = s.found;
    j["path"] = opt(s.path);
    j["version"] = opt(s.version);
    j["logged_in"] = s.logged_in;
    j["email"] = opt(s.email);
    j["plan"] = opt(s.plan);
    j["models"] = nlohmann::ordered_json::array();
    for (auto const& m : s.models)
        j["models"].push_back(to_json(m));
    j["error"] = opt(s.error);
    return j;
}

// Reads "<id> - <name>", with an optional closing list of flags. "m1 - Foo (fast) (current,
// default)" gives id "m1", name "Foo (fast)" and both flags; "m1 - Foo (beta)" keeps "Foo (beta)"
// as the name. A line of another shape gives none.
std::optional<CursorModel> parse_model_line(std::string_view raw)
{
    std::string_view const line = util::text::trim_white_space(raw);
    auto dash = line.find(" - ");
    if (dash == std::string_view::npos)
        return std::nullopt;
    // The split is at the first " - ", so a later one stays in the name. An id starting with "-"
    // could be taken for an option after "--model", and cursor_send refuses it too.
    std::string_view const id = util::text::trim_white_space(line.substr(0, dash));
    if (id.empty() || id.front() == '-')
        return std::nullopt;
    // White space inside the id marks a line of prose, such as "Some models - a list". decode_next
    // moves pos forward, which ends the loop.
    for (std::size_t pos = 0; pos < id.size();)
        if (util::text::is_white_space(util::text::decode_next(id, pos)))
            return std::nullopt;
    std::string_view rest = line.substr(dash + 3);
    std::string_view name = rest;
    CursorModel m { .id = std::string(id) };
    auto open = rest.rfind(" (");
    if (line.ends_with(")") && open != std::string_view::npos) {
        // Skips " (" in front and drops ")" behind: in "Foo (current)" open is 3 and the size 13,
        // so 7 characters from offset 5 remain, "current".
        std::string_view inside = rest.substr(open + 2, rest.size() - open - 3);
        std::vector<std::string_view> words;
        bool only_flags = true;
        while (true) {
            // On the last word comma is npos and substr takes all that is left. An empty "()"
            // yields one empty word, which is no flag, so the brackets stay in the name.
            auto comma = inside.find(", ");
            std::string_view w = inside.substr(0, comma);
            words.push_back(w);
            only_flags = only_flags && flag_word(w);
            if (comma == std::string_view::npos)
                break;
            inside.remove_prefix(comma + 2);
        }
        // One unknown word makes the whole bracket part of the name, and then no flag is set.
        if (only_flags) {
            name = rest.substr(0, open);
            for (auto w : words) {
                m.current = m.current || w == "current";
                m.is_default = m.is_default || w == "default";
            }
        }
    }
    m.name = std::string(util::text::trim_white_space(name));
    return m;
}

// Fills the status step by step and returns early with what it has. The probes run one after
// another and their limits add up to 75 s, so call it where a long wait does no harm.
CursorStatus cursor_status(app::Host& host)
{
    CursorStatus s;
    auto executable = locate_cursor_agent(engine_kit::Wait::Yes);
    if (!executable) {
        s.error = "cursor-agent bulunamadı";
        return s;
    }
    s.found = true;
    s.path = *executable;
    // Must come before the first probe: base_command points the child's HOME and working folder
    // into this home.
    auto home = prepare_home(host, engine_kit::mcp_endpoint());
    if (!home) {
        s.error = home.error().message;
        return s;
    }
    // A failed version probe only leaves the version empty; the login check below still runs.
    if (auto v = probe(*executable, *home, { "--version" }, 10s)) {
        auto t = util::text::trim_white_space(*v);
        if (!t.empty())
            s.version = std::string(t);
    }
    auto status = probe(*executable, *home, { "--trust", "status", "--format", "json" }, 20s);
    if (!status) {
        s.error = "cursor-agent çalıştırılamadı";
        return s;
    }
    nlohmann::json const parsed = parse_trimmed(*status);
    // value() throws on anything but an object, so the type is tested first. Comparing with a JSON
    // true means that a missing member or the string "true" does not count as logged in.
    s.logged_in = !parsed.is_discarded() && parsed.is_object() && parsed.value("isAuthenticated", nlohmann::json()) == true;
    s.email = text_at(parsed, "/userInfo/email"_json_pointer);
    if (!s.logged_in) {
        // Output that is not JSON is shown through its last line. A proper answer that merely says
        // "not logged in" leaves the error empty.
        if (parsed.is_discarded() || parsed.is_null())
            s.error = last_meaningful_line(*status);
        return s;
    }
    if (auto models = probe(*executable, *home, { "--trust", "models" }, 25s)) {
        // The lines point into this text: it must outlive the loop.
        std::string const plain = engine_kit::strip_ansi(*models);
        for (auto line : util::text::split_lines(plain))
            if (auto m = parse_model_line(line))
                s.models.push_back(std::move(*m));
    }
    // The plan is optional: without it the status still reports the login and the models.
    if (auto about = probe(*executable, *home, { "--trust", "about", "--format", "json" }, 20s))
        s.plan = text_at(parse_trimmed(*about), "/subscriptionTier"_json_pointer);
    // Does nothing while a turn is running.
    kill_workers_if_idle(*home);
    return s;
}

// Unlike the probes, this does not use base_command or the private home. The login lands in the
// user's own keychains, which link_keychains makes reachable from the private home.
util::Result<void> open_login()
{
    auto executable = locate_cursor_agent(engine_kit::Wait::No);
    if (!executable)
        return util::Error::of(util::ErrorKind::NotFound, "cursor-agent bulunamadı");
    return engine_kit::open_in_terminal(*executable, { "login" });
}

// Reads back one spilled tool output under the same in_agent_tools rule as the gate. Every refusal
// and failure gives the same empty result.
std::optional<std::string> tool_output(app::Host& host, std::string const& path)
{
    // in_agent_tools needs both paths canonical; a projects folder that cannot be resolved ends
    // the call here.
    auto root = gate_io::canonical(projects_dir(home_dir(host.data_dir())).string());
    if (!root)
        return std::nullopt;
    auto real = gate_io::canonical(path);
    if (!real || !in_agent_tools(*real, *root))
        return std::nullopt;
    // The checked path opened without following a link swapped in since.
    util::Fd fd(::open(real->c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
    // fstat describes the file that was opened, whatever the path names by now. O_NONBLOCK above
    // keeps the open from hanging on a FIFO before this type check can turn it away.
    struct stat st { };
    if (!fd || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || static_cast<std::uint64_t>(st.st_size) > max_tool_output)
        return std::nullopt;
    std::string bytes;
    char buf[65536];
    // The file may grow after fstat, so the size is counted again while reading. The loop stops at
    // most one buffer, 65536 bytes, past the limit.
    while (bytes.size() <= max_tool_output) {
        ssize_t n = ::read(fd.get(), buf, sizeof buf);
        // A signal interrupted the read before any data came; it is simply repeated.
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return std::nullopt;
        if (n == 0)
            break;
        bytes.append(buf, static_cast<std::size_t>(n));
    }
    // Output that is too long or not valid UTF-8 is refused whole, never cut or repaired.
    if (bytes.size() > max_tool_output || !util::text::is_valid_utf8(bytes))
        return std::nullopt;
    return bytes;
}

} // namespace byo_cursor
