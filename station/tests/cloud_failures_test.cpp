// Every row of the exchanges' failure table, against `vemora-sim cloud` told how to answer.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>

#include "station/core/cloud.h"
#include "station/core/feedback.h"
#include "station/core/http.h"
#include "station/core/session.h"
#include "station/tests/station_testutil.h"

namespace {

using stationtest::Bridge;
using stationtest::Submit;

using stationtest::CloudPeer;
using stationtest::LogCapture;

// The generic log line of a failed submission. Rows whose failure is an HTTP status or an
// unreadable picture expect it in place of the detailed line.
const char* const kSubmitFail = "提交重量接口异常";
// The only log line GetBulkStatus writes. In its table, rows failing on the HTTP status, the
// connection, the time or the size expect it; rows failing on the reply's content expect none.
const char* const kStatusFail = "查询地磅状态异常";

// How the peer answers one row.
struct PeerSetup {
    int status = 0;           // override reply status (0: no override)
    std::string body;         // override reply body
    std::string fault;        // /sim/fault body ("" = none)
    // Affects only where the station connects. The peer's own reply and fault settings are still
    // applied.
    bool closedPort = false;  // point the station at a port nobody listens on
};

// A row whose peer answers path with this status and body and has no fault.
PeerSetup Reply(int status, std::string body) {
    return PeerSetup{status, std::move(body), "", false};
}
// A row with the peer's normal reply but the named /sim/fault mode.
PeerSetup Fault(std::string fault) {
    return PeerSetup{0, "", std::move(fault), false};
}
PeerSetup Closed() {
    return PeerSetup{0, "", "", true};
}

// Runs fn with the peer prepared as setup says.
template <typename Fn>
void WithSetup(CloudPeer& peer, const std::string& path, const PeerSetup& s, Fn fn) {
    // Every row first sends the path alone to /sim/reply and "none" to /sim/fault, and only then
    // applies its own override and fault. This keeps one row's setup from depending on what the
    // row before it set.
    ASSERT_TRUE(peer.Control("/sim/reply", "{\"path\": \"" + path + "\"}"));
    ASSERT_TRUE(peer.Control("/sim/fault", "none"));
    if (s.status) {
        ASSERT_TRUE(peer.Reply(path, s.status, s.body));
    }
    if (!s.fault.empty()) {
        ASSERT_TRUE(peer.Control("/sim/fault", s.fault));
    }
    // A free loopback port is taken from testkit and written to VEMORA_SERVICE, so the station's
    // exchange finds nobody listening there.
    if (s.closedPort) {
        const std::string service = "127.0.0.1:" + std::to_string(testkit::FreeLoopbackPort());
        ::setenv("VEMORA_SERVICE", service.c_str(), 1);
    }
    // After fn, VEMORA_SERVICE is set back to the peer's port for every row, closed or not, so the
    // next row reaches the peer again.
    fn();
    ::setenv("VEMORA_SERVICE", ("127.0.0.1:" + std::to_string(peer.Port())).c_str(), 1);
}

struct Row {
    const char* name;
    PeerSetup setup;
    int weight;
    bool result;
    // When set, the row's exact and only log line; when null, the row expects no log line at all.
    const char* logLine;  // nullptr: no line
};

class CloudFailures : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(peer.Running());
        // Fixed cloud timeouts for every test, so the "never answers" rows end in the timeout
        // line. TearDown passes an empty setting instead.
        SetCloudTimeouts({1000, 1500});
        // A fresh bridge with only bulkId set to "1001", the id the status table asks
        // GetBulkStatus about.
        Bridge() = TDiBangInfo{};
        Bridge().bulkId = "1001";
    }
    void TearDown() override { SetCloudTimeouts({}); }
    CloudPeer peer;
};

// Valid JSON with code 0, padded with 17u << 20 = 17,825,792 'x' characters, just above 16 MiB.
// The rows using it can fail only on size.
const std::string kHuge = "{\"code\": 0, \"pad\": \"" + std::string(17u << 20, 'x') + "\"}";

