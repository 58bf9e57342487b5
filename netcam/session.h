#pragma once
// Library-wide state shared by the netcam sources: settings, login records, last error.
// Internal to netcam. All functions are thread-safe.

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "netcam/fetch.h"

namespace netcam {

struct Settings {
    std::string snapshotPath = "/snapshot.jpg";
    int previewRate = 5;  // pictures per second, 1 to 25
};

// Reads "netcam.ini" (section "netcam") from folder, which ends in "/"; missing keys keep
// their defaults, out-of-range rates are clamped.
Settings ReadSettings(const std::string& folder);

// Settings read by the latest NET_DVR_Init.
Settings CurrentSettings();

bool IsInitialised();

// Set by NETCAM_AbortRequests, cleared by NET_DVR_Init: the abort flag of the exchanges a caller
// waits on (logins, captures, the first picture of a blocking preview).
const std::atomic<bool>* RequestsAborted();

// The camera behind a login handle; empty for an unknown handle.
std::optional<CameraAddress> CameraOfLogin(std::int32_t userId);

// The connection of a login handle, shared by its captures (kept until the logout); null for
// an unknown handle.
std::shared_ptr<Connection> ConnectionOfLogin(std::int32_t userId);

// Sets the calling thread's last error.
void SetLastError(std::uint32_t code);

}  // namespace netcam
