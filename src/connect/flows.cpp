/*
 * Takes a command-line client from possibly missing to registered and, where the client needs it,
 * signed in. connect_cli() turns steps into page events and calls cli_flow(), which picks one flow
 * by client id. A flow first finds the program, since removing, adding and signing in all run it,
 * then chooses between reusing a working entry and adding one. Outside the removal of broken
 * entries, the first failure ends the flow, and changes already made stay. The flows keep no state
 * between calls: a later attempt starts again from what it finds on the machine.
 */
#include "connect/flows.h"

#include "connect/clients.h"
#include "connect/opencode.h"
#include "connect/settings.h"
#include "connect/state.h"
#include "engine_kit/terminal.h"
#include "util/fd.h"
#include "util/system.h"

#include <curl/curl.h>

#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <mutex>
#include <unistd.h>

namespace connector {

namespace fs = std::filesystem;

namespace {

// For commands that only add or remove an entry.
constexpr auto add_limit = std::chrono::seconds(60);
// For install scripts and sign-in commands, which may wait on a download or on the user.
constexpr auto long_limit = std::chrono::seconds(300);
constexpr long download_limit_ms = 120'000;

util::Error fail(std::string text) { return util::Error { std::move(text) }; }

// Answers libcurl's write callback: returning fewer bytes than were handed over makes the transfer
// fail. A failed write returns 0, so download() reports an error and a partly written script is
// not run.
size_t write_to_fd(char* data, size_t size, size_t count, void* user)
{
    int const fd = *static_cast<int*>(user);
    return util::sys::write_all(fd, std::string_view(data, size * count)) ? size * count : 0;
}

// A private folder for one download, removed with its contents.
class PrivateDir {
public:
    PrivateDir()
    {
        // TMPDIR is used only when it is absolute; otherwise the folder goes under /tmp.
        char const* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp == '/' ? tmp : "/tmp") + "/velorin-install-XXXXXX";
        // mkdtemp replaces the six X characters in the string itself, so it needs a writable copy.
        // On failure m_path stays empty, which tells install_script() to stop and the destructor
        // that there is nothing to remove.
        if (::mkdtemp(pattern.data()))
            m_path = pattern;
    }
    ~PrivateDir()
    {
        std::error_code ec;
        // The error-code form keeps a failed removal from throwing out of a destructor; whatever
        // could not be removed is left behind.
        if (!m_path.empty())
            fs::remove_all(m_path, ec);
    }
    std::string const& path() const { return m_path; }

private:
    std::string m_path;
};

util::Result<void> download(std::string const& url, std::string const& file)
{
    // O_EXCL makes the open fail when the name already exists, so the script is always written to
    // a new file. Mode 0600 has no execute bit and needs none, because the shell reads the file as
    // its argument.
    auto fd = util::sys::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0600);
    if (!fd)
        return fail("kurulum betiği indirilemedi: " + std::string(std::strerror(fd.error().code)));
    static std::once_flag once;
    // Flows may run on several threads, and libcurl's global setup has to happen once, before the
    // first handle is made.
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> h(curl_easy_init(), curl_easy_cleanup);
    if (!h)
        return fail("kurulum betiği indirilemedi");
    // The write callback gets the address of this local, so it must stay in scope until the
    // transfer ends.
    int raw = fd->get();
    char err[CURL_ERROR_SIZE] = {};
    CURL* c = h.get();
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    // Keeps libcurl from using signals for its timeouts, which would affect the whole
    // multi-threaded process.
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(c, CURLOPT_MAXREDIRS, 10L);
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "https,http");
    // Turns an HTTP status of 400 or above into a failure. Without it the body of an error page
    // would be saved and then run as a script.
    curl_easy_setopt(c, CURLOPT_FAILONERROR, 1L);
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, download_limit_ms);
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, err);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, write_to_fd);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &raw);
    CURLcode const rc = curl_easy_perform(c);
    // The buffer starts zeroed, so an empty first byte means libcurl left no detail and the
    // general text for the code is used.
    if (rc != CURLE_OK)
        return fail("kurulum betiği indirilemedi: " + std::string(err[0] ? err : curl_easy_strerror(rc)));
    // A write error that shows up only when the data reaches the disk is caught here, before the
    // shell reads the file.
    if (::fsync(raw) != 0)
        return fail("kurulum betiği indirilemedi: " + std::string(std::strerror(errno)));
    return {};
}

