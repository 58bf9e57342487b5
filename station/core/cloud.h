#pragma once
// The three exchanges with the cloud weighing service. Each is one blocking POST over a fresh
// HTTP client; the station runs them on its exchange worker. Each leaves one trace line when it
// ends, "<name> 结束: <path> <outcome>", the outcome being the HTTP status and the reply's code,
// the time-out or the connection error; the login's names no account and no password. The
// service address is the one settled at start (station/core/service_address.h).

#include <QByteArray>
#include <QString>
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include "station/core/json.h"
#include "station/core/service_address.h"

// Raised by PostLogin when the exchange itself fails (no connection, broken connection,
// an HTTP status other than 2xx, time-out, reply too large).
class ECloudError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Time-outs of every exchange (connect 10 s, whole exchange 60 s unless changed). Tests
// shorten them to pin time; the station never changes them.
struct TCloudTimeouts {
    long connectMs = 10000;
    long totalMs = 60000;
};

// Everything an exchange needs besides its own fields, taken on the main thread and handed to
// the worker by value: the address, the time-outs and an optional cancel flag (owned by the
// caller, alive for the exchange; when it turns true the exchange fails soon after).
struct TCloudCall {
    TServiceAddress address;
    TCloudTimeouts timeouts;
    const std::atomic<bool>* cancel = nullptr;
};
// The address and time-outs in use now (see ServiceAddress and SetCloudTimeouts).
TCloudCall CurrentCloudCall(const std::atomic<bool>* cancel = nullptr);

// Logs an account in. The reply object, or null when the reply is not JSON or not an object.
std::shared_ptr<TJsonDocument> PostLogin(const TCloudCall& call, const QString& account,
                                         const QString& password);
std::shared_ptr<TJsonDocument> PostLogin(const QString& account, const QString& password);

// One weigh order as the weigh cycle hands it over: the bound weighbridge and up to two
// pictures (empty path = no picture).
struct TWeighOrder {
    QString username;
    QString bulkId;
    QString bulkName;
    QString picture1Path;
    QString picture2Path;
    std::int32_t weight = 0;
};
// Sends a weigh order. True when the service answered "code" 0. Failures are reported in the
// log pane, never raised: a weigh order (weight not 0), which the station then keeps in
// pic/unsent, with "称重单提交失败 (<why>)，已保留在 pic/unsent" in the log pane and the
// trace, <why> being the service's msg, the HTTP status or what was wrong with the reply.
bool SubmitWeighOrder(const TCloudCall& call, const TWeighOrder& order);

// True when the service reports the weighbridge ready ("code" 0 and "data" "1").
bool GetBulkStatus(const TCloudCall& call, const QString& bulkId);
bool GetBulkStatus(const QString& bulkId);

// The file's bytes as one line of standard base64 (the picture text of a weigh order);
// nothing when the file cannot be read.
std::optional<QByteArray> FileToBase64(const QString& path);

// One value of a form body: A-Z, a-z, 0-9 and "*-._" stand for themselves, a space is "+",
// every other character is its UTF-8 bytes as "%" and two uppercase hex digits.
std::string FormEncode(const QString& value);

// ---- service address and limits ------------------------------------------------------
// Settles the address with its report: each refused source on stderr and as a trace line,
// then a trace line naming the address in use and its source. The station calls it at start.
TServiceAddress AnnounceServiceAddress();
// The settled address, used by every exchange; no file is read here. Settled (with its
// report) on first use, and again only when the process's own VEMORA_SERVICE changed since.
// Any thread.
TServiceAddress ServiceAddress();

// Sets the time-outs CurrentCloudCall hands out (main thread, before exchanges start).
void SetCloudTimeouts(const TCloudTimeouts& timeouts);

// Replies larger than this fail the exchange.
constexpr std::size_t kMaxReplyBytes = 16u * 1024u * 1024u;
