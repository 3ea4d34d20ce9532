#pragma once
// Test support: runs a program with arguments, environment and standard
// input, waits up to a deadline, and returns what it printed and how it
// ended. Kills the program's whole group when the deadline passes.

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace testsupport {

struct Ran {
    int exit_code = -1; // -1 when killed by a signal or timed out
    bool timed_out = false;
    std::string out, err;
};

struct RunOptions {
    std::vector<std::string> argv;           // argv[0] is the program path
    std::map<std::string, std::string> env;  // added to / replacing the inherited environment
    std::vector<std::string> unset_env;      // removed from the inherited environment
    std::string stdin_text;
    std::string cwd; // the child's working directory; empty: ours
    std::chrono::milliseconds timeout { 30000 };
};

Ran run(RunOptions const& options);

// A child left running, with its stdout read line by line.
class Running {
public:
    explicit Running(RunOptions const& options);
    ~Running(); // kills the group if still running
    Running(Running const&) = delete;
    Running& operator=(Running const&) = delete;

    // Waits for a stdout line starting with `prefix`; none on timeout/EOF.
    std::optional<std::string> wait_line(std::string const& prefix, std::chrono::milliseconds timeout);
    void signal(int sig);
    // Waits for the exit; -1 when killed by a signal or on timeout.
    int wait(std::chrono::milliseconds timeout);
    std::string const& err_text(); // stderr so far (after wait)
    std::string const& out_text(); // stdout not yet consumed by wait_line
    int pid() const { return m_pid; }

private:
    int m_pid = -1;
    int m_out = -1, m_err = -1;
    std::string m_out_buf, m_err_buf;
    bool m_exited = false;
    int m_code = -1;
    void pump(int timeout_ms);
};

} // namespace testsupport
