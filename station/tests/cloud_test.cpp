// The cloud exchanges against `vemora-sim cloud`: login, weigh orders, status, picture text.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>
#include <filesystem>

#include <QByteArray>
#include <QFile>
#include <nlohmann/json.hpp>

#include "station/core/cloud.h"
#include "station/core/feedback.h"
#include "station/core/session.h"
#include "station/tests/station_testutil.h"

namespace {

using stationtest::Bridge;
using stationtest::Submit;

using stationtest::CloudPeer;
using stationtest::LogCapture;

// A file of n pseudo-random bytes starting like a JPEG.
std::string WritePicture(const testkit::TempDir& dir, const std::string& name, int n) {
    // The four leading bytes and two trailing bytes frame the generated ones, so the loop stops at
    // n - 2 and the file is exactly n bytes; for n = 30 that is 4 + 24 + 2. For n below 6 the loop
    // never runs and the file is 6 bytes.
    std::string bytes = "\xff\xd8\xff\xe0";
    // The state is seeded from n, so a given size always gives the same bytes and different sizes
    // give different content; unsigned arithmetic wraps without undefined behaviour.
    unsigned x = static_cast<unsigned>(n) * 2654435761u;
    while (static_cast<int>(bytes.size()) < n - 2) {
        x = x * 1103515245u + 12345u;
        // Each step contributes the high byte of the 32-bit state.
        bytes += static_cast<char>(x >> 24);
    }
    bytes += "\xff\xd9";
    testkit::WriteFile(dir.File(name), bytes);
    return dir.File(name);
}

// A front and a rear picture of the given sizes, as a weighing leaves them.
struct TPicturePair {
    // dir is declared before front and rear, so it is constructed first; their initializers write
    // into it.
    testkit::TempDir dir;
    std::string front, rear;
    TPicturePair(int frontBytes, int rearBytes)
        : front(WritePicture(dir, "f_1.jpg", frontBytes)),
          rear(WritePicture(dir, "r_2.jpg", rearBytes)) {}
    QString Front() const { return QString::fromStdString(front); }
    QString Rear() const { return QString::fromStdString(rear); }
};

// The shared Bridge() record is reset to a default TDiBangInfo first, so fields left by an earlier
// test cannot leak into the order body.
void BindWeighbridge(const char* username, const char* bulkId, const char* bulkName) {
    Bridge() = TDiBangInfo{};
    Bridge().username = QString::fromUtf8(username);
    Bridge().bulkId = QString::fromUtf8(bulkId);
    Bridge().bulkName = QString::fromUtf8(bulkName);
}

// Letters, digits and *-._ pass through, a space becomes +, and every other byte of the UTF-8 text
// becomes %XX in upper-case hex. For example, the two characters of the non-ASCII row give six
// escapes, and an empty string stays empty.
TEST(FormEncode, Table) {
    const std::pair<const char*, const char*> rows[] = {
        {"demo", "demo"},         {"Az09*-._", "Az09*-._"},       {"a b", "a+b"}, {"~", "%7E"},
        {"&=+%", "%26%3D%2B%25"}, {"用户", "%E7%94%A8%E6%88%B7"}, {"\t", "%09"},  {"", ""},
    };
    for (const auto& [in, out] : rows) {
        SCOPED_TRACE(in);
        EXPECT_EQ(FormEncode(QString::fromUtf8(in)), out);
    }
}

// The simulator answers code 0 with data.companyName for a good login and code 500 with a
// non-empty msg otherwise. Blanks around account and password are trimmed, but blanks inside them
// are kept and make the account unknown.
TEST(PostLogin, AccountsTable) {
    CloudPeer peer;
    ASSERT_TRUE(peer.Running());
    struct Row {
        const char* name;
        const char* account;
        const char* password;
        int code;
        const char* company;
    };
    const Row rows[] = {
        {"known account", "demo", "secret", 0, "演示公司"},
        {"surrounding blanks are trimmed", "  demo\t", " secret ", 0, "演示公司"},
        {"non-ASCII name and special characters", "用户 一", "p@ss w*rd-._~&=", 0, ""},
        {"wrong password", "demo", "Secret", 500, nullptr},
        {"unknown account", "nobody", "secret", 500, nullptr},
        {"inner blanks count", "de mo", "secret", 500, nullptr},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        const auto reply = PostLogin(QString::fromUtf8(r.account), QString::fromUtf8(r.password));
        // A rejected login still yields a reply; failure is reported by its code.
        ASSERT_TRUE(reply);
        EXPECT_EQ(GetJsonInt(*reply, "code"), r.code);
        if (r.code == 0) {
            EXPECT_EQ(GetJsonStr(*reply, "data.companyName"), QString::fromUtf8(r.company));
        } else {
            QString msg;
            EXPECT_TRUE(TryGetStr(*reply, "msg", msg));
            EXPECT_FALSE(msg.isEmpty());
        }
    }
}

// The 20-digit bulkId is above the signed 64-bit range and beyond what a double holds exactly, so
// GetJsonStr must hand back its digits unchanged.
TEST(PostLogin, WeighbridgeListKeepsNumberText) {
    CloudPeer peer;
    ASSERT_TRUE(peer.Running());
    const auto reply = PostLogin("demo", "secret");
    ASSERT_TRUE(reply);
    const TJsonValue& list = GetJsonArray(*reply, "data.handwareInfo");
    ASSERT_EQ(list.Size(), 2u);
    EXPECT_EQ(GetJsonStr(list[0], "bulkName"), QString::fromUtf8("东磅"));
    EXPECT_EQ(GetJsonStr(list[1], "bulkId"), "12345678901234567890");
    std::uint32_t member = 0;
    EXPECT_TRUE(TryGetUInt(*reply, "data.isMember", member));
    EXPECT_EQ(member, 1u);
}

TEST(SubmitWeighOrder, OrderWithTwoPicturesArrivesWhole) {
    CloudPeer peer;
    ASSERT_TRUE(peer.Running());
    // A 200 KiB front picture and a 1000-byte rear one.
    const TPicturePair pictures(200 * 1024, 1000);
    const std::string& front = pictures.front;
    const std::string& rear = pictures.rear;
    // Bridge() supplies wagonID and wagonName; the username in the body comes from Submit's own
    // argument.
    BindWeighbridge("demo", "1001", "东磅");
    LogCapture log;
    EXPECT_TRUE(Submit("demo", pictures.Front(), pictures.Rear(), 1560));
    EXPECT_EQ(log.Lines(), QStringList{QString::fromUtf8("提交重量成功:1560Kg")});
    ASSERT_EQ(peer.OrderCount(), 1);
    // The peer numbers received orders from 1.
    const auto body = nlohmann::json::parse(peer.OrderBody(1));
    EXPECT_EQ(body["username"], "demo");
    EXPECT_EQ(body["wagonID"], "1001");
    EXPECT_EQ(body["wagonName"], "东磅");
    EXPECT_EQ(body["weight"], 1560);
    EXPECT_EQ(body["imgs"][0]["cameraID"], "1");
    EXPECT_EQ(body["imgs"][1]["cameraID"], "2");
    // The peer saves each decoded img as order-0001_<cameraID>.jpg, so equal contents prove that
    // both pictures crossed byte for byte.
    EXPECT_EQ(testkit::ReadFile(peer.OrdersDir() + "/order-0001_1.jpg"), testkit::ReadFile(front));
    EXPECT_EQ(testkit::ReadFile(peer.OrdersDir() + "/order-0001_2.jpg"), testkit::ReadFile(rear));
    // The template stands character for character around the values.
    const std::string raw = peer.OrderBody(1);
    // rfind with position 0 is a prefix test. The template's exact spacing, such as a blank after
    // "username": but none after "wagonName":, is checked on the raw text as well as on the parsed
    // values.
    EXPECT_EQ(raw.rfind("{\"username\": \"demo\", \"imgs\": [{\"cameraID\": \"1\",\"img\": \"", 0),
              0u);
    EXPECT_NE(raw.find("\"}],\"wagonID\": \"1001\",\"wagonName\":\"东磅\",\"weight\": 1560}"),
              std::string::npos);
}

TEST(SubmitWeighOrder, ValuesNeedingEscapesStillMakeValidJson) {
    CloudPeer peer;
    ASSERT_TRUE(peer.Running());
    // The Bridge username "x" must not appear in the body, because Submit's argument takes its
    // place.
    BindWeighbridge("x", "10\"01", "东\\磅\n\"北\"");
    LogCapture log;
    // Quotes, backslashes, a tab and a newline all have to be escaped for the body to parse, and a
    // negative weight passes through unchanged.
    EXPECT_TRUE(Submit(QString::fromUtf8("de\"mo\t"), "", "", -25));
    ASSERT_EQ(peer.OrderCount(), 1);
    const auto body = nlohmann::json::parse(peer.OrderBody(1));
    EXPECT_EQ(body["username"], "de\"mo\t");
    EXPECT_EQ(body["wagonID"], "10\"01");
    EXPECT_EQ(body["wagonName"], "东\\磅\n\"北\"");
    EXPECT_EQ(body["weight"], -25);
    EXPECT_EQ(log.Lines(), QStringList{QString::fromUtf8("提交重量成功:-25Kg")});
}

// With weight 0, Submit still returns true but writes no success log line, and empty picture paths
// become empty img strings.
TEST(SubmitWeighOrder, ZeroOrderHasEmptyPicturesAndNoLogLine) {
    CloudPeer peer;
    ASSERT_TRUE(peer.Running());
    BindWeighbridge("demo", "1001", "东磅");
    LogCapture log;
    EXPECT_TRUE(Submit("demo", "", "", 0));
    EXPECT_TRUE(log.Lines().isEmpty());
    const auto body = nlohmann::json::parse(peer.OrderBody(1));
    EXPECT_EQ(body["imgs"][0]["img"], "");
    EXPECT_EQ(body["imgs"][1]["img"], "");
    EXPECT_EQ(body["weight"], 0);
}

// Each exchange leaves three trace lines in turn: the parameter body, the reply starting with "{",
// and a closing line with path, HTTP status and code.
TEST(SubmitWeighOrder, TracesBodyAndReply) {
    CloudPeer peer;
    ASSERT_TRUE(peer.Running());
    testkit::ChannelReader reader;
    ASSERT_TRUE(reader.Opened());
    BindWeighbridge("demo", "1001", "东磅");
    EXPECT_TRUE(Submit("demo", "", "", 0));
    EXPECT_TRUE(GetBulkStatus("1001"));
    const auto lines = reader.WaitFor(6);
    std::vector<std::string> mine;
    // The channel may carry lines from other processes, so only this process's pid is kept.
    for (const auto& l : lines)
        if (l.pid == static_cast<std::uint32_t>(::getpid())) mine.push_back(l.text);
    ASSERT_EQ(mine.size(), 6u);
    EXPECT_EQ(mine[0],
              "[MZ] Post:Http_SubmitWeighOrder:parm ={\"username\": \"demo\", \"imgs\": "
              "[{\"cameraID\": \"1\",\"img\": \"\"},{\"cameraID\": \"2\",\"img\": \"\"}],"
              "\"wagonID\": \"1001\",\"wagonName\":\"东磅\",\"weight\": 0}");
    EXPECT_EQ(mine[1].rfind("[MZ] Http_SubmitWeighOrder : {", 0), 0u);
    EXPECT_EQ(mine[2], "[MZ] Http_SubmitWeighOrder 结束: /api/submitWeighOrder HTTP 200 code 0");
    EXPECT_EQ(mine[3], "[MZ] Post:Http_GetBulkStatus:parm ={\"bulkId\": \"1001\"}");
    EXPECT_EQ(mine[4].rfind("[MZ] Http_GetBulkStatus : {", 0), 0u);
    EXPECT_EQ(mine[5], "[MZ] Http_GetBulkStatus 结束: /weigh/getBulkStatus HTTP 200 code 0");
}

// The body of an order with pictures is tens of kilobytes; a trace line holds 4091 bytes. The
// trace names the pictures' sizes, so that the weight and the weighbridge after them are in
// it whole.
TEST(SubmitWeighOrder, TheTraceOfAnOrderWithPicturesKeepsItsWeight) {
    CloudPeer peer;
    ASSERT_TRUE(peer.Running());
    // A 30 KiB front picture is 30720 bytes, which encode to 40960 Base64 characters. The trace
    // keeps its first 16 characters plus "...(40960 bytes)". The 30-byte rear picture encodes to
    // 40 characters and is traced whole.
    const TPicturePair pictures(30 * 1024, 30);
    testkit::ChannelReader reader;
    ASSERT_TRUE(reader.Opened());
    BindWeighbridge("demo", "1001", "东磅");
    EXPECT_TRUE(Submit("demo", pictures.Front(), pictures.Rear(), 9300));
    std::string traced;
    for (const auto& l : reader.WaitFor(3))
        if (l.text.rfind("[MZ] Post:Http_SubmitWeighOrder:parm =", 0) == 0) traced = l.text;
    const std::string sent = peer.OrderBody(1);
    const auto body = nlohmann::json::parse(sent);
    const std::string img1 = body["imgs"][0]["img"], img2 = body["imgs"][1]["img"];
    EXPECT_EQ(traced,
              "[MZ] Post:Http_SubmitWeighOrder:parm ={\"username\": \"demo\", \"imgs\": "
              "[{\"cameraID\": \"1\",\"img\": \"" +
                  img1.substr(0, 16) + "...(" + std::to_string(img1.size()) +
                  " bytes)\"},{\"cameraID\": \"2\",\"img\": \"" + img2 +
                  "\"}],\"wagonID\": \"1001\",\"wagonName\":\"东磅\",\"weight\": 9300}");
}

// Each row starts a fresh peer with its own readiness policy; "after:2" answers false to the first
// two queries and true after that.
TEST(GetBulkStatus, ReadinessPolicies) {
    struct Row {
        const char* ready;
        std::vector<bool> answers;
    };
    const Row rows[] = {
        {"always", {true, true}},
        {"never", {false, false}},
        {"after:2", {false, false, true, true}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.ready);
        CloudPeer peer(r.ready);
        ASSERT_TRUE(peer.Running());
        LogCapture log;
        for (bool expected : r.answers) EXPECT_EQ(GetBulkStatus("1001"), expected);
        // Neither answer writes a log line, whether ready or not.
        EXPECT_FALSE(GetBulkStatus("9999"));  // unknown weighbridge: code 500
        EXPECT_TRUE(log.Lines().isEmpty());
    }
}

// The result must be a single line of Base64, padded to a multiple of 4, that decodes back to the
// file. Sizes 0 to 3 are raised to 4, which gives 6-byte files. 57 bytes encode to exactly 76
// characters and 58 bytes to 80, which crosses the width at which wrapping encoders break lines.
TEST(FileToBase64, OneLineAndExact) {
    testkit::TempDir dir;
    for (int size : {0, 1, 2, 3, 57, 58, 77, 1000, 200 * 1024}) {
        SCOPED_TRACE(size);
        const std::string path = WritePicture(dir, "p" + std::to_string(size), std::max(size, 4));
        const std::optional<QByteArray> text = FileToBase64(QString::fromStdString(path));
        ASSERT_TRUE(text);
        EXPECT_FALSE(text->contains('\n'));
        EXPECT_FALSE(text->contains('\r'));
        EXPECT_EQ(QByteArray::fromBase64(*text).toStdString(), testkit::ReadFile(path));
        EXPECT_EQ(text->size() % 4, 0);
    }
    // A missing path and a directory both give an empty optional.
    EXPECT_FALSE(FileToBase64(QString::fromStdString(dir.File("missing.jpg"))));
    EXPECT_FALSE(FileToBase64(QString::fromStdString(dir.Path())));  // a folder
}

}  // namespace

