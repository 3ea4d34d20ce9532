// Status, models and rate limits, each asked of `codex` against the
// private home, so what they report is what a turn would see. None of them
// fails: problems end up in a field, an empty list or null.

#include "byo_codex/codex.h"

#include "engine_errors/classify.h"
#include "engine_kit/discovery.h"
#include "engine_kit/jsonrpc.h"
#include "engine_kit/line_reader.h"
#include "proc/probe.h"
#include "proc/spawn.h"
#include "proc/stop.h"
#include "util/text.h"
#include "vz_version.h"

#include <algorithm>
#include <condition_variable>
#include <fstream>
#include <mutex>

#include <sys/stat.h>
#include <unistd.h>

namespace byo_codex {

namespace {

namespace fs = std::filesystem;
namespace rpc = engine_kit::jsonrpc;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Applies to each probe separately. codex_status runs two in a row, so it can take about 30
// seconds; the limit for rate limits below is instead shared by all calls of one request.
constexpr auto probe_limit = 15s;
constexpr auto models_limit = 20s;
constexpr auto limits_limit = 20s;
constexpr auto models_fresh = 600s;
constexpr std::size_t err_tail_bytes = 8000;
// A rollout log can grow to hundreds of megabytes; its rate-limit lines
// come near its end, so only this much of each file's end is read.
constexpr std::uintmax_t log_tail_bytes = 4u * 1024 * 1024;

// Text and newline go out in a single write, so lines from several threads are not split between
// two calls. A failed write is ignored.
void log_line(std::string const& text)
{
    std::string const line = text + "\n";
    (void)::write(2, line.data(), line.size());
}

// An absent value becomes null, so the key stays in the answer and the reader needn't test whether
// it exists.
Json opt(std::optional<std::string> const& v) { return v ? Json(*v) : Json(nullptr); }

std::string temp_dir()
{
    std::error_code ec;
    auto d = fs::temp_directory_path(ec);
    return ec ? std::string("/tmp") : d.string();
}

// Holds the last non-empty model list and the time it was stored. entry may only be touched under
// lock.
struct ModelsCache {
    std::mutex lock;
    std::optional<std::pair<Clock::time_point, std::vector<CodexModel>>> entry;
};
ModelsCache& models_cache()
{
    // Allocated once and not freed, so a thread still asking for models during exit doesn't meet a
    // destroyed mutex.
    static auto* c = new ModelsCache;
    return *c;
}

// Trimming first matters: output that ends in a newline would otherwise give an empty last line.
// "a\nb\n" gives "b".
std::string last_line(std::string const& text)
{
    std::string_view t = util::text::trim_white_space(text);
    auto nl = t.rfind('\n');
    return std::string(nl == std::string_view::npos ? t : t.substr(nl + 1));
}

// Renames one usage window's fields. A finite usedPercent is required, or the whole window is
// dropped; the other two fields are optional and become null when they are missing or not whole
// numbers.
std::optional<Json> window(Json const& w)
{
    if (!w.is_object() || !w.contains("usedPercent") || !w["usedPercent"].is_number())
        return std::nullopt;
    double const used = w["usedPercent"].get<double>();
    if (!std::isfinite(used))
        return std::nullopt;
    auto whole = [&](char const* name) -> Json {
        // A JSON number such as 300.0 is stored as floating point and gives null. An unsigned
        // value above INT64_MAX also gives null, because converting it would wrap to a negative
        // number.
        if (w.contains(name) && (w[name].is_number_integer()))
            return w[name].is_number_unsigned() && w[name].get<std::uint64_t>() > std::uint64_t(INT64_MAX)
                ? Json(nullptr)
                : Json(w[name].get<std::int64_t>());
        return nullptr;
    };
    return Json { { "used_percent", used }, { "window_minutes", whole("windowDurationMins") }, { "resets_at", whole("resetsAt") } };
}

// depth is how many levels of folders may still be entered. The caller's 4 reaches files up to
// four folders below sessions and also bounds the recursion. A folder that can't be opened adds
// nothing.
void collect_rollouts(fs::path const& dir, unsigned depth, std::vector<std::pair<fs::file_time_type, fs::path>>& files)
{
    std::error_code ec;
    fs::directory_iterator it(dir, ec);
    if (ec)
        return;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec)
            break;
        auto const& entry = *it;
        std::error_code e2;
        if (entry.is_directory(e2)) {
            if (depth > 0)
                collect_rollouts(entry.path(), depth - 1, files);
        } else if (entry.path().extension() == ".jsonl") {
            // A file whose time can't be read, for instance because it was just removed, is left
            // out, since the caller sorts by that time.
            auto t = entry.last_write_time(e2);
            if (!e2)
                files.emplace_back(t, entry.path());
        }
    }
}

