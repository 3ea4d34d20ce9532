/*
 * Runs child processes as turns, with every ending decided by who takes the turn out of the table.
 * start() spawns and commits; run_turn() then attaches either an output reader or a worker thread,
 * and both finish through end(). Stops, a failed send and abandon() take the turn out first, so
 * the reader that later sees the output close no longer finds it and sends no final event. Running
 * is held by shared pointer because the threads go on using its channel and error tail after the
 * table entry is gone.
 */
#include "engine_kit/turn_runner.h"

#include "engine_kit/line_reader.h"
#include "engine_kit/stdin_channel.h"
#include "local_data/delete_guard.h"
#include "proc/spawn.h"
#include "proc/stop.h"

#include <atomic>
#include <span>
#include <system_error>
#include <thread>

namespace engine_kit {

// One started turn, shared by its readers (or worker) and its end.
struct TurnRunner::Running {
    std::string key;
    // The child's pid. Table lookups compare it, so a late callback of an old turn cannot touch a
    // newer one under the same key.
    long id = 0;
    std::shared_ptr<StdinChannel> in;
    std::shared_ptr<TurnStderr> err;
    // The input broke before the whole prompt was in.
    std::shared_ptr<std::atomic<bool>> lost;
};

// Call it only for a turn already taken from the table whose child has been ended: the clean-up
// may remove what a living child still uses.
void TurnRunner::finish(Turn& turn)
{
    turn.child.close_pipes();
    if (turn.cleanup)
        turn.cleanup();
}

util::Result<TurnRunner::Started> TurnRunner::start(Reservation& reservation, proc::Command command, TurnHooks& hooks)
{
    std::string const key = reservation.key();
    // A start that fails frees the key before the clean-up looks at the table.
    auto fail = [&](util::Error error) -> util::Error {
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
    // Output and error pipes are taken out of the child before it is moved into the Turn at the
    // commit; after that the table owns it and a stop may end it at any moment.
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
                    // The flag is set before the kill, because the kill ends the output and the
                    // end() that follows reads the flag to choose its cause.
                    kill(key, id);
                },
        });
    // Until the commit, kill() finds no turn in the table, so the break callback cannot end the
    // child; an input that is already broken is handled directly here.
    if (auto broken = in->broken()) {
        proc::kill_now(child);
        return fail(util::Error { broken->message, broken->code });
    }
    auto run = std::make_shared<Running>(Running {
        .key = key,
        .id = id,
        .in = in,
        .err = std::make_shared<TurnStderr>(m_recipe.tail_lines, m_recipe.tail_line_chars),
        .lost = lost,
    });
    if (hooks.started)
        hooks.started(id);
    start_stderr(*run, child.take_stderr(), hooks);

    // From here the clean-up travels in the Turn. The handed-back path therefore goes through
    // finish() and not fail(), which would run it a second time.
    if (auto back = reservation.commit(id, Turn { std::move(child), in, hooks.cleanup, hooks.ask_stop })) {
        // A stop or a wipe took the key while the child was being started.
        in->close();
        proc::kill_now(back->child);
        finish(*back);
        if (local_data::delete_in_progress(key))
            return util::Error { std::string(local_data::deleting_text) };
        if (m_recipe.stopped_text)
            return util::Error { *m_recipe.stopped_text };
        // An empty run is the sign for run_turn() to answer success without starting any reader.
        return Started {};
    }
    return Started { std::move(run), std::move(out) };
}

util::Result<void> TurnRunner::launch(app::Host& host, Reservation reservation, proc::Command command,
    std::string prompt, TurnHooks hooks)
{
    return run_turn(host, reservation, std::move(command), std::move(prompt), nullptr, std::move(hooks));
}

util::Result<void> TurnRunner::converse(app::Host& host, Reservation reservation, proc::Command command, Converse talk,
    TurnHooks hooks)
{
    // `talk` must not be empty: run_turn() chooses by it, and an empty one would take the launch
    // route with an empty prompt.
    return run_turn(host, reservation, std::move(command), {}, std::move(talk), std::move(hooks));
}

