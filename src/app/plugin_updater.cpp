// The updater plugin.
//
//   check                {} -> null when the running version is current,
//                        else {rid, currentVersion, version, date, body}
//   download             {rid} -> null once the package is downloaded and
//                        its signature checked
//   install              {rid} -> null once the installed folder holds it
//   download_and_install {rid} -> both
//
// Downloads report progress as "zelt-updater-progress" events:
// {rid, event: "Started", data: {contentLength}}, {rid, event: "Progress",
// data: {chunkLength}} per chunk, {rid, event: "Finished"}.
//
// The installed folder is install_folder() (relaunch.h); an installation
// replaces the files the package brings and leaves the rest. Everything runs
// on the pool.

#include "app/plugin_bodies.h"

#include "app/config.h"
#include "app/relaunch.h"
#include "app/runtime.h"
#include "updater/updater.h"

#include <cstdlib>
#include <map>
#include <mutex>
#include <unistd.h>

namespace app::plugins {
namespace {

struct Pending {
    std::mutex m; // one download or install at a time
    updater::Manifest manifest;
    std::filesystem::path package; // empty until downloaded and checked
    std::filesystem::path folder;  // private temporary folder of the package
};

struct Table {
    std::mutex m;
    std::map<std::uint64_t, std::shared_ptr<Pending>> updates;
    std::uint64_t next = 1;
};

Table& table()
{
    static Table* t = new Table;
    return *t;
}

std::shared_ptr<Pending> find(Call const& call)
{
    auto const* j = std::get_if<nlohmann::json>(&call.body);
    if (!j || !j->is_object() || !j->contains("rid") || !(*j)["rid"].is_number_unsigned())
        return nullptr;
    auto& t = table();
    std::lock_guard lock(t.m);
    auto it = t.updates.find((*j)["rid"].get<std::uint64_t>());
    return it == t.updates.end() ? nullptr : it->second;
}

util::Result<void> download(Host& host, std::uint64_t rid, Pending& p)
{
    if (!p.package.empty())
        return {};
    // TMPDIR naming a missing folder makes the throwing form throw on a
    // pool thread, and the page's download would never be answered.
    std::error_code tmp_error;
    std::filesystem::path tmp = std::filesystem::temp_directory_path(tmp_error);
    if (tmp_error)
        tmp = "/tmp";
    std::string tmpl = (tmp / "velorin-zelt-update-XXXXXX").string();
    if (!::mkdtemp(tmpl.data()))
        return util::Error::from_errno("mkdtemp");
    p.folder = tmpl;
    auto file = p.folder / "package.tar.gz";
    auto emit = [&host, rid](char const* event, nlohmann::json data) {
        nlohmann::json e = { { "rid", rid }, { "event", event } };
        if (!data.is_null())
            e["data"] = std::move(data);
        host.emit("zelt-updater-progress", std::move(e));
    };
    updater::Progress progress {
        .started = [&](std::optional<std::uint64_t> length) {
            emit("Started", { { "contentLength", length ? nlohmann::json(*length) : nlohmann::json(nullptr) } });
        },
        .chunk = [&](std::uint64_t n) { emit("Progress", { { "chunkLength", n } }); },
        .finished = [&] { emit("Finished", nullptr); },
    };
    auto fail = [&](util::Error e) {
        std::error_code ec;
        std::filesystem::remove_all(p.folder, ec);
        return e;
    };
    if (auto r = updater::download(p.manifest.url, file, progress, settings().updater.max_package_bytes); !r)
        return fail(r.error());
    if (auto r = updater::verify(file, p.manifest.signature, settings().updater.pubkey); !r)
        return fail(r.error());
    p.package = file;
    return {};
}

util::Result<void> install(Pending& p)
{
    if (p.package.empty())
        return util::Error { "the update has not been downloaded" };
    auto r = updater::install(p.package, install_folder());
    std::error_code ec;
    std::filesystem::remove_all(p.folder, ec);
    p.package.clear();
    return r;
}

void check(Call& call)
{
    auto manifest = updater::fetch_manifest(settings().updater.endpoints);
    if (!manifest) {
        call.reply(Answer::fail(manifest.message()));
        return;
    }
    auto version = parse_semver(manifest->version);
    if (!version) {
        call.reply(Answer::fail(updater::no_valid_release_text));
        return;
    }
    if (compare_semver(*version, config().semver) <= 0) {
        call.reply(Answer::value(nullptr));
        return;
    }
    auto& t = table();
    std::uint64_t rid;
    {
        std::lock_guard lock(t.m);
        rid = t.next++;
        auto p = std::make_shared<Pending>();
        p->manifest = *manifest;
        t.updates[rid] = std::move(p);
    }
    call.reply(Answer::value({ { "rid", rid }, { "currentVersion", config().version }, { "version", manifest->version },
        { "date", manifest->pub_date }, { "body", manifest->notes } }));
}

} // namespace

bool updater(PluginCall& pc)
{
    auto const& cmd = pc.command;
    if (cmd == "check") {
        auto reply = pc.call.reply;
        if (!runtime::spawn([call = std::move(pc.call)]() mutable { check(call); }))
            reply(Answer::fail(runtime::no_thread_text("plugin:updater|check")));
        return true;
    }
    if (cmd != "download" && cmd != "install" && cmd != "download_and_install")
        return false;
    auto pending = find(pc.call);
    if (!pending) {
        pc.call.reply(Answer::fail("invalid args `rid` for command `" + std::string(cmd) + "`"));
        return true;
    }
    std::uint64_t rid = std::get<nlohmann::json>(pc.call.body)["rid"].get<std::uint64_t>();
    bool get = cmd != "install", put = cmd != "download";
    auto reply = pc.call.reply;
    std::string const name = pc.call.name;
    bool const started = runtime::spawn([&host = pc.host, rid, get, put, pending, call = std::move(pc.call)]() mutable {
        std::lock_guard lock(pending->m);
        if (get)
            if (auto r = download(host, rid, *pending); !r)
                return call.reply(Answer::fail(r.message()));
        if (put)
            if (auto r = install(*pending); !r)
                return call.reply(Answer::fail(r.message()));
        call.reply(Answer::value(nullptr));
    });
    if (!started)
        reply(Answer::fail(runtime::no_thread_text(name)));
    return true;
}

} // namespace app::plugins
