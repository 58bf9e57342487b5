/*
 * Starts the kit's simulated camera and turns a failed start into a test failure carrying the
 * launcher's error. Also checks a saved picture's first and last bytes for the JPEG markers.
 */
#include "netcam/tests/camera_fixture.h"

#include <fstream>
#include <iterator>

namespace netcam::test {

bool CameraProcess::Start(const std::vector<std::string>& args) {
    if (m_server.Start("camera", args)) return true;
    ADD_FAILURE() << m_server.Error();
    return false;
}

bool FileIsJpeg(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Four bytes is the least that holds both two-byte markers. A file that cannot be opened
    // yields no bytes and fails here.
    return bytes.size() >= 4 && static_cast<unsigned char>(bytes[0]) == 0xFF &&
           static_cast<unsigned char>(bytes[1]) == 0xD8 &&
           static_cast<unsigned char>(bytes[bytes.size() - 2]) == 0xFF &&
           static_cast<unsigned char>(bytes[bytes.size() - 1]) == 0xD9;
}

}  // namespace netcam::test
