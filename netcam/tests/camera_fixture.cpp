#include "netcam/tests/camera_fixture.h"

#include <cstdlib>
#include <fstream>
#include <iterator>

namespace netcam::test {

bool CameraProcess::Start(const std::vector<std::string>& args) {
    std::vector<std::string> argv{"vemora-sim", "camera", "--port", "0"};
    argv.insert(argv.end(), args.begin(), args.end());
    if (!m_child.Start(sim::SimBinDir() + "vemora-sim", argv)) {
        ADD_FAILURE() << "cannot start vemora-sim in " << sim::SimBinDir();
        return false;
    }
    const auto line = m_child.ReadLine(std::chrono::seconds(20));
    const std::string prefix = "listening on 127.0.0.1:";
    if (!line || line->rfind(prefix, 0) != 0) {
        ADD_FAILURE() << "camera did not come up: " << line.value_or("(no line)");
        return false;
    }
    m_port = std::atoi(line->c_str() + prefix.size());
    return m_port > 0;
}

bool FileIsJpeg(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return bytes.size() >= 4 && static_cast<unsigned char>(bytes[0]) == 0xFF &&
           static_cast<unsigned char>(bytes[1]) == 0xD8 &&
           static_cast<unsigned char>(bytes[bytes.size() - 2]) == 0xFF &&
           static_cast<unsigned char>(bytes[bytes.size() - 1]) == 0xD9;
}

}  // namespace netcam::test
