/*
 * Talks to the weighing service over HTTP. Each call builds a form or JSON body, posts it through
 * Post using the address and time-outs in a TCloudCall, records the exchange's end through
 * TExchangeEnd, and reads "code" and other fields from the JSON reply. The service address is
 * settled from StationAddressSources and cached together with the environment variable's value it
 * was settled with. It is settled again only when that value changes or AnnounceServiceAddress is
 * called. Time-outs set by SetCloudTimeouts are copied into each call by CurrentCloudCall, so a
 * change reaches only calls built afterwards.
 */
#include "station/core/cloud.h"

#include <QFile>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <utility>

#include "platform/error_output.h"
#include "station/core/feedback.h"
#include "station/core/http.h"
#include "station/core/trim.h"

namespace {

// Written by SetCloudTimeouts and copied into every TCloudCall that CurrentCloudCall builds.
TCloudTimeouts g_timeouts;

const char* const kLoginPath = "/api/interface/login";
const char* const kSubmitPath = "/api/submitWeighOrder";
const char* const kStatusPath = "/weigh/getBulkStatus";

}  // namespace

// Encodes the UTF-8 bytes of value for an application/x-www-form-urlencoded body. Letters, digits
// and * - . _ stay as they are, a space becomes '+', and every other byte becomes %XX in
// upper-case hex. For example, "a b&" gives "a+b%26", and a two-byte UTF-8 character gives two %XX
// groups.
std::string FormEncode(const QString& value) {
    std::string out;
    static const char kHex[] = "0123456789ABCDEF";
    for (unsigned char c : value.toUtf8()) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
            c == '*' || c == '-' || c == '.' || c == '_') {
            out += static_cast<char>(c);
        } else if (c == ' ') {
            out += '+';
        } else {
            out += '%';
            // High nibble, then low: byte 0x26 gives '2' then '6'.
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

namespace {

// Appends text as the inside of a JSON string (quote, backslash and controls escaped).
void AppendJsonText(std::string& out, std::string_view text) {
    for (char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\b':
                out += "\\b";
                break;
            case '\f':
                out += "\\f";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                if (c < 0x20) {
                    char buf[8];
                    std::snprintf(buf, sizeof buf, "\\u%04x", c);
                    out += buf;
                } else {
                    out += ch;
                }
        }
    }
}

void AppendJsonText(std::string& out, const QString& text) {
    // Converted to UTF-8 first, so the byte-wise escaping sees the same bytes that go into the
    // body.
    const QByteArray utf8 = text.toUtf8();
    AppendJsonText(out, std::string_view(utf8.constData(), static_cast<std::size_t>(utf8.size())));
}

std::string Url(const TServiceAddress& a, const char* path) {
    return "http://" + a.host + ":" + std::to_string(a.port) + path;
}

// Writes one trace line when an exchange with the service ends, however it ends: its name,
// path and outcome (HTTP status and reply code, time-out, connection error). Nothing for an
// exchange that never went out. Never holds a body, so never a password.
class TExchangeEnd {
public:
    TExchangeEnd(const char* name, const char* path) : m_name(name), m_path(path) {}
    // Runs when the object leaves scope, so an early return or a throw after Replied still writes
    // the line.
    ~TExchangeEnd() {
        if (!m_sent) return;
        QString outcome;
        switch (m_failure) {
            case THttpFailure::none:
            // A status failure shows the HTTP status alone. A completed exchange also shows the
            // reply code if Code was called, and "无 code" otherwise.
            case THttpFailure::status:
                outcome = QStringLiteral("HTTP %1").arg(m_status);
                if (m_failure == THttpFailure::none)
                    outcome += m_code ? QStringLiteral(" code %1").arg(*m_code)
                                      : QStringLiteral(" 无 code");
                break;
            case THttpFailure::timeout:
                outcome = QStringLiteral("超时 (%1)").arg(m_error);
                break;
            case THttpFailure::connect:
                outcome = QStringLiteral("连接错误 (%1)").arg(m_error);
                break;
            case THttpFailure::tooLarge:
            case THttpFailure::other:
                outcome = QStringLiteral("失败 (%1)").arg(m_error);
                break;
        }
        WriteTrace(QStringLiteral("%1 结束: %2 %3")
                       .arg(QLatin1String(m_name), QLatin1String(m_path), outcome));
    }
    TExchangeEnd(const TExchangeEnd&) = delete;
    TExchangeEnd& operator=(const TExchangeEnd&) = delete;

    // Marks the exchange as sent; without this call the destructor writes nothing.
    void Replied(const THttpReply& reply) {
        m_sent = true;
        m_failure = reply.failure;
        m_status = reply.status;
        m_error = QString::fromStdString(reply.error);
    }
    void Code(std::int32_t code) { m_code = code; }

private:
    const char* m_name;
    const char* m_path;
    bool m_sent = false;
    THttpFailure m_failure = THttpFailure::none;
    long m_status = 0;
    QString m_error;
    std::optional<std::int32_t> m_code;
};

// Why an exchange brought no reply to read, in the words of the log pane.
QString ExchangeFailure(const THttpReply& reply) {
    switch (reply.failure) {
        case THttpFailure::status:
            return QStringLiteral("HTTP %1").arg(reply.status);
        case THttpFailure::timeout:
            return QStringLiteral("超时");
        case THttpFailure::connect:
            return QStringLiteral("连接错误: %1").arg(QString::fromStdString(reply.error));
        case THttpFailure::tooLarge:
            return QStringLiteral("回复过大");
        case THttpFailure::none:
        case THttpFailure::other:
            break;
    }
    // none and other fall through to the reply's own error text.
    return QString::fromStdString(reply.error);
}

// Every post carries the call's connect and total time-outs, the shared reply-size limit and the
// call's cancel flag.
THttpReply Post(const TCloudCall& call, const char* path, std::string_view contentType,
                std::string_view body) {
    THttpRequest req;
    req.url = Url(call.address, path);
    req.contentType = contentType;
    req.body = body;
    req.connectTimeoutMs = call.timeouts.connectMs;
    req.totalTimeoutMs = call.timeouts.totalMs;
    req.maxReplyBytes = kMaxReplyBytes;
    req.cancel = call.cancel;
    return HttpPost(req);
}

}  // namespace