TEST_F(CloudFailures, SubmitWeighOrderTable) {
    // The weight decides whether a refusal is logged: at weight 0, a reply the service gave ("code
    // 500 zero weight") logs nothing. A 404, a 500 or a redirect at weight 0 logs kSubmitFail. A
    // code counts only as a JSON integer or a text of one: "0" passes, while "zero" is treated as
    // absent.
    const std::vector<Row> rows = {
        {"code 0", Reply(200, R"({"code": 0})"), 1560, true, "提交重量成功:1560Kg"},
        {"code 0 as text", Reply(200, R"({"code": "0"})"), 1560, true, "提交重量成功:1560Kg"},
        {"code 0 zero weight", Reply(200, R"({"code": 0})"), 0, true, nullptr},
        {"code 500 with msg", Reply(200, R"({"code": 500, "msg": "余额不足"})"), 1560, false,
         "称重单提交失败 (余额不足, code 500)，已保留在 pic/unsent"},
        {"code 500 msg a number", Reply(200, R"({"code": 500, "msg": 42})"), 7, false,
         "称重单提交失败 (42, code 500)，已保留在 pic/unsent"},
        {"code 500 with empty msg", Reply(200, R"({"code": 500, "msg": ""})"), 1560, false,
         "称重单提交失败 (code 500)，已保留在 pic/unsent"},
        {"code 500 zero weight", Reply(200, R"({"code": 500, "msg": "余额不足"})"), 0, false,
         nullptr},
        {"other code", Reply(200, R"({"code": 7, "msg": "车辆未登记"})"), 1560, false,
         "称重单提交失败 (车辆未登记, code 7)，已保留在 pic/unsent"},
        {"other code without msg", Reply(200, R"({"code": 7})"), 1560, false,
         "称重单提交失败 (code 7)，已保留在 pic/unsent"},
        {"code absent", Reply(200, R"({"msg": "x"})"), 1560, false,
         "称重单提交失败 (HTTP 200, 回复没有 code)，已保留在 pic/unsent"},
        {"code not an integer", Reply(200, R"({"code": "zero"})"), 1560, false,
         "称重单提交失败 (HTTP 200, 回复没有 code)，已保留在 pic/unsent"},
        {"not JSON with success status", Fault("notjson"), 1560, false,
         "称重单提交失败 (HTTP 200, 回复不是 JSON)，已保留在 pic/unsent"},
        {"not JSON with status 500", Reply(500, "<html>oops</html>"), 1560, false,
         "称重单提交失败 (HTTP 500)，已保留在 pic/unsent"},
        {"status 404", Reply(404, R"({"code": 0})"), 0, false, kSubmitFail},
        {"HTTP 500", Fault("http500"), 0, false, kSubmitFail},
        {"JSON but not an object", Fault("notobject"), 1560, false,
         "称重单提交失败 (HTTP 200, 回复不是 JSON 对象)，已保留在 pic/unsent"},
        {"empty body", Reply(200, ""), 1560, false,
         "称重单提交失败 (HTTP 200, 回复不是 JSON)，已保留在 pic/unsent"},
        {"not UTF-8", Reply(200, "{\"code\": 0, \"msg\": \"\xc3\x28\"}"), 1560, false,
         "称重单提交失败 (HTTP 200, 回复不是 JSON)，已保留在 pic/unsent"},
        // A redirect is not followed, and its body is no answer: the order failed.
        {"redirect", Reply(302, ""), 1560, false, "称重单提交失败 (HTTP 302)，已保留在 pic/unsent"},
        {"redirect zero weight", Reply(302, ""), 0, false, kSubmitFail},
        {"no connection", Closed(), 1560, false,
         "称重单提交失败 (连接错误: Couldn't connect to server)，已保留在 pic/unsent"},
        {"never answers", Fault("silent"), 1560, false,
         "称重单提交失败 (超时)，已保留在 pic/unsent"},
        {"reply above 16 MiB", Reply(200, kHuge), 1560, false,
         "称重单提交失败 (回复过大)，已保留在 pic/unsent"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        WithSetup(peer, "/api/submitWeighOrder", r.setup, [&] {
            LogCapture log;
            // No picture paths, so only the order exchange is tested.
            EXPECT_EQ(Submit("demo", "", "", r.weight), r.result);
            const QStringList expected =
                r.logLine ? QStringList{QString::fromUtf8(r.logLine)} : QStringList{};
            // Compared as a whole list, so an extra line fails the row as surely as a wrong one.
            EXPECT_EQ(log.Lines(), expected);
        });
    }
}

// The trace, which reaches the monitor's day files, says it as the log pane does.
TEST_F(CloudFailures, RefusedOrderIsTracedWithItsReason) {
    // Opened before the submission so the trace it causes is on the channel when WaitFor reads.
    testkit::ChannelReader reader;
    ASSERT_TRUE(reader.Opened());
    WithSetup(peer, "/api/submitWeighOrder", Reply(200, R"({"code": 7, "msg": "车辆未登记"})"),
              [&] { EXPECT_FALSE(Submit("demo", "", "", 1560)); });
    // The same text as the log pane's line, behind the "[MZ] " mark every trace line of this
    // process carries.
    const std::string expected = "[MZ] 称重单提交失败 (车辆未登记, code 7)，已保留在 pic/unsent";
    bool traced = false;
    // The channel may carry other processes' lines, so only lines with this process's pid and the
    // exact text count.
    for (const auto& l : reader.WaitFor(4))
        if (l.pid == static_cast<std::uint32_t>(::getpid()) && l.text == expected) traced = true;
    EXPECT_TRUE(traced);
}

// A redirect as a web server sends it, with its target and no body: not followed, and no
// answer of the service either.
TEST(HttpPost, RedirectIsAFailure) {
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(listener, 0);
    // Port 0 in the zeroed address lets the system pick a free loopback port. getsockname then
    // reads it back for the URL.
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&addr), len), 0);
    ASSERT_EQ(::listen(listener, 1), 0);
    ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len), 0);
    std::thread server([listener] {
        const int c = ::accept(listener, nullptr, nullptr);
        if (c < 0) return;
        char buf[4096];
        std::string request;
        // The body is "{}", so the end of the headers followed by "{}" means the whole request has
        // arrived. A closed or failed read also ends the loop.
        while (request.find("\r\n\r\n{}") == std::string::npos) {  // the whole request
            const ssize_t n = ::read(c, buf, sizeof buf);
            if (n <= 0) break;
            request.append(buf, static_cast<std::size_t>(n));
        }
        // A bare redirect: its target is port 1, its body empty, and the connection closes after
        // it.
        const std::string reply =
            "HTTP/1.1 302 Found\r\nLocation: http://127.0.0.1:1/\r\nContent-Length: 0\r\n"
            "Connection: close\r\n\r\n";
        (void)!::write(c, reply.data(), reply.size());
        ::close(c);
    });
    THttpRequest request;
    request.url = "http://127.0.0.1:" + std::to_string(ntohs(addr.sin_port)) + "/x";
    request.contentType = "application/json";
    request.body = "{}";
    // HttpPost returns only after the exchange ends, and the server thread, having answered once,
    // can then be joined.
    const THttpReply reply = HttpPost(request);
    server.join();
    ::close(listener);
    EXPECT_FALSE(reply.ok);
    // A status failure carrying 302, not a connection failure, so the Location target was not
    // contacted.
    EXPECT_EQ(reply.failure, THttpFailure::status);
    EXPECT_EQ(reply.status, 302);
}

