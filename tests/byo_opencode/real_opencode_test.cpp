// Optional: the real `opencode` (npm opencode-ai) in our private tree with
// our flags and configuration: its version, providers and models probes and
// the error path of a turn without a provider, and no install of the
// plugin package at start. Runs only when
// VZ_REAL_OPENCODE names the real executable and the test runs in a network
// namespace holding nothing but the loopback device, e.g.
//   unshare -n sh -c 'ip link set lo up; VZ_REAL_OPENCODE=... byo_opencode_tests --gtest_filter=*RealOpencode*'
// Skipped otherwise.

#include "support.h"

#include <cstdlib>

using namespace octest;

namespace {

// The devices of this process's own network namespace (/sys may still
// show the host's).
bool loopback_only()
{
    std::istringstream dev(read_file("/proc/self/net/dev"));
    std::string line;
    int devices = 0;
    while (std::getline(dev, line)) {
        auto colon = line.find(':');
        if (colon == std::string::npos)
            continue;
        std::string name = line.substr(0, colon);
        name.erase(0, name.find_first_not_of(' '));
        if (name != "lo")
            return false;
        ++devices;
    }
    return devices == 1;
}

} // namespace

TEST_F(Opencode, RealOpencodeAcceptsOurTreeAndFlags)
{
    char const* real = std::getenv("VZ_REAL_OPENCODE");
    if (real == nullptr || !fs::exists(real))
        GTEST_SKIP() << "VZ_REAL_OPENCODE is not set to the real opencode";
    if (!loopback_only())
        GTEST_SKIP() << "run inside a network namespace with only the loopback device";
    byo_opencode::set_timers(byo_opencode::Timers {});
    fs::remove(bin() / "opencode");
    fs::create_symlink(fs::canonical(real), bin() / "opencode");

    // The tree holds what the gate plugin needs: the CLI tries no install of
    // its plugin package (offline that alone took 70-140 s, past the
    // model list's limit).
    auto const asked = std::chrono::steady_clock::now();
    auto status = byo_opencode::opencode_status(host());
    EXPECT_LT(std::chrono::steady_clock::now() - asked, 40s);
    fs::remove(bin() / "opencode");
    fs::create_symlink(fs::canonical(real), bin() / "opencode");
    std::cout << json(byo_opencode::to_json(status)).dump(2) << "\n";
    EXPECT_TRUE(status.found);
    ASSERT_TRUE(status.version.has_value());
    EXPECT_NE(status.version->find('.'), std::string::npos) << *status.version;
    // A fresh home: no login, so no provider.
    EXPECT_FALSE(status.logged_in);
    EXPECT_TRUE(status.providers.empty());
    // The generated configuration passed the CLI's own schema check.
    for (auto const& m : status.models)
        EXPECT_NE(m.id.find('/'), std::string::npos) << m.id;
    EXPECT_FALSE(status.models.empty()) << "the model list ran out of time";

    // Offline and without a provider, the turn fails at its provider: it
    // ends by itself (the watchdog helps) or, at the latest, by a stop;
    // either way nothing is left running.
    ASSERT_TRUE(send("local-real", std::nullopt, std::nullopt, "merhaba").ok());
    bool const ended = host().wait_final("local-real", 90s);
    if (!ended)
        byo_opencode::opencode_stop(host(), "local-real");
    for (auto const& e : host().of("local-real"))
        std::cout << e.dump() << "\n";
    if (ended) {
        auto const end = host().of("local-real").back();
        EXPECT_TRUE(end["code"] != 0 || end["stderr"].is_string()) << end;
    }
    EXPECT_FALSE(byo_opencode::any_turn());
}