// The last `log_tail_bytes` of a file (whole lines only), or none.
std::optional<std::string> read_tail(fs::path const& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    in.seekg(0, std::ios::end);
    std::streamoff const size = in.tellg();
    std::streamoff const start = size > std::streamoff(log_tail_bytes) ? size - std::streamoff(log_tail_bytes) : 0;
    in.seekg(start);
    std::string text(static_cast<std::size_t>(size - start), '\0');
    // The size was taken before the read. Lines added since are simply not seen, while a file that
    // has shrunk gives a short read and counts as unreadable.
    if (!in.read(text.data(), static_cast<std::streamsize>(text.size())))
        return std::nullopt;
    // The cut usually lands inside a line, so everything through the first newline goes. If the
    // whole tail is one unfinished line, the result is empty text, not none.
    if (start > 0) {
        auto nl = text.find('\n');
        text = nl == std::string::npos ? std::string() : text.substr(nl + 1);
    }
    return text;
}

} // namespace

Json to_json(CodexStatus const& s)
{
    return Json { { "found", s.found }, { "path", opt(s.path) }, { "version", opt(s.version) }, { "logged_in", s.logged_in },
        { "auth_method", opt(s.auth_method) }, { "error", opt(s.error) } };
}

Json to_json(CodexModel const& m)
{
    return Json { { "slug", m.slug }, { "name", m.name }, { "description", opt(m.description) },
        { "default_effort", opt(m.default_effort) }, { "efforts", m.efforts } };
}

// The first line containing "Logged in" decides. The match is case-sensitive, so "Not logged in"
// does not count, and even a matching line means logged in only if the command succeeded.
std::pair<bool, std::optional<std::string>> parse_login(std::string const& text, bool success)
{
    for (std::string_view const line : util::text::split_lines(text)) {
        if (line.find("Logged in") != std::string::npos) {
            std::optional<std::string> method;
            if (auto u = line.find("using"); u != std::string::npos) {
                // The 5 skips the word "using" itself. "Logged in using an API key." gives "an API
                // key"; a second "using" ends the piece, and trailing dots are dropped. If nothing
                // remains, the method stays unset.
                std::string piece(line.substr(u + 5));
                if (auto second = piece.find("using"); second != std::string::npos)
                    piece.resize(second);
                std::string m(util::text::trim_white_space(piece));
                while (!m.empty() && m.back() == '.')
                    m.pop_back();
                if (!m.empty())
                    method = m;
            }
            return { success, method };
        }
    }
    return { false, std::nullopt };
}

// Fills the status step by step and returns early with what is known so far. A failed login probe,
// for example, still reports found, path and version beside the error. engine_home runs before the
// probes because they need its configuration and login link.
CodexStatus codex_status(app::Host& host)
{
    CodexStatus s;
    auto codex = engine_kit::locate_codex();
    if (!codex) {
        s.error = std::string(not_found_text);
        return s;
    }
    s.found = true;
    s.path = util::text::to_valid_utf8(*codex);
    auto home = engine_home(host);
    if (!home) {
        s.error = home.message();
        return s;
    }
    proc::Command version = base_command(*codex, *home);
    version.args = { "--version" };
    // A version probe that can't run only leaves version unset; the login check still goes ahead.
    if (auto r = proc::run_with_timeout(version, std::nullopt, probe_limit))
        s.version = std::string(util::text::trim_white_space(r->stdout_text));
    proc::Command login = base_command(*codex, *home);
    login.args = { "login", "status" };
    auto r = proc::run_with_timeout(login, std::nullopt, probe_limit);
    if (!r) {
        s.error = r.message();
        return s;
    }
    // Both streams are searched, so it doesn't matter which one Codex writes its login message to.
    auto [logged_in, method] = parse_login(r->stdout_text + r->stderr_text, r->success);
    s.logged_in = logged_in;
    s.auth_method = method;
    return s;
}

