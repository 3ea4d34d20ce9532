// The process plugin: restart ({} -> the app ends the orderly way, the exit
// hook runs, then the same executable starts again) and exit ({code}).

#include "app/plugin_bodies.h"

#include "app/relaunch.h"

#include <atomic>
#include <csignal>
#include <fstream>
#include <iterator>
#include <linux/close_range.h>
#include <unistd.h>

namespace app::plugins {
namespace {
std::atomic<bool> relaunch { false };
}

void set_relaunch_on_exit() { relaunch = true; }
bool relaunch_requested() { return relaunch.load(); }

util::Error relaunch_now()
{
    // The arguments as this process got them.
    std::ifstream f("/proc/self/cmdline", std::ios::binary);
    std::string all((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    std::vector<std::string> args;
    for (std::size_t start = 0; start < all.size();) {
        auto end = all.find('\0', start);
        if (end == std::string::npos)
            end = all.size();
        args.push_back(all.substr(start, end - start));
        start = end + 1;
    }
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    if (args.empty())
        return util::Error { "no command line" };
    // A new start gets default signal handling: ignored signals and the
    // mask would otherwise survive exec.
    for (int sig : { SIGPIPE, SIGTERM, SIGINT, SIGHUP, SIGCHLD })
        std::signal(sig, SIG_DFL);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    // Descriptors the libraries opened without close-on-exec must not live
    // on in the new start.
    ::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC);
    // The installed executable: after an update the running one's file is
    // gone, and the new one lies at the installed path.
    std::string const exe = installed_executable();
    ::execv(exe.empty() ? "/proc/self/exe" : exe.c_str(), argv.data());
    return util::Error::from_errno("execv");
}

bool process(PluginCall& pc)
{
    if (pc.command == "restart") {
        set_relaunch_on_exit();
        if (!pc.host.request_exit(0)) {
            pc.call.reply(Answer::fail("the application is not running"));
            return true;
        }
        pc.call.reply(Answer::value(nullptr));
        return true;
    }
    if (pc.command == "exit") {
        int code = 0;
        if (auto const* a = std::get_if<nlohmann::json>(&pc.call.body); a && a->is_object())
            if (auto c = a->find("code"); c != a->end() && c->is_number_integer())
                code = c->get<int>();
        pc.host.request_exit(code);
        pc.call.reply(Answer::value(nullptr));
        return true;
    }
    return false;
}

} // namespace app::plugins
