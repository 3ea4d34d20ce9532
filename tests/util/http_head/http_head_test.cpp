// Response head lines as curl hands them to a header callback.

#include "util/http_head.h"

#include <gtest/gtest.h>

namespace {

using util::http::HeadLine;
using util::http::read_head_line;

// Each row compares all five fields, so it also proves that fields of the other kinds stay 0 or
// empty, as the status and reason do for a header field.
TEST(HttpHead, ReadsStatusFieldAndEndLines)
{
    struct Case {
        std::string_view line;
        HeadLine::Kind kind;
        int status;
        std::string_view reason;
        std::string_view name;
        std::string_view value;
    } const cases[] = {
        { "HTTP/1.1 302 Found\r\n", HeadLine::Kind::Status, 302, "Found", "", "" },
        { "HTTP/2 200 \r\n", HeadLine::Kind::Status, 200, "", "", "" },
        { "HTTP/2 404\r\n", HeadLine::Kind::Status, 404, "", "", "" },
        { "HTTP/1.1 100 Continue\r\n", HeadLine::Kind::Status, 100, "Continue", "", "" },
        { "HTTP/1.1 Bad Request\r\n", HeadLine::Kind::Status, 0, "Request", "", "" },
        { "HTTP/1.1 2000 X\r\n", HeadLine::Kind::Status, 0, "X", "", "" },
        { "HTTP/1.1\r\n", HeadLine::Kind::Status, 0, "", "", "" },
        { "Content-Type:  Application/PDF \r\n", HeadLine::Kind::Field, 0, "", "content-type", "Application/PDF" },
        { "Location: https://x.example/a:b\r\n", HeadLine::Kind::Field, 0, "", "location", "https://x.example/a:b" },
        { "X-Empty:\r\n", HeadLine::Kind::Field, 0, "", "x-empty", "" },
        { "\r\n", HeadLine::Kind::End, 0, "", "", "" },
        { "\n", HeadLine::Kind::End, 0, "", "", "" },
        { " \t\r\n", HeadLine::Kind::End, 0, "", "", "" },
        { "no colon here\r\n", HeadLine::Kind::Other, 0, "", "", "" },
    };
    for (auto const& c : cases) {
        // Names the row in the output when one of its checks fails.
        SCOPED_TRACE(std::string(c.line));
        auto const got = read_head_line(c.line);
        EXPECT_EQ(got.kind, c.kind);
        EXPECT_EQ(got.status, c.status);
        EXPECT_EQ(got.reason, c.reason);
        EXPECT_EQ(got.name, c.name);
        EXPECT_EQ(got.value, c.value);
    }
}

} // namespace
