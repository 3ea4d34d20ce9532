#include "engine_kit/turn_runner.h"

#include "engine_kit/line_reader.h"
#include "engine_kit/stdin_channel.h"
#include "local_data/delete_guard.h"
#include "proc/spawn.h"
#include "proc/stop.h"

#include <atomic>
#include <span>

namespace engine_kit {

void TurnRunner::finish(Turn& turn)
{
    turn.child.close_pipes();
    if (turn.cleanup)
        turn.cleanup();
}

util::Result<void> TurnRunner::launch(app::Host& host, Reservation reservation, proc::Command command,
    std::string prompt, TurnHooks hooks)
{
    std::string const key = reservation.key();
    // A start that fails frees the key before the clean-up looks at the table.
    auto fail = [&](util::Error error) -> util::Result<void> {
        reservation.cancel();
        if (hooks.cleanup)
            hooks.cleanup();
        return error;
    };
    command.stdin_mode = proc::Stdio::Pipe;
    command.stdout_mode = proc::Stdio::Pipe;
    command.stderr_mode = proc::Stdio::Pipe;
    auto spawned = proc::spawn_guarded(command);
    if (!spawned)
        return fail(util::Error { m_recipe.spawn_failed + spawned.error().message });
    proc::Child child = std::move(*spawned);
    long const id = child.pid();
    util::Fd out = child.take_stdout();
    if (!out) {
        proc::kill_now(child);
        return fail(util::Error { "stdout yok" });
    }
    // A slow reader is waited for as long as the turn lives; an input that
    // breaks before the whole prompt is in ends the child rather than
    // leave it to act on half a message, and the final event says why.
    auto lost = std::make_shared<std::atomic<bool>>(false);
    auto in = StdinChannel::start(child.take_stdin(),
        StdinOptions {
            .write_deadline = std::nullopt,
            .log_name = m_recipe.log_name + " " + key,
            .on_break =
                [this, key, id, lost](util::Error const&) {
                    *lost = true;
                    m_table.with(key, [&](Turn& t) {
                        if (t.child.pid() == id)
                            proc::kill_now(t.child);
                    });
                },
        });
    if (auto broken = in->broken()) {
        proc::kill_now(child);
        return fail(util::Error { broken->message, broken->code });
    }
    auto err = std::make_shared<TurnStderr>(m_recipe.tail_lines);
    start_stderr_reader(child.take_stderr(), err,
        { .label = m_recipe.log_name + " " + key, .strip_ansi = m_recipe.strip_ansi, .max_line = m_recipe.max_stderr_line });

    if (auto back = reservation.commit(id, Turn { std::move(child), in, hooks.cleanup })) {
        // A stop or a wipe took the key while the child was being started.
        in->close();
        proc::kill_now(back->child);
        finish(*back);
        if (local_data::delete_in_progress(key))
            return util::Error { std::string(local_data::deleting_text) };
        if (m_recipe.stopped_text)
            return util::Error { *m_recipe.stopped_text };
        return {};
    }
    start_output(host, key, id, std::move(out), err, in, lost, std::move(hooks));
    // Written by the channel's thread once the readers run: a child that
    // prints before it reads can never stall the caller.
    if (auto sent = in->send(std::move(prompt)); !sent) {
        if (auto turn = m_table.take(key, id)) {
            in->close();
            proc::kill_now(turn->child);
            finish(*turn);
            return sent.error();
        }
        // The turn was no longer ours: a stop ended the child while the
        // prompt was on its way (a stopped turn reports nothing), or the
        // child ended and its readers sent the final event with the cause.
        return {};
    }
    in->finish();
    return {};
}

void TurnRunner::start_output(app::Host& host, std::string const& key, long id, util::Fd out,
    std::shared_ptr<TurnStderr> err, std::shared_ptr<StdinChannel> in, std::shared_ptr<std::atomic<bool>> lost,
    TurnHooks hooks)
{
    TurnEvents const events(host, m_recipe.event);
    start_line_reader(std::move(out),
        LineReaderOptions {
            .on_line =
                [this, events, key, id](std::string_view line) {
                    if (!m_table.owns(key, id))
                        return;
                    if (!m_recipe.line_filter) {
                        events.line(key, line);
                    } else if (auto kept = m_recipe.line_filter(line)) {
                        events.line(key, *kept);
                    }
                },
            .on_end =
                [this, events, key, id, err, in, lost, hooks] {
                    end_turn(m_table, key, id,
                        TurnEnd<Turn> {
                            .events = events,
                            .err = err.get(),
                            .stderr_wait = m_recipe.stderr_wait,
                            .when = m_recipe.when,
                            .release = [](Turn& t) { t.in->close(); },
                            .child = m_recipe.child_end,
                            .after =
                                [&](bool ours) {
                                    in->close();
                                    if (hooks.cleanup)
                                        hooks.cleanup();
                                    if (hooks.after)
                                        hooks.after(ours);
                                },
                            .excerpt =
                                [&](std::optional<int> code) -> std::optional<std::string> {
                                    std::optional<std::string> said;
                                    if (m_recipe.excerpt)
                                        said = m_recipe.excerpt(*err, code);
                                    if (!said && *lost)
                                        said = std::string(prompt_lost_text);
                                    return said;
                                },
                        });
                },
        });
}

void TurnRunner::stop(std::string const& key)
{
    if (auto turn = m_table.take_any(key)) {
        turn->in->close();
        proc::terminate(turn->child, m_recipe.stop_grace);
        finish(*turn);
    }
}

void TurnRunner::stop_all()
{
    auto taken = m_table.take_all();
    if (taken.empty())
        return;
    std::vector<proc::Child*> children;
    for (auto& t : taken) {
        t.in->close();
        children.push_back(&t.child);
    }
    proc::terminate_all(std::span<proc::Child* const>(children), m_recipe.stop_all_grace);
    for (auto& t : taken)
        finish(t);
}

} // namespace engine_kit
