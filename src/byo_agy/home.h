#pragma once
// Where the Antigravity engine keeps its private home, what the agent's own
// folders in it are called, and which files in them the agent may read.
// Free of GUI and process code: the gate (a separate short-lived run of the
// executable) and the engine share these rules.
//
// Threads: pure functions, callable from any thread.

#include <filesystem>
#include <string_view>

namespace byo_agy {

// The private home below the application data directory: D/agy/home.
std::filesystem::path home_dir(std::filesystem::path const& data_dir);

// The agent's own data directory: home/.gemini/antigravity-cli.
std::filesystem::path cli_dir(std::filesystem::path const& home);

// Files the service's MCP server left for the agent: cli/mcp/velorin.
std::filesystem::path mcp_velorin_dir(std::filesystem::path const& cli);

// Where one conversation's tool-step outputs live:
// cli/brain/<key>/.system_generated/steps, with key the conversation id
// through the engines' key filter. Empty when the key comes out empty.
std::filesystem::path steps_dir(std::filesystem::path const& cli, std::string_view conversation_id);

// True when the agent of conversation `conversation_id` may read `path`: a
// regular file inside mcp/velorin, or inside that conversation's steps
// folder (never another conversation's). `path` and `cli` must already be
// canonical, so ".." and links have been resolved before this looks.
bool agent_may_read(std::string_view path, std::filesystem::path const& cli, std::string_view conversation_id);

} // namespace byo_agy
