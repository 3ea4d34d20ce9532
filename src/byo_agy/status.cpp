// Antigravity status, usage, login and step output.

#include "byo_agy/agy.h"

#include "byo_agy/home.h"
#include "engine_kit/discovery.h"
#include "engine_kit/terminal.h"
#include "proc/probe.h"
#include "util/sanitize_key.h"
#include "util/system.h"
#include "util/text.h"

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace byo_agy {

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr auto version_limit = 10s;
constexpr auto models_limit = 25s;
constexpr auto usage_limit = 25s;
// Counted in code points, not bytes, so the cut never splits a character.
constexpr std::size_t error_chars = 300;
// In bytes, 8 MiB. A file of exactly this size is still accepted.
constexpr off_t max_step_output = 8'388'608;
// The log is read from its end, where the latest sign-in is; a log larger
// than this is read only for its last part.
constexpr off_t max_log_read = 16 * 1024 * 1024;
constexpr std::string_view sign_in = "sign in";
constexpr std::string_view email_marker = "authenticated successfully as ";

// An absent value becomes null instead of a missing key, so to_json gives the same keys for every
// status.
template<typename T>
nlohmann::ordered_json opt(std::optional<T> const& v)
{
    return v ? nlohmann::ordered_json(*v) : nlohmann::ordered_json(nullptr);
}

struct ProbeText {
    bool ok = false;
    std::string text; // standard output, then standard error
};

// One probe of the agent in its home; none when it could not be started.
// A probe that runs out of time keeps what it printed, with ok false.
std::optional<ProbeText> probe(std::string const& executable, fs::path const& home, std::vector<std::string> args,
    std::chrono::seconds limit)
{
    proc::Command command = base_command(executable, home, true);
    command.args = std::move(args);
    auto ran = proc::run_keeping_output(std::move(command), std::nullopt, limit);
    if (!ran)
        return std::nullopt;
    // The text is kept even when ok is false, because read_models takes its error message from it.
    ProbeText out { .ok = ran->captured.success && !ran->timed_out, .text = std::move(ran->captured.stdout_text) };
    // Without this break the last line of standard output and the first of standard error would
    // join, and the callers read the text line by line.
    if (!out.text.empty() && out.text.back() != '\n' && !ran->captured.stderr_text.empty())
        out.text.push_back('\n');
    out.text += ran->captured.stderr_text;
    return out;
}

std::optional<std::string> read_log_tail(fs::path const& path)
{
    // O_NONBLOCK keeps the open from hanging on a named pipe; the fstat below then refuses
    // whatever is not a regular file.
    auto fd = util::sys::open(path.c_str(), O_RDONLY | O_NONBLOCK);
    if (!fd)
        return std::nullopt;
    struct stat st { };
    if (::fstat(fd->get(), &st) != 0 || !S_ISREG(st.st_mode))
        return std::nullopt;
    // A log of 20 MiB is read from offset 4 MiB. The first line may then be cut in the middle,
    // which matters little because email_from_log searches from the end.
    if (st.st_size > max_log_read && ::lseek(fd->get(), st.st_size - max_log_read, SEEK_SET) < 0)
        return std::nullopt;
    std::string text;
    if (!util::sys::read_to_end(fd->get(), text))
        return std::nullopt;
    return text;
}

// One component below an open folder, never through a symbolic link.
util::Fd open_below(int dir, char const* name, int flags)
{
    // Only an interrupted call is tried again. Any other failure leaves the loop with an Fd that
    // tests false.
    for (;;) {
        int fd = ::openat(dir, name, flags | O_NOFOLLOW | O_CLOEXEC);
        if (fd >= 0 || errno != EINTR)
            return util::Fd(fd);
    }
}

} // namespace

nlohmann::ordered_json to_json(AgyStatus const& s)
{
    nlohmann::ordered_json j;
    j["found"] = s.found;
    j["path"] = opt(s.path);
    j["version"] = opt(s.version);
    j["logged_in"] = s.logged_in;
    j["email"] = opt(s.email);
    j["models"] = s.models;
    j["error"] = opt(s.error);
    return j;
}

