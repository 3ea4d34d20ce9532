#pragma once
// Fake client tools for the state and flow tests: shell scripts in the
// temporary home's "bin" folder that log every call to $HOME/calls.log
// and answer as the real tools do for the calls the host makes.

#include "connect/tools.h"
#include "home.h"

#include <map>
#include <string>
#include <sys/stat.h>

namespace connect_test {

inline std::string const log_line = "echo \"$(basename \"$0\") $*\" >> \"$HOME/calls.log\"\n";

// The script's body after the logging line.
inline void fake_tool(Home const& home, std::string const& name, std::string const& body)
{
    auto const path = home.write("bin/" + name, "#!/bin/sh\n" + log_line + body);
    ::chmod(path.c_str(), 0755);
}

// Client id -> tool name under $HOME/bin.
inline connector::Toolbox fake_toolbox(Home const& home, std::string install_url = {})
{
    static std::map<std::string, std::string> const names {
        { "claude_code", "claude" }, { "codex", "codex" }, { "cursor", "cursor-agent" },
        { "grok", "grok" }, { "agy", "agy" }, { "opencode", "opencode" },
    };
    std::string const bin = home.path() + "/bin/";
    return connector::Toolbox {
        .locate = [bin](std::string const& client) -> std::optional<std::string> {
            auto it = names.find(client);
            if (it == names.end())
                return std::nullopt;
            struct stat st { };
            if (::stat((bin + it->second).c_str(), &st) != 0)
                return std::nullopt;
            return bin + it->second;
        },
        .path = [] { return std::optional<std::string>(); },
        .install_url = [install_url](std::string const&) { return install_url; },
    };
}

} // namespace connect_test
