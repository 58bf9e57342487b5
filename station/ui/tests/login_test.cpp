// The login window driven offscreen against an HTTP service on loopback.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "station/ui/widgets.h"

#include "platform/profile.h"
#include "station/settings/credentials.h"
#include "station/ui/app.h"
#include "station/ui/startup.h"
#include "station/ui/tests/ui_testutil.h"
#include "station/ui/uLogin.h"
#include "testkit/channel_reader.h"

namespace {

// A success reply as the service shapes it: isMember 257 checks that only the low 8 bits are kept,
// and the numeric bulkId that it is read back as text.
const std::string kOkReply = R"({"code":0,"msg":"ok","data":{"companyName":"青山物流",
  "isMember":257,"username":"zs","endtime":"2027-12-31 23:59:59",
  "handwareInfo":[{"username":"zs","bulkName":"一号磅","meterType":"YH_A9",
  "cameraType":"HK","bulkId":1001}]}})";

// Each test gets a station fixture and a scripted loopback service; SetReply fixes what the
// service answers and Requests() records the bodies it received.
class StationLogin : public ::testing::Test {
protected:
    uitest::StationFixture station;
    uitest::ScriptedService service;

    // Only fills the two fields; nothing is sent until Press.
    void Type(TfLogin& w, const QString& account, const QString& password) {
        w.scGPComboEdit1->setEditText(account);
        w.scGPPasswordEdit1->setText(password);
    }
    // Presses 登录 and waits for the exchange's outcome.
    void Press(TfLogin& w, TStationController& controller) {
        // The click returns while the exchange still runs, so the tip and the session are checked
        // only once LoginBusy turns false.
        QTest::mouseClick(w.scGPButton1, Qt::LeftButton);
        EXPECT_TRUE(testkit::qt::WaitUntil([&] { return !controller.LoginBusy(); }));
    }
    void Press(TfLogin& w) { Press(w, station.Controller()); }
    // A hidden tip reads as empty text, so "no tip shown" and an empty tip compare alike;
    // isVisibleTo judges visibility relative to the window itself.
    QString Tip(const TfLogin& w) {
        return w.lbl_tip->isVisibleTo(&w) ? w.lbl_tip->text() : QString();
    }
};

TEST_F(StationLogin, ReplyShapesAndTheirTips) {
    struct TCase {
        const char* name;
        int status;
        std::string body;
        const char* tip;  // empty = no tip shown
        bool loginOk;
        // The login leads on: stage Binding, the window hidden and the dialog accepted.
        bool closes;
    };
    // With status 200, code 0 is success; a code above zero, as number or text, is a refusal shown
    // with its msg when msg is text; a negative or absent code gives -1; a body that is not a JSON
    // object, even 3 MB of brackets, gives -2; an HTTP error or a success without usable data
    // gives -3, and in the last two rows LoginOK is already set although the window stays open.
    const TCase cases[] = {
        {"success", 200, kOkReply, "登陆成功！", true, true},
        {"code 500 with msg", 200, R"({"code":500,"msg":"密码错误"})", "密码错误", false, false},
        // A refusal is always said: the service's text, or that it refused.
        {"code 500 without msg", 200, R"({"code":500})", "登录被拒绝 (code 500)", false, false},
        {"code 500 with a msg that is not text", 200, R"({"code":500,"msg":{}})",
         "登录被拒绝 (code 500)", false, false},
        {"other code", 200, R"({"code":7,"msg":"x"})", "x", false, false},
        {"other code without msg", 200, R"({"code":401})", "登录被拒绝 (code 401)", false, false},
        {"code as text", 200, R"({"code":"500","msg":"停用"})", "停用", false, false},
        {"negative code", 200, R"({"code":-1})", "通信异常,请反馈给客服-1！", false, false},
        {"no code", 200, R"({"msg":"x"})", "通信异常,请反馈给客服-1！", false, false},
        {"not JSON", 200, "<html>busy</html>", "服务器异常,请联系客服-2！", false, false},
        {"JSON but not an object", 200, "[1,2]", "服务器异常,请联系客服-2！", false, false},
        {"3 MB of [ (no stack overflow)", 200, std::string(3 << 20, '['),
         "服务器异常,请联系客服-2！", false, false},
        {"HTTP error status", 500, R"({"code":0})", "通信异常,请反馈给客服-3！", false, false},
        {"no data.handwareInfo", 200,
         R"({"code":0,"data":{"companyName":"c","isMember":1,"username":"u","endtime":"e"}})",
         "通信异常,请反馈给客服-3！", true, false},
        {"isMember not a number", 200,
         R"({"code":0,"data":{"handwareInfo":[],"companyName":"c","isMember":true}})",
         "通信异常,请反馈给客服-3！", true, false},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh fixture per case, so one case's LoginOK or stage cannot leak into the next; the
        // reply is set before the window exists.
        uitest::StationFixture fresh;
        service.SetReply(c.status, c.body);
        TfLogin w(fresh.Controller());
        w.show();
        Type(w, QStringLiteral("zs"), QStringLiteral("pw"));
        Press(w, fresh.Controller());
        EXPECT_EQ(Tip(w), QString::fromUtf8(c.tip));
        EXPECT_EQ(fresh.Session().LoginOK, c.loginOk);
        EXPECT_EQ(fresh.Controller().Stage() == TStationController::TStage::Binding, c.closes);
        // Whatever the outcome, the button is enabled again once the exchange ends.
        EXPECT_TRUE(w.scGPButton1->isEnabled());
        EXPECT_EQ(w.isVisible(), !c.closes);
        EXPECT_EQ(w.result() == QDialog::Accepted, c.closes);
    }
}

