// Exec-mode turns: one `codex exec --json ... -` child per turn, the
// fallback when the conversation's app-server is not available.
//
// The prompt goes in on standard input, the system prompt as a private
// instructions file that lives as long as the turn. Each output line
// reaches the page unchanged; the final event carries the exit code and,
// for a failure, one telling line of the child's error output.

#include "byo_codex/codex.h"

#include "engine_kit/discovery.h"
#include "engine_kit/line_reader.h"
#include "engine_kit/settings.h"
#include "engine_kit/stderr_tail.h"
#include "engine_kit/stdin_channel.h"
#include "engine_kit/turn_end.h"
#include "engine_kit/turn_table.h"
#include "engine_kit/filters.h"
#include "local_data/delete_guard.h"
#include "proc/spawn.h"
#include "proc/stop.h"
#include "util/files.h"

#include <memory>
#include <mutex>

#include <unistd.h>

namespace byo_codex {

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr auto stop_grace = 1500ms;
// A grandchild may keep the error pipe open after the child is gone: the
// final event waits this long for the error reader, not forever.
constexpr auto stderr_end_wait = 2000ms;
constexpr std::size_t ring_lines = 40;
constexpr std::size_t excerpt_chars = 600;

struct ExecTurn {
    fs::path dir;
    proc::Child child;
};

engine_kit::TurnTable<ExecTurn>& turns()
{
    static auto* t = new engine_kit::TurnTable<ExecTurn>;
    return *t;
}

engine_kit::TurnEvents events(app::Host& host) { return engine_kit::TurnEvents(host, "codex-event"); }

void end_turn(ExecTurn& turn)
{
    ::unlink((turn.dir / "instructions.md").c_str());
    turn.child.close_pipes();
}

} // namespace

std::optional<std::string> exec_excerpt(std::vector<std::string> const& lines)
{
    engine_kit::StderrTail tail(lines.size() + 1);
    for (auto const& l : lines)
        tail.push(l);
    return tail.excerpt([](std::string_view l) { return l.starts_with("Error") || l.find("ERROR") != std::string_view::npos; },
        true, excerpt_chars);
}

bool exec_busy(std::string const& key) { return turns().busy(key); }

