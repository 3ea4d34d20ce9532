#pragma once
// Where the Grok engine keeps its private home and what Grok's own folder in
// it is called. Free of GUI and process code so the gate and the engine
// share one definition.
//
// Threads: pure functions, callable from any thread.

#include <filesystem>

namespace byo_grok {

// The private home below the application data directory: D/grok/home.
std::filesystem::path home_dir(std::filesystem::path const& data_dir);

// Grok's own folder (its GROK_HOME): home/.grok.
std::filesystem::path grok_dir(std::filesystem::path const& home);

} // namespace byo_grok
