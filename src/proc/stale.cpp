#include "proc/stale.h"

#include "proc/settings.h"
#include "proc/signals.h"
#include "proc/probe.h"
#include "proc/spawn.h"
#include "util/system.h"
#include "util/text.h"

#include <charconv>
#include <cstdint>
#include <optional>
#include <set>
#include <vector>

#include <map>
#include <signal.h>
#include <sys/syscall.h>
#include <unicode/uchar.h>
#include <unistd.h>

namespace proc {

namespace {

// How long lsof and ps may take: a hung network mount can stall lsof for
// minutes, and an engine start or a wipe waits on this clean-up.
constexpr auto helper_limit = std::chrono::seconds(5);

// Runs a helper tool with a time limit and returns its standard output;
// none when it cannot be started or runs out of time. Its exit status does
// not matter (lsof exits 1 when nobody holds the file).
std::optional<std::string> output_of(std::string const& program, std::vector<std::string> args)
{
    auto ran = run_with_timeout(Command { .program = program, .args = std::move(args) }, std::nullopt, helper_limit);
    if (!ran)
        return std::nullopt;
    return std::move(ran->stdout_text);
}

// A process descriptor for `pid`: signals sent through it reach exactly
// the process that had the number when it was opened, never a later one
// that reused it. Invalid when the process is gone (or pidfds are missing,
// where `missing` is set and the plain number is used instead).
util::Fd open_process(pid_t pid, bool& missing)
{
    missing = false;
#if defined(__linux__) && defined(SYS_pidfd_open)
    long fd = ::syscall(SYS_pidfd_open, pid, 0);
    if (fd >= 0)
        return util::Fd(static_cast<int>(fd));
    missing = errno == ENOSYS;
#else
    missing = true;
#endif
    return {};
}

// An unsigned 32-bit decimal number, optionally with a leading '+'.
std::optional<std::uint32_t> parse_u32(std::string_view text)
{
    if (text.starts_with('+'))
        text.remove_prefix(1);
    if (text.empty())
        return std::nullopt;
    std::uint32_t value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc {} || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

std::vector<std::string_view> split_white_space(std::string_view text)
{
    std::vector<std::string_view> fields;
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t start = pos;
        char32_t c = util::text::decode_next(text, pos);
        if (util::text::is_white_space(c))
            continue;
        std::size_t end = pos;
        while (pos < text.size()) {
            std::size_t at = pos;
            if (util::text::is_white_space(util::text::decode_next(text, pos))) {
                pos = at;
                break;
            }
            end = pos;
        }
        fields.push_back(text.substr(start, end - start));
    }
    return fields;
}

std::string lower(std::string_view text)
{
    std::string out;
    for (std::size_t pos = 0; pos < text.size();) {
        char32_t c = util::text::decode_next(text, pos);
        util::text::append_utf8(out, static_cast<char32_t>(u_tolower(static_cast<UChar32>(c))));
    }
    return out;
}

std::string_view last_component(std::string_view command)
{
    auto slash = command.rfind('/');
    return slash == std::string_view::npos ? command : command.substr(slash + 1);
}

#ifdef __linux__
// Linux's ps prints the kernel's process name, cut to 15 bytes, where macOS
// prints the executable's path. The full name is recovered from the command
// line: the first argument whose last component begins with the short name
// (argv[0] for a program, the script's path for a script).
std::string full_command(pid_t pid, std::string ps_command)
{
    constexpr std::size_t kernel_name_limit = 15;
    auto comm = util::sys::read_file(("/proc/" + std::to_string(pid) + "/comm").c_str());
    if (!comm)
        return ps_command;
    std::string name = *comm;
    if (!name.empty() && name.back() == '\n')
        name.pop_back();
    if (name.size() < kernel_name_limit)
        return name;
    auto cmdline = util::sys::read_file(("/proc/" + std::to_string(pid) + "/cmdline").c_str());
    if (!cmdline)
        return name;
    std::string_view rest = *cmdline;
    while (!rest.empty()) {
        auto nul = rest.find('\0');
        std::string_view arg = rest.substr(0, nul);
        if (last_component(arg).starts_with(name))
            return std::string(arg);
        if (nul == std::string_view::npos)
            break;
        rest.remove_prefix(nul + 1);
    }
    return name;
}

// On a Linux desktop an orphan is adopted by the user's service manager
// ("systemd --user", a child subreaper) rather than by process 1; both are
// the system taking over a process whose parent died.
bool adopted_by_system(pid_t parent)
{
    if (parent == 1)
        return true;
    auto cmdline = util::sys::read_file(("/proc/" + std::to_string(parent) + "/cmdline").c_str());
    if (!cmdline)
        return false;
    std::vector<std::string_view> args;
    std::string_view rest = *cmdline;
    while (!rest.empty()) {
        auto nul = rest.find('\0');
        args.push_back(rest.substr(0, nul));
        if (nul == std::string_view::npos)
            break;
        rest.remove_prefix(nul + 1);
    }
    if (args.empty() || last_component(args[0]) != "systemd")
        return false;
    for (std::size_t i = 1; i < args.size(); ++i)
        if (args[i] == "--user")
            return true;
    return false;
}
#else
std::string full_command(pid_t, std::string ps_command) { return ps_command; }
bool adopted_by_system(pid_t parent) { return parent == 1; }
#endif

struct Holder {
    pid_t pid;
    pid_t parent;
};

} // namespace

void kill_stale_holders(std::string const& path, std::string_view name, Holders which)
{
    Settings const config = settings();
    auto lsof = output_of(config.lsof_path, { "-t", path });
    if (!lsof)
        return;
    std::string pids;
    // Opened before ps describes the processes, so what is signalled below
    // is the process ps described, or nothing if it has gone meanwhile.
    std::map<pid_t, util::Fd> handles;
    std::set<pid_t> plain; // no pidfds on this kernel
    for (auto line : util::text::split_lines(*lsof)) {
        auto pid = util::text::trim_white_space(line);
        auto number = parse_u32(pid);
        if (pid.empty() || !number)
            continue;
        if (!pids.empty())
            pids += ",";
        pids += pid;
        if (*number >= 2 && *number <= 0x7fffffffu) {
            bool missing = false;
            auto fd = open_process(static_cast<pid_t>(*number), missing);
            if (fd)
                handles.emplace(static_cast<pid_t>(*number), std::move(fd));
            else if (missing)
                plain.insert(static_cast<pid_t>(*number));
        }
    }
    if (pids.empty())
        return;

    auto ps = output_of(config.ps_path, { "-o", "pid=,ppid=,comm=", "-p", pids });
    if (!ps)
        return;
    pid_t const app = ::getpid();
    std::string const fragment = lower(name);
    std::vector<Holder> kept;
    for (auto line : util::text::split_lines(*ps)) {
        auto fields = split_white_space(line);
        if (fields.size() < 2)
            continue;
        auto pid = parse_u32(fields[0]);
        auto parent = parse_u32(fields[1]);
        if (!pid || !parent)
            continue;
        std::string command;
        for (std::size_t i = 2; i < fields.size(); ++i) {
            if (i > 2)
                command += " ";
            command += fields[i];
        }
        // Process ids above INT_MAX cannot exist; skip rather than wrap.
        if (*pid > 0x7fffffffu || *parent > 0x7fffffffu)
            continue;
        pid_t p = static_cast<pid_t>(*pid);
        if (p < 2 || p == app)
            continue;
        command = full_command(p, std::move(command));
        if (lower(last_component(command)).find(fragment) == std::string::npos)
            continue;
        kept.push_back({ p, static_cast<pid_t>(*parent) });
    }

    std::set<pid_t> targets;
    if (which == Holders::OrphansAndOwn) {
        for (auto const& h : kept)
            targets.insert(h.pid);
    } else {
        // The orphans, then, until nothing changes, the holders whose
        // parent is one of them.
        for (auto const& h : kept)
            if (adopted_by_system(h.parent))
                targets.insert(h.pid);
        for (bool grew = true; grew;) {
            grew = false;
            for (auto const& h : kept)
                if (!targets.contains(h.pid) && targets.contains(h.parent))
                    grew = targets.insert(h.pid).second;
        }
    }
    for (auto const& h : kept) {
        if (!targets.contains(h.pid))
            continue;
        if (which == Holders::OrphansAndOwn
            && !(adopted_by_system(h.parent) || h.parent == app || targets.contains(h.parent)))
            continue;
        if (auto it = handles.find(h.pid); it != handles.end())
            signal_pidfd(it->second.get(), h.pid, SIGKILL);
        else if (plain.contains(h.pid))
            signal_process(h.pid, SIGKILL);
    }
}

} // namespace proc
