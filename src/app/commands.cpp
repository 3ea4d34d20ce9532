// The command table: every command the page may call, its mode, and its
// body bound to its arguments in decoding order.
//
// To plug a module's body in, replace `not_built` in its row with the body
// (and add the module to DEPS in CMakeLists.txt). The body's parameters are
// the decoded arguments in row order: Str -> std::string, OptStr ->
// std::optional<std::string>, Bool -> bool, OptBool -> std::optional<bool>,
// U32 -> std::uint32_t, StrList -> std::vector<std::string>, AppArg ->
// app::Host&, RequestArg -> app::Request. See command.h for what it may
// return. Async bodies run on the runtime's pool and may block there.

#include "app/table.h"
#include "app_core/command.h"
#include "app/location.h"
#include "connect/flows.h"
#include "connect/reveal.h"
#include "connect/state.h"
#include "connect/verify.h"
#include "docfetch/fetch.h"
#include "downloads/downloads.h"
#include "app/relaunch.h"
#include "byo/byo.h"
#include "byo_opencode/opencode.h"
#include "byo_cursor/cursor.h"
#include "byo_agy/agy.h"
#include "byo_codex/codex.h"
#include "byo_grok/engine.h"
#include "engine_errors/classify.h"
#include "local_data_ops/local_data.h"
#include "viewer/viewer.h"

#include <unordered_map>

