#pragma once
// Reply helpers shared by the simulated cloud's server and request handlers.
#include <httplib.h>

#include <cctype>
#include <nlohmann/json.hpp>
#include <string>

namespace sim::cloud_reply {

inline constexpr const char* kJson = "application/json; charset=utf-8";

inline void Answer(httplib::Response& res, int status, const nlohmann::json& body) {
    res.status = status;
    res.set_content(body.dump(), kJson);
}

// 400 with the reason in "msg"; such a request is stored nowhere.
inline void BadRequest(httplib::Response& res, const std::string& message) {
    Answer(res, 400, nlohmann::json{{"code", 400}, {"msg", message}, {"data", nullptr}});
}

// True when the request's media type (parameters such as charset left out, any case) is type,
// which is written in lower case.
inline bool ContentTypeIs(const httplib::Request& req, const std::string& type) {
    std::string ct = req.get_header_value("Content-Type");
    const auto semi = ct.find(';');
    if (semi != std::string::npos) ct.resize(semi);
    while (!ct.empty() && ct.back() == ' ') ct.pop_back();
    for (auto& c : ct) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return ct == type;
}

}  // namespace sim::cloud_reply
