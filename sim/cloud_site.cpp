/*
 * Loads the simulated cloud's site and provides the lookups and small parsers its handlers use.
 * LoadCloudSite reads the whole file, requires an "accounts" array and builds one CloudAccount for
 * each object entry, turning non-string fields into text. Find and HasBulk search those accounts
 * linearly for logins and status queries. ParseFormBody decodes login form bodies, and
 * DecodeBase64Strict decodes order pictures and base64 overrides.
 */
#include "sim/cloud_site.h"

#include <cctype>
#include <fstream>
#include <sstream>

namespace sim {

const CloudAccount* CloudSite::Find(const std::string& username) const {
    // With duplicate usernames the first account in file order wins.
    for (const auto& a : accounts)
        if (a.username == username) return &a;
    return nullptr;
}

// Compares ids as text: string ids directly, other values through dump, so a numeric 7 in the file
// matches "7" in a request.
bool CloudSite::HasBulk(const std::string& bulkId) const {
    for (const auto& a : accounts)
        for (const auto& b : a.handwareInfo) {
            // contains is false for entries that are not objects, so such entries are skipped like
            // those without "bulkId".
            if (!b.contains("bulkId")) continue;
            const auto& id = b["bulkId"];
            if ((id.is_string() && id.get<std::string>() == bulkId) ||
                (!id.is_string() && id.dump() == bulkId))
                return true;
        }
    return false;
}

namespace {

// Unlike the handlers' TextOf, there is no object check here; the only caller passes entries it
// has already checked to be objects.
std::string Text(const nlohmann::json& o, const char* key) {
    if (!o.contains(key)) return {};
    const auto& v = o[key];
    return v.is_string() ? v.get<std::string>() : v.dump();
}

}  // namespace

std::optional<CloudSite> LoadCloudSite(const std::string& path, std::string& error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "cannot read the site file " + path;
        return std::nullopt;
    }
    std::stringstream ss;
    ss << in.rdbuf();
    const auto j = nlohmann::json::parse(ss.str(), nullptr, false);
    if (j.is_discarded() || !j.is_object() || !j.contains("accounts") ||
        !j["accounts"].is_array()) {
        error = "the site file needs a JSON object with an \"accounts\" array: " + path;
        return std::nullopt;
    }
    CloudSite site;
    for (const auto& a : j["accounts"]) {
        // Non-object account entries are dropped without an error, and a non-integer "isMember"
        // becomes 0.
        if (!a.is_object()) continue;
        CloudAccount acc;
        acc.username = Text(a, "username");
        acc.password = Text(a, "password");
        acc.companyName = Text(a, "companyName");
        acc.isMember = a.contains("isMember") && a["isMember"].is_number_integer()
                           ? a["isMember"].get<int>()
                           : 0;
        acc.endtime = Text(a, "endtime");
        // The weighbridge list is copied verbatim only when it is an array; otherwise the default
        // empty array stays.
        if (a.contains("handwareInfo") && a["handwareInfo"].is_array())
            acc.handwareInfo = a["handwareInfo"];
        site.accounts.push_back(std::move(acc));
    }
    return site;
}

// Splits on '&' and then on the first '=': "a=1&&b" gives {a: "1", b: ""}. A later duplicate key
// overwrites an earlier one.
std::map<std::string, std::string> ParseFormBody(const std::string& body) {
    auto decode = [](const std::string& s) {
        std::string out;
        for (std::size_t i = 0; i < s.size(); ++i) {
            if (s[i] == '+') {
                out += ' ';
            } else if (s[i] == '%' && i + 2 < s.size() &&
                       std::isxdigit(static_cast<unsigned char>(s[i + 1])) &&
                       std::isxdigit(static_cast<unsigned char>(s[i + 2]))) {
                out += static_cast<char>(std::stoi(s.substr(i + 1, 2), nullptr, 16));
                i += 2;
            } else {
                out += s[i];
            }
        }
        return out;
    };
    std::map<std::string, std::string> fields;
    std::size_t start = 0;
    // Using <= processes the segment after the last '&'. An empty body yields one empty pair,
    // which is skipped.
    while (start <= body.size()) {
        std::size_t end = body.find('&', start);
        if (end == std::string::npos) end = body.size();
        const std::string pair = body.substr(start, end - start);
        if (!pair.empty()) {
            const auto eq = pair.find('=');
            fields[decode(pair.substr(0, eq))] =
                eq == std::string::npos ? std::string() : decode(pair.substr(eq + 1));
        }
        start = end + 1;
    }
    return fields;
}

std::optional<std::string> DecodeBase64Strict(const std::string& text) {
    // Only whole quartets are accepted, and "" decodes to an empty string.
    if (text.size() % 4 != 0) return std::nullopt;
    auto value = [](char c) -> int {
        if (c >= 'A' && c <= 'Z') return c - 'A';
        if (c >= 'a' && c <= 'z') return c - 'a' + 26;
        if (c >= '0' && c <= '9') return c - '0' + 52;
        if (c == '+') return 62;
        if (c == '/') return 63;
        return -1;
    };
    std::string out;
    out.reserve(text.size() / 4 * 3);
    for (std::size_t i = 0; i < text.size(); i += 4) {
        const bool last = i + 4 == text.size();
        int v[4];
        int pad = 0;
        for (int k = 0; k < 4; ++k) {
            const char c = text[i + static_cast<std::size_t>(k)];
            // '=' is accepted only in positions 2 and 3 of the final quartet; anywhere else it
            // fails the value check below.
            if (c == '=' && last && k >= 2) {
                ++pad;
                v[k] = 0;
                continue;
            }
            // A character after padding is rejected, so "AB=C" fails.
            if (pad > 0) return std::nullopt;  // data after padding
            v[k] = value(c);
            if (v[k] < 0) return std::nullopt;
        }
        // Four 6-bit values form one 24-bit group. One '=' keeps two of its three bytes, and "=="
        // keeps one.
        const unsigned n = (static_cast<unsigned>(v[0]) << 18) |
                           (static_cast<unsigned>(v[1]) << 12) |
                           (static_cast<unsigned>(v[2]) << 6) | static_cast<unsigned>(v[3]);
        out += static_cast<char>((n >> 16) & 0xff);
        if (pad < 2) out += static_cast<char>((n >> 8) & 0xff);
        if (pad < 1) out += static_cast<char>(n & 0xff);
    }
    return out;
}

}  // namespace sim
