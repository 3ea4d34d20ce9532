// What an app-server says, in the form the page reads: notifications
// rewritten into the lines `codex exec --json` prints, rate-limit pushes as
// their own event, server requests declined in the shape each expects.

#include "byo_codex/codex.h"

#include "engine_kit/emitter.h"
#include "engine_kit/stderr_tail.h"
#include "util/text.h"

#include <unistd.h>

namespace byo_codex {

namespace {

constexpr std::string_view refusal = "Bu ortamda yalnız velorin MCP araçları kullanılabilir.";

// Gives null both for a missing key and for a value that is no object, so lookups can be chained
// without checks between them. A key present with null looks the same as a missing one.
Json member(Json const& object, char const* name)
{
    if (object.is_object()) {
        auto it = object.find(name);
        if (it != object.end())
            return *it;
    }
    return nullptr;
}

// The path form of member: at() throws when a step is missing or of the wrong type, and the catch
// turns that into null.
Json at(Json const& value, char const* pointer)
{
    try {
        return value.at(Json::json_pointer(pointer));
    } catch (...) {
        return nullptr;
    }
}

// Gives a single line, since line breaks inside strings are escaped. Invalid UTF-8 is replaced,
// where the default handler would throw on the reader thread.
std::string compact(Json const& value) { return value.dump(-1, ' ', false, Json::error_handler_t::replace); }

Out line_out(Json const& value) { return Out { .kind = Out::Kind::Line, .line = compact(value) }; }

// The message "Quota" with the details "retry later" gives "Quota (retry later)". Missing or empty
// details add nothing, and a missing message gets the fixed text.
std::string completed_text(Json const& turn_error)
{
    Json const message = member(turn_error, "message");
    std::string text = message.is_string() ? message.get<std::string>() : "Codex hata verdi";
    Json const details = member(turn_error, "additionalDetails");
    if (details.is_string() && !details.get<std::string>().empty())
        text += " (" + details.get<std::string>() + ")";
    return text;
}

} // namespace

// Turns the app-server's camelCase item into the snake_case one the page reads; started and
// completed items both pass through here.
Json mcp_item(Json const& item)
{
    Json const status = member(item, "status");
    std::string const s = status.is_string() ? status.get<std::string>() : "";
    Json out;
    out["id"] = member(item, "id");
    out["type"] = "mcp_tool_call";
    out["server"] = member(item, "server");
    out["tool"] = member(item, "tool");
    out["arguments"] = member(item, "arguments");
    // Any status other than these two, a missing one included, reads as completed.
    out["status"] = s == "inProgress" ? "in_progress" : s == "failed" ? "failed" : "completed";
    Json const result = member(item, "result");
    if (result.is_object()) {
        Json content = member(result, "content");
        // Missing content becomes an empty array, so the page finds a list whenever there is a
        // result. Missing structured content stays null.
        out["result"] = Json { { "content", content.is_null() ? Json::array() : content },
            { "structured_content", member(result, "structuredContent") } };
    } else {
        out["result"] = nullptr;
    }
    out["error"] = member(item, "error");
    return out;
}

// The caller must hold the session's turn_lock, because ts is read and changed here. The result
// has at most one entry, and the caller sends it after releasing the lock.
std::vector<Out> on_notification(TurnState& ts, std::string const& method, Json const& params)
{
    // Handled before the thread check and the stop filter, since rate limits belong to the account
    // and not to one turn.
    if (method == "account/rateLimits/updated") {
        Json const id = at(params, "/rateLimits/limitId");
        // A push for another limit is dropped; one that carries no limit id is let through.
        if (!id.is_null() && id.is_string() && id.get<std::string>() != "codex")
            return {};
        if (auto limits = parse_rpc_rate_limits(params)) {
            (*limits)["source"] = "push";
            return { Out { .kind = Out::Kind::RateLimits, .limits = *limits } };
        }
        return {};
    }
    Json const thread = member(params, "threadId");
    // Drops what belongs to another thread. A notification without a thread id, or one that comes
    // before the session knows its own, passes.
    if (thread.is_string() && ts.thread_id && *ts.thread_id != thread.get<std::string>())
        return {};
    Json const item = member(params, "item");
    Json const type_value = member(item, "type");
    std::string const type = type_value.is_string() ? type_value.get<std::string>() : "";

    std::optional<Out> out;
    if (method == "turn/started") {
        Json const id = at(params, "/turn/id");
        // interrupt() needs this id to stop the turn. The reply to turn/start can supply it too,
        // whichever comes first.
        ts.turn_id = id.is_string() ? std::optional<std::string>(id.get<std::string>()) : std::nullopt;
    } else if (method == "item/started") {
        if (type == "mcpToolCall")
            out = line_out(Json { { "type", "item.started" }, { "item", mcp_item(item) } });
    } else if (method == "item/agentMessage/delta") {
        Json const delta = member(params, "delta");
        // An empty delta would be a line with nothing to show, so it is dropped.
        if (delta.is_string() && !delta.get<std::string>().empty())
            out = line_out(Json { { "type", "agent_message.delta" }, { "item_id", member(params, "itemId") }, { "delta", delta } });
    } else if (method == "item/completed") {
        if (type == "agentMessage") {
            out = line_out(Json { { "type", "item.completed" },
                { "item", Json { { "id", member(item, "id") }, { "type", "agent_message" }, { "text", member(item, "text") } } } });
        } else if (type == "mcpToolCall") {
            out = line_out(Json { { "type", "item.completed" }, { "item", mcp_item(item) } });
        } else if (type == "webSearch" || type == "imageView" || type == "fileChange" || type == "imageGeneration"
            || type == "dynamicToolCall" || type == "commandExecution" || type == "collabAgentToolCall") {
            // These items get no line for the page, only a note on standard error. It is built
            // whole and written with one call, so notes from several reader threads are less
            // likely to mix.
            std::string const note = "[codex app] unexpected item: " + type + "\n";
            (void)::write(2, note.data(), note.size());
        }
    } else if (method == "thread/tokenUsage/updated") {
        // Each update replaces the one before, with nothing added up here; the latest is attached
        // when the turn completes.
        Json const total = at(params, "/tokenUsage/total");
        if (total.is_object())
            ts.usage = Json { { "input_tokens", member(total, "inputTokens") },
                { "cached_input_tokens", member(total, "cachedInputTokens") },
                { "output_tokens", member(total, "outputTokens") },
                { "reasoning_output_tokens", member(total, "reasoningOutputTokens") } };
    } else if (method == "turn/completed") {
        // Clearing active is what claim_turn and interrupt() wait for, so it happens for every
        // final status. The time set below starts the idle count.
        ts.active = false;
        ts.turn_id.reset();
        ts.last_activity = std::chrono::steady_clock::now();
        Json const status = at(params, "/turn/status");
        std::string const s = status.is_string() ? status.get<std::string>() : "";
        if (s == "failed") {
            out = line_out(Json { { "type", "turn.failed" },
                { "error", Json { { "message", completed_text(at(params, "/turn/error")) } } } });
        } else if (s == "interrupted") {
            out = line_out(Json { { "type", "turn.interrupted" } });
        } else {
            // Every status other than failed and interrupted ends up here, an absent one too.
            // Usage is left out when no update has arrived.
            Json line { { "type", "turn.completed" } };
            if (ts.usage)
                line["usage"] = *ts.usage;
            out = line_out(line);
        }
        // The stop filter's flag belongs to the turn that just ended.
        bool const stopped = ts.interrupt_requested;
        // Cleared after it was read: a stopped turn sends no final line, and the flag must not
        // silence what comes later.
        ts.interrupt_requested = false;
        if (stopped)
            return {};
        return { *out };
    } else if (method == "error") {
        Json const message = at(params, "/error/message");
        out = line_out(Json { { "type", "error" }, { "message", message.is_string() ? message : Json("") },
            { "will_retry", member(params, "willRetry") } });
    }
    // Once a stop is requested the turn's remaining lines are dropped, though the changes to ts
    // above have still been made.
    if (!out || ts.interrupt_requested)
        return {};
    return { *out };
}

// Each request gets an answer, so the app-server is not left waiting for one. The approval methods
// differ in the shape they expect; a method not listed gets -32601, the JSON-RPC code for an
// unknown method. The id goes back as it came, so the reply can be matched.
Json server_request_reply(Json const& id, std::string const& method)
{
    Json reply { { "jsonrpc", "2.0" }, { "id", id } };
    Json const denied { { "decision", Json { { "denied", Json { { "rejection", refusal } } } } } };
    if (method == "item/commandExecution/requestApproval" || method == "item/fileChange/requestApproval")
        reply["result"] = Json { { "decision", "decline" } };
    else if (method == "execCommandApproval" || method == "applyPatchApproval")
        reply["result"] = denied;
    else if (method == "item/permissions/requestApproval")
        reply["result"] = Json { { "permissions", Json::object() }, { "scope", "turn" } };
    else if (method == "item/tool/requestUserInput")
        reply["result"] = Json { { "answers", Json::object() } };
    else if (method == "mcpServer/elicitation/request")
        reply["result"] = Json { { "action", "decline" }, { "content", nullptr }, { "_meta", nullptr } };
    else
        reply["error"] = Json { { "code", -32601 }, { "message", refusal } };
    return reply;
}

std::optional<std::string> last_error_line(std::vector<std::string> const& lines)
{
    // Sized one above the input, so no line is pushed out and the size is not zero for an empty
    // list.
    engine_kit::StderrTail tail(lines.size() + 1);
    // Colour codes go first, because the test below looks for "Error" at the very start of a line,
    // where a coloured line has an escape sequence.
    for (auto const& l : lines)
        tail.push(engine_kit::strip_ansi(l));
    return tail.excerpt([](std::string_view l) { return l.starts_with("Error") || l.find("ERROR") != std::string_view::npos; },
        true, 600);
}

Sink app_sink(app::Host& host, std::string const& key)
{
    // The sink keeps a bare pointer and is copied into reader threads, so the host must outlive
    // them. The key is copied.
    app::Host* h = &host;
    return [h, key](Out const& out) {
        if (out.kind == Out::Kind::RateLimits) {
            engine_kit::emit(*h, "codex-rate-limits", nlohmann::json(out.limits));
            return;
        }
        engine_kit::TurnEvents const events(*h, "codex-event"); // paced by the reader
        if (out.kind == Out::Kind::Exit)
            events.end(key, out.code, out.stderr_text);
        else
            events.line(key, out.line);
    };
}

} // namespace byo_codex
