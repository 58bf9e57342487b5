#pragma once
// vemora-sim site: the cloud, the indicator and two cameras as child processes of one command.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "sim/site_child.h"
#include "sim/site_signals.h"

namespace sim {

struct SiteOptions {
    std::string siteFile;  // the cloud's site file; also names the indicator model
    std::string dir = "vemora-site";
    bool withCloud = true;
    int cloudPort = 9000;
    std::string ready;                       // passed to the cloud as --ready when not empty
    std::string model;                       // empty: the meterType of the chosen weighbridge
    std::string bulkId;                      // empty: the first weighbridge of the site file
    std::string link;                        // empty: <dir>/com1
    std::vector<std::string> indicatorArgs;  // --weight/--script/--trucks/--period/--stand
    int camera1Port = 8001;
    int camera2Port = 8002;
    std::string cameraUser = "admin";
    std::string cameraPassword = "admin123";
    std::string cameraAuth = "digest";
    std::string cameraSize;  // empty: the camera's default
};

// The meterType of the weighbridge with bulkId (or the first one when bulkId is empty) in a
// site file's text; empty with error set when there is none.
std::string SiteMeterType(const std::string& siteJson, const std::string& bulkId,
                          std::string* error);

// Owns the children; the destructor stops them in reverse order of starting.
class Site {
public:
    explicit Site(SiteOptions options) : m_options(std::move(options)) {}
    ~Site();
    Site(const Site&) = delete;
    Site& operator=(const Site&) = delete;

    // Starts every part and waits until each is ready, printing one line per part and then
    // "site ready". Returns false (after printing why) when a part fails to come up.
    bool Start(const std::string& model);

    // Forwards the parts' output lines, prefixed with their names, until SIGINT/SIGTERM (0)
    // or until a part ends by itself (1).
    int Run(StopSignals& stop);

private:
    struct Part {
        std::string name;
        std::unique_ptr<ChildProcess> child;
    };
    ChildProcess* Launch(const std::string& name, std::vector<std::string> args);
    bool StartCloud();
    bool StartIndicator(const std::string& model);
    bool StartCamera(const std::string& name, int port, const std::string& title);

    const SiteOptions m_options;
    std::vector<Part> m_parts;
};

}  // namespace sim
