// The event-burst test command writes each event's payload as text; the text
// must be what the same payload with its "seq" set would dump to.

#include "../app/fake_host.h"
#include "app/dispatcher.h"
#include "support/text_page.h"
#include "testing/commands.h"

#include <gtest/gtest.h>


TEST(TestEmit, EachEventIsThePayloadWithItsSeqInKeyOrder)
{
    testing_hooks::register_commands();
    // Static, so the page outlives the test body even when an ASSERT leaves it early.
    static testsupport::TextPage page;
    using nlohmann::json;
    struct Case {
        json payload;
        std::vector<std::string> expected;
    };
    // With a count of 2, "seq" is 0 and then 1. It replaces a "seq" of the payload's own (the 9)
    // and sorts among the keys; "ş" follows the ASCII keys by its bytes. A payload that is no
    // object goes out unchanged both times.
    Case const cases[] = {
        { json::object(), { R"(e {"seq":0})", R"(e {"seq":1})" } },
        { { { "a", 1 }, { "zz", { 2 } }, { "seq", 9 }, { "ş", "ğ" } },
            { "e {\"a\":1,\"seq\":0,\"zz\":[2],\"\xc5\x9f\":\"\xc4\x9f\"}", "e {\"a\":1,\"seq\":1,\"zz\":[2],\"\xc5\x9f\":\"\xc4\x9f\"}" } },
        { { { "text", "x" } }, { R"(e {"seq":0,"text":"x"})", R"(e {"seq":1,"text":"x"})" } },
        { "o", { R"(e "o")", R"(e "o")" } },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.payload.dump());
        apptest::ReplyBox box;
        app::handle_call(page, apptest::make_call("__test_emit", json { { "event", "e" }, { "payload", c.payload }, { "count", 2 } }, box));
        auto answer = box.wait();
        ASSERT_TRUE(answer.has_value());
        EXPECT_EQ(apptest::error_of(*answer), "");
        // take() also empties the page, so each case sees only its own events.
        EXPECT_EQ(page.take(), c.expected);
    }
}
