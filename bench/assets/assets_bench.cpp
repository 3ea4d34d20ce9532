// Figures of the embedded web interface: the table's stored and unpacked
// sizes by kind, and the time of one assets::serve() (unpacking, typing,
// policy) for the entry page and for the largest file.

#include "assets/assets.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace {

std::string kind(std::string_view key)
{
    auto dot = key.rfind('.');
    return dot == std::string_view::npos ? "(none)" : std::string(key.substr(dot));
}

void time_serve(char const* label, std::string const& path)
{
    using clock = std::chrono::steady_clock;
    std::vector<double> us;
    auto start = clock::now();
    std::size_t bytes = 0;
    // At least 20 rounds, then until about half a second has passed.
    while (us.size() < 20 || (clock::now() - start < std::chrono::milliseconds(500) && us.size() < 5000)) {
        auto t0 = clock::now();
        auto r = assets::serve(path);
        auto t1 = clock::now();
        bytes = r.body.size();
        us.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
    }
    std::sort(us.begin(), us.end());
    std::printf("serve %-10s %-48s %9zu bytes  median %9.1f us  min %9.1f us  p95 %9.1f us  (%zu runs)\n", label,
        path.c_str(), bytes, us[us.size() / 2], us.front(), us[us.size() * 95 / 100], us.size());
}

} // namespace

int main()
{
    auto entries = assets::entries();
    struct Sum {
        std::size_t files = 0, stored = 0, unpacked = 0;
    };
    std::map<std::string, Sum> by_kind;
    Sum total;
    assets::Entry const* largest = nullptr;
    for (auto const& e : entries) {
        auto& k = by_kind[kind(e.key)];
        for (Sum* s : { &k, &total }) {
            s->files++;
            s->stored += e.size;
            s->unpacked += e.unpacked_size;
        }
        if (!largest || e.unpacked_size > largest->unpacked_size)
            largest = &e;
    }
    std::printf("asset table: %zu files, %zu bytes stored, %zu bytes unpacked (%.1f%%)\n", total.files, total.stored,
        total.unpacked, total.unpacked ? 100.0 * double(total.stored) / double(total.unpacked) : 0.0);
    for (auto const& [k, s] : by_kind)
        std::printf("  %-8s %4zu files %10zu stored %10zu unpacked\n", k.c_str(), s.files, s.stored, s.unpacked);

    time_serve("entry", "/");
    if (largest)
        time_serve("largest", std::string(largest->key));
    return 0;
}
