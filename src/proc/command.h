#pragma once
// What to start: one options struct per child, filled by the caller with
// designated initialisers and handed to proc::spawn or proc::spawn_guarded.
//
//   proc::Command {
//       .program = claude_path,
//       .args = { "-p", "--output-format", "stream-json" },
//       .env = { { "HOME", home }, { "CLAUDECODE", std::nullopt } },
//       .cwd = work_dir,
//       .stdin_mode = proc::Stdio::Pipe,
//       .stdout_mode = proc::Stdio::Pipe,
//       .stderr_mode = proc::Stdio::Pipe,
//   }
//
// Arguments and environment go to the program as they are: no shell ever
// sees them, so nothing in them can change what runs.

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace proc {

// How one standard stream of the child is connected.
enum class Stdio {
    Inherit, // the host's own descriptor
    Null,    // the null device (reading gives end of file at once)
    Pipe,    // a new pipe; the host keeps the other end in the Child handle
};

// What the child's environment starts from before Command::env is applied.
enum class EnvBase {
    Inherit, // a copy of the host's environment
    Clear,   // nothing
};

// Process group of a plainly spawned child (proc::spawn_guarded always
// makes a new one).
enum class Group {
    Inherit, // stays in the host's process group
    New,     // leads a new group whose id is the child's process id
};

struct Command {
    // The executable. A path containing '/' is used as it is; a bare name is
    // looked up in the PATH the child will receive (Command::env if it sets
    // PATH, else the host's).
    std::string program;

    // The arguments after argv[0]; argv[0] is `program` as written here.
    std::vector<std::string> args;

    // The starting point of the child's environment.
    EnvBase env_base = EnvBase::Inherit;

    // Changes applied in order on top of env_base: a value sets the variable,
    // std::nullopt removes it.
    std::vector<std::pair<std::string, std::optional<std::string>>> env;

    // Working directory of the child; empty keeps the host's.
    std::string cwd;

    // The three standard streams.
    Stdio stdin_mode = Stdio::Inherit;
    Stdio stdout_mode = Stdio::Inherit;
    Stdio stderr_mode = Stdio::Inherit;

    // Process group; read by proc::spawn only.
    Group group = Group::Inherit;
};

} // namespace proc