TEST_F(CloudFailures, UnreadablePictureSendsNothing) {
    testkit::TempDir dir;
    testkit::ChannelReader reader;
    ASSERT_TRUE(reader.Opened());
    // A picture made only of the JPEG start and end markers, next to "gone.jpg", which is never
    // created.
    testkit::WriteFile(dir.File("ok.jpg"), "\xff\xd8\xff\xd9");
    LogCapture log;
    EXPECT_FALSE(Submit("demo", QString::fromStdString(dir.File("ok.jpg")),
                        QString::fromStdString(dir.File("gone.jpg")), 1560));
    EXPECT_EQ(log.Lines(), QStringList{QString::fromUtf8(kSubmitFail)});
    // One picture that cannot be read stops the whole order before it reaches the peer.
    EXPECT_EQ(peer.OrderCount(), 0);
    // Nothing traced: a line written now is the first of ours the channel carries.
    WriteTrace("marker");
    const auto lines = reader.WaitFor(1);
    // Only the first line of this process is checked; the break stops at it.
    for (const auto& l : lines)
        if (l.pid == static_cast<std::uint32_t>(::getpid())) {
            EXPECT_EQ(l.text, "[MZ] marker");
            break;
        }
}

TEST_F(CloudFailures, GetBulkStatusTable) {
    // Only data "1" as text or the integer 1 means ready; "2", 1.0, true and an absent data do
    // not. A failing code or a reply that is not JSON fails silently. An HTTP status, connection,
    // timeout or size failure also logs kStatusFail. A reply 300 ms late still counts.
    const std::vector<Row> rows = {
        {"data text 1", Reply(200, R"({"code": 0, "data": "1"})"), 0, true, nullptr},
        {"data number 1", Reply(200, R"({"code": 0, "data": 1})"), 0, true, nullptr},
        {"code text 0", Reply(200, R"({"code": "0", "data": "1"})"), 0, true, nullptr},
        {"data 2", Reply(200, R"({"code": 0, "data": "2"})"), 0, false, nullptr},
        {"data 1.0", Reply(200, R"({"code": 0, "data": 1.0})"), 0, false, nullptr},
        {"data absent", Reply(200, R"({"code": 0})"), 0, false, nullptr},
        {"data true", Reply(200, R"({"code": 0, "data": true})"), 0, false, nullptr},
        {"code 500", Reply(200, R"({"code": 500, "data": "1", "msg": "x"})"), 0, false, nullptr},
        {"code absent", Reply(200, R"({"data": "1"})"), 0, false, nullptr},
        {"not JSON", Fault("notjson"), 0, false, nullptr},
        {"not JSON with status 500", Reply(500, "<html/>"), 0, false, kStatusFail},
        {"HTTP 500", Fault("http500"), 0, false, kStatusFail},
        {"JSON but not an object", Fault("notobject"), 0, false, kStatusFail},
        {"no connection", Closed(), 0, false, kStatusFail},
        {"never answers", Fault("silent"), 0, false, kStatusFail},
        {"slow but in time", Fault("slow:300"), 0, true, nullptr},
        {"reply above 16 MiB", Reply(200, kHuge), 0, false, kStatusFail},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        WithSetup(peer, "/weigh/getBulkStatus", r.setup, [&] {
            LogCapture log;
            EXPECT_EQ(GetBulkStatus("1001"), r.result);
            const QStringList expected =
                r.logLine ? QStringList{QString::fromUtf8(r.logLine)} : QStringList{};
            EXPECT_EQ(log.Lines(), expected);
        });
    }
}