namespace {

// The address settled at start, and the value of the environment variable it was settled
// with: a process whose variable was changed since (tests point the station elsewhere) settles
// again; nothing else re-reads the sources.
struct TSettled {
    // Guards address and env, which ServiceAddress reads and Settle writes.
    std::mutex mutex;
    std::optional<TServiceAddress> address;
    std::optional<std::string> env;
};

TSettled& Settled() {
    static TSettled s;
    return s;
}

// Returns nullopt for an unset variable, so an unset variable and one set to empty compare as
// different.
std::optional<std::string> CurrentEnv(const TAddressSources& sources) {
    const char* v = std::getenv(sources.envName.c_str());
    return v ? std::optional<std::string>(v) : std::nullopt;
}

// The environment is read before resolving, so the cache records the value the address was settled
// with. Resolving, with its messages and trace, runs before the lock is taken.
TServiceAddress Settle(const TAddressSources& sources) {
    const std::optional<std::string> env = CurrentEnv(sources);
    const TServiceAddress a = ResolveServiceAddress(sources, [](const QString& t) {
        platform::TellProgramMessage("Vemora", t.toStdString());
        WriteTrace(t);
    });
    WriteTrace(QStringLiteral("服务地址: %1:%2 (%3)")
                   .arg(QString::fromStdString(a.host))
                   .arg(a.port)
                   .arg(QString::fromStdString(a.source)));
    // When two threads settle at once, each stores its result and the later store stays.
    std::lock_guard lock(Settled().mutex);
    Settled().address = a;
    Settled().env = env;
    return a;
}

}  // namespace

TServiceAddress ServiceAddress() {
    const TAddressSources sources = StationAddressSources();
    {
        std::lock_guard lock(Settled().mutex);
        // The cached address is reused only while the variable's current value equals the one it
        // was settled with. Otherwise Settle runs after this lock is released.
        if (Settled().address && Settled().env == CurrentEnv(sources)) return *Settled().address;
    }
    return Settle(sources);
}

// Settles anew on every call, so the address is traced and the cache refreshed even when nothing
// changed.
TServiceAddress AnnounceServiceAddress() {
    return Settle(StationAddressSources());
}