// Keeps the order of the input and skips unusable entries without failing the rest. The object
// test comes first because value() throws on anything else. A missing visibility reads as null,
// which is not "list", so that model is skipped.
std::vector<CodexModel> convert_models(Json const& models)
{
    std::vector<CodexModel> out;
    if (!models.is_array())
        return out;
    for (auto const& m : models) {
        if (!m.is_object() || m.value("visibility", Json()) != "list")
            continue;
        Json const slug = m.value("slug", Json());
        if (!slug.is_string() || !valid_model(slug.get<std::string>()))
            continue;
        CodexModel cm;
        cm.slug = slug.get<std::string>();
        Json const name = m.value("display_name", Json());
        // A missing name becomes empty text and does not drop the model; only visibility and slug
        // decide that.
        cm.name = name.is_string() ? name.get<std::string>() : "";
        Json const desc = m.value("description", Json());
        if (desc.is_string())
            cm.description = desc.get<std::string>();
        Json const def = m.value("default_reasoning_level", Json());
        if (def.is_string())
            cm.default_effort = def.get<std::string>();
        Json const levels = m.value("supported_reasoning_levels", Json());
        // Unknown effort levels are left out one by one, so a model can end up with an empty
        // efforts list and still be offered.
        if (levels.is_array())
            for (auto const& l : levels)
                if (l.is_object() && l.contains("effort") && l["effort"].is_string() && valid_effort(l["effort"].get<std::string>()))
                    cm.efforts.push_back(l["effort"].get<std::string>());
        out.push_back(std::move(cm));
    }
    return out;
}

namespace {

// Asks Codex first and turns to models_cache.json in the home when Codex is absent, fails, prints
// something unusable or yields no listed model. The first two failures of a run are logged, with
// only the last line of its error output.
std::vector<CodexModel> load_codex_models(fs::path const& home)
{
    if (auto codex = engine_kit::locate_codex()) {
        proc::Command command = base_command(*codex, home);
        command.cwd = temp_dir();
        command.args = { "debug", "models" };
        auto r = proc::run_with_timeout(command, std::nullopt, models_limit);
        if (!r) {
            log_line("[codex] debug models failed: " + r.message());
        } else if (!r->success) {
            log_line("[codex] debug models failed: " + last_line(r->stderr_text));
        } else {
            // With exceptions off, malformed output gives a discarded value, which is not an
            // object, so the code falls through to the cache file.
            Json parsed = Json::parse(r->stdout_text, nullptr, false);
            if (parsed.is_object() && parsed.contains("models")) {
                auto list = convert_models(parsed["models"]);
                if (!list.empty())
                    return list;
            }
        }
    }
    std::ifstream in(home / "models_cache.json", std::ios::binary);
    if (!in)
        return {};
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    Json parsed = Json::parse(text, nullptr, false);
    if (!parsed.is_object() || !parsed.contains("models"))
        return {};
    return convert_models(parsed["models"]);
}

} // namespace

// The lock is held only to look and to store, not while Codex runs, so a slow load doesn't block
// other callers. Two callers that both find the cache stale will both load, and the later one's
// list stays.
std::vector<CodexModel> codex_models(app::Host& host)
{
    auto& cache = models_cache();
    {
        std::lock_guard lock(cache.lock);
        if (cache.entry && Clock::now() - cache.entry->first < models_fresh)
            return cache.entry->second;
    }
    auto home = engine_home(host);
    if (!home)
        return {};
    auto list = load_codex_models(*home);
    // An empty list is not stored, so the next call tries again instead of showing no models for
    // ten minutes.
    if (!list.empty()) {
        std::lock_guard lock(cache.lock);
        cache.entry.emplace(Clock::now(), list);
    }
    return list;
}

// Makes the next codex_models call load afresh, whatever the age of the stored list.
void reset_models_cache()
{
    std::lock_guard lock(models_cache().lock);
    models_cache().entry.reset();
}

