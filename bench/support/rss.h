#pragma once
// A process's resident memory, read from /proc, for the benches that watch it.

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace bench_support {

// VmRSS of `pid` in KiB, or -1 once the process is gone.
inline long rss_kib(int pid)
{
    std::ifstream f("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(f, line))
        if (line.rfind("VmRSS:", 0) == 0)
            return std::atol(line.c_str() + 6);
    return -1;
}

// What /proc/<pid>/stat holds after the process's name: ") S <ppid> ...",
// or "" once the process is gone.
inline std::string stat_after_name(int pid)
{
    std::ifstream f("/proc/" + std::to_string(pid) + "/stat");
    std::string stat((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    auto close = stat.rfind(')'); // the name may hold spaces and parentheses
    return close == std::string::npos ? std::string() : stat.substr(close);
}

// The parent of `pid`, or -1.
inline int parent_of(int pid)
{
    std::string stat = stat_after_name(pid);
    return stat.size() > 4 ? std::atoi(stat.c_str() + 4) : -1;
}

// Whether `pid` still runs: not gone, and not a zombie whose new parent has
// not reaped it yet.
inline bool still_running(int pid)
{
    std::string stat = stat_after_name(pid);
    return stat.size() > 2 && stat[2] != 'Z';
}

// `pid` and all its descendants (the web view's own processes).
inline std::vector<int> process_tree(int pid)
{
    std::vector<int> tree { pid };
    std::vector<std::pair<int, int>> all; // (pid, parent)
    for (auto const& e : std::filesystem::directory_iterator("/proc")) {
        int p = std::atoi(e.path().filename().c_str());
        if (p > 0)
            all.emplace_back(p, parent_of(p));
    }
    for (std::size_t i = 0; i < tree.size(); ++i)
        for (auto const& [p, parent] : all)
            if (parent == tree[i])
                tree.push_back(p);
    return tree;
}

// One process's share of memory from its smaps_rollup, in KiB.
struct Pss {
    int pid = 0;
    std::string name;
    long total = 0, anon = 0, file = 0, shmem = 0;
};

inline Pss pss_of(int pid)
{
    Pss out { .pid = pid };
    std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
    std::getline(comm, out.name);
    std::ifstream f("/proc/" + std::to_string(pid) + "/smaps_rollup");
    std::string line;
    auto field = [&](char const* key, long& into) {
        std::string k = key;
        if (line.rfind(k, 0) == 0)
            into = std::atol(line.c_str() + k.size());
    };
    while (std::getline(f, line)) {
        field("Pss:", out.total);
        field("Pss_Anon:", out.anon);
        field("Pss_File:", out.file);
        field("Pss_Shmem:", out.shmem);
    }
    return out;
}

// The proportional set size of `pid` and all its descendants, in KiB:
// shared pages counted once across them.
inline long pss_tree_kib(int pid)
{
    long total = 0;
    for (int p : process_tree(pid))
        total += pss_of(p).total;
    return total;
}

} // namespace bench_support
