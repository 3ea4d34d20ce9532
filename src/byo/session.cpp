// Claude Code sessions: start, output, input, stop and the idle reaper.

#include "byo/byo.h"

#include "engine_kit/emitter.h"
#include "engine_kit/filters.h"
#include "engine_kit/discovery.h"
#include "engine_kit/line_reader.h"
#include "engine_kit/session_table.h"
#include "engine_kit/settings.h"
#include "engine_kit/stdin_channel.h"
#include "local_data/delete_guard.h"
#include "proc/spawn.h"
#include "proc/stop.h"
#include "util/files.h"
#include "util/text.h"

#include <array>
#include <atomic>
#include <cstdio>
#include <memory>
#include <mutex>

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

namespace byo {

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using engine_kit::InsertOutcome;

constexpr auto close_grace = std::chrono::milliseconds(1500);
constexpr auto closing_wait = std::chrono::milliseconds(3500);
constexpr std::string_view init_marker = "\"subtype\":\"init\"";

struct Session {
    std::array<fs::path, 3> files; // MCP configuration, system prompt, settings
    proc::Child child;
    std::shared_ptr<engine_kit::StdinChannel> in;
    Clock::time_point last_activity;
    bool busy = false;
    std::string token; // the MCP token the child was given
};

// Process-wide, never destroyed: reader threads may outlive static teardown.
engine_kit::SessionTable<Session>& table()
{
    static auto* t = new engine_kit::SessionTable<Session>;
    return *t;
}

std::mutex& start_lock()
{
    static auto* m = new std::mutex;
    return *m;
}

std::atomic<std::uint64_t> seq { 0 };

void remove_files(std::array<fs::path, 3> const& files)
{
    for (auto const& f : files)
        ::unlink(f.c_str());
}

void close_session(std::string const& key, Session& s)
{
    remove_files(s.files);
    s.in->close();
    proc::terminate(s.child, close_grace);
    table().closed(key);
}

engine_kit::IdleReaper& reaper()
{
    static auto* r = new engine_kit::IdleReaper([](std::chrono::milliseconds idle) {
        for (auto& [key, s] : table().take_idle(idle))
            close_session(key, s);
    });
    return *r;
}

bool is_stale_name(std::string const& name)
{
    if (name == "mcp.json" || name == "prompt.txt" || name == "settings.json")
        return true;
    auto framed = [&](std::string_view pre, std::string_view post) {
        return name.size() >= pre.size() + post.size() && name.starts_with(pre) && name.ends_with(post);
    };
    return framed("mcp-", ".json") || framed("prompt-", ".txt") || framed("settings-", ".json");
}

// Files of earlier children of a key (a crash, or a child that ended by
// itself before this host learnt to remove them), in the folder `name`
// below `parent`; a link in place of the folder is not followed.
// The folder `name` below `parent` to list, a link there not followed;
// null when it cannot be opened.
DIR* open_folder(int parent, char const* name)
{
    int const fd = ::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return nullptr;
    DIR* d = ::fdopendir(fd);
    if (d == nullptr)
        ::close(fd);
    return d;
}

void sweep_stale(int parent, char const* name)
{
    DIR* d = open_folder(parent, name);
    if (d == nullptr)
        return;
    while (dirent* e = ::readdir(d)) {
        std::string const file = util::text::to_valid_utf8(e->d_name);
        if (is_stale_name(file))
            ::unlinkat(::dirfd(d), e->d_name, 0);
    }
    ::closedir(d);
}

void sweep_stale(fs::path const& dir) { sweep_stale(AT_FDCWD, dir.c_str()); }

// A turn's end is told by the line's parsed "type", never by its first
// bytes: the real CLI writes the result of an interrupted or failed turn
// with "duration_api_ms" first. Only a line that names a result anywhere is
// parsed, so the stream of deltas costs one search each.
bool is_result_line(std::string_view line)
{
    if (line.find("\"result\"") == std::string_view::npos)
        return false;
    auto const j = nlohmann::json::parse(line, nullptr, false);
    if (!j.is_object())
        return false;
    auto const type = j.find("type");
    return type != j.end() && *type == "result";
}

void start_readers(app::Host& host, std::string const& key, pid_t pid, fs::path prompt, util::Fd out, util::Fd err)
{
    struct ReaderState {
        bool init_seen = false;
    };
    auto state = std::make_shared<ReaderState>();
    engine_kit::TurnEvents emitter(host, "byo-event", engine_kit::Tail::None);
    engine_kit::start_line_reader(std::move(out),
        engine_kit::LineReaderOptions {
            .on_line =
                [=](std::string_view line) {
                    if (!state->init_seen && line.find(init_marker) != std::string_view::npos) {
                        ::unlink(prompt.c_str());
                        state->init_seen = true;
                    }
                    if (is_result_line(line)) {
                        table().with(key, [&](Session& s) {
                            if (s.child.pid() == pid) {
                                s.busy = false;
                                s.last_activity = Clock::now();
                            }
                        });
                    }
                    emitter.line(key, line);
                },
            .on_end =
                [=] {
                    ::unlink(prompt.c_str());
                    auto ended = table().remove_if(key, [&](Session const& s) { return s.child.pid() == pid; });
                    if (!ended)
                        return; // stopped, reaped or replaced: no final event
                    ended->in->close();
                    proc::terminate(ended->child, std::chrono::nanoseconds::zero());
                    // The MCP file carries the user's token: it does not stay.
                    remove_files(ended->files);
                    emitter.end(key);
                },
        });
    if (err) {
        engine_kit::start_line_reader(std::move(err),
            engine_kit::LineReaderOptions {
                .on_line =
                    [key](std::string_view line) {
                        std::string const text = "[byo " + key + "] " + std::string(line) + "\n";
                        (void)::write(2, text.data(), text.size());
                    },
            });
    }
}

util::Error os_text(util::Error const& e) { return util::Error { e.message, e.code }; }

} // namespace