bool is_dir(std::string const& p)
{
    std::error_code ec;
    return fs::is_directory(p, ec);
}

} // namespace

util::Result<void> install_script(Toolbox const& tools, std::string const& url, std::string const& shell)
{
    // Must live until run() has returned, because its destructor deletes the script the shell is
    // reading.
    PrivateDir dir;
    if (dir.path().empty())
        return fail("kurulum betiği indirilemedi: " + std::string(std::strerror(errno)));
    std::string const file = dir.path() + "/install.sh";
    if (auto d = download(url, file); !d)
        return d;
    return run(tools, shell, { file }, long_limit);
}

Found remove_broken(Toolbox const& tools, std::string const& client, std::string const& exe, Found const& found)
{
    bool removed = false;
    for (auto const& o : found.ours) {
        if (o.ok())
            continue;
        // Claude Code keeps user entries and per-project ones apart. A "local" entry belongs to a
        // project folder, so that folder is passed along with the command.
        if (client == "claude_code") {
            if (!o.project) {
                (void)run(tools, exe, { "mcp", "remove", "--scope", "user", o.name }, add_limit);
            } else if (is_dir(*o.project)) {
                (void)run(tools, exe, { "mcp", "remove", "--scope", "local", o.name }, add_limit, *o.project);
            } else {
                // The project folder is gone, so there is nowhere to run the command for it. The
                // entry stays and does not count as removed.
                continue;
            }
        } else {
            (void)run(tools, exe, { "mcp", "remove", o.name }, add_limit);
        }
        removed = true;
    }
    // The results of the commands were dropped, so only a new scan shows what is really left. When
    // no command was run, the earlier scan still holds.
    return removed ? detect(client) : found;
}

