/*
 * Starts the simulated site's parts as vemora-sim children and relays their output. Start makes
 * the working folder, then starts the cloud (unless disabled), the indicator and the two cameras
 * in that order, stopping at the first that fails. Each part is waited for until it prints its
 * ready line. Run then polls the stop descriptor and every part's output, prefixing each line with
 * the part's name; m_parts keeps the start order, and the destructor stops the parts in reverse.
 * SiteMeterType reads the indicator model from the site JSON.
 */
#include "sim/site_run.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <nlohmann/json.hpp>

namespace sim {
namespace {

// Each part gets this long to print its ready line.
constexpr auto kStartTimeout = std::chrono::seconds(20);

// The port of the first "127.0.0.1:N" in a line; 0 when there is none.
int LoopbackPortIn(const std::string& line) {
    const std::string host = "127.0.0.1:";
    const auto at = line.find(host);
    if (at == std::string::npos) return 0;
    return std::atoi(line.c_str() + at + host.size());
}

}  // namespace

std::string SiteMeterType(const std::string& siteJson, const std::string& bulkId,
                          std::string* error) {
    // With exceptions off, bad JSON yields a discarded value instead of throwing.
    const nlohmann::json site = nlohmann::json::parse(siteJson, nullptr, false);
    if (site.is_discarded() || !site.is_object()) {
        *error = "the site file is not a JSON object";
        return {};
    }
    const auto accounts = site.find("accounts");
    if (accounts != site.end() && accounts->is_array()) {
        for (const auto& account : *accounts) {
            if (!account.is_object() || !account.contains("handwareInfo")) continue;
            const auto& bridges = account["handwareInfo"];
            if (!bridges.is_array()) continue;
            for (const auto& bridge : bridges) {
                if (!bridge.is_object()) continue;
                const auto id = bridge.find("bulkId");
                const auto meter = bridge.find("meterType");
                if (meter == bridge.end() || !meter->is_string()) continue;
                // With no bulkId, the first weighbridge with a string meterType wins, across
                // accounts in file order. A bridge whose bulkId matches but lacks meterType is
                // skipped, which leads to the "no weighbridge" error.
                const bool match = bulkId.empty() || (id != bridge.end() && id->is_string() &&
                                                      id->get<std::string>() == bulkId);
                if (match) return meter->get<std::string>();
            }
        }
    }
    *error = bulkId.empty() ? "the site file names no weighbridge with a meterType"
                            : "the site file has no weighbridge " + bulkId;
    return {};
}

Site::~Site() {
    // Reverse start order, so the cloud stops last.
    for (auto it = m_parts.rbegin(); it != m_parts.rend(); ++it) it->child->Stop();
}

ChildProcess* Site::Launch(const std::string& name, std::vector<std::string> args) {
    // Start passes args as argv unchanged, so argv[0] has to be put in front.
    args.insert(args.begin(), "vemora-sim");
    auto child = std::make_unique<ChildProcess>();
    if (!child->Start(SimBinDir() + "vemora-sim", args)) {
        std::fprintf(stderr, "vemora-sim site: cannot start the %s\n", name.c_str());
        return nullptr;
    }
    m_parts.push_back({name, std::move(child)});
    return m_parts.back().child.get();
}

bool Site::StartCloud() {
    const std::string orders = m_options.dir + "/orders";
    std::vector<std::string> args{"cloud",  "--port",           std::to_string(m_options.cloudPort),
                                  "--site", m_options.siteFile, "--orders",
                                  orders};
    if (!m_options.ready.empty()) args.insert(args.end(), {"--ready", m_options.ready});
    ChildProcess* cloud = Launch("cloud", args);
    if (cloud == nullptr) return false;
    // The cloud announces its port ("... 127.0.0.1:N") once it listens.
    int port = 0;
    const auto deadline = std::chrono::steady_clock::now() + kStartTimeout;
    // Lines without the address are dropped, and all reads share one deadline, so a chatty cloud
    // cannot stretch the wait past kStartTimeout.
    while (port == 0) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        const auto line = cloud->ReadLine(std::max(left, std::chrono::milliseconds(0)));
        if (!line) {
            std::fputs("vemora-sim site: the cloud did not come up\n", stderr);
            return false;
        }
        // The printed port is read back because --cloud-port 0 lets the cloud pick one.
        port = LoopbackPortIn(*line);
    }
    std::printf("cloud: http://127.0.0.1:%d orders in %s (pid %d)\n", port, orders.c_str(),
                static_cast<int>(cloud->Pid()));
    return true;
}

