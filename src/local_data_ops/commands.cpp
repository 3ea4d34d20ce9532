// The delete, the wipe and the presence check: the order in which the
// engines are stopped before any file goes.

#include "local_data/delete_guard.h"
#include "local_data_ops/local_data.h"

#include "byo/byo.h"
#include "byo_agy/agy.h"
#include "byo_codex/codex.h"
#include "byo_cursor/cursor.h"
#include "byo_grok/engine.h"
#include "byo_opencode/opencode.h"

#include <cstdio>
#include <mutex>

namespace local_data {

namespace {

std::mutex observer_lock;
std::function<void(std::string_view)>& observer()
{
    static auto* o = new std::function<void(std::string_view)>;
    return *o;
}

void step(std::string_view name)
{
    std::function<void(std::string_view)> o;
    {
        std::lock_guard lock(observer_lock);
        o = observer();
    }
    if (o)
        o(name);
}

// Runs one engine's stop; what it throws does not stop the delete.
template<typename Fn>
void stop(std::string_view name, Fn&& fn)
{
    step(name);
    try {
        fn();
    } catch (std::exception const& e) {
        std::fprintf(stderr, "[local_data] %.*s stop failed: %s\n", int(name.size()), name.data(), e.what());
    } catch (...) {
        std::fprintf(stderr, "[local_data] %.*s stop failed\n", int(name.size()), name.data());
    }
}

util::Result<fs::path> data_dir(app::Host& host)
{
    fs::path d = host.data_dir();
    if (d.empty() || !d.is_absolute())
        return util::Error { "uygulama veri klasörü bulunamadı" };
    return d;
}

std::optional<fs::path> claude_dir()
{
    fs::path c = byo::claude_config_dir();
    if (c.empty())
        return std::nullopt;
    return c;
}

// ["a", "b"]: the skipped list as one diagnostic line shows it.
std::string debug_list(std::vector<std::string> const& items)
{
    std::string out = "[";
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i != 0)
            out += ", ";
        out += nlohmann::json(items[i]).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    }
    return out + "]";
}

} // namespace

void stop_all_engines()
{
    stop("claude", [] { byo::stop_all(); });
    stop("codex-app", [] { byo_codex::stop_all(); });
    stop("agy", [] { byo_agy::stop_all(); });
    stop("cursor", [] { byo_cursor::stop_all(); });
    stop("grok", [] { byo_grok::stop_all(); });
    stop("opencode", [] { byo_opencode::stop_all(); });
}

void set_step_observer(std::function<void(std::string_view)> o)
{
    std::lock_guard lock(observer_lock);
    observer() = std::move(o);
}

util::Result<nlohmann::json> local_conv_delete(app::Host& host, std::string const& conv, std::string const& model,
    std::string const& session_id)
{
    if (!valid_conv_id(conv))
        return util::Error { std::string(invalid_id_text) };
    // From here every engine refuses to start or send for it.
    step("mark");
    auto const mark = DeleteMark::conv(conv);
    // A Claude session being started now exists before it is stopped.
    step("wait-starts");
    byo::wait_starts();
    // A valid id is its own engine key.
    stop("claude", [&] { byo::byo_stop(conv); });
    stop("codex", [&] { byo_codex::codex_stop(conv); });
    stop("codex-app", [&] { byo_codex::close_conv(conv); });
    stop("agy", [&] { byo_agy::agy_stop(host, conv); });
    stop("cursor", [&] { byo_cursor::cursor_stop(host, conv); });
    stop("grok", [&] { byo_grok::grok_stop(host, conv); });
    stop("opencode", [&] { byo_opencode::opencode_stop(host, conv); });
    // A send that passed the guard just before the mark may still be
    // making the conversation's folders; it is over before they go.
    step("wait-sends");
    wait_passes(conv);

    auto data = data_dir(host);
    if (!data)
        return data.error();
    step("remove");
    auto report = delete_conversation(*data, conv, engine_of(model), session_id, claude_dir());
    if (!report)
        return report.error();
    if (!report->skipped.empty())
        std::fprintf(stderr, "local_conv_delete: skipped %s\n", debug_list(report->skipped).c_str());
    return nlohmann::json(to_json(*report));
}

util::Result<nlohmann::json> local_data_wipe(app::Host& host, std::vector<std::string> const& convs)
{
    auto data = data_dir(host);
    if (!data)
        return data.error();
    auto const claude = claude_dir();
    step("mark");
    auto const mark = DeleteMark::wipe();
    stop_all_engines();
    step("wait-sends");
    wait_all_passes();
    step("remove");
    return nlohmann::json(to_json(wipe(*data, convs, claude)));
}

bool local_data_present(app::Host& host)
{
    try {
        auto data = data_dir(host);
        return data && has_wipeable(*data);
    } catch (...) {
        return false;
    }
}

} // namespace local_data
