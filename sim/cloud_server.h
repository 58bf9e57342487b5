#pragma once
// The simulated cloud weighing service: an HTTP server on loopback answering the station's
// three requests from a site file, with a readiness policy and injectable faults.
//
//   POST /api/interface/login    form body username, password
//   POST /api/submitWeighOrder   JSON weigh order; stored (body and decoded pictures)
//   POST /weigh/getBulkStatus    JSON {"bulkId": ...}; "data" "1" when ready
// Readiness "after:N" counts the queries of each truck: a weighbridge is ready from its
// (N+1)th query on, and every order posted for it (the weighing, or the zero order when the
// bridge is cleared) starts its count again.
// Control requests (for tests and demos):
//   POST /sim/ready   body always | never | after:N
//   POST /sim/fault   body none | http500 | notjson | notobject | slow:MS | silent, optionally
//                     followed by " PATH" to limit it to one request path
//   POST /sim/reply   JSON {"path": P, "status": S, "body": B}: answer P with S and B from now
//                     on ("bodyBase64" instead of "body" for bytes that are not UTF-8);
//                     {"path": P} alone clears it
//   GET  /sim/orders  JSON array of the stored orders' summaries
//
// Threads: the server runs on a thread owned by the CloudServer; Stop and the destructor end
// it, also while replies are being held back by a "slow" or "silent" fault.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "sim/cloud_site.h"

namespace httplib {
class Server;
struct Request;
struct Response;
}  // namespace httplib

namespace sim {

struct CloudOptions {
    int port = 9000;  // 0 picks a free port
    std::string siteFile;
    // Empty: orders are only counted and summarised. Otherwise each order is stored as
    // order-NNNN.json (and its pictures), numbered on after the files already there.
    std::string ordersDir;
    std::string ready = "always";
    std::string fault;  // as the body of /sim/fault
};

struct StoredOrder {
    int number = 0;
    std::string username;
    std::string wagonId;
    std::string wagonName;
    long long weight = 0;
    std::vector<std::size_t> pictureBytes;  // per "imgs" entry; 0 when its "img" is empty
};

class CloudServer {
public:
    explicit CloudServer(CloudOptions options);
    ~CloudServer();
    CloudServer(const CloudServer&) = delete;
    CloudServer& operator=(const CloudServer&) = delete;

    // Loads the site and starts listening on 127.0.0.1. False with error on failure.
    bool Start(std::string& error);
    void Stop();
    int Port() const { return m_port; }

    bool SetReady(const std::string& policy);  // always | never | after:N
    bool SetFault(const std::string& spec);
    std::vector<StoredOrder> Orders() const;

    // Called with each order's one-line summary (default: printed to standard output).
    std::function<void(const std::string&)> onSummary;

private:
    struct Fault {
        enum class Kind { None, Http500, NotJson, NotObject, Slow, Silent } kind = Kind::None;
        int delayMs = 0;
        std::string path;  // empty: every request path
    };
    struct Reply {
        int status;
        std::string body;
    };
    // Applies a fault or an override for path; true when the response is already decided.
    bool Intercept(const std::string& path, httplib::Response& res);
    void HoldBack(int ms);
    void Login(const httplib::Request& req, httplib::Response& res);
    void Submit(const httplib::Request& req, httplib::Response& res);
    void Status(const httplib::Request& req, httplib::Response& res);
    void Control(const httplib::Request& req, httplib::Response& res);

    CloudOptions m_options;
    CloudSite m_site;
    std::unique_ptr<httplib::Server> m_server;
    std::thread m_thread;
    int m_port = 0;

    mutable std::mutex m_mutex;
    std::condition_variable m_stopCv;
    bool m_stopping = false;
    enum class Ready { Always, Never, After } m_ready = Ready::Always;
    long m_readyAfter = 0;
    std::map<std::string, long> m_statusQueries;  // per weighbridge, since its last order
    Fault m_fault;
    std::map<std::string, Reply> m_overrides;
    std::vector<StoredOrder> m_orders;
    int m_firstNumber = 1;  // orders are numbered on after those already in ordersDir
};

}  // namespace sim
