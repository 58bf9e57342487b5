/*
 * Runs the simulated cloud's server and provides the shared machinery its request handlers use.
 * Start loads the site, applies the readiness and fault settings from the options, picks the first
 * order number from files already on disk, registers the routes and runs the httplib server on its
 * own thread. Stop wakes any held-back requests, then stops and joins that thread. One mutex
 * guards readiness, fault, overrides, orders and the stopping flag. Each weighing handler calls
 * Intercept first, so an override or fault is applied before normal handling, and HoldBack waits
 * on the condition variable so that Stop can release stalled replies.
 */
#include "sim/cloud_server.h"
#include "sim/cloud_reply.h"

#include <httplib.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <filesystem>

namespace sim {

namespace {

using nlohmann::json;

using namespace cloud_reply;

// The highest N of the files "order-N..." in dir (pictures included), 0 when there is none.
int HighestOrderNumber(const std::string& dir) {
    // Reads at most nine digits after "order-", so n stays within int. "order-0042_cam.jpg" gives
    // 42. A directory error ends iteration at once, giving 0.
    int highest = 0;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(dir, ec)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind("order-", 0) != 0) continue;
        int n = 0;
        std::size_t i = 6;
        for (; i < name.size() && i < 6 + 9 && std::isdigit(static_cast<unsigned char>(name[i]));
             ++i)
            n = n * 10 + (name[i] - '0');
        // At least one digit is required, so "order-x.json" is ignored.
        if (i > 6) highest = std::max(highest, n);
    }
    return highest;
}

}  // namespace

// Each summary is flushed so it appears immediately even when standard output is a pipe.
CloudServer::CloudServer(CloudOptions options) : m_options(std::move(options)) {
    onSummary = [](const std::string& line) {
        std::printf("%s\n", line.c_str());
        std::fflush(stdout);
    };
}

CloudServer::~CloudServer() {
    // Stop copes with a server that never started: m_server is null and the thread is not
    // joinable.
    Stop();
}

bool CloudServer::Start(std::string& error) {
    // On failure LoadCloudSite has already filled error.
    auto site = LoadCloudSite(m_options.siteFile, error);
    if (!site) return false;
    m_site = std::move(*site);
    if (!SetReady(m_options.ready)) {
        error = "bad readiness policy: " + m_options.ready;
        return false;
    }
    if (!m_options.fault.empty() && !SetFault(m_options.fault)) {
        error = "bad fault: " + m_options.fault;
        return false;
    }
    if (!m_options.ordersDir.empty()) {
        std::error_code ec;
        std::filesystem::create_directories(m_options.ordersDir, ec);
        if (ec) {
            error = "cannot create " + m_options.ordersDir + ": " + ec.message();
            return false;
        }
        // Numbering continues after the existing files so a restart does not overwrite them: with
        // order-0012.json present, the first new order is 13. Without ordersDir, numbering starts
        // at 1.
        m_firstNumber = HighestOrderNumber(m_options.ordersDir) + 1;
    }
    m_server = std::make_unique<httplib::Server>();
    // A 64 MiB limit lets orders carry several base64 pictures in one body.
    m_server->set_payload_max_length(64u * 1024u * 1024u);
    m_server->Post("/api/interface/login",
                   [this](const httplib::Request& q, httplib::Response& r) { Login(q, r); });
    m_server->Post("/api/submitWeighOrder",
                   [this](const httplib::Request& q, httplib::Response& r) { Submit(q, r); });
    m_server->Post("/weigh/getBulkStatus",
                   [this](const httplib::Request& q, httplib::Response& r) { Status(q, r); });
    // The pattern matches exactly the three control POST paths; GET /sim/orders is routed
    // separately to the same handler.
    m_server->Post(R"(/sim/(ready|fault|reply))",
                   [this](const httplib::Request& q, httplib::Response& r) { Control(q, r); });
    m_server->Get("/sim/orders",
                  [this](const httplib::Request& q, httplib::Response& r) { Control(q, r); });
    // bind_to_any_port returns the chosen port, while bind_to_port's bool is mapped to the port or
    // -1. The check below treats both failure results alike.
    if (m_options.port == 0) {
        m_port = m_server->bind_to_any_port("127.0.0.1");
    } else {
        m_port = m_server->bind_to_port("127.0.0.1", m_options.port) ? m_options.port : -1;
    }
    if (m_port <= 0) {
        error = "cannot listen on 127.0.0.1:" + std::to_string(m_options.port);
        m_server.reset();
        return false;
    }
    // Binding happens in Start, so failure is reported synchronously and Port() is valid once
    // Start returns; only the accept loop runs on the thread.
    m_thread = std::thread([this] { m_server->listen_after_bind(); });
    return true;
}

// The flag is set under the lock before notifying, so a HoldBack about to wait cannot miss it.
// Held-back handlers are released before stop and join so the listen thread can finish. m_stopping
// is never cleared, so any later HoldBack returns at once.
void CloudServer::Stop() {
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_stopCv.notify_all();
    if (m_server) m_server->stop();
    if (m_thread.joinable()) m_thread.join();
}