util::Result<void> exec_send(app::Host& host, std::string const& conv, std::optional<std::string> const& thread_id,
    std::string const& system_prompt, std::string const& mcp_url, std::optional<std::string> const& mcp_token,
    std::string const& text, std::optional<std::string> const& model, std::optional<std::string> const& effort)
{
    std::string const& endpoint = engine_kit::mcp_endpoint();
    if (mcp_url != endpoint)
        return util::Error { "geçersiz MCP adresi: yalnız " + endpoint + " kullanılabilir" };
    std::optional<std::string> const kept_model = model && valid_model(*model) ? model : std::nullopt;
    std::optional<std::string> const kept_effort = effort && valid_effort(*effort) ? effort : std::nullopt;
    auto key_r = engine_kit::conv_key(conv);
    if (!key_r)
        return key_r.error();
    std::string const key = *key_r;

    // The busy check and the deletion guard in one step with the key's
    // reservation: two sends cannot both start a child, and a delete that
    // began before it wins.
    engine_kit::TurnTable<ExecTurn>::Reservation reservation;
    if (auto reserved = engine_kit::reserve_for_send(turns(), key, reservation); !reserved)
        return reserved.error();
    std::optional<std::string> const thread = clean_thread_id(thread_id);

    auto codex = engine_kit::locate_codex();
    if (!codex)
        return util::Error { std::string(not_found_text) };
    auto home = engine_home(host);
    if (!home)
        return home.error();
    auto dir = conv_dir(host, key);
    if (!dir)
        return dir.error();
    // Walked from the data directory without following a link below it.
    if (auto made = util::files::make_private_dir(host.data_dir(), *dir / "work"); !made)
        return made.error();
    fs::path const instructions = *dir / "instructions.md";
    if (auto w = util::files::write_private(host.data_dir(), instructions, system_prompt); !w)
        return w.error();
    bool const token = mcp_token && !mcp_token->empty();

    proc::Command command = base_command(*codex, *home);
    command.cwd = (*dir / "work").string();
    command.args = exec_args(thread, instructions, mcp_url, token, kept_model, kept_effort);
    if (token)
        command.env.emplace_back("VELORIN_MCP_TOKEN", *mcp_token);
    command.stdin_mode = proc::Stdio::Pipe;
    command.stdout_mode = proc::Stdio::Pipe;
    command.stderr_mode = proc::Stdio::Pipe;
    auto spawned = proc::spawn_guarded(command);
    if (!spawned) {
        ::unlink(instructions.c_str());
        return util::Error { "codex başlatılamadı: " + spawned.error().message };
    }
    proc::Child child = std::move(*spawned);
    util::Fd out = child.take_stdout();
    util::Fd err = child.take_stderr();
    // The prompt goes through the kit's writer thread: a child that never
    // reads its input cannot hold this thread, and the pipe is closed
    // after the last byte so the child sees the end of its prompt.
    auto in = engine_kit::StdinChannel::start(child.take_stdin(), engine_kit::StdinOptions { .log_name = "codex " + key });
    if (auto sent = in->send(text); !sent) {
        proc::kill_now(child);
        ::unlink(instructions.c_str());
        return sent.error();
    }
    if (!out) {
        proc::kill_now(child);
        ::unlink(instructions.c_str());
        return util::Error { "stdout yok" };
    }

    auto ring = std::make_shared<engine_kit::TurnStderr>(ring_lines);
    engine_kit::start_stderr_reader(std::move(err), ring, { .label = "codex " + key });

    pid_t const pid = child.pid();
    if (auto back = reservation.commit(pid, ExecTurn { .dir = *dir, .child = std::move(child) })) {
        // A stop arrived while the child was being prepared: it ends here.
        in->close();
        proc::terminate(back->child, stop_grace);
        end_turn(*back);
        return {};
    }
    // Close once the prompt is out; the writer thread does the waiting.
    std::thread([in] {
        in->flush(std::chrono::milliseconds(60'000));
        in->close();
    }).detach();

    app::Host* h = &host;
    engine_kit::start_line_reader(std::move(out),
        engine_kit::LineReaderOptions {
            .on_line =
                [h, key, pid](std::string_view line) {
                    if (turns().owns(key, pid))
                        events(*h).line(key, line);
                },
            .on_end =
                [h, key, pid, instructions, ring] {
                    ::unlink(instructions.c_str());
                    // The child has closed its output: it is waited for
                    // without a limit, and nothing else of its group ends.
                    engine_kit::end_turn(turns(), key, pid,
                        engine_kit::TurnEnd<ExecTurn> {
                            .events = events(*h),
                            .err = ring.get(),
                            .stderr_wait = stderr_end_wait,
                            .when = engine_kit::StderrWait::BeforeTake,
                            .child = { .then = engine_kit::ChildEnd::Then::Wait },
                            .excerpt =
                                [&](std::optional<int> code) -> std::optional<std::string> {
                                    if (!code || *code == 0)
                                        return std::nullopt;
                                    return exec_excerpt(ring->tail().lines());
                                },
                        });
                },
        });
    return {};
}

void exec_stop(std::string const& key)
{
    auto turn = turns().take_any(key);
    if (!turn)
        return;
    proc::terminate(turn->child, stop_grace);
    end_turn(*turn);
}

void exec_stop_all()
{
    auto all = turns().take_all();
    if (all.empty())
        return;
    std::vector<proc::Child*> children;
    for (auto& t : all)
        children.push_back(&t.child);
    proc::terminate_all(std::span<proc::Child* const>(children), stop_grace);
    for (auto& t : all)
        end_turn(t);
}

} // namespace byo_codex
