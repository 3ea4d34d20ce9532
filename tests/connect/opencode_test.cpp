// OpenCode edits on real files in a temporary home: everything outside our
// entry must come out byte for byte as it went in.

#include "connect/opencode.h"
#include "connect/scan.h"
#include "home.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

using namespace connector;
namespace fs = std::filesystem;

namespace {

// The exact bytes a new member is written with. The string below is the same object without its
// key, for cases where it lands under another name or replaces the value of an existing member.
std::string const entry = R"("velorin": { "type": "remote", "url": "https://mcp.velorin.ai/mcp" })";
std::string const value = R"({ "type": "remote", "url": "https://mcp.velorin.ai/mcp" })";

// Lists the backup files beside the configuration file by the marker in their names. With the
// error code passed in, a folder that does not exist gives an empty list instead of an exception.
std::vector<std::string> backups(connect_test::Home const& home)
{
    std::vector<std::string> out;
    std::error_code ec;
    for (auto const& e : fs::directory_iterator(home.file(".config/opencode"), ec))
        if (e.path().filename().string().find(".velorin-yedek-") != std::string::npos)
            out.push_back(e.path().filename().string());
    return out;
}

// With no file there is nothing to preserve, so the whole text is fixed by the code under test and
// no backup is expected.
TEST(OpencodeAdd, AMissingFileIsCreatedWithTheSchemaAndOneEntry)
{
    connect_test::Home home;
    auto path = opencode_config_path();
    ASSERT_TRUE(path.ok());
    EXPECT_EQ(*path, fs::path(home.file(".config/opencode/opencode.json")));
    auto name = add_opencode_entry(*path);
    ASSERT_TRUE(name.ok()) << name.message();
    EXPECT_EQ(*name, "velorin");
    EXPECT_EQ(home.read(".config/opencode/opencode.json"),
        "{\n  \"$schema\": \"https://opencode.ai/config.json\",\n  \"mcp\": { " + entry + " }\n}\n");
    EXPECT_TRUE(backups(home).empty());
    // A second add finds the healthy entry and writes nothing.
    EXPECT_EQ(add_opencode_entry(*path).value(), "velorin");
    EXPECT_TRUE(backups(home).empty());
}

// The new member goes directly behind an opening brace, so nothing that follows has to be parsed
// or moved. A comma is added only when the object already has a member: "{}" needs none, and
// neither does an object holding just a comment. When there is no "mcp" member, one is created the
// same way at the top of the root object.
TEST(OpencodeAdd, TheEntryIsInsertedAsTextKeepingCommentsAndLayout)
{
    struct Case {
        // A label for failure messages; the field "added" is the member name the call must report,
        // which changes to "velorin-ai" when "velorin" is already in use.
        char const* name;
        std::string before;
        std::string after;
        char const* added;
    } const cases[] = {
        { "empty mcp object", "{\n  \"theme\": \"x\", // t\n  \"mcp\": {}\n}\n",
            "{\n  \"theme\": \"x\", // t\n  \"mcp\": {\n    " + entry + "}\n}\n", "velorin" },
        { "other servers", "{\n  \"mcp\": {\n    \"other\": { \"type\": \"local\", \"command\": [\"x\"] },\n  },\n}\n",
            "{\n  \"mcp\": {\n    " + entry + ",\n    \"other\": { \"type\": \"local\", \"command\": [\"x\"] },\n  },\n}\n", "velorin" },
        { "no mcp member", "// top\n{\n  \"theme\": \"dark\" /* keep */\n}\n",
            "// top\n{\n  \"mcp\": { " + entry + " },\n  \"theme\": \"dark\" /* keep */\n}\n", "velorin" },
        { "empty object", "{}", "{\n  \"mcp\": { " + entry + " }}", "velorin" },
        { "mcp after a nested mcp key", "{\"a\": {\"mcp\": {}}, \"mcp\": { /* c */ }}",
            "{\"a\": {\"mcp\": {}}, \"mcp\": {\n    " + entry + " /* c */ }}", "velorin" },
        { "foreign velorin", "{\"mcp\": {\"velorin\": {\"type\": \"local\", \"command\": [\"v\"]}}}",
            "{\"mcp\": {\n    \"velorin-ai\": " + value + ",\"velorin\": {\"type\": \"local\", \"command\": [\"v\"]}}}", "velorin-ai" },
        // Our own broken entry holds "velorin": a second member of that
        // name would hide one of the two, so the new one takes the next name.
        { "broken entry of ours", "{\"mcp\": {\"velorin\": {\"url\": \"https://mcp.velorin.ai/old\"}}}",
            "{\"mcp\": {\n    \"velorin-ai\": " + value + ",\"velorin\": {\"url\": \"https://mcp.velorin.ai/old\"}}}", "velorin-ai" },
    };
    for (auto const& c : cases) {
        // A new home for each case keeps the backup count below at exactly one per edit.
        connect_test::Home home;
        auto const path = home.write(".config/opencode/opencode.json", c.before);
        auto name = add_opencode_entry(path);
        ASSERT_TRUE(name.ok()) << c.name << ": " << name.message();
        EXPECT_EQ(*name, c.added) << c.name;
        EXPECT_EQ(home.read(".config/opencode/opencode.json"), c.after) << c.name;
        // An edit of an existing file must leave one backup, and it must hold the bytes from
        // before the edit, so that a user can go back by copying it.
        auto const b = backups(home);
        ASSERT_EQ(b.size(), 1u) << c.name;
        EXPECT_EQ(home.read(".config/opencode/" + b[0]), c.before) << c.name;
    }
}

TEST(OpencodeAdd, FilesItCannotHoldOurEntryInAreLeftAlone)
{
    // Two failures are told apart by their message. The first two texts have no root object to
    // insert into, while the third has one whose "mcp" member is null and therefore offers no
    // place for an entry.
    struct Case {
        char const* before;
        char const* error;
    } const cases[] = {
        { "[1, 2]", "OpenCode ayar dosyası okunamadı; elle ekleyin: mcp.velorin.ai/mcp" },
        { "// only a comment\n", "OpenCode ayar dosyası okunamadı; elle ekleyin: mcp.velorin.ai/mcp" },
        { "{\"mcp\": null}", "OpenCode ayar dosyası okunamıyor; dosyayı düzeltip yeniden deneyin." },
    };
    for (auto const& c : cases) {
        connect_test::Home home;
        auto const path = home.write(".config/opencode/opencode.json", c.before);
        auto r = add_opencode_entry(path);
        ASSERT_FALSE(r.ok()) << c.before;
        EXPECT_EQ(r.message(), c.error);
        // A refusal must come before anything is written: the file is unchanged and not even a
        // backup appears.
        EXPECT_EQ(home.read(".config/opencode/opencode.json"), c.before);
        EXPECT_TRUE(backups(home).empty());
    }
}

TEST(OpencodeAdd, ALinkedFileIsEditedAtItsTargetAndAReadOnlyOneIsRefused)
{
    connect_test::Home home;
    // The tab, the blanks around the colon and the two blanks inside the braces are there to show
    // up in the result if the edit reformatted anything.
    std::string const before = "{\n\t\"mcp\" :   {  }\n}";
    home.write("dotfiles/opencode.jsonc", before);
    fs::create_directories(home.file(".config/opencode"));
    // The relative target is resolved from the folder of the link, so two steps up lead back to
    // the home directory and then into dotfiles.
    fs::create_symlink("../../dotfiles/opencode.jsonc", home.file(".config/opencode/opencode.jsonc"));
    auto path = opencode_config_path();
    ASSERT_EQ(path.value(), fs::path(home.file(".config/opencode/opencode.jsonc")));
    ASSERT_TRUE(add_opencode_entry(*path).ok());
    // Writing a new file over the path would turn the link into a regular file and leave the one
    // in dotfiles stale; both this check and the next one would then fail.
    EXPECT_TRUE(fs::is_symlink(*path));
    EXPECT_EQ(home.read("dotfiles/opencode.jsonc"), "{\n\t\"mcp\" :   {\n    " + entry + "  }\n}");

    auto const ro = home.write(".config/opencode/opencode.json", before);
    // This removes the link and not its target, which leaves the read-only file as the one
    // configuration file in the folder.
    fs::remove(*path);
    ::chmod(ro.c_str(), 0444);
    auto r = add_opencode_entry(ro);
    ASSERT_FALSE(r.ok());
    // The message is the system's own text for the error, unlike the Turkish messages of the other
    // refusals.
    EXPECT_EQ(r.message(), "Permission denied");
    EXPECT_EQ(home.read(".config/opencode/opencode.json"), before);
    // The helper looks in .config/opencode alone, so the count also shows that the backup of a
    // linked file is put beside the link and not beside its target.
    EXPECT_EQ(backups(home).size(), 1u); // the one of the linked edit
}

TEST(OpencodeAdd, AFileChangedBetweenReadAndWriteKeepsTheOtherChange)
{
    connect_test::Home home;
    auto const path = home.write(".config/opencode/opencode.json", "{\"mcp\": {}}");
    std::string const theirs = "{\n  \"model\": \"m\", // saved meanwhile\n  \"mcp\": {}\n}\n";
    int calls = 0;
    // The hook runs between reading the file and writing it. Its first call plays another program
    // that saves in that gap; later calls do nothing, so the second attempt can finish.
    EditHooks hooks { [&] {
        if (calls++ == 0)
            home.write(".config/opencode/opencode.json", theirs);
    } };
    auto r = add_opencode_entry(path, hooks);
    ASSERT_TRUE(r.ok()) << r.message();
    // The result is built from the text saved in between, with its comment and "model" member, and
    // not from the "{"mcp": {}}" read at first.
    EXPECT_EQ(home.read(".config/opencode/opencode.json"),
        "{\n  \"model\": \"m\", // saved meanwhile\n  \"mcp\": {\n    " + entry + "}\n}\n");
    // One call for the attempt that was given up and one for the attempt that succeeded.
    EXPECT_EQ(calls, 2);
}

// A relative HOME would make the path depend on the working directory, so it is refused just like
// a missing one.
TEST(OpencodeAdd, NoHomeMeansNoPath)
{
    connect_test::Home home;
    ::setenv("HOME", "relative", 1);
    EXPECT_FALSE(opencode_config_path().ok());
    ::unsetenv("HOME");
    EXPECT_FALSE(opencode_config_path().ok());
}

// The first broken entry keeps its name and place and gets a healthy value; further broken ones
// are removed. In the first case the line of "velorin-ai" goes with its "\r\n" ending, while the
// comment behind "velorin" stays.
TEST(OpencodeRepair, BrokenEntriesAreRewrittenInPlaceAndExtraOnesRemovedWithTheirLines)
{
    // When the removed member is the last one, the comma before it goes too if it directly
    // precedes the member, as in the second case. In the third case a comment stands between them,
    // so the comma stays as a trailing one, which JSONC accepts.
    struct Case {
        char const* name;
        std::string before;
        std::string after;
        char const* key;
    } const cases[] = {
        { "two broken on their own lines",
            "{\n  // servers\n  \"mcp\": {\n    \"velorin\": { \"type\": \"remote\", \"url\": \"https://mcp.velorin.ai/old\" }, // first\n"
            "    \"velorin-ai\": { \"type\": \"remote\", \"url\": \"https://mcp.velorin.ai/older\" },\r\n"
            "    \"other\": { \"type\": \"local\", \"command\": [\"x\"] }\n  }\n}\n",
            "{\n  // servers\n  \"mcp\": {\n    \"velorin\": " + value + ", // first\n"
            "    \"other\": { \"type\": \"local\", \"command\": [\"x\"] }\n  }\n}\n",
            "velorin" },
        { "the last one after a comma",
            "{\"mcp\": {\"a\": {\"url\": \"https://mcp.velorin.ai/1\"}, \"b\": {\"url\": \"https://mcp.velorin.ai/2\"}}}",
            "{\"mcp\": {\"a\": " + value + "}}", "a" },
        { "the last one after a comment",
            "{\"mcp\": {\n  \"a\": {\"url\": \"https://mcp.velorin.ai/1\"}, // a\n  \"b\": {\"command\": \"/gone/x\", \"args\": [\"https://mcp.velorin.ai/mcp\"]}\n}}",
            "{\"mcp\": {\n  \"a\": " + value + ", // a\n}}", "a" },
    };
    for (auto const& c : cases) {
        connect_test::Home home;
        auto const path = home.write(".config/opencode/opencode.json", c.before);
        auto r = repair_opencode_entry(path);
        ASSERT_TRUE(r.ok()) << c.name << ": " << r.message();
        EXPECT_EQ(r->name, c.key) << c.name;
        // No note means that the edit was made in the text and nothing outside the entries was
        // lost.
        EXPECT_FALSE(r->note) << c.name;
        EXPECT_EQ(home.read(".config/opencode/opencode.json"), c.after) << c.name;
    }
}

TEST(OpencodeRepair, WhenTheTextEditFallsShortTheFileIsRewrittenWithANote)
{
    // A byte-order mark: the parser skips it, the text edit cannot start.
    std::string const dup = "\xEF\xBB\xBF{\"mcp\": "
                            "{\"keep\": {\"type\": \"local\", \"command\": [\"k\"], \"env\": {}}, \"b\": {\"url\": \"https://mcp.velorin.ai/y\"}}, \"theme\": \"t\"}";
    // The rewrite prints the parsed document with an indent of two, so the byte-order mark and the
    // original layout are gone but the order of the members is kept. The broken "b" is dropped and
    // a healthy entry is appended under the standard name, where an edit in place would have kept
    // "b".
    std::string const rewritten = "{\n  \"mcp\": {\n    \"keep\": {\n      \"type\": \"local\",\n      \"command\": [\n        \"k\"\n      ],\n"
                                  "      \"env\": {}\n    },\n    \"velorin\": {\n      \"type\": \"remote\",\n      \"url\": \"https://mcp.velorin.ai/mcp\"\n    }\n  },\n"
                                  "  \"theme\": \"t\"\n}\n";
    {
        connect_test::Home home;
        auto const path = home.write(".config/opencode/opencode.json", dup);
        auto r = repair_opencode_entry(path);
        ASSERT_TRUE(r.ok()) << r.message();
        EXPECT_EQ(r->name, "velorin");
        EXPECT_EQ(r->note.value_or(""), "OpenCode ayar dosyası yeniden yazıldı; yedek alındı.");
        EXPECT_EQ(home.read(".config/opencode/opencode.json"), rewritten);
        EXPECT_EQ(backups(home).size(), 1u);
    }
    {
        connect_test::Home home;
        // The same text with a comment at its end: the parser drops the comment, so a rewrite
        // cannot keep it, and the note has to say so.
        auto const path = home.write(".config/opencode/opencode.json", dup + "// c\n");
        auto r = repair_opencode_entry(path);
        ASSERT_TRUE(r.ok()) << r.message();
        EXPECT_EQ(r->note.value_or(""), "OpenCode ayar dosyası yeniden yazıldı: yedek alındı, yorumlar korunamadı.");
    }
    {
        // Every name we could give is taken by someone else's server.
        connect_test::Home home;
        // The byte-order mark again forces the rewrite, which needs a free name for the new entry.
        // All four candidates belong to entries that do not point at our host, so the repair fails
        // rather than overwrite one of them.
        std::string const taken = "\xEF\xBB\xBF{\"mcp\": {"
                                  "\"velorin\": {\"command\": [\"1\"]}, \"velorin-ai\": {\"command\": [\"2\"]}, \"velorin-mcp\": {\"command\": [\"3\"]}, "
                                  "\"velorin-ai-zelt\": {\"command\": [\"4\"]}, \"b\": {\"url\": \"https://mcp.velorin.ai/y\"}}}";
        auto const path = home.write(".config/opencode/opencode.json", taken);
        auto r = repair_opencode_entry(path);
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.message(), "OpenCode ayar dosyası okunamıyor; dosyayı düzeltip yeniden deneyin.");
        EXPECT_EQ(home.read(".config/opencode/opencode.json"), taken);
    }
}