TEST_F(StationLogin, SuccessFillsTheAccountAndTheCredentialStore) {
    service.SetReply(200, kOkReply);
    TfLogin w(station.Controller());
    w.show();
    // Blanks and tabs around both fields are trimmed before sending: "  zs \t" goes out as "zs"
    // and " pw " as "pw", form-encoded.
    Type(w, QStringLiteral("  zs \t"), QStringLiteral(" pw "));
    Press(w);
    ASSERT_EQ(service.Requests().size(), 1u);
    EXPECT_EQ(service.Requests()[0], "username=zs&password=pw");
    const TStationSession& session = station.Session();
    const TUserInfo& UserInfo = session.UserInfo;
    const TJsonValue* BulkList = session.BulkList;
    EXPECT_TRUE(session.LoginOK);
    EXPECT_EQ(UserInfo.companyName, QStringLiteral("青山物流"));
    EXPECT_EQ(UserInfo.isMember, 1);  // low 8 bits of 257
    EXPECT_EQ(UserInfo.UserName, QStringLiteral("zs"));
    EXPECT_EQ(UserInfo.endTime, QStringLiteral("2027-12-31 23:59:59"));
    ASSERT_NE(BulkList, nullptr);
    ASSERT_TRUE(BulkList->IsArray());
    // bulkId came as the number 1001; GetJsonStr returns it as the text "1001".
    EXPECT_EQ(GetJsonStr((*BulkList)[0], QStringLiteral("bulkId")), QStringLiteral("1001"));

    const std::string ini = station.File("v.ini");
    // The store holds exactly one account name, and both scrambled entries decode to the trimmed
    // password.
    EXPECT_EQ(platform::GetProfileKeys(ini, "Account"), std::vector<std::string>{"zs"});
    EXPECT_EQ(platform::GetProfileString(ini, "login", "id", ""), "zs");
    const QString a = QString::fromStdString(platform::GetProfileString(ini, "Account", "zs", ""));
    const QString p = QString::fromStdString(platform::GetProfileString(ini, "login", "pwd", ""));
    EXPECT_EQ(DecryptPwd(a, PwdKey), QStringLiteral("pw"));
    EXPECT_EQ(DecryptPwd(p, PwdKey), QStringLiteral("pw"));
}

TEST_F(StationLogin, EmptyFieldsSendNothing) {
    // The last two cases are blank only after trimming, so whitespace alone counts as empty.
    const std::pair<QString, QString> cases[] = {
        {QString(), QStringLiteral("pw")},
        {QStringLiteral("zs"), QString()},
        {QStringLiteral(" \t"), QStringLiteral("pw")},
        {QStringLiteral("zs"), QStringLiteral("\r\n ")},
    };
    for (const auto& [account, password] : cases) {
        TfLogin w(station.Controller());
        w.show();
        Type(w, account, password);
        Press(w);
        EXPECT_EQ(Tip(w), QStringLiteral("信息项不能为空！"));
    }
    // Across four presses the service received no request at all.
    EXPECT_TRUE(service.Requests().empty());
    EXPECT_FALSE(station.Session().LoginOK);
}