// One usable window is enough, and the other becomes null; with neither there is no answer. source
// is set to "live" here, whereas objects from session_log_rate_limits are passed on as they were
// logged.
std::optional<Json> parse_rpc_rate_limits(Json const& value)
{
    if (!value.is_object() || !value.contains("rateLimits") || !value["rateLimits"].is_object())
        return std::nullopt;
    Json const& rl = value["rateLimits"];
    auto primary = window(rl.value("primary", Json()));
    auto secondary = window(rl.value("secondary", Json()));
    if (!primary && !secondary)
        return std::nullopt;
    Json const plan = rl.value("planType", Json());
    return Json { { "primary", primary ? *primary : Json(nullptr) }, { "secondary", secondary ? *secondary : Json(nullptr) },
        { "plan_type", plan.is_string() ? plan : Json(nullptr) }, { "source", "live" } };
}

// Runs a short-lived app-server for one question: start it, attach readers to its error and
// standard output, do the handshake, read the limits and end it. A reply without a usable window
// is an error too, so the caller falls back to the session logs.
util::Result<Json> rpc_rate_limits(std::string const& codex, fs::path const& home)
{
    proc::Command command = base_command(codex, home);
    command.cwd = temp_dir();
    command.args = app_server_args();
    command.stdin_mode = proc::Stdio::Pipe;
    command.stdout_mode = proc::Stdio::Pipe;
    command.stderr_mode = proc::Stdio::Pipe;
    auto spawned = proc::spawn_guarded(command);
    if (!spawned)
        return spawned.error();
    proc::Child child = std::move(*spawned);
    util::Fd in = child.take_stdin();
    util::Fd out = child.take_stdout();
    if (!in)
        return util::Error { "stdin yok" };
    if (!out)
        return util::Error { "stdout yok" };

    // Shared between the two reader callbacks, which each hold a shared_ptr so that it lives as
    // long as they do. tail and err_done are guarded by lock; cv announces that the error output
    // has ended.
    struct Shared {
        std::mutex lock;
        std::condition_variable cv;
        std::string tail;
        bool err_done = false;
    };
    auto shared = std::make_shared<Shared>();
    if (util::Fd err = child.take_stderr()) {
        engine_kit::start_line_reader(std::move(err),
            engine_kit::LineReaderOptions {
                .on_line =
                    [shared](std::string_view line) {
                        std::lock_guard l(shared->lock);
                        shared->tail.append(line).push_back('\n');
                        // Keeps about the last 8000 bytes. The cut moves past UTF-8 continuation
                        // bytes so the tail starts on a whole character: at 8010 bytes the cut is
                        // 10, and if bytes 10 and 11 are continuations it becomes 12, leaving
                        // 7998.
                        if (shared->tail.size() > err_tail_bytes) {
                            std::size_t cut = shared->tail.size() - err_tail_bytes;
                            while (cut < shared->tail.size() && (static_cast<unsigned char>(shared->tail[cut]) & 0xC0) == 0x80)
                                ++cut;
                            shared->tail.erase(0, cut);
                        }
                    },
                .on_end =
                    [shared] {
                        std::lock_guard l(shared->lock);
                        shared->err_done = true;
                        shared->cv.notify_all();
                    },
            });
    } else {
        // Without an error stream no on_end will come, so it is marked done now; otherwise the
        // output reader would wait its full second for nothing.
        shared->err_done = true;
    }
    // The channel has to exist before the output reader starts, since that reader hands it the
    // responses.
    auto channel = rpc::Channel::start(std::move(in));
    engine_kit::start_line_reader(std::move(out),
        engine_kit::LineReaderOptions {
            .on_line =
                [channel](std::string_view line) {
                    auto incoming = rpc::parse_incoming(line);
                    // Only responses matter to the calls below; notifications and requests from
                    // the server are ignored.
                    if (incoming.kind == rpc::Incoming::Kind::Response)
                        channel->resolve(incoming);
                },
            .on_end =
                [channel, shared] {
                    // Standard output can end before the last error lines have been read, so this
                    // waits up to a second for them. The wait releases the lock, which the error
                    // reader needs to append. The text then becomes the failure message that
                    // codex_rate_limits classifies.
                    std::unique_lock l(shared->lock);
                    shared->cv.wait_for(l, 1s, [&] { return shared->err_done; });
                    channel->close("app-server kapandı: " + std::string(util::text::trim_white_space(shared->tail)));
                },
        });

    // One deadline covers the whole exchange: if initialize takes 15 seconds, the read has 5 left.
    // Once it has passed, left() gives 1 ms instead of a negative time.
    auto const deadline = Clock::now() + limits_limit;
    auto left = [&] { return std::max(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()), 1ms); };
    auto const timed_out = util::Error::of(util::ErrorKind::Timeout, std::string(proc::timeout_text));
    auto failure = [&](rpc::CallError const& e) { return e.kind == rpc::Failure::Timeout ? timed_out : util::Error { e.text }; };
    util::Result<Json> result = timed_out;
    // The protocol's order: initialize must be answered, then initialized is sent, and only then
    // may the limits be asked for. The first step to fail sets the result and skips the rest.
    auto init = channel->call("initialize",
        Json { { "clientInfo", Json { { "name", "velorin-zelt" }, { "version", VZ_VERSION } } } }, left());
    if (!init.ok()) {
        result = failure(init.error());
    } else if (auto sent = channel->notify("initialized", Json::object()); !sent) {
        result = sent.error();
    } else {
        auto read = channel->call("account/rateLimits/read", Json::object(), left());
        if (!read.ok())
            result = failure(read.error());
        else
            result = read.value();
    }
    // Success and failure both come through here, so the child is ended either way before the
    // result is looked at.
    channel->close("app-server kapandı");
    proc::terminate(child, 500ms);
    if (!result)
        return result;
    if (auto parsed = parse_rpc_rate_limits(*result))
        return *parsed;
    return util::Error { "limit yok" };
}

