// The camera subcommand over real HTTP on loopback: authentication, faults, pictures.
#include <httplib.h>

#include <gtest/gtest.h>

#include <QImage>

#include "testkit/testkit.h"

namespace sim {
namespace {

// `vemora-sim camera --port 0 <args>`, with its port learnt.
class Camera : public testkit::SimServer {
public:
    // A failed Start records a test failure but does not throw, so each test checks Port() > 0
    // before using the camera.
    explicit Camera(const std::vector<std::string>& args) {
        if (!Start("camera", args)) ADD_FAILURE() << Error();
    }
};

enum class ClientAuth { kNone, kBasic, kDigest };

// One request against one camera: the flags it is started with, the credentials the client sends,
// and the status, challenge and body expected back.
struct HttpCase {
    const char* name;
    std::vector<std::string> cameraArgs;
    ClientAuth auth;
    const char* password;
    const char* path;
    int status;
    const char* challenge;  // expected start of WWW-Authenticate, "" for none
    bool wholeJpeg;
};

void PrintTo(const HttpCase& c, std::ostream* os) {
    *os << c.name;
}

// Looks only at the JPEG start marker in the first two bytes and the end marker in the last two,
// so a body cut short loses its end marker and fails, and a body shorter than four bytes never
// passes.
bool WholeJpeg(const std::string& body) {
    return body.size() >= 4 && static_cast<unsigned char>(body[0]) == 0xFF &&
           static_cast<unsigned char>(body[1]) == 0xD8 &&
           static_cast<unsigned char>(body[body.size() - 2]) == 0xFF &&
           static_cast<unsigned char>(body[body.size() - 1]) == 0xD9;
}

class CameraHttpTest : public ::testing::TestWithParam<HttpCase> {};

TEST_P(CameraHttpTest, Answers) {
    const HttpCase& c = GetParam();
    Camera camera(c.cameraArgs);
    ASSERT_GT(camera.Port(), 0);
    httplib::Client client("127.0.0.1", camera.Port());
    client.set_read_timeout(10, 0);
    // The user name is always admin, the same as in kDigest and kBasic, so only the password and
    // the scheme vary between cases.
    if (c.auth == ClientAuth::kBasic) client.set_basic_auth("admin", c.password);
    if (c.auth == ClientAuth::kDigest) client.set_digest_auth("admin", c.password);
    const auto res = client.Get(c.path);
    ASSERT_TRUE(res) << httplib::to_string(res.error());
    EXPECT_EQ(res->status, c.status);
    // rfind with position 0 is a prefix test; an empty expected challenge is a prefix of any
    // value, so those cases place no requirement on the header.
    EXPECT_EQ(res->get_header_value("WWW-Authenticate").rfind(c.challenge, 0), 0u)
        << res->get_header_value("WWW-Authenticate");
    EXPECT_EQ(WholeJpeg(res->body), c.wholeJpeg);
}

// No --auth here, so these cases rely on digest being the camera's default scheme, as the Digest
// challenges in the DigestCamera cases show.
const std::vector<std::string> kDigest{"--user", "admin", "--password", "12345"};
const std::vector<std::string> kBasic{"--user", "admin", "--password", "12345", "--auth", "basic"};

// Takes base by value and appends more to that copy, so the shared argument lists stay unchanged.
std::vector<std::string> With(std::vector<std::string> base, std::vector<std::string> more) {
    base.insert(base.end(), more.begin(), more.end());
    return base;
}

// Refuse answers 401 even to the right digest credentials, a refusing camera with no user
// challenges with Basic, and Broken answers 200 with a body that is not a whole JPEG.
INSTANTIATE_TEST_SUITE_P(
    Cases, CameraHttpTest,
    ::testing::Values(
        HttpCase{"OpenCamera", {}, ClientAuth::kNone, "", "/snapshot.jpg", 200, "", true},
        HttpCase{"DigestRight", kDigest, ClientAuth::kDigest, "12345", "/snapshot.jpg", 200, "",
                 true},
        HttpCase{"DigestWrong", kDigest, ClientAuth::kDigest, "1234", "/snapshot.jpg", 401,
                 "Digest ", false},
        HttpCase{"DigestCameraNoCredentials", kDigest, ClientAuth::kNone, "", "/snapshot.jpg", 401,
                 "Digest ", false},
        HttpCase{"DigestCameraRefusesBasic", kDigest, ClientAuth::kBasic, "12345", "/snapshot.jpg",
                 401, "Digest ", false},
        HttpCase{"BasicRight", kBasic, ClientAuth::kBasic, "12345", "/snapshot.jpg", 200, "", true},
        HttpCase{"BasicWrong", kBasic, ClientAuth::kBasic, "123456", "/snapshot.jpg", 401, "Basic ",
                 false},
        HttpCase{"OtherPath", kDigest, ClientAuth::kDigest, "12345", "/index.html", 404, "", false},
        HttpCase{"OwnPath", With(kDigest, {"--path", "/cgi/snap.jpg"}), ClientAuth::kDigest,
                 "12345", "/cgi/snap.jpg", 200, "", true},
        HttpCase{"Refuse", With(kDigest, {"--fault", "refuse"}), ClientAuth::kDigest, "12345",
                 "/snapshot.jpg", 401, "Digest ", false},
        HttpCase{"RefuseWithoutUser",
                 {"--fault", "refuse"},
                 ClientAuth::kNone,
                 "",
                 "/snapshot.jpg",
                 401,
                 "Basic ",
                 false},
        HttpCase{"Broken", With(kBasic, {"--fault", "broken"}), ClientAuth::kBasic, "12345",
                 "/snapshot.jpg", 200, "", false}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(CameraPictureTest, EveryPictureIsFreshAndOfTheAskedSize) {
    // The two pictures must differ, so each request must render a new image; Qt decodes the first
    // one to check the 320x240 size.
    Camera camera({"--size", "320x240", "--name", "后相机"});
    ASSERT_GT(camera.Port(), 0);
    httplib::Client client("127.0.0.1", camera.Port());
    const auto first = client.Get("/snapshot.jpg");
    const auto second = client.Get("/snapshot.jpg");
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->get_header_value("Content-Type"), "image/jpeg");
    EXPECT_NE(first->body, second->body);
    const QImage image = QImage::fromData(reinterpret_cast<const uchar*>(first->body.data()),
                                          static_cast<int>(first->body.size()), "JPG");
    EXPECT_EQ(image.size(), QSize(320, 240));
}

TEST(CameraFaultTest, NoPreviewServesOnlyTheFirstPicture) {
    Camera camera(With(kBasic, {"--fault", "nopreview"}));
    ASSERT_GT(camera.Port(), 0);
    httplib::Client client("127.0.0.1", camera.Port());
    client.set_basic_auth("admin", "12345");
    std::vector<int> statuses;
    // Three requests on one client: with nopreview the first gets a picture and every later one
    // gets 503.
    for (int i = 0; i < 3; ++i) {
        const auto res = client.Get("/snapshot.jpg");
        statuses.push_back(res ? res->status : -1);
    }
    EXPECT_EQ(statuses, (std::vector<int>{200, 503, 503}));
}

TEST(CameraFaultTest, StallNeverAnswersButStopsCleanly) {
    Camera camera({"--fault", "stall"});
    ASSERT_GT(camera.Port(), 0);
    httplib::Client client("127.0.0.1", camera.Port());
    // The one-second read timeout makes the stalled request fail quickly; then Stop waits up to
    // ten seconds and expects exit status 0.
    client.set_read_timeout(1, 0);
    const auto res = client.Get("/snapshot.jpg");
    EXPECT_FALSE(res);
    // A stalled request must not keep the camera from ending on SIGTERM.
    const int status = camera.Process().Stop(std::chrono::seconds(10));
    EXPECT_EQ(status, 0);
}

}  // namespace
}  // namespace sim
