#pragma once
// Reply helpers shared by the simulated cloud's server and request handlers.
#include <httplib.h>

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

}  // namespace sim::cloud_reply