TEST(OpencodeRepair, HealthyMissingAndUnreadableFiles)
{
    connect_test::Home home;
    // An entry counts as ours by its address and not by its name, so a healthy one called "mine"
    // is reported under that name and the file is not touched.
    auto const path = home.write(".config/opencode/opencode.json", "{\"mcp\": {\"mine\": " + value + "}}");
    auto healthy = repair_opencode_entry(path);
    ASSERT_TRUE(healthy.ok());
    EXPECT_EQ(healthy->name, "mine");
    EXPECT_TRUE(backups(home).empty());

    // With no entry of ours there is nothing to repair, and the call falls back to adding one.
    home.write(".config/opencode/opencode.json", "{\"mcp\": {} // no entry\n}");
    auto added = repair_opencode_entry(path);
    ASSERT_TRUE(added.ok());
    EXPECT_EQ(home.read(".config/opencode/opencode.json"), "{\"mcp\": {\n    " + entry + "} // no entry\n}");

    // The closing braces are missing. The entry could be recognised in the text, but a document
    // that does not parse is refused instead of being completed by guesswork.
    std::string const broken = "{\"mcp\": {\"v\": {\"url\": \"https://mcp.velorin.ai/mcp\"}";
    home.write(".config/opencode/opencode.json", broken);
    auto r = repair_opencode_entry(path);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.message(), "OpenCode ayar dosyası okunamıyor; dosyayı düzeltip yeniden deneyin.");
    EXPECT_EQ(home.read(".config/opencode/opencode.json"), broken);
}

} // namespace