TEST_F(StationLogin, UnreachableServiceShowsTheExchangeFailure) {
    // A free loopback port has no listener, so the connection fails and the exchange gives its -3
    // tip while the window stays up.
    const std::string address = "127.0.0.1:" + std::to_string(testkit::FreeLoopbackPort());
    ::setenv("VEMORA_SERVICE", address.c_str(), 1);
    TfLogin w(station.Controller());
    w.show();
    Type(w, QStringLiteral("zs"), QStringLiteral("pw"));
    Press(w);
    EXPECT_EQ(Tip(w), QStringLiteral("通信异常,请反馈给客服-3！"));
    EXPECT_FALSE(station.Session().LoginOK);
    EXPECT_TRUE(w.isVisible());
}

// A refusal's text is the service's: shown as it stands, on one line within the tip's box, and
// traced whole. Markup in it once loaded a local picture into the tip and hid the words, and
// 1 MB of it ran over the remember box.
TEST_F(StationLogin, ARefusalsTextIsShownAsPlainTextWithinTheTip) {
    struct TCase {
        const char* name;
        QString msg;
        QString tip;  // how it begins
    };
    // Markup that a rich-text label would render as a picture; shown as plain text, the tip starts
    // with its literal first 20 characters.
    const QString markup = QStringLiteral(R"(<img src="/usr/share/pixmaps/debian-logo.png">停用)");
    const TCase cases[] = {
        {"markup", markup, markup.left(20)},
        {"1 MB", QString(1 << 20, QLatin1Char('x')), QString(20, QLatin1Char('x'))},
        {"lines", QStringLiteral("第一行\n第二行"), QStringLiteral("第一行 第二行")},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        testkit::ChannelReader traces;
        ASSERT_TRUE(traces.Opened());
        const QJsonObject reply{{"code", 500}, {"msg", c.msg}};
        service.SetReply(200, QJsonDocument(reply).toJson(QJsonDocument::Compact).toStdString());
        TfLogin w(station.Controller());
        w.show();
        Type(w, QStringLiteral("zs"), QStringLiteral("pw"));
        Press(w);
        EXPECT_TRUE(Tip(w).startsWith(c.tip)) << Tip(w).left(80).toStdString();
        EXPECT_EQ(w.lbl_tip->textFormat(), Qt::PlainText);
        EXPECT_FALSE(Tip(w).contains(QLatin1Char('\n')));
        // The tip's preferred width must fit within the width it was given, so long text cannot
        // spill over neighbouring widgets.
        EXPECT_LE(w.lbl_tip->sizeHint().width(), w.lbl_tip->width());
        // The channel carries up to 4 KB of a line.
        const std::string traced =
            (QStringLiteral("[MZ] 登录被拒绝 (code 500): ") + c.msg).toStdString();
        EXPECT_TRUE(testkit::WaitFor([&] {
            // A trace line counts if it is a prefix of the full text and at least min(full length,
            // 4000) bytes long: the 1 MB case passes on its cut line, the short ones only whole.
            for (const auto& l : traces.WaitFor(1, 100))
                if (l.text.size() >= std::min<std::size_t>(traced.size(), 4000) &&
                    traced.compare(0, l.text.size(), l.text) == 0)
                    return true;
            return false;
        }));
    }
}

// The cloud accepted the login: a store that cannot be written (a folder in its place, a
// read-only station folder) costs the remembered password, not the login. It once failed the
// login with the network's message.
TEST_F(StationLogin, AnUnwritableStoreCostsTheRememberedPasswordNotTheLogin) {
    service.SetReply(200, kOkReply);
    testkit::ChannelReader traces;
    ASSERT_TRUE(traces.Opened());
    // A folder where the store should be makes every write fail.
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(station.File("v.ini"))));
    TfLogin w(station.Controller());
    w.show();
    Type(w, QStringLiteral("zs"), QStringLiteral("pw"));
    Press(w);
    EXPECT_TRUE(station.Session().LoginOK);
    EXPECT_EQ(station.Controller().Stage(), TStationController::TStage::Binding);
    // The failure is traced with the store's path; LoginOK and the Binding stage above show the
    // login went on regardless.
    const std::string said =
        "[MZ] 账号密码无法保存: cannot write the credential store " + station.File("v.ini");
    EXPECT_TRUE(testkit::WaitFor([&] {
        for (const auto& l : traces.WaitFor(1, 100))
            if (l.text == said) return true;
        return false;
    }));
}

