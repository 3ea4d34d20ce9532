#pragma once
// The test host's app::Host: events go to the connected pages' event streams,
// the data directory is a private temporary folder (or
// $VELORIN_ZELT_DATA_DIR), the main window always exists, and an exit
// request ends the main loop and with it the server.

#include "app_core/host.h"
#include "testhost/event_hub.h"
#include "testhost/main_loop.h"

#include <filesystem>

namespace testhost {

class TestHost final : public app::Host {
public:
    TestHost(EventHub& hub, MainLoop& loop, std::filesystem::path data_dir)
        : m_hub(hub)
        , m_loop(loop)
        , m_data_dir(std::move(data_dir))
    {
    }

    void emit(std::string_view event, nlohmann::json payload) override { m_hub.emit(event, std::move(payload)); }
    std::filesystem::path data_dir() const override { return m_data_dir; }
    bool has_window(std::string_view label) const override { return label == "main"; }
    bool request_exit(int code) override { return m_loop.quit(code); }

private:
    EventHub& m_hub;
    MainLoop& m_loop;
    std::filesystem::path m_data_dir;
};

} // namespace testhost