namespace {

TEST(ServiceAddress, EnvironmentTable) {
    struct Row {
        const char* env;  // nullptr: unset
        const char* host;
        int port;
    };
    const Row rows[] = {
        {nullptr, "127.0.0.1", 9000},      {"", "127.0.0.1", 9000},
        {"10.1.2.3", "10.1.2.3", 9000},    {"cloud.local:8080", "cloud.local", 8080},
        {"host:abc", "127.0.0.1", 9000},  // malformed: the next source is used
        {"host:70000", "127.0.0.1", 9000}, {":9001", "127.0.0.1", 9000},
        {"[::1]:9002", "::1", 9002},
    };
    const char* saved = std::getenv("VEMORA_SERVICE");
    // The value is copied into keep because the pointer from getenv may be overwritten by the
    // later setenv calls.
    const std::string keep = saved ? saved : "";
    for (const Row& r : rows) {
        SCOPED_TRACE(r.env ? r.env : "(unset)");
        if (r.env) {
            ::setenv("VEMORA_SERVICE", r.env, 1);
        } else {
            ::unsetenv("VEMORA_SERVICE");
        }
        const TServiceAddress a = ServiceAddress();
        EXPECT_EQ(a.host, r.host);
        EXPECT_EQ(a.port, r.port);
    }
    if (saved) {
        ::setenv("VEMORA_SERVICE", keep.c_str(), 1);
    } else {
        ::unsetenv("VEMORA_SERVICE");
    }
}

}  // namespace

