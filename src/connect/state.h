#pragma once
// Each client's registration state for the connect dialog, from its files
// and, when asked, from its own tool's login check.
//
// `connect_status` computes the eight states at once: one thread per
// client that has files (the desktop Claude app is answered on the calling
// thread), so the slowest login probe (at most 20 s) bounds the answer. A
// check that fails in any way yields the default state; neither command
// fails, except `connect_client_status` for an unknown client.
//
// Threads: any thread (the commands run on the blocking pool).

#include "connect/scan.h"
#include "connect/tools.h"
#include "util/result.h"

#include <nlohmann/json.hpp>

#include <optional>
#include <string>

namespace connector {

enum class EntryState { Missing, Ok, Broken };

struct ClientState {
    bool installed = false;
    bool connected = false;
    EntryState entry = EntryState::Missing;
    std::optional<Problem> problem;
    bool outdated = false;
    std::optional<bool> signed_in;
    std::string add_name;

    // {installed, connected, entry, problem, outdated, signed_in, add_name}
    nlohmann::ordered_json to_json() const;
};

ClientState client_state(std::string const& client, bool with_probe, Toolbox const& tools = system_toolbox());

// Every client's state, keyed in the dialog's order.
nlohmann::ordered_json status_of_all(bool with_probe, Toolbox const& tools = system_toolbox());

// The commands.
nlohmann::json connect_status(std::optional<bool> light);
util::Result<nlohmann::json> connect_client_status(std::string const& client, std::optional<bool> light);

inline constexpr char const* text_unknown_client = "Bilinmeyen uygulama.";

} // namespace connector