bool CloudServer::SetReady(const std::string& policy) {
    std::lock_guard lock(m_mutex);
    if (policy == "always") {
        m_ready = Ready::Always;
    } else if (policy == "never") {
        m_ready = Ready::Never;
    } else if (policy.rfind("after:", 0) == 0 && policy.size() > 6 &&
               policy.find_first_not_of("0123456789", 6) == std::string::npos) {
        m_ready = Ready::After;
        m_readyAfter = std::stol(policy.substr(6));
    } else {
        return false;
    }
    // Any accepted policy, including the same one again, resets every weighbridge's query count.
    m_statusQueries.clear();
    return true;
}

// Splits at the first space into mode and path: "slow:200 /api/submitWeighOrder" delays only
// submissions by 200 ms. A valid spec replaces the whole previous fault, so "none" with a path
// still clears a fault on every path.
bool CloudServer::SetFault(const std::string& spec) {
    Fault f;
    std::string mode = spec;
    const auto space = spec.find(' ');
    if (space != std::string::npos) {
        mode = spec.substr(0, space);
        f.path = spec.substr(space + 1);
    }
    if (mode == "none") {
        f.kind = Fault::Kind::None;
    } else if (mode == "http500") {
        f.kind = Fault::Kind::Http500;
    } else if (mode == "notjson") {
        f.kind = Fault::Kind::NotJson;
    } else if (mode == "notobject") {
        f.kind = Fault::Kind::NotObject;
    } else if (mode == "silent") {
        f.kind = Fault::Kind::Silent;
    } else if (mode.rfind("slow:", 0) == 0 && mode.size() > 5 &&
               mode.find_first_not_of("0123456789", 5) == std::string::npos) {
        f.kind = Fault::Kind::Slow;
        f.delayMs = std::stoi(mode.substr(5));
    } else {
        return false;
    }
    std::lock_guard lock(m_mutex);
    m_fault = f;
    return true;
}

std::vector<StoredOrder> CloudServer::Orders() const {
    std::lock_guard lock(m_mutex);
    return m_orders;
}

// Waits until Stop is called or ms elapses; a negative ms waits for Stop alone. The wait releases
// m_mutex, so other requests keep being served meanwhile.
void CloudServer::HoldBack(int ms) {
    std::unique_lock lock(m_mutex);
    if (ms < 0) {
        m_stopCv.wait(lock, [this] { return m_stopping; });
    } else {
        m_stopCv.wait_for(lock, std::chrono::milliseconds(ms), [this] { return m_stopping; });
    }
}

// Overrides are checked before faults and take precedence over them. The fault is copied under the
// lock and applied after it is released, so a held-back reply does not block other threads.
bool CloudServer::Intercept(const std::string& path, httplib::Response& res) {
    Fault fault;
    {
        std::lock_guard lock(m_mutex);
        fault = m_fault;
        const auto it = m_overrides.find(path);
        if (it != m_overrides.end()) {
            res.status = it->second.status;
            res.set_content(it->second.body, kJson);
            return true;
        }
    }
    // A fault limited to one path leaves every other path untouched.
    if (!fault.path.empty() && fault.path != path) return false;
    switch (fault.kind) {
        case Fault::Kind::None:
            return false;
        case Fault::Kind::Http500:
            Answer(res, 500, json{{"code", 500}, {"msg", "服务器内部错误"}, {"data", nullptr}});
            return true;
        case Fault::Kind::NotJson:
            res.status = 200;
            res.set_content("<html><body><h1>502 Bad Gateway</h1></body></html>", "text/html");
            return true;
        case Fault::Kind::NotObject:
            res.status = 200;
            res.set_content("[0, \"1\"]", kJson);
            return true;
        case Fault::Kind::Slow:
            // After the delay, false lets the handler answer normally.
            HoldBack(fault.delayMs);
            return false;
        case Fault::Kind::Silent:
            // Holds the reply until Stop, then answers 503 with no body.
            HoldBack(-1);
            res.status = 503;
            return true;
    }
    return false;
}

void CloudServer::Login(const httplib::Request& req, httplib::Response& res) {
    // An unknown user, a missing field and a wrong password all get the same HTTP 200 reply with
    // code 500.
    if (Intercept(req.path, res)) return;
    if (!ContentTypeIs(req, "application/x-www-form-urlencoded"))
        return BadRequest(res, "content type must be application/x-www-form-urlencoded");
    const auto fields = ParseFormBody(req.body);
    const auto user = fields.find("username");
    const auto pass = fields.find("password");
    const CloudAccount* acc = user == fields.end() ? nullptr : m_site.Find(user->second);
    if (!acc || pass == fields.end() || pass->second != acc->password)
        return Answer(res, 200,
                      json{{"code", 500}, {"msg", "用户名或密码错误"}, {"data", nullptr}});
    // handwareInfo is returned exactly as it was stored from the site file.
    Answer(res, 200,
           json{{"code", 0},
                {"msg", "登录成功"},
                {"data",
                 {{"username", acc->username},
                  {"companyName", acc->companyName},
                  {"isMember", acc->isMember},
                  {"endtime", acc->endtime},
                  {"handwareInfo", acc->handwareInfo}}}});
}

}  // namespace sim