util::Result<void> TurnRunner::run_turn(app::Host& host, Reservation& reservation, proc::Command command,
    std::string prompt, Converse talk, TurnHooks hooks)
{
    auto started = start(reservation, std::move(command), hooks);
    if (!started)
        return started.error();
    if (!started->run)
        return {};
    auto run = std::move(started->run);
    if (talk)
        return start_worker(host, run, std::move(started->out), std::move(talk), std::move(hooks));
    if (!start_output(host, run, std::move(started->out), std::move(hooks)))
        return abandon(*run, "okuma başlatılamadı");
    // Written by the channel's thread once the readers run: a child that
    // prints before it reads can never stall the caller.
    if (auto sent = run->in->send(std::move(prompt)); !sent) {
        // Taking the turn decides who reports the failure. If it is still here, the caller gets
        // the error and the reader stays silent; if not, someone else has already dealt with it.
        if (auto turn = m_table.take(run->key, run->id)) {
            run->in->close();
            proc::kill_now(turn->child);
            finish(*turn);
            return sent.error();
        }
        // The turn was no longer ours: a stop ended the child while the
        // prompt was on its way (a stopped turn reports nothing), or the
        // child ended and its readers sent the final event with the cause.
        return {};
    }
    run->in->finish();
    return {};
}

util::Result<void> TurnRunner::start_worker(app::Host& host, std::shared_ptr<Running> run, util::Fd out, Converse talk,
    TurnHooks hooks)
{
    TurnIo io {
        .key = run->key,
        .id = run->id,
        .out = std::move(out),
        .in = run->in,
        .line =
            [this, events = TurnEvents(host, m_recipe.event), key = run->key, id = run->id](std::string_view line) {
                if (m_table.owns(key, id))
                    events.line(key, line);
            },
    };
    // The try covers only the start of the thread. `talk` runs on the new thread, where an
    // escaping exception would end the process.
    try {
        // `run` is copied, not moved, because the catch still needs it. The moved hooks may be
        // gone by then, but the clean-up survives in the table's Turn.
        std::thread([this, host = &host, run, io = std::move(io), talk = std::move(talk), hooks = std::move(hooks)]() mutable {
            bool const explain = talk(io);
            end(*host, *run, hooks, explain);
        }).detach();
    } catch (std::system_error const& e) {
        return abandon(*run, e.what());
    }
    return {};
}

util::Result<void> TurnRunner::abandon(Running const& run, std::string const& why)
{
    // Finds nothing when a stop came first; that stop then does the closing and the clean-up, and
    // only the error is returned here.
    if (auto turn = m_table.take(run.key, run.id)) {
        run.in->close();
        proc::kill_now(turn->child);
        finish(*turn);
    }
    return util::Error { m_recipe.spawn_failed + why };
}

void TurnRunner::start_stderr(Running const& run, util::Fd err, TurnHooks const& hooks)
{
    if (!hooks.on_stderr_line) {
        start_stderr_reader(std::move(err), run.err,
            { .label = m_recipe.log_name + " " + run.key, .strip_ansi = m_recipe.strip_ansi, .max_line = m_recipe.max_stderr_line });
        return;
    }
    if (!err) {
        // No reader will ever report the end of this stream, so it is marked here for the turn's
        // end, which is given a time to wait for the error output.
        run.err->ended();
        return;
    }
    start_line_reader(std::move(err),
        LineReaderOptions {
            .max_line = m_recipe.max_stderr_line,
            .on_line = [to = run.err, read = hooks.on_stderr_line](std::string_view line) { read(line, *to); },
            .on_end = [to = run.err] { to->ended(); },
        });
}

bool TurnRunner::start_output(app::Host& host, std::shared_ptr<Running> run, util::Fd out, TurnHooks hooks)
{
    // Both callbacks below need the hooks, so they share one constant copy that lives as long as
    // either of them.
    auto shared = std::make_shared<TurnHooks const>(std::move(hooks));
    // The reader starts while this thread is still alive, so its thread id cannot equal this one
    // through reuse.
    auto const caller = std::this_thread::get_id();
    return start_line_reader(std::move(out),
        LineReaderOptions {
            .on_line =
                [this, events = TurnEvents(host, m_recipe.event), run, shared](std::string_view line) {
                    if (shared->on_line)
                        shared->on_line(line);
                    if (!m_table.owns(run->key, run->id))
                        return;
                    if (!m_recipe.line_filter) {
                        events.line(run->key, line);
                    } else if (auto kept = m_recipe.line_filter(line)) {
                        events.line(run->key, *kept);
                    }
                },
            .on_end =
                [this, host = &host, run, shared, caller] {
                    // A reader that could not start runs this on the
                    // sender's thread: the send ends the child instead.
                    if (std::this_thread::get_id() != caller)
                        end(*host, *run, *shared, true);
                },
        });
}