namespace app {
namespace {

using namespace args;

// Flattens the Claude model list into one JSON array, in the order byo::claude_models() yields it.
// Each model goes through byo::to_json first, and the outer conversion makes every element a plain
// nlohmann::json whatever JSON type that returns.
nlohmann::json claude_models_json()
{
    // Started as an explicit array because a default-constructed json is null: with no models the
    // answer is [] and not null, so a caller can loop over it without a special case.
    auto list = nlohmann::json::array();
    for (auto const& m : byo::claude_models())
        list.push_back(nlohmann::json(byo::to_json(m)));
    return list;
}

// Works like claude_models_json, but the model query needs the host, which is why its row lists
// AppArg {} and the Claude row lists nothing. An exception from the query is not caught here,
// unlike in grok_status_json, so it leaves this function.
nlohmann::json codex_models_json(Host& host)
{
    auto list = nlohmann::json::array();
    for (auto const& m : byo_codex::codex_models(host))
        list.push_back(nlohmann::json(byo_codex::to_json(m)));
    return list;
}

// A probe that ends abnormally still answers: the empty record.
nlohmann::json grok_status_json(Host& host)
{
    // Both the probe and the conversion of its result sit inside the try, so a throw from either
    // one ends in the fallback below.
    try {
        return nlohmann::json(byo_grok::to_json(byo_grok::grok_status(host)));
    } catch (...) {
        // The fallback passes through the same to_json as a real answer, so the reply is built the
        // same way in both cases. The exception itself is dropped: nothing is logged, and the
        // caller cannot tell a failed probe from a status that is really empty.
        return nlohmann::json(byo_grok::to_json(byo_grok::GrokStatus {}));
    }
}

// Builds the rows once for commands(). The strings in Str, OptStr and the like name the arguments,
// but their position decides which parameter they fill. Two neighbours of the same type can be
// swapped without a compile error, for example "systemPrompt" and "mcpUrl", so check each row
// against its body's signature. The order differs between engines: codex_send takes "text" before
// "model" and "effort", while grok_send takes it last.
std::vector<CommandSpec> make_table()
{
    constexpr auto Sync = Mode::Sync;
    constexpr auto Async = Mode::Async;
    // Choose the mode by what the body does: one that blocks belongs in an Async row, where it
    // runs on the pool. Lambdas adapt bodies that do not fit a row directly, such as the status
    // calls, whose records must become JSON, and byo_put_file, which takes its conversation and
    // name from the headers x-conv and x-name and its content from the request's bytes. Returning
    // a braced list copies each row into the vector, so a CommandSpec and the body it holds must
    // be copyable.
    return {
        { "byo_send", Sync, bind_body(byo::byo_send, Str { "conv" }, Str { "text" }) },
        { "byo_stop", Async, bind_body(byo::byo_stop, Str { "conv" }) },
        { "agy_send", Sync, bind_body(byo_agy::agy_send, AppArg {}, Str { "conv" }, OptStr { "conversationId" }, Str { "model" }, Str { "systemPrompt" }, Str { "mcpUrl" }, OptStr { "mcpToken" }, Str { "text" }) },
        { "agy_stop", Async, bind_body(byo_agy::agy_stop, AppArg {}, Str { "conv" }) },
        { "byo_start", Async, bind_body(byo::byo_start, AppArg {}, Str { "conv" }, Str { "sessionId" }, Bool { "resume" }, Str { "model" }, OptStr { "effort" }, Str { "systemPrompt" }, Str { "mcpUrl" }, OptStr { "mcpToken" }, Bool { "webSearch" }) },
        { "doc_fetch", Async, bind_body(docfetch::doc_fetch, Str { "url" }) },
        { "agy_usage", Async, bind_body(byo_agy::agy_usage, AppArg {}) },
        { "grok_send", Sync, bind_body(byo_grok::grok_send, AppArg {}, Str { "conv" }, OptStr { "sessionId" }, OptStr { "model" }, OptStr { "effort" }, Str { "systemPrompt" }, Str { "mcpUrl" }, OptStr { "mcpToken" }, Str { "text" }) },
        { "grok_stop", Async, bind_body(byo_grok::grok_stop, AppArg {}, Str { "conv" }) },
        { "byo_status", Async, bind_body([] { return to_json(byo::byo_status()); }) },
        { "codex_send", Async, bind_body(byo_codex::codex_send, AppArg {}, Str { "conv" }, OptStr { "threadId" }, Str { "systemPrompt" }, Str { "mcpUrl" }, OptStr { "mcpToken" }, Str { "text" }, OptStr { "model" }, OptStr { "effort" }) },
        { "codex_stop", Async, bind_body(byo_codex::codex_stop, Str { "conv" }) },
        { "agy_status", Async, bind_body([](Host& h) { return to_json(byo_agy::agy_status(h)); }, AppArg {}) },
        { "viewer_open", Async, bind_body(viewer::viewer_open, AppArg {}, Str { "url" }, OptStr { "title" }) },
        { "connect_cli", Async, bind_body(connector::connect_cli, AppArg {}, Str { "client" }, OptBool { "repair" }) },
        { "cursor_send", Sync, bind_body(byo_cursor::cursor_send, AppArg {}, Str { "conv" }, OptStr { "chatId" }, OptStr { "model" }, Str { "systemPrompt" }, Str { "mcpUrl" }, OptStr { "mcpToken" }, Str { "text" }) },
        { "cursor_stop", Async, bind_body(byo_cursor::cursor_stop, AppArg {}, Str { "conv" }) },
        { "grok_status", Async, bind_body(grok_status_json, AppArg {}) },
        { "grok_update", Async, bind_body(byo_grok::grok_update) },
        { "byo_put_file", Sync, bind_body([](Host& host, Request r) { return byo::put_file(host, r.header("x-conv"), r.header("x-name"), r.bytes()); }, AppArg {}, RequestArg {}) },
        { "app_location", Sync, bind_body(app_location) },
        { "relaunch_app", Sync, bind_body(relaunch_app, AppArg {}) },
        { "codex_status", Async, bind_body([](Host& h) { return nlohmann::json(to_json(byo_codex::codex_status(h))); }, AppArg {}) },
        { "codex_models", Async, bind_body(codex_models_json, AppArg {}) },
        { "download_url", Async, bind_body(downloads::download_url, Str { "url" }, Str { "name" }) },
        { "claude_models", Async, bind_body(claude_models_json) },
        { "byo_interrupt", Sync, bind_body(byo::byo_interrupt, Str { "conv" }) },
        { "connect_login", Async, bind_body(connector::connect_login, Str { "client" }) },
        { "cursor_status", Async, bind_body([](Host& host) { return nlohmann::json(to_json(byo_cursor::cursor_status(host))); }, AppArg {}) },
        { "opencode_send", Sync, bind_body(byo_opencode::opencode_send, AppArg {}, Str { "conv" }, OptStr { "sessionId" }, OptStr { "model" }, Str { "systemPrompt" }, Str { "mcpUrl" }, OptStr { "mcpToken" }, Str { "text" }) },
        { "opencode_stop", Async, bind_body(byo_opencode::opencode_stop, AppArg {}, Str { "conv" }) },
        { "save_download", Async, bind_body(downloads::save_download, RequestArg {}) },
        { "byo_open_login", Sync, bind_body(byo::open_login) },
        { "connect_status", Async, bind_body(connector::connect_status, OptBool { "light" }) },
        { "connect_verify", Async, bind_body(connector::connect_verify, Str { "token" }) },
        { "connect_reveal", Sync, bind_body(connector::connect_reveal, Str { "client" }) },
        { "agy_open_login", Sync, bind_body(byo_agy::agy_open_login) },
        { "agy_step_output", Sync, bind_body(byo_agy::agy_step_output, AppArg {}, Str { "conversationId" }, U32 { "step" }) },
        { "grok_open_login", Sync, bind_body(byo_grok::open_login, AppArg {}) },
        { "opencode_status", Async, bind_body([](Host& host) { return nlohmann::json(to_json(byo_opencode::opencode_status(host))); }, AppArg {}) },
        { "local_data_wipe", Async, bind_body(local_data::local_data_wipe, AppArg {}, StrList { "convs" }) },
        { "download_reveal", Async, bind_body(downloads::download_reveal, Str { "path" }) },
        { "codex_open_login", Sync, bind_body(byo_codex::open_login, AppArg {}, OptBool { "user" }) },
        { "codex_rate_limits", Async, bind_body([](Host& h) { return nlohmann::json(byo_codex::codex_rate_limits(h)); }, AppArg {}) },
        { "cursor_open_login", Sync, bind_body(byo_cursor::open_login) },
        { "local_conv_delete", Async, bind_body(local_data::local_conv_delete, AppArg {}, Str { "conv" }, Str { "model" }, Str { "sessionId" }) },
        { "cursor_tool_output", Sync, bind_body(byo_cursor::tool_output, AppArg {}, Str { "path" }) },
        { "local_data_present", Async, bind_body(local_data::local_data_present, AppArg {}) },
        { "opencode_open_login", Sync, bind_body(byo_opencode::open_login) },
        { "classify_engine_error", Sync, bind_body(engine_errors::classify_engine_error, Str { "engine" }, Str { "text" }) },
        { "connect_client_status", Async, bind_body(connector::connect_client_status, Str { "client" }, OptBool { "light" }) },
    };
}

} // namespace

// Hands out the one shared table. It is const and lives until the program's static objects are
// destroyed, so references and pointers to its rows stay valid; find_command depends on that.
std::vector<CommandSpec> const& commands()
{
    // Built on the first call, and the language makes that initialization happen once even when
    // several threads arrive together. make_table() must therefore not call commands() or
    // find_command(), since re-entering a static's own initialization is undefined.
    static std::vector<CommandSpec> const table = make_table();
    return table;
}

// Looks a command up by its exact, case-sensitive name. An unknown name gives nullptr, which the
// caller has to test before using the row. The pointer refers into the shared table and must not
// be deleted.
CommandSpec const* find_command(std::string_view name)
{
    // The index is also built once, on the first lookup. Building it calls commands(), so the
    // table is complete before the index is and, as statics are destroyed in reverse order,
    // outlives it.
    static auto const index = [] {
        std::unordered_map<std::string_view, CommandSpec const*> m;
        // Iterating by reference matters: both the key, a view of the row's name, and the stored
        // address must point into the table and not into a loop copy. emplace keeps an existing
        // entry, so if two rows shared a name the earlier one would answer and the later would
        // never be found here.
        for (auto const& c : commands())
            m.emplace(c.name, &c);
        return m;
    }();
    auto it = index.find(name);
    return it == index.end() ? nullptr : it->second;
}

} // namespace app
