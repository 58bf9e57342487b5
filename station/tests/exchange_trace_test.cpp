// Every exchange with the service leaves one trace line when it ends, with its outcome, read
// from the real debug channel; the login's never holds the password.
#include <gtest/gtest.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "station/core/cloud.h"
#include "station/core/feedback.h"
#include "station/tests/station_testutil.h"

namespace {

using stationtest::CloudPeer;

// This process's trace lines written while fn runs.
std::vector<std::string> TracesOf(const std::function<void()>& fn) {
    // The reader is opened before fn runs, so lines fn writes are read from the channel rather
    // than lost before reading starts.
    testkit::ChannelReader reader;
    EXPECT_TRUE(reader.Opened());
    fn();
    // A known final line lets the loop below stop as soon as it arrives, instead of always waiting
    // out the timeout.
    WriteTrace("end of row");
    std::vector<std::string> mine;
    // Each round asks for one more line, up to 63, waiting at most 5000 ms. Lines from other
    // processes count toward want but are filtered out. The loop stops once this process's last
    // line is the marker, or when fewer lines than asked came back.
    for (std::size_t want = 1; want < 64; ++want) {
        const auto lines = reader.WaitFor(want, 5000);
        mine.clear();
        // The channel is shared with other processes, so only lines carrying this process's pid
        // are kept.
        for (const auto& l : lines)
            if (l.pid == static_cast<std::uint32_t>(::getpid())) mine.push_back(l.text);
        if (!mine.empty() && mine.back() == "[MZ] end of row") break;
        if (lines.size() < want) break;  // timed out
    }
    EXPECT_FALSE(mine.empty());
    // The marker is removed so the caller sees only the lines written by fn.
    if (!mine.empty() && mine.back() == "[MZ] end of row") mine.pop_back();
    return mine;
}

TEST(ExchangeTrace, EndOfEveryExchangeTable) {
    CloudPeer peer;
    ASSERT_TRUE(peer.Running());
    // Short timeouts keep the "silent" row quick; the empty call after the loop resets them for
    // later tests.
    SetCloudTimeouts({1000, 1500});
    enum class Call { login, status, submit };
    struct Row {
        const char* name;
        Call call;
        int status;  // override of the reply (0: none)
        const char* body;
        const char* fault;  // "" none
        bool closedPort;
        // Compared as a prefix, so a row ending at "(" accepts any error text after it.
        const char* endLine;  // the line, up to the end or to "(" where an error text follows
    };
    const Row rows[] = {
        {"login answered", Call::login, 0, "", "", false,
         "Http_Login 结束: /api/interface/login HTTP 200 code 0"},
        {"login refused by the service", Call::login, 200, R"({"code": 500, "msg": "x"})", "",
         false, "Http_Login 结束: /api/interface/login HTTP 200 code 500"},
        {"login without connection", Call::login, 0, "", "", true,
         "Http_Login 结束: /api/interface/login 连接错误 ("},
        {"status that times out", Call::status, 0, "", "silent", false,
         "Http_GetBulkStatus 结束: /weigh/getBulkStatus 超时 ("},
        {"status HTTP 500", Call::status, 0, "", "http500", false,
         "Http_GetBulkStatus 结束: /weigh/getBulkStatus HTTP 500"},
        {"status ready", Call::status, 0, "", "", false,
         "Http_GetBulkStatus 结束: /weigh/getBulkStatus HTTP 200 code 0"},
        {"order refused", Call::submit, 200, R"({"code": 500, "msg": "余额不足"})", "", false,
         "Http_SubmitWeighOrder 结束: /api/submitWeighOrder HTTP 200 code 500"},
        {"order answered without JSON", Call::submit, 0, "", "notjson", false,
         "Http_SubmitWeighOrder 结束: /api/submitWeighOrder HTTP 200 无 code"},
        {"order without connection", Call::submit, 0, "", "", true,
         "Http_SubmitWeighOrder 结束: /api/submitWeighOrder 连接错误 ("},
    };
    // Indexed by the underlying value of Call, so this order must stay login, status, submit.
    const char* const paths[] = {"/api/interface/login", "/weigh/getBulkStatus",
                                 "/api/submitWeighOrder"};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        const std::string path = paths[static_cast<int>(r.call)];
        ASSERT_TRUE(peer.Control("/sim/reply", "{\"path\": \"" + path + "\"}"));
        // Every row sets a fault, "none" when the row has none, so a fault from the previous row
        // does not carry over.
        ASSERT_TRUE(peer.Control("/sim/fault", *r.fault ? r.fault : "none"));
        // Only rows with a nonzero status override the reply, with that status and body.
        if (r.status) {
            ASSERT_TRUE(peer.Reply(path, r.status, r.body));
        }
        if (r.closedPort) {
            // A free loopback port has nothing listening, so the exchange ends in a connection
            // error. The address is put back to the peer's port after the call.
            const std::string closed = "127.0.0.1:" + std::to_string(testkit::FreeLoopbackPort());
            ::setenv("VEMORA_SERVICE", closed.c_str(), 1);
            AnnounceServiceAddress();
        }
        const std::vector<std::string> lines = TracesOf([&] {
            switch (r.call) {
                case Call::login:
                    // A failed login may throw ECloudError. The row checks only the trace lines,
                    // so the exception is caught and ignored.
                    try {
                        PostLogin("demo", "secret");
                    } catch (const ECloudError&) {
                    }
                    break;
                case Call::status:
                    GetBulkStatus("1001");
                    break;
                case Call::submit:
                    SubmitWeighOrder(CurrentCloudCall(),
                                     TWeighOrder{"demo", "1001", "", "", "", 1560});
                    break;
            }
        });
        if (r.closedPort) {
            ::setenv("VEMORA_SERVICE", ("127.0.0.1:" + std::to_string(peer.Port())).c_str(), 1);
            AnnounceServiceAddress();
        }
        std::vector<std::string> ends;
        for (const std::string& l : lines) {
            // End lines are found by this marker, and each exchange must leave exactly one.
            if (l.find(" 结束: ") != std::string::npos) ends.push_back(l);
            // Every line is checked, not only the end line, so the password may appear in none of
            // them.
            EXPECT_EQ(l.find("secret"), std::string::npos) << l;  // never the password
        }
        ASSERT_EQ(ends.size(), 1u);
        // rfind at position 0 is a prefix test: the end line must start with the marker prefix
        // followed by endLine.
        EXPECT_EQ(ends[0].rfind(std::string("[MZ] ") + r.endLine, 0), 0u) << ends[0];
    }
    // Restores the default timeouts for the tests that follow.
    SetCloudTimeouts({});
}

}  // namespace
