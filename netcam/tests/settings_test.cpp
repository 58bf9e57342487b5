// netcam.ini: defaults, values and limits.
#include <gtest/gtest.h>

#include <fstream>
#include <ostream>

#include "netcam/session.h"
#include "netcam/tests/camera_fixture.h"

namespace netcam::test {
namespace {

// One row of the table: the file content to write (nullptr writes no file), plus the snapshotPath
// and previewRate that ReadSettings must then return.
struct SettingsCase {
    const char* name;
    const char* content;  // nullptr: no file
    const char* path;
    int rate;
};

// Failure messages name the case instead of dumping its bytes.
void PrintTo(const SettingsCase& c, std::ostream* os) {
    *os << c.name;
}

class NetcamSettingsTest : public ::testing::TestWithParam<SettingsCase> {};

TEST_P(NetcamSettingsTest, ReadsFileBesideProgram) {
    const SettingsCase& c = GetParam();
    TempDir dir;
    // The temporary ofstream is destroyed at the end of this statement, which closes and flushes
    // the file before ReadSettings reads it.
    if (c.content != nullptr) std::ofstream(dir.File("netcam.ini")) << c.content;
    const Settings s = ReadSettings(dir.Path() + "/");
    EXPECT_EQ(s.snapshotPath, c.path);
    EXPECT_EQ(s.previewRate, c.rate);
}

// The rows pin the defaults "/snapshot.jpg" and 5, names of sections and keys matched regardless
// of case, and clamping of PreviewRate, so 1000 becomes 25 and 0 becomes 1. The lambda names each
// test after its case.
INSTANTIATE_TEST_SUITE_P(
    Cases, NetcamSettingsTest,
    ::testing::Values(
        SettingsCase{"NoFile", nullptr, "/snapshot.jpg", 5},
        SettingsCase{"Values", "[netcam]\nSnapshotPath = /cgi/jpg?ch=1\nPreviewRate=10\n",
                     "/cgi/jpg?ch=1", 10},
        SettingsCase{"CaseOfNames", "[NETCAM]\nsnapshotpath=/a.jpg\n", "/a.jpg", 5},
        SettingsCase{"EmptyPathKeepsDefault", "[netcam]\nSnapshotPath=\n", "/snapshot.jpg", 5},
        SettingsCase{"RateTooHigh", "[netcam]\nPreviewRate=1000\n", "/snapshot.jpg", 25},
        SettingsCase{"RateZero", "[netcam]\nPreviewRate=0\n", "/snapshot.jpg", 1},
        SettingsCase{"OtherSectionIgnored", "[other]\nSnapshotPath=/x.jpg\n", "/snapshot.jpg", 5}),
    [](const auto& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace netcam::test
