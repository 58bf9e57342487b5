// The simulated cloud: codecs, bad requests answered 400 and stored nowhere, readiness.
#include <gtest/gtest.h>
#include <httplib.h>

#include <filesystem>
#include <fstream>

#include "sim/cloud_server.h"
#include "testkit/testkit.h"

namespace {

// Good pairs include the empty input and both padding lengths; each bad input breaks one rule: a
// length that is not a multiple of four, data after padding, three '=', a newline, a character
// outside the alphabet, a trailing space or a leading '='.
TEST(CloudCodecs, Base64StrictTable) {
    const std::pair<const char*, const char*> good[] = {
        {"", ""}, {"QQ==", "A"}, {"QUI=", "AB"}, {"QUJD", "ABC"}, {"/+8=", "\xff\xef"}};
    for (const auto& [in, out] : good) {
        SCOPED_TRACE(in);
        const auto d = sim::DecodeBase64Strict(in);
        ASSERT_TRUE(d);
        EXPECT_EQ(*d, out);
    }
    for (const char* bad : {"Q", "QQ=", "QQ==QQ==", "Q===", "QU\nJD", "QU-D", "QUJD ", "=QQQ"}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(sim::DecodeBase64Strict(bad));
    }
}

TEST(CloudCodecs, FormBody) {
    // '+' decodes to a space but %2B to a literal '+', percent escapes join into multi-byte UTF-8,
    // and a key without '=' gets an empty value, as does one with nothing after it.
    const auto f = sim::ParseFormBody("username=%E7%94%A8+a&password=p%40ss%2B&empty=&flag");
    EXPECT_EQ(f.at("username"), "用 a");
    EXPECT_EQ(f.at("password"), "p@ss+");
    EXPECT_EQ(f.at("empty"), "");
    EXPECT_EQ(f.at("flag"), "");
}

class CloudServerTest : public ::testing::Test {
protected:
    // The site file holds one account with one weighbridge, bulkId 1001. Port 0 lets the server
    // pick a free port, which Port() reports after Start. ready after:1 is the setting the
    // readiness tests trace.
    void SetUp() override {
        std::ofstream(dir.File("site.json"))
            << R"({"accounts": [{"username": "demo", "password": "secret", "companyName": "c",
                 "isMember": 1, "endtime": "2027-12-31 23:59:59",
                 "handwareInfo": [{"username": "demo", "bulkName": "b", "meterType": "YH_A9",
                                   "cameraType": "c", "bulkId": "1001"}]}]})";
        sim::CloudOptions o;
        o.port = 0;
        o.siteFile = dir.File("site.json");
        o.ordersDir = dir.File("orders");
        o.ready = "after:1";
        server = std::make_unique<sim::CloudServer>(o);
        // Collects one summary line per stored order, so tests can check what was reported as well
        // as what was stored.
        server->onSummary = [this](const std::string& line) { summaries.push_back(line); };
        std::string error;
        ASSERT_TRUE(server->Start(error)) << error;
        client = std::make_unique<httplib::Client>("127.0.0.1", server->Port());
    }
    testkit::TempDir dir;
    std::unique_ptr<sim::CloudServer> server;
    std::unique_ptr<httplib::Client> client;
    std::vector<std::string> summaries;
};

TEST_F(CloudServerTest, BadOrdersAre400AndStoredNowhere) {
    struct Row {
        const char* name;
        const char* contentType;
        std::string body;
    };
    // Each row fails exactly one check of the order endpoint: content type, JSON syntax, top-level
    // type, a missing weight, or a picture that is not base64.
    const Row rows[] = {
        {"wrong content type", "text/plain", R"({"weight": 1, "imgs": []})"},
        {"invalid JSON", "application/json", R"({"weight": 1, "imgs": [})"},
        {"not an object", "application/json", "[1]"},
        {"weight missing", "application/json", R"({"imgs": []})"},
        {"invalid base64", "application/json",
         R"({"weight": 1, "imgs": [{"cameraID": "1", "img": "@@@@"}]})"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        auto res = client->Post("/api/submitWeighOrder", r.body, r.contentType);
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, 400);
        EXPECT_NE(res->body.find("\"msg\""), std::string::npos);
    }
    EXPECT_TRUE(server->Orders().empty());
    EXPECT_TRUE(summaries.empty());
    // is_empty throws for a missing path, so this line also requires Start to have created the
    // orders folder.
    EXPECT_TRUE(std::filesystem::is_empty(dir.File("orders")));
}

