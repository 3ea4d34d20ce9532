#pragma once
// Opening a program in a terminal window for the user (an agent's
// interactive login).
//
// On macOS the engines ask Terminal through osascript; here the terminal is
// started directly with an argument vector, so no path ever passes through
// a shell or a script string. The terminal is, in this order:
//   1. the VELORIN_ZELT_TERMINAL setting (a program name or path), when set;
//   2. x-terminal-emulator (Debian's alternatives choice);
//   3. gnome-terminal, konsole, xfce4-terminal, xterm;
// the first found on the application's PATH. gnome-terminal takes the
// program after "--", the others after "-e". The terminal is not waited
// for: a detached thread reaps it when it closes.
//
// Threads: any thread; never blocks on the terminal.

#include "util/result.h"

#include <optional>
#include <string>
#include <vector>

namespace engine_kit {

inline constexpr std::string_view no_terminal_text = "Uçbirim bulunamadı.";

// The argument vector (argv[0] first) that runs `program` in `terminal`.
std::vector<std::string> terminal_argv(std::string const& terminal, std::string const& program);
// The same with arguments after the program (xfce4-terminal takes them
// after "-x", which runs the rest of the line as one command).
std::vector<std::string> terminal_argv(std::string const& terminal, std::string const& program,
    std::vector<std::string> const& args);

// The terminal to use, by the order above; none when nothing is found.
std::optional<std::string> find_terminal();

// Starts `program` in the terminal. Fails with no_terminal_text, or with
// the system's text when the terminal cannot be started.
util::Result<void> open_in_terminal(std::string const& program);
// `cwd`, when given, is the terminal's working folder (and so the program's).
util::Result<void> open_in_terminal(std::string const& program, std::vector<std::string> const& args,
    std::string const& cwd = {});

} // namespace engine_kit