// A model line is a label, a tab and a name, and the name is what is kept: "a", tab, "Model A"
// adds "Model A". Lines without a tab add no model but can still become the error text.
void read_models(AgyStatus& status, std::string_view text, bool ok)
{
    status.models.clear();
    // The last line that is not blank, used as the error when the output explains the failure in
    // no other way.
    std::optional<std::string_view> last;
    for (auto line : util::text::split_lines(text)) {
        auto trimmed = util::text::trim_white_space(line);
        if (!trimmed.empty())
            last = trimmed;
        auto tab = line.find('\t');
        if (tab == std::string_view::npos)
            continue;
        auto name = util::text::trim_white_space(line.substr(tab + 1));
        if (!name.empty())
            status.models.emplace_back(name);
    }
    // Searched in the whole text, so a request to sign in counts whether it came on standard
    // output or standard error.
    bool const asks_sign_in = text.find(sign_in) != std::string_view::npos;
    // A clean exit alone is not enough: at least one model must be listed too. Being asked to sign
    // in is a normal state, so it leaves logged_in false with no error.
    status.logged_in = ok && !status.models.empty() && !asks_sign_in;
    if (status.logged_in || asks_sign_in)
        status.error = std::nullopt;
    else if (last)
        status.error = util::text::to_valid_utf8(util::text::prefix_code_points(*last, error_chars));
    else
        status.error = std::nullopt;
}

std::optional<std::string> email_from_log(std::string_view log)
{
    auto lines = util::text::split_lines(log);
    // Newest line first, so the latest sign-in wins over earlier ones.
    for (auto it = lines.rbegin(); it != lines.rend(); ++it) {
        auto at = it->find(email_marker);
        if (at == std::string_view::npos)
            continue;
        std::string_view rest = it->substr(at + email_marker.size());
        // If the marker stands twice on one line, only the text between the two is taken; with a
        // single marker find gives npos and the whole rest stays.
        rest = rest.substr(0, rest.find(email_marker));
        if (rest.empty())
            continue;
        return util::text::to_valid_utf8(util::text::trim_white_space(rest));
    }
    return std::nullopt;
}

nlohmann::json usage_from_report(std::string_view text)
{
    for (auto line : util::text::split_lines(text)) {
        // Parsing without exceptions gives a discarded value for a line that is not JSON, so plain
        // messages around the report are passed over.
        auto j = nlohmann::json::parse(line, nullptr, false);
        if (j.is_discarded())
            continue;
        // The first line that parses decides. If it has no object at this place the answer is
        // null, and later lines are not tried.
        static nlohmann::json::json_pointer const data("/command/data");
        if (j.contains(data) && j.at(data).is_object())
            return j.at(data);
        return nullptr;
    }
    return nullptr;
}

namespace {

// Each early return hands back what is known so far: when the home cannot be made, found and path
// are already set beside the error.
AgyStatus status_blocking(app::Host& host)
{
    AgyStatus status;
    auto executable = engine_kit::locate_agy(engine_kit::Wait::Yes);
    if (!executable) {
        status.error = "agy bulunamadı";
        return status;
    }
    status.found = true;
    status.path = *executable;
    auto home = prepare_home(host);
    if (!home) {
        status.error = home.message();
        return status;
    }
    // Removes a token file left behind by earlier turns before the agent is started for the
    // probes. While a turn is reserved or running the file stays, since that turn needs it.
    drop_mcp_config_if_idle(*home);

    // The version is extra information: if this probe cannot start or prints nothing, the field
    // stays empty and the check goes on.
    if (auto version = probe(*executable, *home, { "--version" }, version_limit)) {
        auto trimmed = util::text::trim_white_space(version->text);
        if (!trimmed.empty())
            status.version = std::string(trimmed);
    }
    auto models = probe(*executable, *home, { "models" }, models_limit);
    if (!models) {
        status.error = "agy çalıştırılamadı";
        return status;
    }
    read_models(status, models->text, models->ok);
    // The log can still hold the address of a past sign-in, so it is consulted only once the
    // models probe has shown that the agent is signed in now.
    if (status.logged_in) {
        if (auto log = read_log_tail(cli_dir(*home) / "cli.log"))
            status.email = email_from_log(*log);
    }
    return status;
}

nlohmann::json usage_blocking(app::Host& host)
{
    auto executable = engine_kit::locate_agy(engine_kit::Wait::Yes);
    if (!executable)
        return nullptr;
    auto home = prepare_home(host);
    if (!home)
        return nullptr;
    // probe puts standard error after standard output, so a report on standard output is met
    // before any message from standard error.
    auto report = probe(*executable, *home, { "--output-format", "json", "--print=/usage" }, usage_limit);
    if (!report || !report->ok)
        return nullptr;
    return usage_from_report(report->text);
}

} // namespace

