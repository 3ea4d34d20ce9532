// Gate answer time: spawn to exit of the real executable in each gate
// personality with a request it allows, beside a minimal C program that does
// the same I/O (read the request, print one line). The ratio is the figure:
// what the gate costs beyond the process start any hook pays.

#include <algorithm>
#include <chrono>
#include <cstdio>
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

Figures time_runs(std::vector<char const*> argv, std::string const& request, int runs)
{
    argv.push_back(nullptr);
    std::vector<double> ms;
    for (int i = 0; i < runs; ++i) {
        int in[2];
        if (pipe2(in, O_CLOEXEC) != 0)
            break;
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
            break;
        ms.push_back(duration<double, std::milli>(steady_clock::now() - t).count());
    }
    std::sort(ms.begin(), ms.end());
    if (ms.empty())
        return {};
    return { ms[ms.size() / 2], ms[ms.size() * 9 / 10] };
}

} // namespace

int main(int argc, char** argv)
{
    int const runs = argc > 1 ? std::max(10, std::atoi(argv[1])) : 300;
    std::string const bin = VZ_BINARY_DIR "/src/velorin-zelt";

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

    time_runs({ GATE_FLOOR }, gates[0].request, 20); // warm the caches
    auto floor = time_runs({ GATE_FLOOR }, gates[0].request, runs);
    std::printf("minimal C program, same I/O: median %.3f ms, p90 %.3f ms (%d runs)\n", floor.median, floor.p90, runs);
    for (auto const& g : gates) {
        time_runs({ bin.c_str(), g.flag }, g.request, 20);
        auto f = time_runs({ bin.c_str(), g.flag }, g.request, runs);
        std::printf("%-20s median %.3f ms, p90 %.3f ms, ratio to floor %.2fx\n", g.label, f.median, f.p90,
            floor.median > 0 ? f.median / floor.median : 0.0);
    }
    fs::remove_all(home);
}
