// App-server sessions: one `codex app-server` per conversation, kept
// between turns so its thread stays loaded, driven over the kit's JSON-RPC
// channel.
//
// A session ends when the settings it was started with change, when it has
// been idle for 900 s, when a stopped turn does not end within 5 s, when
// its conversation is deleted, when the app-server dies, or at exit. Every
// removal except the app-server's own death takes the session out of the
// table first, so its reader finds no session of its pid and sends no
// final event.

#include "byo_codex/codex.h"

#include "engine_kit/discovery.h"
#include "engine_kit/filters.h"
#include "engine_kit/jsonrpc.h"
#include "engine_kit/line_reader.h"
#include "engine_kit/settings.h"
#include "engine_kit/stderr_tail.h"
#include "local_data/delete_guard.h"
#include "proc/spawn.h"
#include "proc/stop.h"
#include "util/files.h"
#include "vz_version.h"

#include <condition_variable>
#include <map>
#include <memory>
#include <atomic>
#include <mutex>
#include <thread>

#include <unistd.h>

namespace byo_codex {

namespace {

namespace fs = std::filesystem;
namespace rpc = engine_kit::jsonrpc;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Time a child gets to end once its session is closed; the next two are shorter because those
// children failed their handshake or have already closed their output.
constexpr auto close_grace = 1500ms;
constexpr auto failed_handshake_grace = 300ms;
constexpr auto dead_grace = 300ms;
// Polling interval of claim_turn and interrupt() while they wait for a turn to end.
constexpr auto step = 25ms;
// An upper bound, because another process holding the error pipe could keep it open after the
// app-server is gone.
constexpr auto stderr_end_wait = 1000ms;

// Shared by the table, both reader threads and any call in progress, so taking it out of the table
// does not destroy it under them. turn_lock guards turn, child_lock guards child, and err_lock
// guards err_done once the readers run. The channel, tail, settings_key and pid are set before the
// readers start and then read without a lock.
struct Session {
    std::shared_ptr<rpc::Channel> rpc;
    std::shared_ptr<engine_kit::StderrTail> tail;
    std::mutex turn_lock;
    TurnState turn;
    std::mutex child_lock;
    proc::Child child;
    std::size_t settings_key = 0;
    // Tells this session from a later one under the same key; take_if compares it before removing
    // anything.
    pid_t pid = 0;
    // The standard-error reader's end, so the closed text sees its last line.
    std::mutex err_lock;
    std::condition_variable err_cv;
    bool err_done = false;
};
using SessionPtr = std::shared_ptr<Session>;

// Serialises starting, idle closing and close_conv. Locks are taken in the order start_lock, table
// lock, turn_lock; taking them the other way round could deadlock. It is held through a whole
// handshake, so nothing on the reader threads may wait for it.
std::mutex& start_lock()
{
    static auto* m = new std::mutex;
    return *m;
}

struct Table {
    std::mutex lock;
    // At most one session for each key. Code that ends a session moves it out first and closes it
    // after releasing the lock.
    std::map<std::string, SessionPtr> map;
};

// Process-wide, never destroyed: reader threads may outlive static teardown.
Table& sessions()
{
    static auto* t = new Table;
    return *t;
}

// The sends between their first check and their turn/start, by key: a stop
// that arrives meanwhile (while the app-server starts, before the session
// is in the table or its turn is claimed) is noted here for that send.
struct Starting {
    std::mutex lock;
    std::map<std::string, std::shared_ptr<std::atomic<bool>>> map;
};

Starting& starting()
{
    static auto* s = new Starting;
    return *s;
}

// Notes one send as starting for as long as it lives.
class StartMark {
public:
    explicit StartMark(std::string key) : m_key(std::move(key))
    {
        auto& s = starting();
        std::lock_guard lock(s.lock);
        // Two sends of the same key share one flag, so a single stop reaches both.
        auto& slot = s.map[m_key];
        if (!slot)
            slot = std::make_shared<std::atomic<bool>>(false);
        m_stopped = slot;
    }
    ~StartMark()
    {
        auto& s = starting();
        std::lock_guard lock(s.lock);
        // Two owners are the map and this mark. A third is another send of the same key that still
        // needs the flag, so the entry then stays.
        if (auto it = s.map.find(m_key); it != s.map.end() && it->second == m_stopped && m_stopped.use_count() == 2)
            s.map.erase(it);
    }
    // A copy would add an owner and upset the count the destructor relies on.
    StartMark(StartMark const&) = delete;
    StartMark& operator=(StartMark const&) = delete;