// Neither ever fails: whatever goes wrong inside gives the empty answer.
AgyStatus agy_status(app::Host& host)
{
    try {
        return status_blocking(host);
    } catch (...) {
        return AgyStatus {};
    }
}

nlohmann::json agy_usage(app::Host& host)
{
    try {
        return usage_blocking(host);
    } catch (...) {
        return nullptr;
    }
}

util::Result<void> agy_open_login()
{
    auto executable = engine_kit::locate_agy(engine_kit::Wait::No);
    if (!executable)
        return util::Error::of(util::ErrorKind::NotFound, "agy bulunamadı");
    return engine_kit::open_in_terminal(*executable);
}

nlohmann::json agy_step_output(app::Host& host, std::string const& conversation_id, std::uint32_t step)
{
    // The id becomes one folder name in the walk below, so an empty result is refused here.
    std::string const id = sanitize_key(conversation_id, 80);
    fs::path const data = host.data_dir();
    if (id.empty() || data.empty())
        return nullptr;
    // Walked from the engine's own home one component at a time, none of
    // them a link: the agent writes below .gemini, and a link it left there
    // must not hand the page some other file of the user's.
    auto dir = util::sys::open(home_dir(data).c_str(), O_RDONLY | O_DIRECTORY);
    if (!dir)
        return nullptr;
    util::Fd at = std::move(*dir);
    std::string const step_name = std::to_string(step);
    // The pointers from id and step_name stay valid because both strings outlive the loop and are
    // not changed in it.
    for (char const* name : { ".gemini", "antigravity-cli", "brain", id.c_str(), ".system_generated", "steps", step_name.c_str() }) {
        // openat runs before the assignment, so the parent folder stays open until its child has
        // been opened.
        at = open_below(at.get(), name, O_RDONLY | O_DIRECTORY);
        if (!at)
            return nullptr;
    }
    // Opened without blocking for the same reason as the log, and checked on the open descriptor,
    // so the file tested is the file read.
    util::Fd file = open_below(at.get(), "output.txt", O_RDONLY | O_NONBLOCK);
    struct stat st { };
    if (!file || ::fstat(file.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > max_step_output)
        return nullptr;
    // Read to at most one byte past the limit: a file still growing is
    // refused rather than followed.
    std::size_t const limit = static_cast<std::size_t>(max_step_output) + 1;
    std::string text;
    text.reserve(static_cast<std::size_t>(st.st_size));
    char buffer[64 * 1024];
    while (text.size() < limit) {
        // The last request shrinks to what is left of the limit, so text never grows past
        // 8,388,609 bytes. Reaching that size means the file is too large.
        auto n = util::sys::read(file.get(), buffer, std::min(sizeof buffer, limit - text.size()));
        if (!n)
            return nullptr;
        if (*n == 0)
            break;
        text.append(buffer, *n);
    }
    std::size_t const got = text.size();
    // Text that is not valid UTF-8 is refused, not repaired, because dumping such a JSON string
    // throws by default. An empty file gives an empty string, not null.
    if (got > static_cast<std::size_t>(max_step_output) || !util::text::is_valid_utf8(text))
        return nullptr;
    return text;
}

} // namespace byo_agy
