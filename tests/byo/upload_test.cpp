// Upload into a conversation's work folder, and the login terminal.

#include "support.h"

#include "engine_kit/terminal.h"
#include "local_data/delete_guard.h"

using namespace byotest;

TEST_F(Bench, UploadChecksHeadersNameAndSize)
{
    std::vector<std::uint8_t> small { 'p', 'd', 'f' };
    struct Case {
        std::optional<std::string> conv, name;
        bool json_body;
        std::size_t size;
        std::string result; // the error text, or the file name stored
    };
    std::vector<Case> cases {
        { std::nullopt, "a.pdf", false, 3, "x-conv yok" },
        { "local-1\x01", "a.pdf", false, 3, "x-conv yok" },
        { "local-1", std::nullopt, false, 3, "x-name yok" },
        { "local-1", "kar\xC3\xA7\xC4\xB1.pdf", false, 3, "x-name yok" },
        { "local-1", ".gizli", false, 3, "geçersiz dosya adı" },
        { "local-1", "../etc/passwd", false, 3, "geçersiz dosya adı" },
        { "local-1", "a.pdf", true, 0, "gövde ham bayt olmalı" },
        { "local-1", "a.pdf", false, byo::max_upload + 1, "dosya 25 MB'tan büyük" },
        { "../x", "a.pdf", false, 3, "geçersiz sohbet kimliği" },
        { "local-1", "dilek ce taslagi (1)/son.pdf", false, 3, "dilek_ce_taslagi__1__son.pdf" },
        { "local-1", "%%%", false, 3, "___" },
        { "local-1", std::string(100, 'n'), false, 3, std::string(80, 'n') },
        { "local-1", "tam.pdf", false, byo::max_upload, "tam.pdf" },
    };
    for (auto const& c : cases) {
        std::vector<std::uint8_t> body(c.size, 'z');
        auto r = byo::put_file(host(), c.conv, c.name, c.json_body ? nullptr : &body);
        fs::path const expected = fs::canonical(t.path()) / "data/byo/local-1/work" / c.result;
        if (r.ok()) {
            EXPECT_EQ(*r, expected.string()) << c.result;
            EXPECT_EQ(fs::file_size(*r), c.size);
            EXPECT_EQ(mode_of(*r), 0600u);
        } else {
            EXPECT_EQ(r.message(), c.result);
        }
    }
    EXPECT_EQ(mode_of(root() / "data/byo/local-1/work"), 0700u);
    // The same name twice: the same path, the second body.
    std::vector<std::uint8_t> second { '2' };
    auto again = byo::put_file(host(), std::string("local-1"), std::string("tam.pdf"), &second);
    ASSERT_TRUE(again.ok());
    EXPECT_EQ(read_file(*again), "2");
    // A planted link is refused, not written through.
    std::ofstream(root() / "target") << "keep";
    fs::create_symlink(root() / "target", root() / "data/byo/local-1/work/link.pdf");
    EXPECT_FALSE(byo::put_file(host(), std::string("local-1"), std::string("link.pdf"), &small).ok());
    EXPECT_EQ(read_file(root() / "target"), "keep");
    auto mark = local_data::DeleteMark::conv("local-1");
    EXPECT_EQ(byo::put_file(host(), std::string("local-1"), std::string("b.pdf"), &small).message(), "Sohbet siliniyor.");
}

TEST_F(Bench, LoginOpensTheToolInATerminalByArgumentVector)
{
    // A path with an apostrophe, a quote and a backslash reaches the
    // terminal as exactly that path.
    fs::path const odd = root() / "it's \"a\\b\"";
    fs::create_directories(odd);
    // The record is written aside and renamed, so it appears whole.
    std::string const term = t.write("term", "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$0.tmp\"\nmv \"$0.tmp\" \"$0.log\"\n");
    ::setenv("VELORIN_ZELT_TERMINAL", term.c_str(), 1);
    fs::remove(bin() / "claude");
    EXPECT_EQ(byo::open_login().message(), "claude bulunamadı");
    fs::create_symlink(VZ_FAKE_AGENT, odd / "claude");
    fs::create_symlink(odd / "claude", bin() / "claude");
    ASSERT_TRUE(byo::open_login().ok());
    for (int i = 0; i < 200 && read_file(term + ".log").empty(); ++i)
        std::this_thread::sleep_for(20ms);
    EXPECT_EQ(read_file(term + ".log"), "-e\n" + (bin() / "claude").string() + "\n");
    EXPECT_EQ(engine_kit::terminal_argv("/usr/bin/gnome-terminal", "/p"), (std::vector<std::string> { "/usr/bin/gnome-terminal", "--", "/p" }));
    ::setenv("VELORIN_ZELT_TERMINAL", (root() / "none").c_str(), 1);
    EXPECT_EQ(byo::open_login().message(), engine_kit::no_terminal_text);
    ::unsetenv("VELORIN_ZELT_TERMINAL");
}