TEST_F(CloudFailures, PostLoginTable) {
    enum class Outcome { Object, Nothing, Raises };
    struct LoginRow {
        const char* name;
        PeerSetup setup;
        Outcome outcome;
    };
    // Any JSON object, even one with code 500 or with blanks around it, is returned. Text that is
    // not JSON, not an object or not UTF-8 gives null. HTTP, connection, timeout and size failures
    // raise ECloudError.
    const std::vector<LoginRow> rows = {
        {"code 500 reply is an object", Reply(200, R"({"code": 500, "msg": "x"})"),
         Outcome::Object},
        {"blank around the reply", Reply(200, " \r\n{\"code\": 0}\n\t"), Outcome::Object},
        {"not JSON", Fault("notjson"), Outcome::Nothing},
        {"JSON but not an object", Fault("notobject"), Outcome::Nothing},
        {"not UTF-8", Reply(200, "{\"code\": \"\xff\"}"), Outcome::Nothing},
        {"HTTP 500", Fault("http500"), Outcome::Raises},
        {"no connection", Closed(), Outcome::Raises},
        {"never answers", Fault("silent"), Outcome::Raises},
        {"reply above 16 MiB", Reply(200, kHuge), Outcome::Raises},
    };
    for (const LoginRow& r : rows) {
        SCOPED_TRACE(r.name);
        WithSetup(peer, "/api/interface/login", r.setup, [&] {
            LogCapture log;
            if (r.outcome == Outcome::Raises) {
                EXPECT_THROW(PostLogin("demo", "secret"), ECloudError);
            } else {
                const auto reply = PostLogin("demo", "secret");
                EXPECT_EQ(reply != nullptr, r.outcome == Outcome::Object);
            }
            // Checked for all three outcomes, a raised ECloudError included.
            EXPECT_TRUE(log.Lines().isEmpty());  // the login writes no log lines
        });
    }
}

}  // namespace