void sweep_stale_files(std::filesystem::path const& data_dir)
{
    // Under the start lock and around live sessions, so a start racing this
    // sweep keeps its own files. No link below the data directory is
    // followed.
    std::lock_guard start(start_lock());
    int const data = ::open(data_dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (data < 0)
        return;
    DIR* d = open_folder(data, "byo");
    ::close(data);
    if (d == nullptr)
        return;
    while (dirent* e = ::readdir(d)) {
        std::string const key = e->d_name;
        if (key == "." || key == ".." || table().with(key, [](Session&) { }))
            continue;
        sweep_stale(::dirfd(d), e->d_name);
    }
    ::closedir(d);
}

void set_reaper_timers(engine_kit::ReaperTimers timers) { reaper().set_timers(timers); }

std::size_t session_count() { return table().size(); }

namespace {

// A start's folders and its three private files (MCP configuration,
// system prompt, settings), written afresh; a resumed session must still
// have its transcript.
struct StartFiles {
    fs::path work, project;
    std::array<fs::path, 3> files;
};

util::Result<StartFiles> write_start_files(app::Host& host, std::string const& key, std::string const& session_id,
    bool resume, std::string const& system_prompt, std::string const& mcp_url, std::optional<std::string> const& mcp_token)
{
    // Walked from the data directory without following a link below it:
    // the files carry the user's token.
    fs::path const data = host.data_dir();
    fs::path const dir = data / "byo" / key;
    fs::path const work = dir / "work";
    if (auto made = util::files::make_private_dir(data, work); !made)
        return os_text(made.error());

    std::error_code ec;
    fs::path canonical = fs::canonical(work, ec);
    if (ec)
        canonical = work;
    fs::path const project = claude_config_dir() / "projects" / claude_project_chars(util::text::to_valid_utf8(canonical.string()));
    fs::create_directories(project, ec);
    if (resume) {
        fs::path const transcript = project / (session_id + ".jsonl");
        if (!fs::is_regular_file(transcript, ec))
            return util::Error { "No conversation found with session ID: " + session_id };
    }

    std::string const mcp = mcp_config_json(mcp_url, mcp_token);
    sweep_stale(dir);
    std::uint64_t const n = seq.fetch_add(1);
    std::array<fs::path, 3> const files {
        dir / ("mcp-" + std::to_string(n) + ".json"),
        dir / ("prompt-" + std::to_string(n) + ".txt"),
        dir / ("settings-" + std::to_string(n) + ".json"),
    };
    std::array<std::string_view, 3> const contents {
        mcp, system_prompt, R"({"disableAllHooks":true,"disableBypassPermissionsMode":"disable"})"
    };
    for (std::size_t i = 0; i < files.size(); ++i) {
        if (auto w = util::files::write_private_replace(data, files[i], contents[i]); !w) {
            remove_files(files);
            return os_text(w.error());
        }
    }
    return StartFiles { work, project, files };
}

// True when the key's live session serves this start; one started with
// another token is closed, so the new token takes effect.
bool reuse_live(std::string const& key, std::string const& token)
{
    bool reused = false;
    bool stale_token = false;
    table().with(key, [&](Session& s) {
        s.last_activity = Clock::now();
        reused = true;
        stale_token = s.token != token;
    });
    if (reused && !stale_token)
        return true;
    if (stale_token) {
        if (auto old = table().take(key))
            close_session(key, *old);
    }
    return false;
}

} // namespace

util::Result<void> byo_start(app::Host& host, std::string const& conv, std::string const& session_id, bool resume,
    std::string const& model, std::optional<std::string> const& effort, std::string const& system_prompt,
    std::string const& mcp_url, std::optional<std::string> const& mcp_token, bool web_search)
{
    auto key_r = engine_kit::checked_send_key(mcp_url, conv);
    if (!key_r)
        return key_r.error();
    std::string const key = *key_r;
    if (auto id = engine_kit::session_key(session_id); !id)
        return id.error();
    if (!engine_kit::valid_model(model))
        return util::Error { "geçersiz model" };
    std::optional<std::string> kept_effort;
    if (effort && engine_kit::valid_effort(*effort))
        kept_effort = effort;
    std::string const token = mcp_token.value_or("");

    std::lock_guard start(start_lock());

    if (reuse_live(key, token))
        return {};

    if (!table().wait_not_closing(key, Clock::now() + closing_wait))
        return util::Error { "Önceki oturum hâlâ kapanıyor; birazdan yeniden deneyin." };
    // Held until the session is in the table or the start gave up.
    auto const pass = local_data::admit(key);
    if (!pass)
        return util::Error { std::string(local_data::deleting_text) };
    reaper().start();

    auto claude = engine_kit::locate(engine_kit::Wait::Yes);
    if (!claude)
        return util::Error { "claude bulunamadı" };
    auto written = write_start_files(host, key, session_id, resume, system_prompt, mcp_url, mcp_token);
    if (!written)
        return written.error();
    fs::path const& work = written->work;
    fs::path const& project = written->project;
    auto const& files = written->files;

    proc::Command command = base_command(*claude);
    command.cwd = work.string();
    command.args = start_arguments(StartArgs {
        .project_dir = project.string(),
        .mcp_path = files[0].string(),
        .settings_path = files[2].string(),
        .prompt_path = files[1].string(),
        .model = model,
        .session_id = session_id,
        .effort = kept_effort,
        .resume = resume,
        .web_search = web_search,
    });
    command.stdin_mode = proc::Stdio::Pipe;
    command.stdout_mode = proc::Stdio::Pipe;
    command.stderr_mode = proc::Stdio::Pipe;
    auto spawned = proc::spawn_guarded(command);
    if (!spawned) {
        remove_files(files);
        return util::Error { "claude başlatılamadı: " + spawned.error().message };
    }
    proc::Child child = std::move(*spawned);
    util::Fd in = child.take_stdin();
    util::Fd out = child.take_stdout();
    util::Fd err = child.take_stderr();
    if (!in || !out) {
        proc::terminate(child, std::chrono::nanoseconds::zero());
        remove_files(files);
        return util::Error { !in ? "stdin yok" : "stdout yok" };
    }
    pid_t const pid = child.pid();

    Session session {
        .files = files,
        .child = std::move(child),
        .in = engine_kit::StdinChannel::start(std::move(in), engine_kit::StdinOptions { .log_name = "byo " + key }),
        .last_activity = Clock::now(),
        .busy = false,
        .token = token,
    };
    // One step with the guard's second look: a delete that began while this
    // start prepared its child wins.
    if (table().try_insert(key, session) != InsertOutcome::Inserted) {
        session.in->close();
        proc::terminate(session.child, std::chrono::nanoseconds::zero());
        remove_files(files);
        return util::Error { std::string(local_data::deleting_text) };
    }
    start_readers(host, key, pid, files[1], std::move(out), std::move(err));
    return {};
}

namespace {

util::Result<void> write_line(std::string const& conv, nlohmann::ordered_json const& value)
{
    auto key = engine_kit::conv_key(conv);
    if (!key)
        return key.error();
    bool const user = value.contains("type") && value["type"] == "user";
    std::shared_ptr<engine_kit::StdinChannel> in;
    bool const found = table().with(*key, [&](Session& s) {
        s.last_activity = Clock::now();
        if (user)
            s.busy = true;
        in = s.in;
    });
    if (!found)
        return util::Error { "oturum yok" };
    // Written by the channel's own thread: neither this (main) thread nor
    // the table lock ever waits for the child to read.
    return in->send(value.dump() + "\n");
}

} // namespace

util::Result<void> byo_send(std::string const& conv, std::string const& text)
{
    nlohmann::ordered_json content;
    content["type"] = "text";
    content["text"] = text;
    nlohmann::ordered_json message;
    message["role"] = "user";
    message["content"] = nlohmann::ordered_json::array({ content });
    nlohmann::ordered_json line;
    line["type"] = "user";
    line["message"] = std::move(message);
    return write_line(conv, line);
}

util::Result<void> byo_interrupt(std::string const& conv)
{
    auto const now = std::chrono::system_clock::now().time_since_epoch();
    long long ms = std::chrono::duration_cast<std::chrono::milliseconds>(now).count();
    nlohmann::ordered_json line;
    line["type"] = "control_request";
    line["request_id"] = "int-" + std::to_string(ms < 0 ? 0 : ms);
    line["request"] = nlohmann::ordered_json { { "subtype", "interrupt" } };
    return write_line(conv, line);
}

void byo_stop(std::string const& conv)
{
    auto key = engine_kit::conv_key(conv);
    if (!key)
        return;
    if (auto s = table().take(*key))
        close_session(*key, *s);
}

void stop_all()
{
    std::vector<std::pair<std::string, Session>> taken;
    {
        std::lock_guard start(start_lock());
        taken = table().take_all();
    }
    if (taken.empty())
        return;
    std::vector<proc::Child*> children;
    for (auto& [key, s] : taken) {
        s.in->close();
        children.push_back(&s.child);
    }
    proc::terminate_all(std::span<proc::Child* const>(children), close_grace);
    for (auto& [key, s] : taken) {
        remove_files(s.files);
        table().closed(key);
    }
}

void wait_starts() { std::lock_guard start(start_lock()); }

} // namespace byo
