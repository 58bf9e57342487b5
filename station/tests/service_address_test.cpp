// The service address sources that are refused: files another user could change or that
// cannot be read, oversized files, malformed hosts and ports; each refusal names the source and
// why, and the next source is used.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <QStringList>
#include <filesystem>
#include <string>
#include <vector>

#include "station/core/service_address.h"
#include "testkit/testkit.h"

namespace {

// Which source a row expects the address to come from.
enum class Src { env, user, system, builtIn };

struct FileSpec {
    // When directory is set a folder is created instead; otherwise an empty text writes no file.
    std::string text;  // empty: no file
    unsigned mode = 0644;
    bool directory = false;
};

// Builds a file with the address in the "service" section. Callers pick the mode to test owner and
// permission checks.
FileSpec Conf(const std::string& address, unsigned mode = 0644) {
    return {"[service]\naddress=" + address + "\n", mode};
}

TEST(ServiceAddressRefusal, Table) {
    struct Row {
        const char* name;
        FileSpec user;
        FileSpec system;
        const char* env;    // nullptr: unset
        bool foreignOwner;  // the test's own uid is not among the trusted owners
        Src source;
        std::vector<std::string> reports;  // per report: what it must contain
    };
    // A comment line of over 1 MiB takes the file past the 64 KB limit while the address line
    // stays valid.
    const std::string padding = "; " + std::string(1024 * 1024, 'x') + "\n";
    const std::string longHost(254, 'a');
    // The x padding brings the text to 65535 bytes, and the newline makes it exactly 65536.
    // Example: a 40-byte start gets 65495 x's, then "\n".
    std::string exactly64k = Conf("big.example").text + "; ";
    exactly64k += std::string(64 * 1024 - 1 - exactly64k.size(), 'x') + "\n";
    // Sources are tried in the order variable, user file, system file, built in. Each row's
    // reports must appear in the order listed.
    const Row rows[] = {
        {"mode 666: refused, /etc used",
         Conf("evil.example", 0666),
         Conf("good.example"),
         nullptr,
         false,
         Src::system,
         {"user.conf", "其他用户可写 (权限 0666)"}},
        {"group write bit: refused",
         Conf("evil.example", 0664),
         Conf("good.example"),
         nullptr,
         false,
         Src::system,
         {"user.conf", "其他用户可写 (权限 0664)"}},
        {"owner other than root or the user: both refused",
         Conf("evil.example"),
         Conf("good.example"),
         nullptr,
         true,
         Src::builtIn,
         {"user.conf", "属主不是 root 或本用户", "etc.conf", "属主不是 root 或本用户"}},
        {"unreadable: refused, not skipped in silence",
         Conf("evil.example", 0000),
         Conf("good.example"),
         nullptr,
         false,
         Src::system,
         {"user.conf", "无法读取"}},
        {"1 MB file: refused",
         {Conf("big.example").text + padding},
         Conf("good.example"),
         nullptr,
         false,
         Src::system,
         {"user.conf", "文件超过 64 KB"}},
        {"a folder in place of the file",
         {"", 0755, true},
         Conf("good.example"),
         nullptr,
         false,
         Src::system,
         {"user.conf", "不是普通文件"}},
        {"host of 254 bytes",
         Conf(longHost),
         Conf("good.example"),
         nullptr,
         false,
         Src::system,
         {"user.conf", "服务地址无效", "254 字节"}},
        {"host with an underscore",
         Conf("evil_host.example"),
         Conf("good.example"),
         nullptr,
         false,
         Src::system,
         {"user.conf", "服务地址无效: evil_host.example"}},
        {"host with a percent sign",
         Conf("[fe80::1%eth0]:80"),
         Conf("good.example"),
         nullptr,
         false,
         Src::system,
         {"user.conf", "服务地址无效"}},
        {"port 0",
         Conf("cloud.example:0"),
         Conf("good.example"),
         nullptr,
         false,
         Src::system,
         {"user.conf", "cloud.example:0"}},
        {"port 65536",
         Conf("cloud.example:65536"),
         Conf("good.example"),
         nullptr,
         false,
         Src::system,
         {"user.conf", "cloud.example:65536"}},
        {"bad port in /etc as well: built in",
         Conf("cloud.example:0"),
         Conf("x:99999"),
         nullptr,
         false,
         Src::builtIn,
         {"user.conf", "etc.conf"}},
        {"variable set: a bad file present is not read",
         Conf("evil.example", 0666),
         Conf("evil.example", 0666),
         "c.example:82",
         false,
         Src::env,
         {}},
        {"malformed variable: refused, files used",
         {},
         Conf("good.example"),
         "bad host",
         false,
         Src::system,
         {"VEMORA_TEST_SERVICE", "服务地址无效: bad host"}},
        {"64 KB exactly is read",
         {exactly64k},
         Conf("good.example"),
         nullptr,
         false,
         Src::user,
         {}},
        {"trusted user file wins",
         Conf("mine.example:81"),
         Conf("good.example"),
         nullptr,
         false,
         Src::user,
         {}},
        {"IPv6 literal", Conf("[fd00::1]:82"), {}, nullptr, false, Src::user, {}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        // Root can read a mode-0000 file, so the row expecting "无法读取" cannot hold and is skipped.
        if (r.user.mode == 0 && ::geteuid() == 0) continue;  // root reads any file
        // A fresh directory per row keeps files from one row out of the next.
        testkit::TempDir dir;
        TAddressSources s;
        s.builtInHost = "built.in";
        s.systemFile = dir.File("etc.conf");
        s.userFile = dir.File("user.conf");
        s.envName = "VEMORA_TEST_SERVICE";
        // uid + 1 differs from the test's own uid, so files the test writes count as foreign and
        // both are refused.
        if (r.foreignOwner) s.trustedOwners = {::geteuid() + 1};
        for (const auto& [path, spec] : {std::pair{s.userFile, r.user}, {s.systemFile, r.system}}) {
            if (spec.directory) {
                std::filesystem::create_directory(path);
            } else if (!spec.text.empty()) {
                testkit::WriteFile(path, spec.text);
                // chmod after writing sets the exact mode regardless of the umask applied when the
                // file was created.
                ASSERT_EQ(::chmod(path.c_str(), spec.mode), 0);
            }
        }
        // Set only around the resolve call and unset right after, so later rows start with it
        // unset.
        if (r.env) ::setenv(s.envName.c_str(), r.env, 1);
        QStringList reports;
        const TServiceAddress a = ResolveServiceAddress(s, [&](const QString& t) { reports << t; });
        ::unsetenv(s.envName.c_str());
        // The expected source is the variable's name, a file path, or the literal "built-in".
        const std::string expectedSource = r.source == Src::env      ? s.envName
                                           : r.source == Src::user   ? s.userFile
                                           : r.source == Src::system ? s.systemFile
                                                                     : "built-in";
        EXPECT_EQ(a.source, expectedSource);
        if (r.source == Src::system) EXPECT_EQ(a.host, "good.example");
        if (r.source == Src::builtIn) EXPECT_EQ(a.host, "built.in");
        // Each report names its source first, then why.
        const std::string all = reports.join('\n').toStdString();
        // at moves past each match, so the parts must appear in order, such as the source name
        // before the reason.
        std::size_t at = 0;
        for (const std::string& part : r.reports) {
            const std::size_t found = all.find(part, at);
            EXPECT_NE(found, std::string::npos) << part << " in\n" << all;
            if (found != std::string::npos) at = found + part.size();
        }
        if (r.reports.empty()) EXPECT_TRUE(reports.isEmpty()) << all;
        // The 1 MB and 254-byte rows would pass this bound only if the reports quote no more than
        // part of the value.
        EXPECT_LT(all.size(), 1000u);  // a huge value is not copied whole
    }
}

}  // namespace