void SetCloudTimeouts(const TCloudTimeouts& timeouts) {
    g_timeouts = timeouts;
}

TCloudCall CurrentCloudCall(const std::atomic<bool>* cancel) {
    return TCloudCall{ServiceAddress(), g_timeouts, cancel};
}

// Returns nullopt when the file cannot be opened or a read error occurs; an empty readable file
// gives an empty array.
std::optional<QByteArray> FileToBase64(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return std::nullopt;
    const QByteArray bytes = f.readAll();
    if (f.error() != QFileDevice::NoError) return std::nullopt;
    return bytes.toBase64();  // one line, no breaks
}

std::shared_ptr<TJsonDocument> PostLogin(const QString& account, const QString& password) {
    return PostLogin(CurrentCloudCall(), account, password);
}

std::shared_ptr<TJsonDocument> PostLogin(const TCloudCall& call, const QString& account,
                                         const QString& password) {
    // The end line is written however this function leaves, including through the throw below.
    TExchangeEnd end("Http_Login", kLoginPath);
    std::string body = "username=";
    body += FormEncode(TrimControl(account));
    body += "&password=";
    body += FormEncode(TrimControl(password));
    const THttpReply reply = Post(call, kLoginPath, "application/x-www-form-urlencoded", body);
    end.Replied(reply);
    // A failed exchange throws ECloudError. A reply that is not a JSON object returns null
    // instead.
    if (!reply.ok) throw ECloudError("login exchange failed: " + reply.error);
    auto doc = ParseJson(TrimControl(std::string_view(reply.body)));
    if (!doc || !doc->IsObject()) return nullptr;
    // An integer code goes only into the end line; the caller reads the document itself.
    if (std::int32_t code = 0; TryGetInt(*doc, QStringLiteral("code"), code)) end.Code(code);
    return doc;
}

