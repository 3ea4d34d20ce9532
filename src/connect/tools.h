#pragma once
// How this module finds and starts the clients' own command-line tools.
//
// Every tool runs with the current environment minus Claude Code's own
// variables (CLAUDECODE, CLAUDE_CODE_*: a tool started from inside a Claude
// Code session would otherwise think it is nested), with the login shell's
// PATH, no input, both outputs read while it runs, in a process group of
// its own that ends with the application.
//
// `Toolbox` bundles the look-ups so that tests can put fake tools in
// place; the commands use `system_toolbox()`.
//
// Threads: any thread.

#include "proc/command.h"
#include "proc/probe.h"
#include "util/result.h"

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace connector {

struct Toolbox {
    // The client's command-line tool ("claude_code" -> claude, "cursor" ->
    // cursor-agent, ...), or nothing.
    std::function<std::optional<std::string>(std::string const& client)> locate;
    // The PATH children get; nothing keeps the inherited one.
    std::function<std::optional<std::string>()> path;
    // The vendor's install script for "claude_code", "codex" or "grok".
    std::function<std::string(std::string const& client)> install_url;
};

Toolbox const& system_toolbox();

// The child command for `program` with `args`, run in `cwd` (empty: ours).
proc::Command child_command(Toolbox const& tools, std::string const& program, std::vector<std::string> args,
    std::string const& cwd = {});

// Runs a probe for at most 20 s; nothing when it cannot be started, fails
// to be watched, or runs out of time.
std::optional<proc::Captured> probe_raw(Toolbox const& tools, std::string const& program, std::vector<std::string> args);

// probe_raw, then standard output followed by standard error in lower
// case, with whether the tool exited with 0.
std::optional<std::pair<bool, std::string>> probe(Toolbox const& tools, std::string const& program, std::vector<std::string> args);

// Runs a tool for at most `limit`: ok on exit status 0; otherwise the last
// non-blank line it printed (standard error before standard output, cut to
// 300 characters), "bilinmeyen hata", "zaman aşımı" or "başlatılamadı: {}".
util::Result<void> run(Toolbox const& tools, std::string const& program, std::vector<std::string> args,
    std::chrono::seconds limit, std::string const& cwd = {});

// The last non-blank line of a failed tool's output, as run() reports it.
std::string failure_line(std::string const& stderr_text, std::string const& stdout_text);

// Unicode lower case.
std::string lower(std::string_view text);

} // namespace connector