// Looks through the five most recently changed rollout files, newest first and each from its end,
// and returns the first rate_limits object found. That is the latest one logged in that file,
// passed on unchanged.
std::optional<Json> session_log_rate_limits(fs::path const& home)
{
    std::vector<std::pair<fs::file_time_type, fs::path>> files;
    collect_rollouts(home / "sessions", 4, files);
    std::stable_sort(files.begin(), files.end(), [](auto const& a, auto const& b) { return a.first > b.first; });
    if (files.size() > 5)
        files.resize(5);
    for (auto const& [time, path] : files) {
        auto text = read_tail(path);
        if (!text)
            continue;
        std::string_view all(*text);
        std::size_t end = all.size();
        // Walks backwards line by line, with end just past the current line. For "a\nb\n" it sees
        // an empty piece, then "b", then "a"; once no newline is left, end becomes 0 and the loop
        // stops.
        while (end > 0) {
            std::size_t const nl = all.rfind('\n', end - 1);
            std::size_t const begin = nl == std::string_view::npos ? 0 : nl + 1;
            std::string_view line = all.substr(begin, end - begin);
            end = nl == std::string_view::npos ? 0 : nl;
            if (!line.empty() && line.back() == '\r')
                line.remove_suffix(1);
            // The plain text search is a cheap filter, so JSON is parsed only for lines that
            // mention the key. A half-written last line fails to parse and is skipped.
            if (line.empty() || line.find("\"rate_limits\"") == std::string_view::npos)
                continue;
            Json parsed = Json::parse(line, nullptr, false);
            if (parsed.is_discarded())
                continue;
            try {
                // at() throws when the path is missing, for example when the words appear
                // elsewhere in the line. The empty catch then lets the search go on to the line
                // before.
                Json const& rl = parsed.at(Json::json_pointer("/payload/rate_limits"));
                if (rl.is_object())
                    return rl;
            } catch (...) {
            }
        }
    }
    return std::nullopt;
}

// Prefers the live answer and uses the session logs when Codex is absent or the request fails.
// Without a home, or with neither source, the answer is null.
Json codex_rate_limits(app::Host& host)
{
    auto home = engine_home(host);
    if (!home)
        return nullptr;
    auto codex = engine_kit::locate_codex();
    if (!codex) {
        auto log = session_log_rate_limits(*home);
        return log ? *log : Json(nullptr);
    }
    auto live = rpc_rate_limits(*codex, *home);
    if (live)
        return *live;
    log_line("[codex] app-server rateLimits/read failed: " + live.message());
    auto log = session_log_rate_limits(*home);
    auto cls = engine_errors::classify_engine_error("codex", live.message());
    // A login problem must reach the caller even when old limits exist, so auth_error is added to
    // the logged object, or to an empty one if there is none. Other failures appear only in the
    // log line above.
    if (cls && (*cls == "auth_expired" || *cls == "not_logged_in")) {
        Json answer = log ? *log : Json::object();
        answer["auth_error"] = *cls;
        return answer;
    }
    return log ? *log : Json(nullptr);
}

} // namespace byo_codex
