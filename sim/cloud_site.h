#pragma once
// The simulated cloud's data: accounts and their weighbridges from a site file, and the small
// codecs the service needs (form bodies, strict base64).

#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

namespace sim {

struct CloudAccount {
    std::string username;
    std::string password;
    std::string companyName;
    int isMember = 0;
    std::string endtime;
    nlohmann::json handwareInfo = nlohmann::json::array();  // weighbridges, as in the file
};

struct CloudSite {
    std::vector<CloudAccount> accounts;
    const CloudAccount* Find(const std::string& username) const;
    bool HasBulk(const std::string& bulkId) const;
};

// Loads a site file: {"accounts": [{"username", "password", "companyName", "isMember",
// "endtime", "handwareInfo": [{"username", "bulkName", "meterType", "cameraType",
// "bulkId"}]}]}. Returns nothing and sets error when the file is unreadable or malformed.
std::optional<CloudSite> LoadCloudSite(const std::string& path, std::string& error);

// Decodes an application/x-www-form-urlencoded body ("+" is a space, %XX a byte).
std::map<std::string, std::string> ParseFormBody(const std::string& body);

// Decodes standard padded base64 (RFC 4648, "+" and "/"); nothing on any other character,
// a bad length or misplaced padding.
std::optional<std::string> DecodeBase64Strict(const std::string& text);

}  // namespace sim