namespace {

using Note = std::optional<std::string>;

// The client's program, installed with its script first when it is missing.
util::Result<std::string> locate_or_install(std::string const& client, char const* missing, char const* shell,
    StepSink const& step, Toolbox const& tools)
{
    if (auto exe = tools.locate(client))
        return *exe;
    step("installing");
    if (auto r = install_script(tools, tools.install_url(client), shell); !r)
        return r.error();
    // Looked up again because a script that ends well does not prove the tool is where locate()
    // searches; if it is not, the caller's own message is shown.
    if (auto exe = tools.locate(client))
        return *exe;
    return fail(missing);
}

util::Result<Note> agy_or_grok_flow(std::string const& client, bool repair, StepSink const& step, Toolbox const& tools)
{
    // Only grok can be installed from here. A missing agy ends the flow before any step is
    // reported.
    util::Result<std::string> exe = client == "agy"
        ? (tools.locate(client) ? util::Result<std::string>(*tools.locate(client)) : fail("Antigravity komut satırı aracı (agy) bulunamadı."))
        : locate_or_install(client, "Grok kuruldu ama bulunamadı.", "/bin/bash", step, tools);
    if (!exe)
        return exe.error();
    step("adding");
    auto found = detect(client);
    if (repair)
        found = remove_broken(tools, client, *exe, found);
    // A working entry is enough for these two clients, so the flow ends without running a command;
    // neither has a login step.
    if (found.first_ok())
        return Note {};
    std::vector<std::string> args = client == "agy"
        ? std::vector<std::string> { "mcp", "add", found.add_name(), mcp_url() }
        : std::vector<std::string> { "mcp", "add", "--transport", "http", "--scope", "user", found.add_name(), mcp_url() };
    if (auto r = run(tools, *exe, args, add_limit); !r)
        return r.error();
    return Note {};
}

util::Result<Note> codex_flow(bool repair, StepSink const& step, Toolbox const& tools)
{
    std::string const client = "codex";
    auto exe = locate_or_install(client, "Codex kuruldu ama bulunamadı.", "/bin/sh", step, tools);
    if (!exe)
        return exe.error();
    auto found = detect(client);
    if (repair)
        found = remove_broken(tools, client, *exe, found);
    // A working entry that Codex starts as a program has nothing to sign
    // in to (its login is for HTTP servers only): the entry is enough.
    if (auto const* ok = found.first_ok(); ok && ok->stdio)
        return Note {};
    step("login");
    // A working HTTP entry is signed in to by its name; otherwise one is added. Either command
    // runs under the "login" step and may take 300 s, not the 60 s given to other adds.
    std::vector<std::string> args = found.first_ok()
        ? std::vector<std::string> { "mcp", "login", found.first_ok()->name }
        : std::vector<std::string> { "mcp", "add", found.add_name(), "--url", mcp_url() };
    if (auto r = run(tools, *exe, args, long_limit); !r)
        return r.error();
    return Note {};
}

util::Result<Note> opencode_flow(bool repair, StepSink const& step, Toolbox const& tools)
{
    auto exe = tools.locate("opencode");
    if (!exe)
        return fail("OpenCode bulunamadı.");
    step("adding");
    auto path = opencode_config_path();
    if (!path)
        return path.error();
    std::string name;
    Note note;
    // Both branches edit the configuration file and yield the entry name that the sign-in below
    // needs. Only a repair can produce a note, and it reaches the caller only if the sign-in
    // succeeds as well.
    if (repair) {
        auto r = repair_opencode_entry(*path);
        if (!r)
            return r.error();
        name = r->name;
        note = r->note;
    } else {
        auto r = add_opencode_entry(*path);
        if (!r)
            return r.error();
        name = *r;
    }
    step("login");
    if (auto r = run(tools, *exe, { "mcp", "auth", name }, long_limit); !r)
        return r.error();
    return note;
}

util::Result<Note> claude_flow(bool repair, StepSink const& step, Toolbox const& tools)
{
    std::string const client = "claude_code";
    auto exe = locate_or_install(client, "Claude Code kuruldu ama bulunamadı.", "/bin/bash", step, tools);
    if (!exe)
        return exe.error();
    auto found = detect(client);
    // When the repair leaves no working entry, "adding" is reported a second time below, so a
    // listener must accept a repeated step.
    if (repair) {
        step("adding");
        found = remove_broken(tools, client, *exe, found);
    }
    std::string name;
    std::optional<std::string> project;
    // The project is kept with the name, because an entry found under a project has to be signed
    // in to from that folder. A newly added entry has user scope and needs none.
    if (auto const* ok = found.first_ok()) {
        name = ok->name;
        project = ok->project;
    } else {
        step("adding");
        name = found.add_name();
        if (auto r = run(tools, *exe, { "mcp", "add", "--transport", "http", "--scope", "user", name, mcp_url() }, add_limit); !r)
            return r.error();
    }
    // Claude Code signs in to an MCP server only on a terminal (it asks
    // for the redirect address there when no browser answers), so its
    // login runs in one for the user; the dialog then follows the entry.
    step("login");
    std::string const cwd = project && is_dir(*project) ? *project : std::string();
    if (auto r = engine_kit::open_in_terminal(*exe, { "mcp", "login", name }, cwd); !r)
        return r.error();
    return Note {};
}

} // namespace

util::Result<std::optional<std::string>> cli_flow(std::string const& client, bool repair, StepSink const& step, Toolbox const& tools)
{
    if (client == "agy" || client == "grok")
        return agy_or_grok_flow(client, repair, step, tools);
    if (client == "codex")
        return codex_flow(repair, step, tools);
    if (client == "opencode")
        return opencode_flow(repair, step, tools);
    if (client == "claude_code")
        return claude_flow(repair, step, tools);
    return fail(text_unknown_client);
}

util::Result<void> login_flow(std::string const& client, Toolbox const& tools)
{
    // This signs in to Codex itself, not to the service's entry, and it does not install a missing
    // tool.
    if (client != "codex")
        return fail(text_unknown_client);
    auto exe = tools.locate(client);
    if (!exe)
        return fail("Codex bulunamadı.");
    return run(tools, *exe, { "login" }, long_limit);
}

util::Result<std::optional<std::string>> connect_cli(app::Host& host, std::string client, std::optional<bool> repair)
{
    // The callback holds references to host and client. That works because the flow calls it only
    // before cli_flow() returns. An absent repair flag means no repair.
    return cli_flow(client, repair.value_or(false), [&](std::string const& step) {
        host.emit("connect-step", nlohmann::json { { "client", client }, { "step", step } });
    });
}

util::Result<void> connect_login(std::string client)
{
    return login_flow(client);
}

} // namespace connector
