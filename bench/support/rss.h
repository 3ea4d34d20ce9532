#pragma once
// A process's resident memory, read from /proc, for the benches that watch it.

#include <cstdlib>
#include <fstream>
#include <string>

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

} // namespace bench_support
