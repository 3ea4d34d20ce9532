// What a delete and a wipe remove, over real temporary trees: links at the
// end and in the middle of paths, rollouts at depth 4 and 5, ids sharing a
// prefix, and what each engine's session id reaches.

#include "local_data_ops/local_data.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

namespace fs = std::filesystem;
using local_data::Engine;
using local_data::Report;

namespace {

// Looks at the entry itself and does not follow a link, so a link counts as present even when its
// target is gone. Plain fs::exists on the path would answer for the target.
bool there(fs::path const& p)
{
    std::error_code ec;
    return fs::exists(fs::symlink_status(p, ec));
}

bool has(std::vector<std::string> const& list, std::string const& item)
{
    return std::find(list.begin(), list.end(), item) != list.end();
}

// Three sibling trees in one temporary folder: `data` is what gets cleaned, `outside` holds files
// no removal may reach, and `claude` is a Claude home beside the data folder. `t` must stay the
// first member, because the paths after it are built from t.path().
struct Trees : ::testing::Test {
    testsupport::TempDir t { "vz-local-data" };
    fs::path data = fs::path(t.path()) / "data";
    fs::path outside = fs::path(t.path()) / "outside";
    fs::path claude = fs::path(t.path()) / "claude";

    void SetUp() override
    {
        t.write("outside/keep.txt", "user's own");
        t.write("outside/sub/deep.txt", "user's own");
    }
    // Takes a full path and turns it into one relative to the temporary folder, which is what
    // t.write expects. fs::relative resolves links on the way, so the trees are filled before
    // links are put over their folders.
    void file(fs::path const& p) { t.write(fs::relative(p, t.path()).string(), "x"); }
    void expect_outside_intact()
    {
        EXPECT_TRUE(fs::exists(outside / "keep.txt"));
        EXPECT_TRUE(fs::exists(outside / "sub" / "deep.txt"));
    }
};

// Seven calls fill one report, in call order: two removals, four refusals, and one missing path
// that leaves no trace in either list.
TEST_F(Trees, RemoveUnderRefusesWhatIsNotBelowItsBaseAndNeverFollowsALink)
{
    file(data / "byo" / "local-a" / "work" / "f.txt");
    // Inside a removed tree: links to a file and to a folder outside.
    fs::create_symlink(outside, data / "byo" / "local-a" / "work" / "to-dir");
    fs::create_symlink(outside / "keep.txt", data / "byo" / "local-a" / "to-file");
    // A link at the end of a target, and one in the middle of another.
    fs::create_directories(data / "codex");
    // Here the target itself is a link. It is removed as an entry and reported like a folder,
    // while what it points to stays.
    fs::create_symlink(outside, data / "codex" / "local-a");
    // Here the link is a parent of the target. `grok/sub` would resolve to the real `outside/sub`,
    // so following it would delete deep.txt.
    fs::create_symlink(outside, data / "grok");

    Report r;
    local_data::remove_under(data, data / "byo" / "local-a", r);
    local_data::remove_under(data, data / "codex" / "local-a", r);
    local_data::remove_under(data, data / "grok" / "sub", r);
    local_data::remove_under(data, data / "missing" / "x", r);
    local_data::remove_under(data, outside / "keep.txt", r);
    // By its text this path begins with the data folder, but the `..` step leads out to the
    // sibling, so comparing prefixes alone would let it through.
    local_data::remove_under(data, data / ".." / "outside", r);
    // The base itself is refused too; a target has to lie strictly below it.
    local_data::remove_under(data, data, r);

    EXPECT_EQ(r.removed, (std::vector<std::string> { "byo/local-a", "codex/local-a" }));
    // Refusals below the base are given as relative paths, the others with the full path.
    // `missing/x` is in neither list, so a target that does not exist is no error.
    EXPECT_EQ(r.skipped,
        (std::vector<std::string> {
            "grok/sub: not removed, a link in its path",
            "outside data dir: " + (outside / "keep.txt").string(),
            "unsafe path: " + (data / ".." / "outside").string(),
            "unsafe path: " + data.string(),
        }));
    EXPECT_FALSE(there(data / "byo" / "local-a"));
    EXPECT_FALSE(there(data / "codex" / "local-a"));
    // The refusal leaves the link in place as well, not just the files behind it.
    EXPECT_TRUE(there(data / "grok"));
    expect_outside_intact();
}

TEST_F(Trees, ACodexDeleteFindsRolloutsFourLevelsDownButNotFive)
{
    std::string const sid = "0199a1b2-c3d4-7e8f-9a0b-1c2d3e4f5a6b";
    fs::path const sessions = data / "codex-home" / "sessions";
    // The folders 2026, 12, 17 and x make four levels below `sessions`, and the file lies in the
    // fourth. The next path adds `y` and is one level too deep to be found.
    fs::path const at4 = sessions / "2026" / "12" / "17" / "x" / ("rollout-2026-12-17T10-00-00-" + sid + ".jsonl");
    fs::path const at5 = sessions / "2026" / "12" / "17" / "x" / "y" / ("rollout-2026-12-17T11-00-00-" + sid + ".jsonl");
    // The name carries one more `0` after the session id. A search for the id anywhere in the name
    // would take this file, which belongs to another session.
    fs::path const other = sessions / "2026" / ("rollout-2026-12-17T10-00-00-" + sid + "0.jsonl");
    // Archived rollouts lie directly in their own folder. The part before the id is just `1` here,
    // so a match cannot depend on a timestamp.
    fs::path const archived = data / "codex-home" / "archived_sessions" / ("rollout-1-" + sid + ".jsonl");
    for (auto const& p : { at4, at5, other, archived })
        file(p);
    file(data / "codex" / "local-abc" / "work" / "a.txt");
    // `local-abc` is a prefix of this id, so matching folders by prefix would delete a second
    // conversation.
    file(data / "codex" / "local-abc-2" / "work" / "a.txt");

    auto r = local_data::delete_conversation(data, "local-abc", Engine::Codex, sid, std::nullopt);
    ASSERT_TRUE(r.ok()) << r.message();
    EXPECT_TRUE(r->skipped.empty());
    EXPECT_FALSE(there(at4));
    EXPECT_FALSE(there(archived));
    EXPECT_TRUE(there(at5));
    EXPECT_TRUE(there(other));
    EXPECT_FALSE(there(data / "codex" / "local-abc"));
    EXPECT_TRUE(there(data / "codex" / "local-abc-2" / "work" / "a.txt"));
}

// For each engine, `gone` lists the files that session `s1` owns and `kept` lists near misses such
// as `s10` and `s1x`. The folders h1, p1, w1 and w2 are not passed to the delete, so it has to
// look through all of them; grok has the session under two and both must go.
TEST_F(Trees, EachEngineRemovesOnlyItsOwnSessionsFiles)
{
    std::string const sid = "s1";
    fs::path const a = data / "agy" / "home" / ".gemini" / "antigravity-cli";
    fs::path const cursor = data / "cursor" / "home" / ".cursor";
    fs::path const grok = data / "grok" / "home" / ".grok" / "sessions";
    fs::path const ch = data / "claude-home";
    struct Case {
        Engine engine;
        std::vector<fs::path> gone, kept;
    } const cases[] = {
        { Engine::Agy, { a / "brain" / sid / "n.md", a / "conversations" / "s1.db", a / "conversations" / "s1.db-wal", a / "annotations" / "s1.pbtxt" },
            { a / "conversations" / "s10.db", a / "brain" / "s10" / "n.md" } },
        { Engine::Cursor, { cursor / "chats" / "h1" / sid / "store.db", cursor / "projects" / "p1" / "agent-transcripts" / "s1.jsonl", cursor / "projects" / "p1" / "agent-transcripts" / sid / "t" },
            { cursor / "projects" / "p1" / "agent-transcripts" / "s1x.jsonl", cursor / "chats" / "h1" / "s10" / "store.db" } },
        { Engine::Grok, { grok / "w1" / sid / "m.json", grok / "w2" / sid / "m.json" }, { grok / "w1" / "s10" / "m.json" } },
        { Engine::Claude, { ch / "file-history" / sid / "1", ch / "session-env" / sid / "e", ch / "debug" / "s1.txt", ch / "todos" / "s1.json", ch / "todos" / "s1-agent-s1.json" },
            { ch / "todos" / "s10.json", ch / "todos" / "s1-agent.txt", ch / "debug" / "s10.txt" } },
    };
    for (auto const& c : cases) {
        for (auto const& p : c.gone)
            file(p);
        for (auto const& p : c.kept)
            file(p);
        // No folder exists for `local-q`, so what disappears is found through the engine and the
        // session id alone. The kept files of earlier cases stay on disk while later ones run.
        auto r = local_data::delete_conversation(data, "local-q", c.engine, sid, std::nullopt);
        ASSERT_TRUE(r.ok());
        for (auto const& p : c.gone)
            EXPECT_FALSE(there(p)) << p;
        for (auto const& p : c.kept)
            EXPECT_TRUE(there(p)) << p;
    }
}

TEST_F(Trees, ClaudeProjectFoldersOfTheConversationGoAndNotThoseOfAnIdSharingItsPrefix)
{
    fs::create_directories(data / "byo" / "local-abc" / "work");
    fs::create_directories(data / "byo" / "local-abc-2" / "work");
    // The names are worked out while both work folders exist and before the delete takes one of
    // them away.
    auto const mine = local_data::claude_project_names(data, "local-abc");
    auto const theirs = local_data::claude_project_names(data, "local-abc-2");
    ASSERT_EQ(mine.size(), 1u); // the data folder is already canonical here
    // This tree is not below the data folder; the delete reaches it through the `claude` argument.
    fs::path const projects = claude / "projects";
    file(projects / mine[0] / "s.jsonl");
    file(projects / theirs[0] / "s.jsonl");
    // A link where the project folder would be is removed as a link.
    fs::create_symlink(outside, data / "byo" / "local-abc" / "work" / "link");

    // The session id is empty, yet `skipped` must stay empty: with Claude the project folder is
    // found from the conversation id. Grok and OpenCode report a missing id instead.
    auto r = local_data::delete_conversation(data, "local-abc", Engine::Claude, "", claude);
    ASSERT_TRUE(r.ok());
    // A project folder is reported by its bare name, whereas removals in the data folder carry
    // their relative path.
    EXPECT_TRUE(has(r->removed, mine[0]));
    EXPECT_TRUE(has(r->removed, "byo/local-abc"));
    EXPECT_TRUE(r->skipped.empty());
    EXPECT_FALSE(there(projects / mine[0]));
    EXPECT_TRUE(there(projects / theirs[0] / "s.jsonl"));
    EXPECT_TRUE(there(data / "byo" / "local-abc-2" / "work"));
    expect_outside_intact();
}

TEST_F(Trees, DeleteRefusesBadIdsAndNotesWhatItCouldNotIdentify)
{
    // The ids cover an empty tail, a path step, a percent escape, an embedded NUL, excess length
    // and a wrong prefix. The NUL case passes its length, 9, because a string built from the bare
    // literal would stop at the NUL and become the well-formed `local-a`.
    for (std::string const& id : std::vector<std::string> { "local-", "local-../x", "local-a%2Fb", std::string("local-a\0b", 9),
             "local-" + std::string(75, 'a'), "conv-abc", std::string(10'000, 'a') }) {
        auto r = local_data::delete_conversation(data, id, Engine::Claude, "", claude);
        ASSERT_FALSE(r.ok()) << id;
        EXPECT_EQ(r.message(), "geçersiz sohbet kimliği");
    }
    // The longest accepted id: 74 characters after the six of `local-`, 80 in all. The loop above
    // refuses the same id with 75.
    EXPECT_TRUE(local_data::valid_conv_id("local-" + std::string(74, 'a')));

    file(data / "byo" / "local-abc" / "work" / "a");
    file(data / "codex" / "local-abc" / "b");
    // Each case pairs an engine and a session id with the exact notes expected. A missing or
    // malformed session id does not fail the call; the reason goes into `skipped`, with the length
    // of a bad id in place of its text.
    struct Case {
        Engine engine;
        std::string sid;
        std::vector<std::string> skipped;
    } const cases[] = {
        { Engine::Grok, "", { "no engine session id: engine transcript not identifiable" } },
        { Engine::Opencode, "ses_1", { "opencode: session rows in shared opencode.db (TODO)" } },
        { Engine::Opencode, "", { "no engine session id: engine transcript not identifiable", "opencode: session rows in shared opencode.db (TODO)" } },
        { Engine::Cursor, std::string(129, 'a'), { "invalid engine session id (129 chars): engine transcript not removed" } },
        { Engine::Agy, "../../x", { "invalid engine session id (7 chars): engine transcript not removed" } },
    };
    bool first = true;
    for (auto const& c : cases) {
        auto r = local_data::delete_conversation(data, "local-abc", c.engine, c.sid, std::nullopt);
        ASSERT_TRUE(r.ok());
        EXPECT_EQ(r->skipped, c.skipped) << c.sid;
        if (first) {
            // The engine is Grok, yet the conversation's folders under byo and codex both go. Only
            // the first case can check this, because the later ones find them already removed.
            EXPECT_EQ(r->removed, (std::vector<std::string> { "byo/local-abc", "codex/local-abc" }));
        }
        first = false;
    }
    expect_outside_intact();
}

TEST_F(Trees, AWipeRemovesEveryEngineStoreButNotLoginsAndDoesNotScanThroughALink)
{
    fs::path const o = data / "opencode" / "xdg" / "data" / "opencode";
    // One or more sample files per engine store. The OpenCode database and its `-wal` companion
    // are listed separately, since each must be removed by name while auth.json beside them stays.
    for (auto const& p : { data / "byo" / "local-abc" / "work" / "x", data / "codex" / "local-abc" / "y",
             data / "claude-home" / "history.jsonl", data / "cursor" / "home" / ".cursor" / "chats" / "h" / "c",
             data / "grok" / "home" / ".grok" / "logs" / "l", o / "opencode.db", o / "opencode.db-wal", o / "storage" / "s",
             data / "agy" / "home" / ".gemini" / "antigravity-cli" / "conversation_summaries.db" })
        file(p);
    // What survives: logins and settings of the private homes.
    for (auto const& p : { data / "cursor" / "home" / ".cursor" / "cli-config.json", o / "auth.json",
             data / "grok" / "home" / ".grok" / "user-settings.json" })
        file(p);
    // The Codex home is a link: only its listed paths go (each a link
    // through it, so refused), and it is not scanned for state files.
    file(outside / "state_5.sqlite");
    fs::create_symlink(outside, data / "codex-home");
    // A Claude project folder of a conversation known only from D/byo.
    fs::path const project = claude / "projects" / local_data::claude_project_names(data, "local-abc").at(0);
    file(project / "s.jsonl");
    EXPECT_TRUE(local_data::has_wipeable(data));

    // The ids passed in leave out `local-abc`, whose project folder must go all the same, so its
    // id has to be read from the byo folder before that is removed. An id without files and one
    // that is malformed do not stop the wipe.
    auto r = local_data::wipe(data, { "local-zzz", "not-an-id" }, claude);
    EXPECT_FALSE(there(project));
    for (auto const& rel : { "byo", "codex", "claude-home/history.jsonl", "cursor/home/.cursor/chats", "grok/home/.grok/logs",
             "opencode/xdg/data/opencode/storage", "opencode/xdg/data/opencode/opencode.db",
             "opencode/xdg/data/opencode/opencode.db-wal", "agy/home/.gemini/antigravity-cli/conversation_summaries.db" }) {
        // Checked in the report and on disk, so neither a removal left unreported nor a report
        // without a removal passes. `byo` and `codex` go as whole folders, while for the other
        // homes just the listed parts go.
        EXPECT_TRUE(has(r.removed, rel)) << rel;
        EXPECT_FALSE(there(data / rel)) << rel;
    }
    EXPECT_TRUE(there(data / "cursor" / "home" / ".cursor" / "cli-config.json"));
    EXPECT_TRUE(there(o / "auth.json"));
    EXPECT_TRUE(there(data / "grok" / "home" / ".grok" / "user-settings.json"));
    // This file is also reachable as `codex-home/state_5.sqlite`; it survives because the wipe
    // does not search through the link.
    EXPECT_TRUE(there(outside / "state_5.sqlite"));
    EXPECT_TRUE(there(data / "codex-home"));
    expect_outside_intact();

    // What is left is nothing a wipe removes.
    fs::remove(data / "codex-home");
    // fs::remove took the link and not its target. The login and settings files are still there,
    // so this also shows that they do not count as something to wipe.
    EXPECT_FALSE(local_data::has_wipeable(data));
}

} // namespace