bool Site::StartIndicator(const std::string& model) {
    const std::string link = m_options.link.empty() ? m_options.dir + "/com1" : m_options.link;
    std::vector<std::string> args{"indicator", "--model", model, "--link", link};
    args.insert(args.end(), m_options.indicatorArgs.begin(), m_options.indicatorArgs.end());
    ChildProcess* indicator = Launch("indicator", args);
    if (indicator == nullptr) return false;
    // RunIndicator prints "link PATH -> /dev/pts/N" as its first line once the line is ready.
    const auto line = indicator->ReadLine(kStartTimeout);
    if (!line || line->rfind("link ", 0) != 0) {
        std::fputs("vemora-sim site: the indicator did not come up\n", stderr);
        return false;
    }
    std::printf("indicator: %s %s (pid %d)\n", model.c_str(), line->c_str(),
                static_cast<int>(indicator->Pid()));
    return true;
}

bool Site::StartCamera(const std::string& name, int port, const std::string& title) {
    std::vector<std::string> args{"camera", "--port", std::to_string(port), "--name",
                                  title,    "--auth", m_options.cameraAuth};
    // Login options go to the camera only when the user or the password is non-empty.
    if (!m_options.cameraUser.empty() || !m_options.cameraPassword.empty()) {
        args.insert(args.end(),
                    {"--user", m_options.cameraUser, "--password", m_options.cameraPassword});
    }
    if (!m_options.cameraSize.empty()) args.insert(args.end(), {"--size", m_options.cameraSize});
    ChildProcess* camera = Launch(name, args);
    if (camera == nullptr) return false;
    const auto line = camera->ReadLine(kStartTimeout);
    const std::string prefix = "listening on ";
    if (!line || line->rfind(prefix, 0) != 0) {
        std::fprintf(stderr, "vemora-sim site: %s did not come up\n", name.c_str());
        return false;
    }
    std::printf("%s: %s %s (pid %d)\n", name.c_str(), line->substr(prefix.size()).c_str(),
                title.c_str(), static_cast<int>(camera->Pid()));
    return true;
}

bool Site::Start(const std::string& model) {
    std::error_code ec;
    // An existing folder is not an error; only a failure sets ec.
    std::filesystem::create_directories(m_options.dir, ec);
    if (ec) {
        std::fprintf(stderr, "vemora-sim site: cannot create %s\n", m_options.dir.c_str());
        return false;
    }
    // The && chain stops at the first part that fails; the parts started by then are stopped by
    // the destructor.
    const bool ok = (!m_options.withCloud || StartCloud()) && StartIndicator(model) &&
                    StartCamera("camera1", m_options.camera1Port, "前相机") &&
                    StartCamera("camera2", m_options.camera2Port, "后相机");
    if (ok) std::puts("site ready");
    std::fflush(stdout);
    return ok;
}

int Site::Run(StopSignals& stop) {
    for (;;) {
        // The list is rebuilt on each pass: entry 0 is the stop descriptor and entry i + 1 is part
        // i.
        std::vector<pollfd> fds{{stop.Fd(), POLLIN, 0}};
        for (const Part& part : m_parts) fds.push_back({part.child->OutputFd(), POLLIN, 0});
        if (poll(fds.data(), fds.size(), -1) < 0) {
            if (errno == EINTR) continue;
            return 1;
        }
        // A stop signal returns 0; the destructor then stops every part.
        if (fds[0].revents != 0) return 0;
        for (std::size_t i = 0; i < m_parts.size(); ++i) {
            if (fds[i + 1].revents == 0) continue;
            Part& part = m_parts[i];
            // A zero timeout drains the lines already waiting without blocking on this part.
            while (auto line = part.child->ReadLine(std::chrono::milliseconds(0))) {
                std::printf("%s: %s\n", part.name.c_str(), line->c_str());
            }
            std::fflush(stdout);
            // OutputFd turns -1 once the child has closed its output. The part is then reaped for
            // up to 2 s, and the whole site ends with 1.
            if (part.child->OutputFd() < 0) {  // output closed: the part ended
                part.child->WaitForExit(std::chrono::seconds(2));
                std::fprintf(stderr, "vemora-sim site: the %s ended\n", part.name.c_str());
                return 1;
            }
        }
    }
}

}  // namespace sim
