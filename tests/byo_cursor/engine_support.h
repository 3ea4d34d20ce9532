#pragma once
// The Cursor engine's test bench: the common engine bench with the fake
// agent installed as `cursor-agent` and the real gate executable in the
// hooks, and the engine's send.

#include "byo_cursor/cursor.h"
#include "support/engine_bench.h"

namespace cursortest {

using namespace testsupport;

class Bench : public EngineBench {
protected:
    Bench() : EngineBench({ .program = "cursor-agent", .tag = "cursor", .event = "cursor-event", .home = "user" }) { }

    void SetUp() override
    {
        EngineBench::SetUp();
        byo_cursor::configure({ .gate_executable = VZ_GATE_EXECUTABLE });
        fs::create_directories(root() / "user/Library/Keychains");
    }

    void TearDown() override
    {
        byo_cursor::stop_all(host());
        expect_runs_gone(5s);
        expect_pid_file_gone("worker.pid", 5s, "worker");
    }

    util::Result<void> send(std::string const& conv, std::string const& text = "merhaba",
        std::optional<std::string> chat = std::nullopt, std::optional<std::string> model = std::nullopt,
        std::optional<std::string> token = "tok-1", std::string const& url = mcp_url)
    {
        return byo_cursor::cursor_send(host(), conv, chat, model, "Sen bir hukuk asistanısın.", url, token, text);
    }

    // The process of the turn whose init line `conv` received (the fake
    // names itself there); 0 when none arrived.
    pid_t turn_pid(std::string const& conv)
    {
        for (auto const& e : host().of(conv)) {
            if (!e["line"].is_string())
                continue;
            auto j = nlohmann::json::parse(e["line"].get<std::string>(), nullptr, false);
            if (j.is_object() && j.value("subtype", "") == "init")
                return j.value("fake_pid", 0);
        }
        return 0;
    }

    fs::path home() const { return root() / "data/cursor/home"; }
};

} // namespace cursortest