namespace {

// Files detection cannot read would get an entry nobody sees, and another
// one on every try; a repeated "mcp" member gets it where it is read.
TEST(OpencodeAdd, FilesDetectionCannotReadAreRefusedAndARepeatedMcpTakesTheEntryInTheLastOne)
{
    std::string const refused = "OpenCode ayar dosyası okunamıyor; dosyayı düzeltip yeniden deneyin.";
    // The first text has a byte that is not valid UTF-8. The second has a doubled comma: the
    // member scanner steps over it, but dropping one trailing comma still leaves another before
    // the brace, so the parser rejects the text. Checking with the scanner alone would let the
    // edit through.
    for (std::string const& before : { std::string("{\"theme\": \"\xFF\", \"mcp\": {}}"), std::string("{\"mcp\": {\"x\": 1,, }}") }) {
        connect_test::Home home;
        auto const path = home.write(".config/opencode/opencode.json", before);
        for (int i = 0; i < 2; ++i) {
            auto a = add_opencode_entry(path);
            ASSERT_FALSE(a.ok()) << before;
            EXPECT_EQ(a.message(), refused);
            auto r = repair_opencode_entry(path);
            ASSERT_FALSE(r.ok()) << before;
            EXPECT_EQ(r.message(), refused);
        }
        EXPECT_EQ(home.read(".config/opencode/opencode.json"), before);
        EXPECT_TRUE(backups(home).empty());
    }

    // OpenCode reads the last of two "mcp" members (recorded from
    // opencode 1.19.5's "mcp list"), and so does detection.
    connect_test::Home home;
    std::string const first = "{\"mcp\": {\"a\": {\"type\": \"local\", \"command\": [\"x\"]}},\n";
    auto const path = home.write(".config/opencode/opencode.json", first + " \"mcp\": {}}");
    // The second pass must find the entry the first one wrote. Searching the first "mcp" member
    // would miss it and insert a duplicate, which the comparison after the loop would show.
    for (int i = 0; i < 2; ++i) {
        auto a = add_opencode_entry(path);
        ASSERT_TRUE(a.ok()) << a.message();
        EXPECT_EQ(*a, "velorin");
    }
    EXPECT_EQ(home.read(".config/opencode/opencode.json"), first + " \"mcp\": {\n    " + entry + "}}");
    // Detection runs on the same file through HOME and must agree with the edit about which "mcp"
    // member counts.
    auto const found = detect("opencode");
    ASSERT_EQ(found.ours.size(), 1u);
    EXPECT_TRUE(found.ours[0].ok());

    // A broken entry in the last one is repaired where it stands.
    home.write(".config/opencode/opencode.json", first + " \"mcp\": {\"v\": {\"url\": \"https://mcp.velorin.ai/old\"}}}");
    auto r = repair_opencode_entry(path);
    ASSERT_TRUE(r.ok()) << r.message();
    EXPECT_EQ(r->name, "v");
    EXPECT_FALSE(r->note);
    // The first "mcp" member is compared as well: it must come through a repair of the second one
    // unchanged.
    EXPECT_EQ(home.read(".config/opencode/opencode.json"), first + " \"mcp\": {\"v\": " + value + "}}");
}

// What stands at the path and is not a regular file is never replaced.
TEST(OpencodeAdd, ADanglingLinkOrAFifoAtThePathIsRefusedAndStays)
{
    connect_test::Home home;
    fs::create_directories(home.file(".config/opencode"));
    auto const path = fs::path(home.file(".config/opencode/opencode.json"));
    // The target and its folder do not exist, so a check that follows the link sees no file at all
    // and could mistake the path for a free one.
    fs::create_symlink(home.file("dotfiles/opencode.json"), path);
    // Opening a FIFO for reading normally blocks until a writer appears, so the kind of file has
    // to be known before its content is read.
    ASSERT_EQ(::mkfifo(home.file(".config/opencode/opencode.jsonc").c_str(), 0600), 0);
    for (auto const& p : { path, fs::path(home.file(".config/opencode/opencode.jsonc")) }) {
        auto a = add_opencode_entry(p);
        ASSERT_FALSE(a.ok()) << p;
        EXPECT_EQ(a.message(), "OpenCode ayar dosyası okunamıyor; dosyayı düzeltip yeniden deneyin.");
        auto r = repair_opencode_entry(p);
        ASSERT_FALSE(r.ok()) << p;
    }
    // The status of the link itself is asked for, since following it would only report that the
    // target is missing.
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(path)));
    EXPECT_EQ(fs::read_symlink(path), fs::path(home.file("dotfiles/opencode.json")));
    // Creating the file through the link would have needed this folder, so its absence shows that
    // nothing was written at the far end.
    EXPECT_FALSE(fs::exists(home.file("dotfiles")));
    EXPECT_TRUE(fs::is_fifo(home.file(".config/opencode/opencode.jsonc")));
    EXPECT_TRUE(backups(home).empty());
}

} // namespace