TEST_F(CloudServerTest, GoodOrderIsStoredWithItsPictures) {
    // Camera 1 carries a four-byte picture, which must land in order-0001_1.jpg; camera 2 has an
    // empty img and must get no file at all.
    auto res = client->Post(
        "/api/submitWeighOrder",
        R"({"username": "demo", "imgs": [{"cameraID": "1","img": "/9j/2Q=="},{"cameraID": "2","img": ""}],"wagonID": "1001","wagonName":"b","weight": 1560})",
        "application/json");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
    EXPECT_NE(res->body.find("\"code\":0"), std::string::npos);
    ASSERT_EQ(server->Orders().size(), 1u);
    EXPECT_EQ(server->Orders()[0].weight, 1560);
    ASSERT_EQ(summaries.size(), 1u);
    EXPECT_NE(summaries[0].find("weight 1560 kg"), std::string::npos);
    std::ifstream pic(dir.File("orders/order-0001_1.jpg"), std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(pic)), {});
    EXPECT_EQ(bytes, "\xff\xd8\xff\xd9");
    EXPECT_FALSE(std::filesystem::exists(dir.File("orders/order-0001_2.jpg")));
}

// A cloud started again on the same folder keeps what the earlier run stored and numbers its
// orders on after the highest number there, a lone picture included.
TEST_F(CloudServerTest, ARestartedCloudNumbersOnAfterTheStoredOrders) {
    // The ASSERTs inside the lambda return only from the lambda, not from the test, but they still
    // mark the test failed.
    const auto post = [this](int weight) {
        auto res =
            client->Post("/api/submitWeighOrder",
                         R"({"username": "demo", "imgs": [{"cameraID": "1", "img": "/9j/2Q=="}],
                                    "wagonID": "1001", "wagonName": "b", "weight": )" +
                             std::to_string(weight) + "}",
                         "application/json");
        ASSERT_TRUE(res);
        ASSERT_EQ(res->status, 200);
    };
    // Replaces the server and client; the old server is destroyed by the unique_ptr assignment. No
    // ready option is set here, unlike in SetUp.
    const auto restart = [this] {
        sim::CloudOptions o;
        o.port = 0;
        o.siteFile = dir.File("site.json");
        o.ordersDir = dir.File("orders");
        server = std::make_unique<sim::CloudServer>(o);
        server->onSummary = [this](const std::string& line) { summaries.push_back(line); };
        std::string error;
        ASSERT_TRUE(server->Start(error)) << error;
        client = std::make_unique<httplib::Client>("127.0.0.1", server->Port());
    };
    // Finds "weight": followed by one space (10 characters) and parses the number after it; -1
    // when the key is absent.
    const auto weightIn = [this](const char* name) {
        const std::string text = testkit::ReadFile(dir.File(std::string("orders/") + name));
        const auto at = text.find("\"weight\": ");
        return at == std::string::npos ? -1 : std::stoi(text.substr(at + 10));
    };
    post(1000);
    post(2000);
    restart();
    post(3000);
    EXPECT_EQ(weightIn("order-0001.json"), 1000);
    EXPECT_EQ(weightIn("order-0002.json"), 2000);
    EXPECT_EQ(weightIn("order-0003.json"), 3000);
    EXPECT_TRUE(std::filesystem::exists(dir.File("orders/order-0001_1.jpg")));
    // Orders() holds only the orders of the current run: after the restart just order 3, although
    // orders 1 and 2 are still on disk.
    ASSERT_EQ(server->Orders().size(), 1u);
    EXPECT_EQ(server->Orders()[0].number, 3);
    EXPECT_EQ(summaries.back().rfind("order 3: ", 0), 0u) << summaries.back();

    // The lone picture order-0007_1.jpg raises the highest number to 7, so the next order is 8;
    // the names that do not match order-NNNN are ignored.
    for (const char* other : {"order-0007_1.jpg", "order-x.json", "notes-0099.json"})
        testkit::WriteFile(dir.File(std::string("orders/") + other), "x");
    restart();
    post(4000);
    EXPECT_EQ(weightIn("order-0008.json"), 4000);
    EXPECT_EQ(weightIn("order-0003.json"), 3000);
}

