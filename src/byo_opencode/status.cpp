// OpenCode's status: the version, providers and models probes with their
// parsers, the version cache, the engine's time-boxed runner and the login.

#include "byo_opencode/opencode.h"

#include "engine_kit/discovery.h"
#include "engine_kit/terminal.h"
#include "proc/drain.h"
#include "proc/probe.h"
#include "proc/spawn.h"
#include "proc/stop.h"
#include "util/text.h"

#include <mutex>

#include <sys/stat.h>

namespace byo_opencode {

namespace {

using Clock = std::chrono::steady_clock;
// The runner's loop looks for the child's exit once per step, so an exit is noticed up to about a
// tenth of a second late.
constexpr auto poll_step = std::chrono::milliseconds(100);
constexpr auto timeout_grace = std::chrono::milliseconds(300);
// A session's export carries every message with its tool output (up to
// 1 MB each); the probes print far less.
constexpr std::size_t output_cap = 256u * 1024 * 1024;

std::string_view trim(std::string_view s) { return util::text::trim_white_space(s); }

// Drops trailing white space by whole code points. It steps back over UTF-8 continuation bytes
// (10xxxxxx) to the lead byte, decodes there and cuts the complete sequence, so a multi-byte space
// is never left half removed.
std::string_view trim_end(std::string_view s)
{
    while (!s.empty()) {
        std::size_t start = s.size() - 1;
        // Stops at index 0 even when that byte is a continuation byte, so malformed text cannot
        // run below the start of the view.
        while (start > 0 && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80)
            --start;
        std::size_t pos = start;
        if (!util::text::is_white_space(util::text::decode_next(s, pos)))
            break;
        s.remove_suffix(s.size() - start);
    }
    return s;
}

// The last version learned, valid for one path and modification time only. An absent mtime means
// that stat failed when the entry was made.
struct VersionEntry {
    fs::path path;
    std::optional<timespec> mtime;
    std::string version;
};

struct VersionCache {
    std::mutex lock;
    std::optional<VersionEntry> entry;
};
// Created on first use and never destroyed, so a status probe still running on another thread at
// exit does not lock a destroyed mutex.
VersionCache& version_cache()
{
    static auto* c = new VersionCache;
    return *c;
}

// Two absent times count as equal and an absent one never equals a present one. Nanoseconds are
// compared too, so an executable replaced within the same second is still noticed.
bool same_time(std::optional<timespec> const& a, std::optional<timespec> const& b)
{
    if (!a || !b)
        return !a && !b;
    return a->tv_sec == b->tv_sec && a->tv_nsec == b->tv_nsec;
}

} // namespace

// Blocks the caller for up to `limit`, plus the termination grace and the drain grace. A time-out
// is not reported as such: the result holds the partial output with `success` false, the same as
// for a child that failed by itself.
std::optional<Captured> run_with_timeout(proc::Command command, std::chrono::milliseconds limit)
{
    command.stdin_mode = proc::Stdio::Null;
    command.stdout_mode = proc::Stdio::Pipe;
    command.stderr_mode = proc::Stdio::Pipe;
    auto started = proc::spawn_guarded(command);
    if (!started)
        return std::nullopt;
    proc::Child child = std::move(*started);
    util::Fd out_fd = child.take_stdout();
    util::Fd err_fd = child.take_stderr();
    // Without both pipes there is nothing to collect, so the child already started is ended here
    // instead of being left running.
    if (!out_fd || !err_fd) {
        proc::terminate(child, std::chrono::nanoseconds::zero());
        return std::nullopt;
    }
    // Both pipes are read from before the first look at the child. A child that fills an unread
    // pipe blocks in its write and would then always run into the deadline.
    proc::Drain out = proc::Drain::start(std::move(out_fd), proc::DrainMode::Strict, output_cap);
    proc::Drain err = proc::Drain::start(std::move(err_fd), proc::DrainMode::Strict, output_cap);

    Captured captured;
    auto const deadline = Clock::now() + limit;
    for (;;) {
        auto state = child.peek_exit();
        if (state && *state) {
            // The child itself has ended; terminate is still called, with no grace, before its
            // exit state is read into `success`.
            proc::terminate(child, std::chrono::nanoseconds::zero());
            captured.success = (*state)->success();
            break;
        }
        // A failed look at the child is handled like a time-out, since its end could no longer be
        // observed. `success` keeps its initial false on this path.
        if (!state || Clock::now() >= deadline) {
            proc::terminate(child, timeout_grace);
            break;
        }
        child.pause(poll_step);
    }
    // What was printed is kept after a time-out too.
    auto const drain_deadline = Clock::now() + proc::drain_grace;
    // A descendant may have inherited a pipe and keep it open after the child is gone, so end of
    // file may not come. Both waits share one deadline, and a reader that misses it is cancelled
    // before the join below.
    if (!out.wait_until(drain_deadline))
        out.cancel();
    if (!err.wait_until(drain_deadline))
        err.cancel();
    captured.stdout_text = out.join();
    captured.stderr_text = err.join();
    return captured;
}

// Reads the bulleted lines of "opencode providers list". The heading last seen decides the kind:
// below "Environment" it is "env" whatever the line says, below "Credentials" it is the line's own
// text. Lines without a bullet only matter as headings.
std::vector<Provider> parse_providers(std::string_view text)
{
    std::vector<Provider> providers;
    bool environment = false;
    constexpr std::string_view bullet = "\xE2\x97\x8F"; // U+25CF
    for (std::string_view line : util::text::split_lines(text)) {
        std::string const plain = strip_ansi(line);
        if (plain.find("Environment") != std::string::npos)
            environment = true;
        else if (plain.find("Credentials") != std::string::npos)
            environment = false;
        // The bullet is looked for in the raw line, not in `plain`, because the first escape after
        // it marks where the name ends and the dimmer kind begins.
        auto at = line.find(bullet);
        if (at == std::string_view::npos)
            continue;
        std::string_view rest = line.substr(at + bullet.size());
        std::string name, kind;
        if (auto esc = rest.find('\x1b'); esc != std::string_view::npos) {
            name = strip_ansi(rest.substr(0, esc));
            kind = strip_ansi(rest.substr(esc));
        } else {
            // Without escapes the last space divides the two: "● Some Provider api" gives the name
            // "Some Provider" and the kind "api". A single word is all name and leaves the kind
            // empty.
            std::string_view r = trim(rest);
            auto space = r.rfind(' ');
            if (space != std::string_view::npos) {
                name = r.substr(0, space);
                kind = r.substr(space + 1);
            } else {
                name = r;
            }
        }
        name = trim(name);
        if (name.empty())
            continue;
        providers.push_back({ std::move(name), environment ? std::string("env") : std::string(trim(kind)) });
    }
    return providers;
}

// Reads "opencode models --verbose": an id line such as "acme/large", followed by a JSON
// description over several lines. Lines are gathered until the next id line or the end of the
// text, and only then is the model added. Text before the first id is ignored.
std::vector<Model> parse_models(std::string_view text)
{
    std::vector<Model> models;
    std::optional<std::string> pending;
    std::string description;
    auto finish = [&] {
        if (!pending)
            return;
        // Parsed without exceptions. A missing or broken description becomes null, and the model
        // is kept under its id rather than lost.
        auto value = nlohmann::json::parse(description, nullptr, false);
        if (value.is_discarded())
            value = nullptr;
        auto const toolcall = nlohmann::json::json_pointer("/capabilities/toolcall");
        // Only an explicit false drops a model, because a turn works through tool calls alone. A
        // missing or non-boolean member keeps it.
        bool const dropped = value.is_object() && value.contains(toolcall) && value.at(toolcall).is_boolean()
            && !value.at(toolcall).get<bool>();
        if (!dropped) {
            std::string name = *pending;
            if (value.is_object())
                if (auto it = value.find("name"); it != value.end() && it->is_string())
                    name = it->get<std::string>();
            // The provider is what precedes the first slash: "acme/team/large" belongs to "acme"
            // and keeps the whole string as its id.
            models.push_back({ *pending, std::move(name), pending->substr(0, pending->find('/')) });
        }
        pending.reset();
        description.clear();
    };
    std::string const plain = strip_ansi(text);
    for (std::string_view line : util::text::split_lines(plain)) {
        std::string_view const t = trim_end(line);
        std::size_t first_pos = 0;
        // An id starts in the first column, has a slash and contains no space. Indented JSON lines
        // fail the first test even when a value holds a slash, and the outer braces are excluded
        // by name.
        bool const model_line = !t.empty() && !util::text::is_white_space(util::text::decode_next(t, first_pos))
            && t.front() != '{' && t.front() != '}' && t.find(' ') == std::string_view::npos
            && t.find('/') != std::string_view::npos;
        if (model_line) {
            finish();
            pending = std::string(t);
            continue;
        }
        if (pending) {
            description.append(line);
            description.push_back('\n');
        }
    }
    // The last model has no id line after it to close it.
    finish();
    return models;
}

// Asks the executable for its version only when its path or modification time differs from the
// cached entry. The lock is held while the child runs, so simultaneous callers start one probe
// between them and the later ones wait for it.
std::optional<std::string> cached_version(std::string const& executable, fs::path const& root)
{
    std::optional<timespec> mtime;
    struct stat st { };
    // stat follows links, so an update that replaces the target of a linked executable changes the
    // time as well.
    if (::stat(executable.c_str(), &st) == 0)
        mtime = st.st_mtim;
    auto& cache = version_cache();
    std::lock_guard lock(cache.lock);
    if (cache.entry && cache.entry->path == fs::path(executable) && same_time(cache.entry->mtime, mtime))
        return cache.entry->version;
    proc::Command command = base_command(executable, root, ConfigKind::Status);
    command.args = { "--version" };
    auto captured = run_with_timeout(std::move(command), timers().version_limit);
    if (!captured)
        return std::nullopt;
    std::optional<std::string> version;
    std::vector<std::string_view> const lines = util::text::split_lines(captured->stdout_text);
    // Only the last line that is not blank is considered, since notices may be printed before the
    // version. If it has 40 bytes or more it is taken for a message and there is no version.
    for (auto it = lines.rbegin(); it != lines.rend(); ++it) {
        std::string_view const t = trim(*it);
        if (t.empty())
            continue;
        if (t.size() < 40)
            version = std::string(t);
        break;
    }
    // A failure is not cached, so the next status asks again.
    if (!version)
        return std::nullopt;
    cache.entry = VersionEntry { .path = executable, .mtime = mtime, .version = *version };
    return version;
}

// Waits for a version probe in progress, because that probe holds the same lock.
void forget_cached_version()
{
    std::lock_guard lock(version_cache().lock);
    version_cache().entry.reset();
}

// Runs three children one after another (version, providers, models), each with its own limit, so
// a slow CLI can hold the caller for the sum of them. `found` stays true when a later step fails;
// the reason is then in `error`.
OpencodeStatus opencode_status(app::Host& host)
{
    OpencodeStatus s;
    auto executable = engine_kit::locate_opencode(engine_kit::Wait::Yes);
    if (!executable) {
        s.error = "opencode bulunamadı";
        return s;
    }
    s.found = true;
    s.path = *executable;
    auto root = prepare(host, std::nullopt);
    if (!root) {
        s.error = root.message();
        return s;
    }
    s.version = cached_version(*executable, *root);

    proc::Command providers = base_command(*executable, *root, ConfigKind::Status);
    providers.args = { "providers", "list" };
    if (auto listed = run_with_timeout(std::move(providers), timers().providers_limit))
        s.providers = parse_providers(listed->stdout_text);
    else
        s.error = "opencode çalıştırılamadı";
    // Credentials from environment variables count as a login too, because their providers are in
    // the same list.
    s.logged_in = !s.providers.empty();

    proc::Command models = base_command(*executable, *root, ConfigKind::Status);
    models.args = { "models", "--verbose" };
    if (auto listed = run_with_timeout(std::move(models), timers().models_limit)) {
        s.models = parse_models(listed->stdout_text);
        // The log is consulted only when the run failed and gave no models; a run cut off by its
        // limit still shows the models it had printed. The last line with visible text is used,
        // cut to 300 code points.
        if (!listed->success && s.models.empty()) {
            std::optional<std::string> last;
            for (std::string_view line : util::text::split_lines(listed->stderr_text)) {
                std::string const plain = strip_ansi(line);
                if (!trim(plain).empty())
                    last = std::string(util::text::prefix_code_points(plain, 300));
            }
            s.error = last;
        }
    }
    // The probes may leave temporary libraries behind. The search for database holders is left out
    // here, and nothing is removed while a turn is reserved or running.
    cleanup_if_idle(*root, false);
    return s;
}

// Every key is always present, and absent optionals become null, so a reader need not tell a
// missing key from an empty value.
nlohmann::ordered_json to_json(OpencodeStatus const& s)
{
    using json = nlohmann::ordered_json;
    auto opt = [](std::optional<std::string> const& v) { return v ? json(*v) : json(nullptr); };
    json providers = json::array();
    for (auto const& p : s.providers)
        providers.push_back(json { { "name", p.name }, { "kind", p.kind } });
    json models = json::array();
    for (auto const& m : s.models)
        models.push_back(json { { "id", m.id }, { "name", m.name }, { "provider", m.provider } });
    json j;
    j["found"] = s.found;
    j["path"] = opt(s.path);
    j["version"] = opt(s.version);
    j["logged_in"] = s.logged_in;
    j["providers"] = std::move(providers);
    j["models"] = std::move(models);
    j["error"] = opt(s.error);
    return j;
}

util::Result<void> open_login()
{
    // Runs on the window's thread: no waiting for the login shell.
    auto executable = engine_kit::locate_opencode(engine_kit::Wait::No);
    if (!executable)
        return util::Error::of(util::ErrorKind::NotFound, "opencode bulunamadı");
    // The user's own environment and login file, not the private tree; the
    // path reaches the terminal as an argument, never through a shell.
    return engine_kit::open_in_terminal(*executable, { "auth", "login" });
}

} // namespace byo_opencode
