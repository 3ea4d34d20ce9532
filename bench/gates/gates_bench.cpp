// Gate answer time: spawn to exit of the real executable in each gate
// personality with a request it allows, beside a minimal C program that does
// the same I/O (read the request, print one line). The ratio is the figure:
// what the gate costs beyond the process start any hook pays.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

using namespace std::chrono;

namespace {

struct Figures {
    double median = 0, p90 = 0;
};

// Spawn to exit of one run, the request written to its standard input; a
// negative figure when the run could not be made.
double time_one(std::vector<char const*> const& argv, std::string const& request)
{
    int in[2];
    if (pipe2(in, O_CLOEXEC) != 0)
        return -1;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, in[0], 0);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    auto t = steady_clock::now();
    pid_t pid;
    int rc = posix_spawn(&pid, argv[0], &fa, nullptr, const_cast<char**>(argv.data()), environ);
    posix_spawn_file_actions_destroy(&fa);
    close(in[0]);
    bool ok = rc == 0 && write(in[1], request.data(), request.size()) == static_cast<ssize_t>(request.size());
    close(in[1]);
    int st;
    if (rc != 0 || waitpid(pid, &st, 0) != pid || !ok)
        return -1;
    return duration<double, std::milli>(steady_clock::now() - t).count();
}

Figures summarize(std::vector<double> ms)
{
    std::sort(ms.begin(), ms.end());
    if (ms.empty())
        return {};
    return { ms[ms.size() / 2], ms[ms.size() * 9 / 10] };
}

} // namespace

int main(int argc, char** argv)
{
    int const runs = argc > 1 ? std::max(10, std::atoi(argv[1])) : 300;
    std::string const bin = std::getenv("VZ_GATE_BIN") ? std::getenv("VZ_GATE_BIN") : VZ_BINARY_DIR "/src/velorin-zelt";

    // A home with one spilled output and one step file, so the read rules
    // run their path checks the way they do in a real turn.
    namespace fs = std::filesystem;
    char tmpl[] = "/tmp/vz-gates-bench-XXXXXX";
    if (!mkdtemp(tmpl))
        return 1;
    std::string const home = tmpl;
    std::string const spilled = home + "/.cursor/projects/p/agent-tools/out.txt";
    std::string const step = home + "/.gemini/antigravity-cli/brain/c1/.system_generated/steps/1/output.txt";
    for (auto const& f : { spilled, step }) {
        fs::create_directories(fs::path(f).parent_path());
        std::ofstream(f) << "x";
    }
    setenv("HOME", home.c_str(), 1);

    struct Gate {
        char const* label;
        char const* flag;
        std::string request;
    } const gates[] = {
        { "cursor MCP call", "--cursor-gate", R"({"hook_event_name":"beforeMCPExecution","mcp_server_name":"velorin","tool_name":"search","tool_input":"{\"q\":\"kira\"}"})" },
        { "cursor spilled read", "--cursor-gate", R"({"hook_event_name":"beforeReadFile","file_path":")" + spilled + "\"}" },
        { "agy MCP call", "--agy-gate", R"({"toolCall":{"name":"call_mcp_tool","args":{"ServerName":"velorin","ToolName":"search"}},"conversationId":"c1"})" },
        { "agy step read", "--agy-gate", R"({"toolCall":{"name":"view_file","args":{"AbsolutePath":")" + step + R"("}},"conversationId":"c1"})" },
        { "grok use_tool", "--grok-gate", R"({"toolName":"use_tool","toolInput":{"tool_name":"velorin__search","arguments":{"q":"kira"}}})" },
    };

    // Floor and gate runs alternate, so both see the same load on a busy
    // machine and the ratio stays meaningful.
    std::vector<char const*> const floor_argv = { GATE_FLOOR, nullptr };
    for (auto const& g : gates) {
        std::vector<char const*> const gate_argv = { bin.c_str(), g.flag, nullptr };
        std::vector<double> floor_ms, gate_ms;
        for (int i = 0; i < runs + 20; ++i) {
            double f = time_one(floor_argv, g.request);
            double t = time_one(gate_argv, g.request);
            if (f < 0 || t < 0)
                break;
            if (i >= 20) { // the first runs warm the caches
                floor_ms.push_back(f);
                gate_ms.push_back(t);
            }
        }
        auto fl = summarize(floor_ms);
        auto ga = summarize(gate_ms);
        std::printf("%-20s gate median %.3f ms (p90 %.3f), floor median %.3f ms (p90 %.3f), ratio %.2fx, %zu runs\n", g.label,
            ga.median, ga.p90, fl.median, fl.p90, fl.median > 0 ? ga.median / fl.median : 0.0, gate_ms.size());
    }
    fs::remove_all(home);
}