// "记住密码" cleared: the account is remembered, its password is not (and one remembered
// before is forgotten). The box was once never read, and the password stored regardless.
TEST_F(StationLogin, AClearedRememberBoxKeepsThePasswordOutOfTheStore) {
    service.SetReply(200, kOkReply);
    const QString file = QString::fromStdString(station.File("v.ini"));
    // A password saved beforehand for the same account, so the test shows it removed, not merely
    // never written.
    SaveAccount(file, QStringLiteral("zs"), QStringLiteral("old"));
    TfLogin w(station.Controller());
    w.show();
    // Unchecked before typing; this box decides whether the password is stored.
    w.chk_remember->setChecked(false);
    Type(w, QStringLiteral("zs"), QStringLiteral("pw"));
    Press(w);
    ASSERT_TRUE(station.Session().LoginOK);
    EXPECT_EQ(StoredPassword(file, QStringLiteral("zs")), std::nullopt);
    const TStoredAccounts stored = LoadAccounts(file);
    EXPECT_EQ(stored.names, QStringList{QStringLiteral("zs")});
    EXPECT_EQ(stored.lastId, QStringLiteral("zs"));
    EXPECT_EQ(stored.lastPwd, std::nullopt);
    // Both scrambled entries read back as empty text.
    EXPECT_EQ(platform::GetProfileString(file.toStdString(), "Account", "zs", "?"), "");
    EXPECT_EQ(platform::GetProfileString(file.toStdString(), "login", "pwd", "?"), "");
}

TEST_F(StationLogin, TwoAccountsInTurnAreRememberedAndTheLaterOneIsShownNextTime) {
    service.SetReply(200, kOkReply);
    for (const char* account : {"first", "second"}) {
        // A new start of the station in the same folder.
        TStationController controller(StationOptions(station.Session().AppPath));
        TfLogin w(controller);
        w.show();
        Type(w, QString::fromLatin1(account), QStringLiteral("pw-") + account);
        Press(w, controller);
        ASSERT_EQ(w.result(), QDialog::Accepted) << account;
    }
    // Built without show: the store is read at construction, giving the list in save order, the
    // last id current and its password filled, with neither tip nor Label1 on view.
    TfLogin next(station.Controller());
    EXPECT_EQ(next.scGPComboEdit1->count(), 2);
    EXPECT_EQ(next.scGPComboEdit1->itemText(0), QStringLiteral("first"));
    EXPECT_EQ(next.scGPComboEdit1->itemText(1), QStringLiteral("second"));
    EXPECT_EQ(next.scGPComboEdit1->currentText(), QStringLiteral("second"));
    EXPECT_EQ(next.scGPPasswordEdit1->text(), QStringLiteral("pw-second"));
    EXPECT_FALSE(next.lbl_tip->isVisibleTo(&next));
    EXPECT_FALSE(next.Label1->isVisibleTo(&next));
}

TEST_F(StationLogin, ClosingTheDropDownFillsTheStoredPassword) {
    const QString ini = QString::fromStdString(station.File("v.ini"));
    SaveAccount(ini, QStringLiteral("first"), QStringLiteral("one"));
    SaveAccount(ini, QStringLiteral("second"), QStringLiteral("two"));
    TfLogin w(station.Controller());
    w.show();
    // On opening, the window shows the account saved last and its password.
    ASSERT_EQ(w.scGPPasswordEdit1->text(), QStringLiteral("two"));

    struct TCase {
        const char* typed;  // null: pick list row 0
        const char* password;
    };
    // The cases run in order on one window, so each starts where the last left off: "unknown"
    // keeps "one" from the row-0 pick before it.
    const TCase cases[] = {
        {nullptr, "one"},    // picked from the list
        {"unknown", "one"},  // a name that is not stored leaves the box as it was
        {"second", "two"},
    };
    for (const TCase& c : cases) {
        w.scGPComboEdit1->showPopup();
        if (c.typed) {
            w.scGPComboEdit1->hidePopup();
            w.scGPComboEdit1->setEditText(QString::fromLatin1(c.typed));
            w.scGPComboEdit1->showPopup();
        } else {
            w.scGPComboEdit1->setCurrentIndex(0);
        }
        w.scGPComboEdit1->hidePopup();
        // Lets any queued handling of the popup's closing run before the password is checked.
        QCoreApplication::processEvents();
        EXPECT_EQ(w.scGPPasswordEdit1->text(), QString::fromLatin1(c.password))
            << (c.typed ? c.typed : "row 0");
    }
}