    bool stopped() const { return *m_stopped; }

private:
    std::string m_key;
    std::shared_ptr<std::atomic<bool>> m_stopped;
};

// A stop of `key`: true when a send of it was starting.
bool stop_starting(std::string const& key)
{
    // Only sets the flag. The send looks at it after claiming its turn, again just before
    // turn/start, and before falling back to codex exec.
    auto& s = starting();
    std::lock_guard lock(s.lock);
    auto it = s.map.find(key);
    if (it == s.map.end())
        return false;
    *it->second = true;
    return true;
}

std::mutex timers_lock;
AppTimers timers_value;

void log_line(std::string const& text)
{
    std::string const line = text + "\n";
    (void)::write(2, line.data(), line.size());
}

// Identifies the settings a session was started with, without keeping the token in it. The byte
// 0xFF does not occur in valid UTF-8, so it parts the fields clearly, and the digit tells no token
// from an empty one: "u" with token "t" feeds u, FF, 1, t, FF, while "u" alone feeds u, FF, 0.
std::size_t session_key(std::string const& url, std::optional<std::string> const& token)
{
    std::string fed = url;
    fed += '\xff';
    fed += token ? '1' : '0';
    if (token) {
        fed += *token;
        fed += '\xff';
    }
    return std::hash<std::string> {}(fed);
}

std::string closed_message(engine_kit::StderrTail const& tail)
{
    if (auto line = last_error_line(tail.lines()))
        return "codex app-server kapandı: " + *line;
    return "codex app-server kapandı";
}

// A time-out names the method that was waiting; every other failure keeps the text it came with.
std::string call_text(rpc::CallError const& e, std::string const& method)
{
    if (e.kind == rpc::Failure::Timeout)
        return "codex app-server zaman aşımı (" + method + ")";
    return e.text;
}

// Removes the session only if it is still the one the caller means. When several threads try to
// end it, one gets the pointer and closes it; the others get null and must leave it alone.
SessionPtr take_if(std::string const& key, pid_t pid)
{
    auto& t = sessions();
    std::lock_guard lock(t.lock);
    auto it = t.map.find(key);
    if (it == t.map.end() || it->second->pid != pid)
        return nullptr;
    SessionPtr s = std::move(it->second);
    t.map.erase(it);
    return s;
}

// The session must be out of the table first, or its reader would report the end as a crash with
// an Exit event. The closing text is taken before the child is ended, so it does not show errors
// caused by ending it.
void close_session(Session& s, std::chrono::milliseconds grace)
{
    s.rpc->close(closed_message(*s.tail));
    std::lock_guard lock(s.child_lock);
    proc::terminate(s.child, grace);
}

// Picks the idle sessions under the locks but closes them after releasing both, since each close
// may take up to its grace time and would hold up every other conversation.
void reap_idle(std::chrono::milliseconds idle)
{
    std::vector<SessionPtr> closing;
    {
        // Keeps a send from being handed a session that is about to close: acquire_session
        // refreshes last_activity under this same lock.
        std::lock_guard start(start_lock());
        auto& t = sessions();
        std::lock_guard lock(t.lock);
        auto const now = Clock::now();
        for (auto it = t.map.begin(); it != t.map.end();) {
            bool idle_now = false;
            {
                std::lock_guard turn(it->second->turn_lock);
                // A running turn is never idle, however long it has been silent.
                idle_now = !it->second->turn.active && now - it->second->turn.last_activity >= idle;
            }
            if (idle_now) {
                closing.push_back(std::move(it->second));
                it = t.map.erase(it);
            } else {
                ++it;
            }
        }
    }
    for (auto& s : closing)
        close_session(*s, close_grace);
}

engine_kit::IdleReaper& reaper()
{
    static auto* r = new engine_kit::IdleReaper(reap_idle);
    return *r;
}

// Both readers hold the session through their callbacks, so it lives at least until the two pipes
// have ended.
void start_readers(SessionPtr const& session, std::string const& key, Sink const& sink, util::Fd out, util::Fd err)
{
    if (err) {
        engine_kit::start_line_reader(std::move(err),
            engine_kit::LineReaderOptions {
                .on_line =
                    [session, key](std::string_view line) {
                        log_line("[codex app " + key + "] " + std::string(line));
                        session->tail->push(std::string(line));
                    },
                .on_end =
                    [session] {
                        std::lock_guard l(session->err_lock);
                        session->err_done = true;
                        session->err_cv.notify_all();
                    },
            });
    } else {
        // With no error pipe there is no last line to wait for, and on_end below would otherwise
        // spend its full second. No lock is needed, as no reader runs yet.
        session->err_done = true;
    }
    engine_kit::start_line_reader(std::move(out),
        engine_kit::LineReaderOptions {
            .on_line =
                [session, key, sink](std::string_view line) {
                    rpc::Incoming in = rpc::parse_incoming(line);
                    // Responses are delivered by this thread, so nothing here may make a call and
                    // wait for its reply: the reply could not be read.
                    switch (in.kind) {
                    case rpc::Incoming::Kind::Response: session->rpc->resolve(in); break;
                    case rpc::Incoming::Kind::Request:
                        log_line("[codex app " + key + "] declined server request: " + in.method);
                        (void)session->rpc->write(server_request_reply(in.raw_id, in.method));
                        break;
                    case rpc::Incoming::Kind::Notification: {
                        std::vector<Out> outs;
                        {
                            std::lock_guard lock(session->turn_lock);
                            outs = on_notification(session->turn, in.method, in.params);
                        }
                        // Sent after turn_lock is released, so a slow sink does not hold up a stop
                        // or the next send.
                        for (auto const& o : outs)
                            sink(o);
                        break;
                    }
                    case rpc::Incoming::Kind::Other: break;
                    }
                },
            .on_end =
                [session, key, sink] {
                    {
                        std::unique_lock l(session->err_lock);
                        // The two pipes can end in either order; waiting lets the closing text
                        // include the last error line.
                        session->err_cv.wait_for(l, stderr_end_wait, [&] { return session->err_done; });
                    }
                    // Done even when the session was already taken out, so calls still waiting do
                    // not depend on who removed it.
                    session->rpc->close(closed_message(*session->tail));
                    SessionPtr s = take_if(key, session->pid);
                    if (!s)
                        return; // removed or replaced by the host: no final event
                    // A turn still starting is reported by the send that waits on it, so the Exit
                    // event is only for a turn past that stage.
                    bool active = false, starting = false;
                    {
                        std::lock_guard lock(s->turn_lock);
                        active = s->turn.active;
                        starting = s->turn.starting;
                    }
                    std::optional<int> code;
                    {
                        std::lock_guard lock(s->child_lock);
                        // The output can close before the process has ended, so it is ended here
                        // before its status is read. The code stays empty unless the child exited
                        // by itself.
                        proc::terminate(s->child, dead_grace);
                        if (auto st = s->child.status(); st && st->exited())
                            code = st->code();
                    }
                    if (active && !starting)
                        sink(Out { .kind = Out::Kind::Exit, .code = code, .stderr_text = last_error_line(s->tail->lines()) });
                },
        });
}

// Filled by codex_send after its checks: an invalid model or effort and an empty token are already
// absent, so the code below only asks whether a value is there.
struct RunParams {
    std::string key, system_prompt, mcp_url, text, codex;
    fs::path home, work;
    std::optional<std::string> thread_id, mcp_token, model, effort;
};

// Failed goes back to the caller as an error. Unavailable means no app-server could be started or
// greeted, and codex_send then tries codex exec. Done also covers a turn that was stopped before
// it began.
enum class Outcome { Done, Failed, Unavailable };
struct TurnOutcome {
    Outcome kind = Outcome::Done;
    std::string text;
};

// Starts an app-server and completes its handshake; the session is not in
// the table yet.
std::variant<SessionPtr, std::string> spawn_session(RunParams const& p, Sink const& sink)
{
    proc::Command command = base_command(p.codex, p.home);
    command.cwd = p.work.string();
    command.args = app_server_args();
    // The arguments are told only that a token exists; its value travels in the environment, which
    // keeps it off the command line.
    bool const token = p.mcp_token.has_value();
    for (auto& a : mcp_args(p.mcp_url, token))
        command.args.push_back(std::move(a));
    if (token)
        command.env.emplace_back("VELORIN_MCP_TOKEN", *p.mcp_token);
    command.stdin_mode = proc::Stdio::Pipe;
    command.stdout_mode = proc::Stdio::Pipe;
    command.stderr_mode = proc::Stdio::Pipe;
    auto spawned = proc::spawn_guarded(command);
    if (!spawned)
        return "codex app-server başlatılamadı: " + spawned.error().message;
    auto session = std::make_shared<Session>();
    session->child = std::move(*spawned);
    util::Fd in = session->child.take_stdin();
    util::Fd out = session->child.take_stdout();
    util::Fd err = session->child.take_stderr();
    // Input and output carry the protocol, so the session cannot work without them. A missing
    // error pipe is tolerated by start_readers.
    if (!in || !out) {
        proc::terminate(session->child, std::chrono::nanoseconds::zero());
        return std::string("codex app-server: stdio yok");
    }
    session->tail = std::make_shared<engine_kit::StderrTail>(40);
    // A slow reader is no failure: every request has its own time-out, and
    // closing the session stops the writer.
    session->rpc = rpc::Channel::start(std::move(in),
        rpc::ChannelOptions { .jsonrpc_field = true,
            .stdin_options = { .write_deadline = std::nullopt, .log_name = "codex app " + p.key } });
    session->settings_key = session_key(p.mcp_url, p.mcp_token);
    session->pid = session->child.pid();
    // Must come before the first call, because the reader delivers the replies. Everything the
    // readers use, the pid included, has been set by now.
    start_readers(session, p.key, sink, std::move(out), std::move(err));

    rpc::Json client { { "name", "velorin-zelt" }, { "title", "velorin zelt" }, { "version", VZ_VERSION } };
    // The handshake is this request followed by the initialized notification, and thread calls
    // come only after both.
    auto reply = session->rpc->call("initialize", rpc::Json { { "clientInfo", client } }, app_timers().initialize);
    std::optional<std::string> failure;
    if (!reply.ok())
        failure = call_text(reply.error(), "initialize");
    else if (auto sent = session->rpc->notify("initialized", rpc::Json::object()); !sent)
        failure = sent.message();
    if (failure) {
        // The session was never in the table, so its reader finds nothing under this key with its
        // pid and sends no Exit event.
        close_session(*session, failed_handshake_grace);
        return *failure;
    }
    return session;
}

TurnOutcome failed(std::string text) { return { Outcome::Failed, std::move(text) }; }

// For a claimed turn that will not start. Left active, it would make the next send answer busy and
// keep the session from ever counting as idle.
void reset_flags(Session& s)
{
    std::lock_guard lock(s.turn_lock);
    s.turn.active = s.turn.starting = s.turn.stop_before_start = s.turn.interrupt_requested = false;
    s.turn.last_activity = Clock::now();
}

// The key's app-server: the live one when its settings still hold, else a
// new one (an idle one with other settings is closed first).
std::variant<SessionPtr, TurnOutcome> acquire_session(RunParams const& p, Sink const& sink)
{
    SessionPtr session;
    // Held to the end, so two sends of one key cannot both find no session and start an app-server
    // each.
    std::lock_guard start(start_lock());
    // A delete marks its key before it closes the session: a send that
    // passed the first check must not bring the app-server back.
    if (local_data::delete_in_progress(p.key))
        return failed(std::string(local_data::deleting_text));
    SessionPtr existing;
    {
        auto& t = sessions();
        std::lock_guard lock(t.lock);
        if (auto it = t.map.find(p.key); it != t.map.end())
            existing = it->second;
    }
    // A closed channel belongs to an app-server that has died but whose reader has not yet removed
    // it; it is replaced like one with other settings.
    if (existing && existing->settings_key == session_key(p.mcp_url, p.mcp_token) && !existing->rpc->closed()) {
        session = existing;
    } else {
        if (existing) {
            bool active = false;
            {
                std::lock_guard lock(existing->turn_lock);
                active = existing->turn.active;
            }
            // A session with a running turn is left in place, and the check below then answers
            // busy. take_if may also return null when the reader removed it first, which is just
            // as good.
            if (!active)
                if (auto removed = take_if(p.key, existing->pid))
                    close_session(*removed, close_grace);
        }
        {
            auto& t = sessions();
            std::lock_guard lock(t.lock);
            if (t.map.count(p.key) != 0)
                return failed(std::string(busy_text));
        }
        auto made = spawn_session(p, sink);
        // Reported as Unavailable and not as Failed, so that the send can go on with codex exec.
        if (auto* text = std::get_if<std::string>(&made))
            return TurnOutcome { Outcome::Unavailable, *text };
        session = std::get<SessionPtr>(made);
        bool inserted = false;
        {
            auto& t = sessions();
            std::lock_guard lock(t.lock);
            // Asked again because the start took time and a delete may have begun meanwhile. A
            // refused session is closed after the table lock is released.
            if (!local_data::delete_in_progress(p.key)) {
                t.map[p.key] = session;
                inserted = true;
            }
        }
        if (!inserted) {
            close_session(*session, close_grace);
            return failed(std::string(local_data::deleting_text));
        }
    }
    // Runs while start_lock is still held, so the idle reaper cannot pick this session before
    // claim_turn marks it active.
    std::lock_guard lock(session->turn_lock);
    session->turn.last_activity = Clock::now();
    return session;
}

// Claims the session's turn; a stopped previous turn gets a few seconds to
// end. The refusal, if any.
std::optional<TurnOutcome> claim_turn(Session& session)
{
    // A turn nobody has stopped is refused at once as busy; only a stopped one is waited for,
    // until this deadline.
    auto const deadline = Clock::now() + app_timers().claim_wait;
    for (;;) {
        {
            std::lock_guard lock(session.turn_lock);
            auto& ts = session.turn;
            if (!ts.active) {
                // Both are set in one step under the lock. While starting is set no turn/start has
                // been sent, so interrupt() just leaves a note instead of calling the app-server.
                ts.active = ts.starting = true;
                ts.stop_before_start = ts.interrupt_requested = false;
                ts.last_activity = Clock::now();
                break;
            }
            if (!ts.interrupt_requested || Clock::now() >= deadline)
                return failed(std::string(busy_text));
        }
        // Sleeps without the lock, since the reader needs it to record the end of the old turn.
        std::this_thread::sleep_for(step);
    }
    return std::nullopt;
}

// Starts or resumes the conversation's thread unless the session already
// holds it; the failure, if any.
std::optional<TurnOutcome> open_thread(RunParams const& p, Session& session, Sink const& sink)
{
    std::optional<std::string> loaded;
    {
        std::lock_guard lock(session.turn_lock);
        loaded = session.turn.thread_id;
    }
    // Three cases: without an id a new thread is started, even if the session holds one; with the
    // id already loaded nothing is sent; with any other id that thread is resumed.
    if (!p.thread_id || p.thread_id != loaded) {
        std::string const method = p.thread_id ? "thread/resume" : "thread/start";
        // The system prompt is sent here and not with turn/start, so a loaded thread goes on with
        // the one it was opened with.
        rpc::Json params { { "cwd", p.work.string() }, { "sandbox", "read-only" }, { "approvalPolicy", "never" },
            { "baseInstructions", p.system_prompt } };
        if (p.thread_id) {
            params["threadId"] = *p.thread_id;
            params["excludeTurns"] = true;
        }
        if (p.model)
            params["model"] = *p.model;
        auto reply = session.rpc->call(method, std::move(params), app_timers().thread);
        if (!reply.ok()) {
            reset_flags(session);
            return failed(call_text(reply.error(), method));
        }
        rpc::Json id;
        // at() throws when the reply has no such path; id then stays null and the check below
        // reports it.
        try {
            id = reply.value().at(rpc::Json::json_pointer("/thread/id"));
        } catch (...) {
        }
        if (!id.is_string()) {
            reset_flags(session);
            return failed(method + ": thread id yok");
        }
        {
            std::lock_guard lock(session.turn_lock);
            session.turn.thread_id = id.get<std::string>();
            // The old figures belong to the thread that was loaded before.
            session.turn.usage.reset();
        }
        // Tells the page the id it can pass to a later send to resume this thread.
        sink(Out { .kind = Out::Kind::Line,
            .line = rpc::Json { { "type", "thread.started" }, { "thread_id", id } }.dump(-1, ' ', false, rpc::Json::error_handler_t::replace) });
    }
    return std::nullopt;
}

// Takes one send through session, claim, thread and turn/start. It returns once turn/start is
// answered, and the rest of the turn reaches the sink from the reader thread. After the claim,
// each way out that leaves no turn running must clear active.
TurnOutcome run_turn(RunParams const& p, Sink const& sink, StartMark const& mark)
{
    reaper().start();
    auto acquired = acquire_session(p, sink);
    if (auto* refused = std::get_if<TurnOutcome>(&acquired))
        return *refused;
    SessionPtr const session = std::get<SessionPtr>(acquired);
    if (auto refused = claim_turn(*session))
        return *refused;
    // While the app-server was starting the session was not in the table, so a stop could only set
    // the mark. Checking here avoids opening a thread for nothing.
    if (mark.stopped()) {
        // Stopped while the app-server was starting: the turn ends here.
        reset_flags(*session);
        log_line("[codex app " + p.key + "] stopped before the turn started");
        return {};
    }
    if (auto failure = open_thread(p, *session, sink))
        return *failure;

    rpc::Json params;
    {
        std::lock_guard lock(session->turn_lock);
        params["threadId"] = session->turn.thread_id.value_or("");
    }
    params["input"] = rpc::Json::array({ rpc::Json { { "type", "text" }, { "text", p.text }, { "text_elements", rpc::Json::array() } } });
    if (p.model)
        params["model"] = *p.model;
    if (p.effort)
        params["effort"] = *p.effort;

    {
        // The last check and the clearing of starting share one lock. A stop before this point is
        // seen here; one after it finds starting false and goes on to send turn/interrupt.
        std::lock_guard lock(session->turn_lock);
        auto& ts = session->turn;
        bool const stopped = ts.stop_before_start || mark.stopped();
        ts.starting = ts.stop_before_start = false;
        if (stopped) {
            ts.active = ts.interrupt_requested = false;
            ts.last_activity = Clock::now();
            log_line("[codex app " + p.key + "] stopped before the turn started");
            return {};
        }
    }

    auto reply = session->rpc->call("turn/start", std::move(params), app_timers().turn_start);
    if (!reply.ok()) {
        if (reply.error().kind == rpc::Failure::Timeout) {
            // The app-server may have begun the turn although its reply is late, so active stays
            // set and interrupt() ends the turn or closes the session. That can take seconds, so
            // it runs on its own thread with a copy of the key, and the send returns.
            std::thread([key = p.key] { interrupt(key); }).detach();
            return failed(call_text(reply.error(), "turn/start"));
        }
        std::lock_guard lock(session->turn_lock);
        // The request was refused or the channel closed, so no turn/completed will come to clear
        // this.
        session->turn.active = false;
        return failed(reply.error().text);
    }
    std::lock_guard lock(session->turn_lock);
    // The reader may already have handled turn/started, or even the turn's end, before this reply
    // was looked at. An id stored after the end would be a stale one.
    if (session->turn.active && !session->turn.turn_id) {
        rpc::Json id;
        try {
            id = reply.value().at(rpc::Json::json_pointer("/turn/id"));
        } catch (...) {
        }
        if (id.is_string())
            session->turn.turn_id = id.get<std::string>();
    }
    return {};
}

// Returns a shared pointer, so the session stays valid for the caller even if it is removed right
// after.
SessionPtr find(std::string const& key)
{
    auto& t = sessions();
    std::lock_guard lock(t.lock);
    auto it = t.map.find(key);
    return it == t.map.end() ? nullptr : it->second;
}

} // namespace

void set_app_timers(AppTimers timers)
{
    std::lock_guard lock(timers_lock);
    timers_value = timers;
}

// Returns a copy made under the lock, so callers never see a half-changed set; a change applies
// from the next read.
AppTimers app_timers()
{
    std::lock_guard lock(timers_lock);
    return timers_value;
}

void set_reaper_timers(engine_kit::ReaperTimers timers) { reaper().set_timers(timers); }

std::size_t session_count()
{
    auto& t = sessions();
    std::lock_guard lock(t.lock);
    return t.map.size();
}

util::Result<void> codex_send(app::Host& host, std::string const& conv, std::optional<std::string> const& thread_id,
    std::string const& system_prompt, std::string const& mcp_url, std::optional<std::string> const& mcp_token,
    std::string const& text, std::optional<std::string> const& model, std::optional<std::string> const& effort)
{
    auto key = engine_kit::checked_send_key(mcp_url, conv);
    if (!key)
        return key.error();
    RunParams p;
    // A model or effort that fails its check is left out instead of failing the send.
    p.model = model && valid_model(*model) ? model : std::nullopt;
    p.effort = effort && valid_effort(*effort) ? effort : std::nullopt;
    p.key = *key;
    // Held for the whole send: it makes the conversation's folder, and a
    // delete waits for it before removing that folder.
    auto const pass = local_data::admit(p.key);
    if (!pass)
        return util::Error { std::string(local_data::deleting_text) };
    // A turn that fell back to codex exec is not in the session table, so it is looked for
    // separately.
    if (exec_busy(p.key))
        return util::Error { std::string(busy_text) };
    p.thread_id = clean_thread_id(thread_id);
    // An empty token becomes none, so both forms give the same session key and do not restart the
    // app-server.
    if (mcp_token && !mcp_token->empty())
        p.mcp_token = mcp_token;
    auto codex = engine_kit::locate_codex();
    if (!codex)
        return util::Error { std::string(not_found_text) };
    p.codex = *codex;
    auto home = engine_home(host);
    if (!home)
        return home.error();
    p.home = *home;
    auto dir = conv_dir(host, p.key);
    if (!dir)
        return dir.error();
    p.work = *dir / "work";
    // Walked from the data directory without following a link below it.
    if (auto made = util::files::make_private_dir(host.data_dir(), p.work); !made)
        return made.error();
    p.system_prompt = system_prompt;
    p.mcp_url = mcp_url;
    p.text = text;

    // Lives until this function returns, so a stop is noted during the whole start and the
    // fallback as well.
    StartMark const mark(p.key);
    TurnOutcome outcome = run_turn(p, app_sink(host, p.key), mark);
    switch (outcome.kind) {
    case Outcome::Done: return {};
    case Outcome::Failed: return util::Error { outcome.text };
    case Outcome::Unavailable: break;
    }
    if (mark.stopped())
        return {}; // stopped while the app-server was starting: no exec turn either
    log_line("[codex] app-server unavailable (" + outcome.text + "); using codex exec");
    return exec_send(host, p.key, p.thread_id, system_prompt, mcp_url, p.mcp_token, text, p.model, p.effort);
}

// True when a session or a starting send was found, even if no turn was running; false when there
// was neither. It can block for the stop wait, the interrupt call and the closing grace.
bool interrupt(std::string const& key)
{
    // The mark is set before the table is searched. A send that enters its session after the
    // search still finds the mark at its next check.
    bool const was_starting = stop_starting(key);
    SessionPtr s = find(key);
    if (!s)
        return was_starting;
    {
        std::lock_guard lock(s->turn_lock);
        if (!s->turn.active)
            return true;
        // Set before anything is sent: from here on the reader drops the turn's lines, and a new
        // send waits in claim_turn instead of answering busy.
        s->turn.interrupt_requested = true;
        if (s->turn.starting) {
            s->turn.stop_before_start = true;
            return true;
        }
    }
    auto const deadline = Clock::now() + app_timers().stop_wait;
    bool sent = false;
    while (Clock::now() < deadline) {
        std::optional<std::string> turn_id, thread_id;
        bool active = false;
        {
            std::lock_guard lock(s->turn_lock);
            turn_id = s->turn.turn_id;
            thread_id = s->turn.thread_id;
            active = s->turn.active;
        }
        if (!active)
            return true;
        // turn/interrupt needs both ids, so it waits until they are known. After it was sent once,
        // the loop only watches for the turn to end.
        if (sent || !turn_id || !thread_id) {
            std::this_thread::sleep_for(step);
            continue;
        }
        sent = true;
        auto reply = s->rpc->call("turn/interrupt", rpc::Json { { "threadId", *thread_id }, { "turnId", *turn_id } },
            app_timers().interrupt);
        if (!reply.ok()) {
            log_line("[codex app " + key + "] turn/interrupt failed: " + call_text(reply.error(), "turn/interrupt"));
            break;
        }
        std::this_thread::sleep_for(step);
    }
    // Asked once more, because the turn may have ended during the last sleep. If it has not, the
    // whole session is closed, and the next send starts a new one.
    bool still = false;
    {
        std::lock_guard lock(s->turn_lock);
        still = s->turn.active;
    }
    if (still)
        if (auto removed = take_if(key, s->pid))
            close_session(*removed, close_grace);
    return true;
}

void codex_stop(std::string const& conv)
{
    auto key = engine_kit::conv_key(conv);
    if (!key)
        return;
    // A turn runs either on an app-server or on codex exec, and which one is not known here, so
    // both are stopped.
    interrupt(*key);
    exec_stop(*key);
}

void close_conv(std::string const& key)
{
    SessionPtr removed;
    {
        // Waits for an app-server that is just starting: by then it is in the table and closed
        // here, or it was refused because the key is marked for deletion.
        std::lock_guard start(start_lock());
        auto& t = sessions();
        std::lock_guard lock(t.lock);
        if (auto it = t.map.find(key); it != t.map.end()) {
            removed = std::move(it->second);
            t.map.erase(it);
        }
    }
    if (removed)
        close_session(*removed, close_grace);
}

void stop_all()
{
    std::vector<SessionPtr> all;
    {
        // Only the table lock is taken, so exit does not wait for a handshake in progress.
        auto& t = sessions();
        std::lock_guard lock(t.lock);
        for (auto& [key, s] : t.map)
            all.push_back(std::move(s));
        t.map.clear();
    }
    // All channels are closed before any child is ended, so no session goes on writing while
    // another is being waited for.
    for (auto& s : all)
        s->rpc->close(closed_message(*s->tail));
    if (!all.empty()) {
        // Holds every child's lock until terminate_all returns. Elsewhere a thread holds at most
        // one of them, so taking several cannot deadlock. The children share a single call and
        // grace: four sessions are given 1.5 s together, not 1.5 s each.
        std::vector<std::unique_lock<std::mutex>> held;
        std::vector<proc::Child*> children;
        for (auto& s : all) {
            held.emplace_back(s->child_lock);
            children.push_back(&s->child);
        }
        proc::terminate_all(std::span<proc::Child* const>(children), close_grace);
    }
    exec_stop_all();
}

} // namespace byo_codex