// Builds one JSON order that carries both pictures as Base64 and posts it. Returns true only for a
// reply object with integer code 0. Whenever failed is reached with a non-zero weight, it logs and
// traces the reason.
bool SubmitWeighOrder(const TCloudCall& call, const TWeighOrder& order) {
    const std::int32_t weight = order.weight;
    static const QString kFailure = QStringLiteral("提交重量接口异常");
    // An empty path is no picture; a path that cannot be read fails the order.
    const auto pictureText = [](const QString& path) -> std::optional<QByteArray> {
        return path.isEmpty() ? std::optional<QByteArray>(QByteArray()) : FileToBase64(path);
    };
    std::optional<QByteArray> text1 = pictureText(order.picture1Path);
    std::optional<QByteArray> text2 = pictureText(order.picture2Path);
    // An unreadable picture fails the order before anything is sent. No exchange-end line is
    // written, since the TExchangeEnd is made later.
    if (!text1 || !text2) {
        AddLog(kFailure);
        return false;
    }
    QByteArray img1 = std::move(*text1);
    QByteArray img2 = std::move(*text2);
    // The picture text goes in unescaped, since Base64 holds no quote or backslash; username, bulk
    // id and bulk name are escaped.
    const auto build = [&](std::string_view picture1, std::string_view picture2) {
        std::string b;
        // Reserves room for both pictures plus 512 bytes for the fixed text and the other fields.
        b.reserve(picture1.size() + picture2.size() + 512);
        b += "{\"username\": \"";
        AppendJsonText(b, order.username);
        b += "\", \"imgs\": [{\"cameraID\": \"1\",\"img\": \"";
        b += picture1;
        b += "\"},{\"cameraID\": \"2\",\"img\": \"";
        b += picture2;
        b += "\"}],\"wagonID\": \"";
        AppendJsonText(b, order.bulkId);
        b += "\",\"wagonName\":\"";
        AppendJsonText(b, order.bulkName);
        b += "\",\"weight\": " + std::to_string(weight) + "}";
        return b;
    };
    // A trace line holds 4091 bytes: with the pictures' text in it, the weight and the
    // weighbridge after them were cut off. The trace names each picture's size instead.
    const auto shown = [](const QByteArray& picture) {
        // A picture of 64 bytes or less is shown whole. A 30000-byte picture shows as its first 16
        // bytes followed by "...(30000 bytes)".
        return picture.size() <= 64 ? picture.toStdString()
                                    : picture.left(16).toStdString() + "...(" +
                                          std::to_string(picture.size()) + " bytes)";
    };
    const std::string traced = build(shown(img1), shown(img2));
    std::string body =
        build(std::string_view(img1.constData(), static_cast<std::size_t>(img1.size())),
              std::string_view(img2.constData(), static_cast<std::size_t>(img2.size())));
    // Once body holds the Base64 text, the separate copies are released, so only body holds the
    // pictures during the post.
    img1.clear();
    img2.clear();

    WriteTraceUtf8("Post:Http_SubmitWeighOrder:parm =" + traced);
    TExchangeEnd end("Http_SubmitWeighOrder", kSubmitPath);
    const THttpReply reply = Post(call, kSubmitPath, "application/json", body);
    end.Replied(reply);
    // A weigh order that failed is kept by the weigh cycle: the operator is told so and why.
    // A zero order is not kept; it says only what it always said.
    const auto failed = [weight](const QString& why) {
        // For weight 0 this returns false without logging. The branches below that log kFailure do
        // so before calling it.
        if (weight == 0) return false;
        const QString line = QStringLiteral("称重单提交失败 (%1)，已保留在 pic/unsent").arg(why);
        AddLog(line);
        WriteTrace(line);
        return false;
    };
    if (!reply.ok) {
        if (weight == 0) AddLog(kFailure);
        return failed(ExchangeFailure(reply));
    }
    WriteTraceUtf8("Http_SubmitWeighOrder : " + reply.body);
    const auto doc = ParseJson(reply.body);
    if (!doc) return failed(QStringLiteral("HTTP %1, 回复不是 JSON").arg(reply.status));
    if (!doc->IsObject()) {
        if (weight == 0) AddLog(kFailure);
        return failed(QStringLiteral("HTTP %1, 回复不是 JSON 对象").arg(reply.status));
    }
    std::int32_t code = 0;
    if (!TryGetInt(*doc, QStringLiteral("code"), code))
        return failed(QStringLiteral("HTTP %1, 回复没有 code").arg(reply.status));
    end.Code(code);
    // Only code 0 counts as success, and the success line is logged only for a non-zero weight.
    if (code == 0) {
        if (weight != 0) AddLog(QStringLiteral("提交重量成功:%1Kg").arg(weight));
        return true;
    }
    QString msg;
    TryGetStr(*doc, QStringLiteral("msg"), msg);
    msg = msg.trimmed();
    // The reason is the service's trimmed msg followed by the code. An empty msg leaves the code
    // alone: code 3 gives "code 3".
    return failed(msg.isEmpty() ? QStringLiteral("code %1").arg(code)
                                : QStringLiteral("%1, code %2").arg(msg).arg(code));
}

bool GetBulkStatus(const QString& bulkId) {
    return GetBulkStatus(CurrentCloudCall(), bulkId);
}

// Returns true only when the reply is an object whose integer code is 0 and whose data is exactly
// the string "1". A failed exchange, or any other reply, gives false.
bool GetBulkStatus(const TCloudCall& call, const QString& bulkId) {
    std::string body = "{\"bulkId\": \"";
    AppendJsonText(body, bulkId);
    body += "\"}";
    WriteTraceUtf8("Post:Http_GetBulkStatus:parm =" + body);
    TExchangeEnd end("Http_GetBulkStatus", kStatusPath);
    const THttpReply reply = Post(call, kStatusPath, "application/json", body);
    end.Replied(reply);
    if (!reply.ok) {
        AddLog(QStringLiteral("查询地磅状态异常"));
        return false;
    }
    WriteTraceUtf8("Http_GetBulkStatus : " + reply.body);
    const auto doc = ParseJson(reply.body);
    if (!doc) return false;
    if (!doc->IsObject()) {
        AddLog(QStringLiteral("查询地磅状态异常"));
        return false;
    }
    std::int32_t code = -1;
    QString data;
    // A missing or non-integer code returns false without logging, and the end line then shows no
    // code.
    if (!TryGetInt(*doc, QStringLiteral("code"), code)) return false;
    end.Code(code);
    return code == 0 && TryGetStr(*doc, QStringLiteral("data"), data) &&
           data == QStringLiteral("1");
}
