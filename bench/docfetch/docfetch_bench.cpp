// doc_fetch throughput on a 100 MiB PDF from a server on 127.0.0.1, beside
// the curl program fetching the same file, with the peak memory the fetch
// added (the answer itself is held in memory, so about 1x the file is the
// floor; more would mean copies).
// Usage: docfetch_bench [runs]   (default 5)

#include "docfetch/fetch.h"
#include "support/loopback_http.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/resource.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

long max_rss_kib()
{
    rusage u { };
    ::getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace

int main(int argc, char** argv)
{
    int const runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    std::size_t const size = 100u << 20;
    std::string body(size, 'x');
    body.replace(0, 9, "%PDF-1.7\n");
    testsupport::LoopbackHttp server([&](testsupport::HttpRequest const&, testsupport::HttpConn& conn) {
        conn.respond(200, "Content-Type: application/pdf\r\n", body);
    });
    // Here only, loopback counts as public so the local server stands in
    // for a public one.
    docfetch::Network const net {
        .lookup = [](std::string const&) -> util::Result<std::vector<docfetch::IpAddr>> {
            return std::vector<docfetch::IpAddr> { *docfetch::parse_ip("127.0.0.1") };
        },
        .forbidden = [](docfetch::IpAddr const& a) { return !(a.bytes[0] == 127 && !a.v6) && docfetch::is_forbidden_ip(a); },
    };
    std::string const url = "http://docs.bench:" + std::to_string(server.port()) + "/big.pdf";
    std::string const curl_cmd = "curl -s -o /dev/null " + server.base() + "/big.pdf";
    // curl into a file touches fresh memory (the page cache) as the fetch
    // does with its answer; into /dev/null it touches none.
    std::string const curl_file_cmd = "curl -s -o /tmp/vz-docfetch-bench.pdf " + server.base() + "/big.pdf";

    long const rss_before = max_rss_kib();
    std::vector<double> ours, theirs, theirs_file;
    for (int i = 0; i < runs; ++i) {
        auto t0 = Clock::now();
        auto r = docfetch::fetch(url, net);
        auto t1 = Clock::now();
        if (!r.ok() || r->size() != size) {
            std::fprintf(stderr, "fetch failed: %s\n", r.ok() ? "short" : r.message().c_str());
            return 1;
        }
        ours.push_back(std::chrono::duration<double>(t1 - t0).count());
        t0 = Clock::now();
        if (std::system(curl_cmd.c_str()) != 0) {
            std::fprintf(stderr, "curl failed\n");
            return 1;
        }
        theirs.push_back(std::chrono::duration<double>(Clock::now() - t0).count());
        t0 = Clock::now();
        if (std::system(curl_file_cmd.c_str()) != 0) {
            std::fprintf(stderr, "curl failed\n");
            return 1;
        }
        theirs_file.push_back(std::chrono::duration<double>(Clock::now() - t0).count());
        std::remove("/tmp/vz-docfetch-bench.pdf");
    }
    long const rss_added = max_rss_kib() - rss_before;
    double const mib = double(size) / (1 << 20);
    std::printf("doc_fetch 100 MiB PDF over loopback, %d runs (median)\n", runs);
    std::printf("  doc_fetch         : %8.1f MiB/s  (%.3f s)\n", mib / median(ours), median(ours));
    std::printf("  curl -o /dev/null : %8.1f MiB/s  (%.3f s)\n", mib / median(theirs), median(theirs));
    std::printf("  curl -o file      : %8.1f MiB/s  (%.3f s)\n", mib / median(theirs_file), median(theirs_file));
    std::printf("  ratio doc_fetch/curl throughput: %.2f (to /dev/null), %.2f (to a file)\n",
        median(theirs) / median(ours), median(theirs_file) / median(ours));
    std::printf("  peak memory added by fetching: %.1f MiB (%.2fx the file)\n", rss_added / 1024.0, rss_added / 1024.0 / mib);
    return 0;
}
