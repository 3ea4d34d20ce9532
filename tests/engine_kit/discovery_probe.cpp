// Prints what this fresh process learns from the login shell and the
// locators. Arguments: "path" (the cell, asked from four threads at once),
// "delayed" (the background query started 300 ms later, asked without
// waiting, then with waiting before it starts, then once it would have
// started) or a tool name ("claude", "codex", "cursor-agent", "agy", "grok",
// "opencode"). VZ_LOGIN_SHELL_LIMIT_MS, when set, shortens the shell's time
// limit. Output: one line per answer, "<absent>" for none.

#include "engine_kit/discovery.h"
#include "engine_kit/login_shell.h"
#include "proc/settings.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {
void print(std::optional<std::string> const& v) { std::printf("%s\n", v ? v->c_str() : "<absent>"); }
} // namespace

int main(int argc, char** argv)
{
    if (argc != 2)
        return 2;
    auto settings = proc::settings();
    settings.watchdog_period = std::chrono::milliseconds(100);
    proc::configure(settings);
    if (char const* ms = std::getenv("VZ_LOGIN_SHELL_LIMIT_MS"))
        engine_kit::set_login_shell_time_limit(std::chrono::milliseconds(std::atoll(ms)));

    std::string const what = argv[1];
    if (what == "path") {
        std::vector<std::optional<std::string>> seen(4);
        std::vector<std::thread> threads;
        for (std::size_t i = 0; i < seen.size(); ++i)
            threads.emplace_back([&seen, i] { seen[i] = engine_kit::login_shell_path(); });
        for (auto& t : threads)
            t.join();
        for (auto const& v : seen)
            print(v);
        print(engine_kit::login_shell_path());
        return 0;
    }
    if (what == "delayed") {
        constexpr std::chrono::milliseconds after { 300 };
        engine_kit::start_login_shell_path(after);
        print(engine_kit::login_shell_path(engine_kit::Wait::No));
        print(engine_kit::login_shell_path(engine_kit::Wait::Yes));
        // Long enough for the delayed start to find the query done (on a
        // slow machine it wakes later: the check is then only weaker).
        std::this_thread::sleep_for(after * 3);
        print(engine_kit::login_shell_path(engine_kit::Wait::No));
        return 0;
    }
    if (what == "claude")
        print(engine_kit::locate());
    else if (what == "codex")
        print(engine_kit::locate_codex());
    else if (what == "cursor-agent")
        print(engine_kit::locate_cursor_agent());
    else if (what == "agy")
        print(engine_kit::locate_agy());
    else if (what == "grok")
        print(engine_kit::locate_grok());
    else if (what == "opencode")
        print(engine_kit::locate_opencode());
    else
        return 2;
    return 0;
}