void TurnRunner::end(app::Host& host, Running const& run, TurnHooks const& hooks, bool explain)
{
    // The callbacks borrow `run`, `hooks` and this frame by reference, so they are valid only
    // until end_turn returns. A per-launch setting beats the recipe: a hook of 500 ms replaces the
    // default stderr_wait of 2000 ms.
    end_turn(m_table, run.key, run.id,
        TurnEnd<Turn> {
            .events = TurnEvents(host, m_recipe.event),
            .err = run.err.get(),
            .stderr_wait = hooks.stderr_wait.value_or(m_recipe.stderr_wait),
            .when = m_recipe.when,
            .release = [](Turn& t) { t.in->close(); },
            .child = hooks.child_end.value_or(m_recipe.child_end),
            .after =
                [&](bool ours) {
                    // A stop may already have closed this channel and run the clean-up through
                    // finish(), so both must bear being called twice.
                    run.in->close();
                    if (hooks.cleanup)
                        hooks.cleanup();
                    if (hooks.after)
                        hooks.after(ours);
                },
            .excerpt =
                [&](std::optional<int> code) -> std::optional<std::string> {
                    std::optional<std::string> said;
                    if (explain && m_recipe.excerpt)
                        said = m_recipe.excerpt(*run.err, code);
                    // The recipe's excerpt wins; the lost prompt is named only when that gave
                    // nothing, or when a worker returned false and it was not asked.
                    if (!said && *run.lost)
                        said = std::string(prompt_lost_text);
                    return said;
                },
            .finally = hooks.finally,
        });
}

void TurnRunner::stop(std::string const& key, std::optional<std::chrono::milliseconds> grace)
{
    // Taken before anything is signalled, so the reader woken by the child's exit no longer owns
    // the turn. A key that is only reserved yields no turn, and its send ends the child when the
    // commit fails.
    auto turn = m_table.take_any(key);
    if (!turn)
        return;
    auto const wait = grace.value_or(m_recipe.stop_grace);
    if (m_recipe.stop_mode == TurnRecipe::Stop::AskThenKill) {
        // The question goes through the input channel, so the channel stays open during the wait
        // and is closed only afterwards, unlike in the other mode.
        if (turn->ask_stop)
            turn->ask_stop(*turn->in);
        await_exit(turn->child, wait, std::chrono::milliseconds(50));
        turn->in->close();
        proc::kill_now(turn->child);
        (void)turn->child.wait();
    } else {
        turn->in->close();
        proc::terminate(turn->child, wait);
    }
    finish(*turn);
}

// Counts committed turns only: with two running and one reserved key it answers 2, though the
// reservation is dropped as well.
std::size_t TurnRunner::stop_all(std::optional<std::chrono::milliseconds> grace)
{
    auto taken = m_table.take_all();
    if (taken.empty())
        return 0;
    std::vector<proc::Child*> children;
    for (auto& t : taken) {
        t.in->close();
        // These pointers reach into `taken`, which must not grow or shrink until the children have
        // ended.
        children.push_back(&t.child);
    }
    if (m_recipe.stop_mode == TurnRecipe::Stop::AskThenKill) {
        // All are killed before the first wait, so the waits overlap and one slow exit does not
        // delay the signal to the others.
        for (auto* c : children)
            proc::kill_now(*c);
        for (auto* c : children)
            (void)c->wait();
    } else {
        // The grace is shared: three children get 1500 ms together by default, not 4500.
        proc::terminate_all(std::span<proc::Child* const>(children), grace.value_or(m_recipe.stop_all_grace));
    }
    for (auto& t : taken)
        finish(t);
    return taken.size();
}

void TurnRunner::kill(std::string const& key, long id)
{
    // A signal cannot block: sent under the table's lock, which keeps the
    // id from being reaped and reused meanwhile.
    m_table.with(key, [&](Turn& t) {
        // The key may hold a newer turn by now: if turn 100 was stopped and turn 200 started, a
        // late kill for 100 does nothing. The callback must not call the table, whose mutex is
        // already held.
        if (t.child.pid() == id)
            proc::kill_now(t.child);
    });
}

} // namespace engine_kit