namespace {

// Precedence runs from the variable, to the user file, to the system file, to the built-in host
// with port 9000. Section and key names match regardless of case, and blanks around = are allowed.
// Each malformed source is reported once and skipped, so the row with three bad sources reports 3.
// A file without a [service] section is skipped with no report.
TEST(ServiceAddress, SourcesTable) {
    struct Row {
        const char* name;
        const char* systemFile;  // nullptr: no file
        const char* userFile;
        const char* env;
        const char* host;
        int port;
        int reports;
    };
    const Row rows[] = {
        {"none", nullptr, nullptr, nullptr, "built.in", 9000, 0},
        {"file in /etc", "[service]\naddress = cloud.site:8080\n", nullptr, nullptr, "cloud.site",
         8080, 0},
        {"user file", nullptr, "[Service]\nAddress=10.0.0.5\n", nullptr, "10.0.0.5", 9000, 0},
        {"both: the user's wins", "[service]\naddress=a.example\n",
         "[service]\naddress=b.example:81\n", nullptr, "b.example", 81, 0},
        {"variable wins over both", "[service]\naddress=a.example\n",
         "[service]\naddress=b.example\n", "c.example:82", "c.example", 82, 0},
        {"malformed user file: /etc is used", "[service]\naddress=a.example:83\n",
         "[service]\naddress=b example\n", nullptr, "a.example", 83, 1},
        {"malformed variable and files: built in", "[service]\naddress=:1\n",
         "[service]\naddress=h:0\n", "h:99999", "built.in", 9000, 3},
        {"other section only", "[other]\naddress=a.example\n", nullptr, nullptr, "built.in", 9000,
         0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        testkit::TempDir dir;
        TAddressSources s;
        s.builtInHost = "built.in";
        s.systemFile = dir.File("etc.conf");
        s.userFile = dir.File("user.conf");
        s.envName = "VEMORA_TEST_SERVICE";
        if (r.systemFile) testkit::WriteFile(s.systemFile, r.systemFile);
        if (r.userFile) testkit::WriteFile(s.userFile, r.userFile);
        ::chmod(s.systemFile.c_str(), 0644);  // whatever the umask: only the owner writes
        ::chmod(s.userFile.c_str(), 0644);
        // Only rows that name a variable set it; it is unset again right after resolving.
        if (r.env) ::setenv(s.envName.c_str(), r.env, 1);
        QStringList reports;
        const TServiceAddress a = ResolveServiceAddress(s, [&](const QString& t) { reports << t; });
        ::unsetenv(s.envName.c_str());
        EXPECT_EQ(a.host, r.host);
        EXPECT_EQ(a.port, r.port);
        // On a mismatch the collected reports are printed.
        EXPECT_EQ(reports.size(), r.reports) << reports.join('\n').toStdString();
    }
}

// With userFile left empty, the user file is taken from $XDG_CONFIG_HOME/vemora/vemora.conf; the
// system file points at a path that does not exist.
TEST(ServiceAddress, UserFileFollowsXdgConfigHome) {
    testkit::TempDir dir;
    const std::string conf = dir.File("vemora");
    std::filesystem::create_directories(conf);
    testkit::WriteFile(conf + "/vemora.conf", "[service]\naddress=xdg.example:84\n");
    ::chmod((conf + "/vemora.conf").c_str(), 0644);
    const char* saved = std::getenv("XDG_CONFIG_HOME");
    const std::string keep = saved ? saved : "";
    ::setenv("XDG_CONFIG_HOME", dir.Path().c_str(), 1);
    TAddressSources s;
    s.builtInHost = "built.in";
    s.systemFile = dir.File("none.conf");
    s.envName = "VEMORA_TEST_SERVICE";
    // A null reporter is accepted.
    const TServiceAddress a = ResolveServiceAddress(s, nullptr);
    // The environment is restored before the checks.
    if (saved)
        ::setenv("XDG_CONFIG_HOME", keep.c_str(), 1);
    else
        ::unsetenv("XDG_CONFIG_HOME");
    EXPECT_EQ(a.host, "xdg.example");
    EXPECT_EQ(a.port, 84);
}

}  // namespace
