// The MCP endpoint is a setting: VELORIN_ZELT_MCP_URL, read once, points
// the command at a fake server on 127.0.0.1.

#include "connect/scan.h"
#include "connect/settings.h"
#include "connect/verify.h"
#include "support/loopback_http.h"

#include <gtest/gtest.h>

using namespace connector;

// Points the endpoint setting at a fake server, then checks that the URL and host getters, the
// verification run and the entry classifier agree on it. The variable has to be set before the
// first getter call.
TEST(McpSetting, TheEnvironmentNamesTheEndpointTheCommandVerifiesAndEntriesMatch)
{
    testsupport::LoopbackHttp server([](testsupport::HttpRequest const& req, testsupport::HttpConn& conn) {
        if (req.body.find("\"initialize\"") != std::string::npos)
            conn.respond(200, "Content-Type: application/json\r\n", R"({"jsonrpc":"2.0","id":1,"result":{}})");
        else if (req.body.find("tools/list") != std::string::npos)
            conn.respond(200, "Content-Type: application/json\r\n", R"({"jsonrpc":"2.0","id":2,"result":{"tools":[{},{}]}})");
        else
            conn.respond(202, "", "");
    });
    ::setenv("VELORIN_ZELT_MCP_URL", (server.base() + "/mcp/").c_str(), 1);
    // The variable ends in "/mcp/"; the getter is expected to drop the trailing slash.
    EXPECT_EQ(mcp_url(), server.base() + "/mcp");
    EXPECT_EQ(mcp_host(), "127.0.0.1");
    auto r = connect_verify("tok");
    ASSERT_TRUE(r.ok()) << r.message();
    EXPECT_EQ(*r, 2);
    // The fake server issues no session id, so the run ends after tools/list without a DELETE.
    EXPECT_EQ(server.requests().size(), 3u);
    EXPECT_EQ(classify_entry(Json { { "url", server.base() + "/mcp" } }), EntryClass::Ok);
}