TEST_F(StationLogin, AGarbledStoredPasswordLeavesThePasswordBoxEmptyWithoutAMessage) {
    const std::string ini = station.File("v.ini");
    SaveAccount(QString::fromStdString(ini), QStringLiteral("zs"), QStringLiteral("pw"));
    // "A1" is too short to decode, yet the account stays current and no tip says why.
    ASSERT_TRUE(platform::WriteProfileString(ini, "login", "pwd", "A1"));
    TfLogin w(station.Controller());
    EXPECT_EQ(w.scGPComboEdit1->currentText(), QStringLiteral("zs"));
    EXPECT_TRUE(w.scGPPasswordEdit1->text().isEmpty());
    EXPECT_FALSE(w.lbl_tip->isVisibleTo(&w));
}

TEST_F(StationLogin, TipExpiresAtTheFirstTickAfter3000Ms) {
    // A clock the window reads through SetTickSource, so the test moves time by hand and calls
    // Timer1Timer itself instead of waiting.
    std::uint64_t now = 50000;
    TfLogin w(station.Controller());
    w.SetTickSource([&now] { return now; });
    w.show();
    EXPECT_EQ(w.Timer1->interval(), 10);
    EXPECT_TRUE(w.Timer1->isActive());

    w.ShowTip(QStringLiteral("a"));
    now += 2000;
    w.ShowTip(QStringLiteral("b"));  // restarts the 3000 ms
    struct TStep {
        std::uint64_t advance;
        bool shown;
    };
    // With "b" shown at 52000, the tip is still up at 53500 and at 55000 (exactly 3000 ms) and
    // gone at 55001; without the restart "a" would already have expired by 53500.
    const TStep steps[] = {{1500, true}, {1500, true}, {1, false}};
    for (const TStep& s : steps) {
        now += s.advance;
        w.Timer1Timer();
        EXPECT_EQ(w.lbl_tip->isVisibleTo(&w), s.shown) << "after " << s.advance;
        EXPECT_EQ(w.TipShown(), s.shown);
    }
    // Hiding the tip leaves its text in place.
    EXPECT_EQ(w.lbl_tip->text(), QStringLiteral("b"));
}

TEST_F(StationLogin, CloseButtonAndEscStopTheStationWithoutEndingTheProcess) {
    for (const bool esc : {false, true}) {
        SCOPED_TRACE(esc ? "Esc" : "close button");
        uitest::StationFixture fresh;
        TStationWindows windows(fresh.Controller());
        ASSERT_NE(windows.Login(), nullptr);
        if (esc)
            QTest::keyClick(windows.Login(), Qt::Key_Escape);
        else
            QTest::mouseClick(windows.Login()->CloseButton, Qt::LeftButton);
        // Both ways of closing leave the stage Stopped and the window deleted, while
        // EndProcessCalls staying 0 shows the process itself is not ended.
        EXPECT_EQ(fresh.Controller().Stage(), TStationController::TStage::Stopped);
        EXPECT_TRUE(testkit::qt::WaitUntil([&] { return windows.Login() == nullptr; }));
        EXPECT_EQ(uitest::EndProcessCalls(), 0);
    }
}

}  // namespace

namespace {

// The same window against `vemora-sim cloud` serving a site file.
class StationLoginSim : public ::testing::Test {
protected:
    uitest::StationFixture station;
    // The simulator runs as a child process; unique_ptr lets SetUp start it only after the site
    // file exists.
    std::unique_ptr<testkit::ChildProcess> cloud;