// With after:1 the first query is refused (0) and the second is ready (1); posting never makes the
// bridge not ready again, and an unknown word is rejected with 400.
TEST_F(CloudServerTest, ReadinessAfterQueriesAndChangedWhileRunning) {
    auto ask = [&] {
        auto res =
            client->Post("/weigh/getBulkStatus", R"({"bulkId": "1001"})", "application/json");
        return res ? res->body : std::string();
    };
    EXPECT_NE(ask().find("\"data\":\"0\""), std::string::npos);
    EXPECT_NE(ask().find("\"data\":\"1\""), std::string::npos);
    ASSERT_TRUE(client->Post("/sim/ready", "never", "text/plain"));
    EXPECT_NE(ask().find("\"data\":\"0\""), std::string::npos);
    auto bad = client->Post("/sim/ready", "sometimes", "text/plain");
    ASSERT_TRUE(bad);
    EXPECT_EQ(bad->status, 400);
}

TEST_F(CloudServerTest, ReadinessCountsTheQueriesOfEachTruck) {
    // after:1: each truck is refused once, then ready until its order; the zero order of the
    // cleared bridge starts the count again as well.
    auto ask = [&] {
        auto res =
            client->Post("/weigh/getBulkStatus", R"({"bulkId": "1001"})", "application/json");
        return res && res->body.find("\"data\":\"1\"") != std::string::npos ? '1' : '0';
    };
    auto order = [&](int weight) {
        const std::string body = R"({"username": "demo", "imgs": [{"cameraID": "1","img": ""},)"
                                 R"({"cameraID": "2","img": ""}],"wagonID": "1001",)"
                                 R"("wagonName":"b","weight": )" +
                                 std::to_string(weight) + "}";
        auto res = client->Post("/api/submitWeighOrder", body, "application/json");
        ASSERT_TRUE(res);
        ASSERT_EQ(res->status, 200);
    };
    // Traced with after:1: three queries give 011; the weighed order restarts the count, so the
    // next query gives 0; the first zero order restarts it again, giving 01; the second zero order
    // does the same, giving 01, for 01100101 in all.
    std::string seen;
    seen += ask();
    seen += ask();
    seen += ask();
    order(23480);  // the first truck weighed
    seen += ask();
    order(0);  // the bridge cleared
    seen += ask();
    seen += ask();
    order(0);  // a truck that left unweighed
    seen += ask();
    seen += ask();
    EXPECT_EQ(seen, "01100101");
}

TEST_F(CloudServerTest, StopsWhileAReplyIsHeldBack) {
    // The silent fault holds back the status reply, so the caller thread blocks in its Post until
    // Stop ends that reply.
    ASSERT_TRUE(client->Post("/sim/fault", "silent", "text/plain"));
    std::thread caller(
        [&] { client->Post("/weigh/getBulkStatus", R"({"bulkId": "1001"})", "application/json"); });
    // Stop must end the held reply; the test hangs (and times out) if it does not.
    while (true) {
        // A fresh client each time; the loop waits until the server answers a new connection
        // before stopping it.
        auto probe = httplib::Client("127.0.0.1", server->Port()).Get("/sim/orders");
        if (probe) break;
    }
    server->Stop();
    caller.join();
}

}  // namespace
