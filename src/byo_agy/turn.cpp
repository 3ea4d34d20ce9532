// Antigravity turns: send, the two readers of a turn, stop and stop_all.

#include "byo_agy/agy.h"

#include "byo_agy/home.h"
#include "byo_agy/home_files.h"
#include "engine_kit/discovery.h"
#include "engine_kit/filters.h"
#include "engine_kit/settings.h"
#include "engine_kit/turn_runner.h"
#include "util/files.h"
#include "util/sanitize_key.h"

#include <memory>
#include <mutex>

#include <unistd.h>

namespace byo_agy {

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr auto stop_grace = 2s;
constexpr auto stop_all_grace = 1500ms;
// How long a turn whose output has closed may take to exit before it is
// ended, and how long its error output may stay open after that (a helper
// it left behind can hold the pipe): the final event must not wait forever.
constexpr auto exit_wait = 5s;
constexpr auto stderr_wait = 1s;
constexpr std::size_t tail_lines = 40;
constexpr std::size_t excerpt_chars = 600;

// Process-wide, never destroyed: reader threads may outlive static teardown.
engine_kit::TurnRunner& runner()
{
    static auto* r = new engine_kit::TurnRunner(engine_kit::TurnRecipe {
        .event = "agy-event",
        .log_name = "agy",
        .spawn_failed = "agy başlatılamadı: ",
        .tail_lines = tail_lines,
        .max_stderr_line = 8u * 1024 * 1024,
        .stderr_wait = stderr_wait,
        .when = engine_kit::StderrWait::BeforeTake,
        .child_end = { .exit_wait = exit_wait, .poll = 25ms },
        .excerpt =
            [](engine_kit::TurnStderr& err, std::optional<int> code) {
                return engine_kit::failure_excerpt(err, code, { "rror" }, excerpt_chars);
            },
        .stop_grace = stop_grace,
        .stop_all_grace = stop_all_grace,
    });
    return *r;
}

// Guards writing and removing the token file, and the remembered home.
std::mutex& config_lock()
{
    static auto* m = new std::mutex;
    return *m;
}

fs::path& known_home()
{
    static auto* p = new fs::path;
    return *p;
}

fs::path token_file(fs::path const& home) { return home / ".gemini/config/mcp_config.json"; }

util::Result<void> write_token_file(fs::path const& data, fs::path const& home, std::string const& bytes)
{
    std::lock_guard lock(config_lock());
    known_home() = home;
    return util::files::write_private_replace(data, token_file(home), bytes);
}

} // namespace

// Decided and done under the configuration lock: a send writes the file
// only after its reservation is in the table, so once the table is seen
// empty here no send can have written the file for a child yet to start.
void drop_mcp_config_if_idle(fs::path const& home)
{
    std::lock_guard lock(config_lock());
    if (runner().empty())
        ::unlink(token_file(home).c_str());
}

bool idle() { return runner().empty(); }

util::Result<void> agy_send(app::Host& host, std::string const& conv, std::optional<std::string> const& conversation_id,
    std::string const& model, std::string const& system_prompt, std::string const& mcp_url,
    std::optional<std::string> const& mcp_token, std::string const& text)
{
    auto key_r = engine_kit::checked_send_key(mcp_url, conv);
    if (!key_r)
        return key_r.error();
    std::string const key = *key_r;

    engine_kit::TurnRunner::Reservation reservation;
    if (auto reserved = runner().reserve(key, reservation); !reserved)
        return reserved.error();

    std::optional<std::string> const conversation = engine_kit::resume_id(conversation_id);
    auto kept_model = clean_model(model);
    if (!kept_model)
        return util::Error { "geçersiz model" };
    // The main thread never waits for the login shell: until it has
    // answered, the tool is looked for without it.
    auto executable = engine_kit::locate_agy(engine_kit::Wait::No);
    if (!executable)
        return util::Error { "agy bulunamadı" };
    auto home_r = prepare_home(host);
    if (!home_r)
        return home_r.error();
    fs::path const home = *home_r;

    // The token file goes once no turn is left, however this one ends.
    auto refuse = [&](util::Error error) -> util::Result<void> {
        reservation.cancel();
        drop_mcp_config_if_idle(home);
        return error;
    };
    if (auto w = write_token_file(host.data_dir(), home, mcp_config(mcp_url, mcp_token)); !w)
        return refuse(w.error());
    if (auto w = util::files::write_private_replace(host.data_dir(), home / ".gemini/GEMINI.md", system_prompt); !w)
        return refuse(w.error());

    proc::Command command = base_command(*executable, home, false);
    command.args = turn_args(conversation, *kept_model);
    return runner().launch(host, std::move(reservation), std::move(command), user_message_line(text),
        { .cleanup = [home] { drop_mcp_config_if_idle(home); } });
}

void agy_stop(app::Host& host, std::string const& conv)
{
    std::string const key = sanitize_key(conv, engine_kit::key_limit);
    runner().stop(key);
    fs::path const data = host.data_dir();
    if (!data.empty())
        drop_mcp_config_if_idle(home_dir(data));
}

void stop_all()
{
    runner().stop_all();
    std::lock_guard lock(config_lock());
    if (!known_home().empty())
        ::unlink(token_file(known_home()).c_str());
}

} // namespace byo_agy