    void SetUp() override {
        // Three accounts: one with hardware, one with a Chinese name and a blank in its password,
        // one whose password lies above U+00FF.
        testkit::WriteFile(station.File("site.json"), R"({"accounts":[
          {"username":"demo","password":"demo123","companyName":"青山物流","isMember":1,
           "endtime":"2027-12-31 23:59:59","handwareInfo":[{"username":"demo",
           "bulkName":"一号磅","meterType":"YH_A9","cameraType":"IPC","bulkId":"1001"}]},
          {"username":"李四","password":"pw 2","companyName":"","isMember":0,
           "endtime":"","handwareInfo":[]},
          {"username":"王五","password":"密码","companyName":"c","isMember":0,
           "endtime":"","handwareInfo":[]}]})");
        // Port 0 leaves the choice to the simulator, which gives its address on its first output
        // line.
        cloud = std::make_unique<testkit::ChildProcess>(
            std::vector<std::string>{testkit::BinPath("vemora-sim"), "cloud", "--port", "0",
                                     "--site", station.File("site.json")});
        std::string line;
        ASSERT_TRUE(cloud->ReadLine(line));
        const std::string prefix = "cloud listening on ";
        // The address after the prefix becomes VEMORA_SERVICE, where the station looks for its
        // service.
        ASSERT_EQ(line.rfind(prefix, 0), 0u) << line;
        ::setenv("VEMORA_SERVICE", line.substr(prefix.size()).c_str(), 1);
    }
    // Unset so a later test does not reach a simulator that has already ended.
    void TearDown() override { ::unsetenv("VEMORA_SERVICE"); }

    // One start of the station in the test's folder: logs in through its window.
    std::unique_ptr<TStationController> last;
    // Each call stands for a new start: the previous controller is destroyed before the next is
    // made, so only one lives at a time; returns the tip shown, or empty, and reports acceptance
    // through accepted.
    QString LogIn(const QString& account, const QString& password, bool* accepted) {
        last.reset();
        last = std::make_unique<TStationController>(StationOptions(station.Session().AppPath));
        TfLogin w(*last);
        w.show();
        w.scGPComboEdit1->setEditText(account);
        w.scGPPasswordEdit1->setText(password);
        QTest::mouseClick(w.scGPButton1, Qt::LeftButton);
        EXPECT_TRUE(testkit::qt::WaitUntil([&] { return !last->LoginBusy(); }));
        *accepted = w.result() == QDialog::Accepted;
        return w.lbl_tip->isVisibleTo(&w) ? w.lbl_tip->text() : QString();
    }
};

TEST_F(StationLoginSim, AccountsOfTheSiteLogInAndAreRemembered) {
    struct TCase {
        QString account, password;
        bool accepted;
        bool tipIsRefusal;  // the service's own "msg" (Chinese) rather than a station tip
    };
    // The two refusals come first, so only demo and 李四 reach the store; " 李四 " is trimmed to the
    // stored name.
    const TCase cases[] = {
        {QStringLiteral("demo"), QStringLiteral("wrong"), false, true},
        {QStringLiteral("nobody"), QStringLiteral("x"), false, true},
        {QStringLiteral("demo"), QStringLiteral("demo123"), true, false},
        {QStringLiteral(" 李四 "), QStringLiteral("pw 2"), true, false},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.account.toStdString());
        bool accepted = false;
        const QString tip = LogIn(c.account, c.password, &accepted);
        EXPECT_EQ(accepted, c.accepted) << tip.toStdString();
        if (c.tipIsRefusal) {
            EXPECT_FALSE(tip.isEmpty());
            EXPECT_FALSE(tip.startsWith(QStringLiteral("通信异常")));
            EXPECT_FALSE(tip.startsWith(QStringLiteral("服务器异常")));
        } else {
            EXPECT_EQ(tip, QStringLiteral("登陆成功！"));
        }
    }
    // last is the 李四 start, whose account has no company and an empty hardware list.
    EXPECT_EQ(last->Session().UserInfo.companyName, QString());  // the later account has none
    ASSERT_NE(last->Session().BulkList, nullptr);
    EXPECT_EQ(last->Session().BulkList->Size(), 0u);

    // The next start offers both accounts, the later one filled in with its password.
    last.reset();
    // The fixture's own controller reads the same folder, standing for the next start.
    TfLogin next(station.Controller());
    // Two names: the refused logins were not remembered.
    EXPECT_EQ(next.scGPComboEdit1->count(), 2);
    EXPECT_EQ(next.scGPComboEdit1->currentText(), QStringLiteral("李四"));
    EXPECT_EQ(next.scGPPasswordEdit1->text(), QStringLiteral("pw 2"));
}

// The scrambling keeps characters up to U+00FF only: a Chinese password came back garbled, so
// every later start sent the wrong one. It is remembered whole now.
TEST_F(StationLoginSim, APasswordAboveCode255IsRememberedWhole) {
    bool accepted = false;
    LogIn(QStringLiteral("王五"), QStringLiteral("密码"), &accepted);
    ASSERT_TRUE(accepted);
    last.reset();
    TfLogin next(station.Controller());
    EXPECT_EQ(next.scGPComboEdit1->currentText(), QStringLiteral("王五"));
    // The password comes back as typed, not as the other characters the one-byte scrambling alone
    // would give.
    EXPECT_EQ(next.scGPPasswordEdit1->text(), QStringLiteral("密码"));
    // And it logs in again as it stands.
    next.close();
    // The password is typed again and the service still accepts it.
    LogIn(QStringLiteral("王五"), QStringLiteral("密码"), &accepted);
    EXPECT_TRUE(accepted);
}

}  // namespace
