// The weigh order, status and control requests of the simulated cloud.
#include <httplib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>

#include "sim/cloud_reply.h"
#include "sim/cloud_server.h"

namespace sim {

namespace {

using nlohmann::json;

using namespace cloud_reply;

// Returns the value at key as text: strings as they are, any other JSON value through dump (number
// 42 gives "42", null gives "null"). Returns empty when o is not an object or lacks key, which
// matters because "imgs" entries may be any JSON type.
std::string TextOf(const json& o, const char* key) {
    if (!o.is_object() || !o.contains(key)) return {};
    const auto& v = o[key];
    return v.is_string() ? v.get<std::string>() : v.dump();
}

// Truncates and rewrites path; the result is false when opening or writing failed. Submit does not
// check it, so an unwritable orders directory does not change the reply.
bool WriteBytes(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

// The request's body as a JSON object; otherwise answers 400 and gives nothing.
std::optional<json> JsonObjectBody(const httplib::Request& req, httplib::Response& res) {
    // The media type is checked before parsing, so a well-formed JSON body sent under another
    // content type is still rejected.
    if (!ContentTypeIs(req, "application/json")) {
        BadRequest(res, "content type must be application/json");
        return std::nullopt;
    }
    // Parsing with exceptions off yields a discarded value on invalid input instead of throwing.
    json body = json::parse(req.body, nullptr, false);
    if (body.is_discarded() || !body.is_object()) {
        BadRequest(res, body.is_discarded() ? "the body is not valid JSON"
                                            : "the body is not a JSON object");
        return std::nullopt;
    }
    return body;
}

}  // namespace

// Every field and picture is validated before anything is stored, so a 400 leaves no order,
// number, count reset or file behind. Intercept runs first, so a fault or override answers without
// validation.
void CloudServer::Submit(const httplib::Request& req, httplib::Response& res) {
    if (Intercept(req.path, res)) return;
    const std::optional<json> body = JsonObjectBody(req, res);
    if (!body) return;
    const json& order = *body;
    // Only a JSON integer passes: 12.5 or "12" is rejected.
    if (!order.contains("weight") || !order["weight"].is_number_integer())
        return BadRequest(res, "\"weight\" must be an integer");
    if (!order.contains("imgs") || !order["imgs"].is_array())
        return BadRequest(res, "\"imgs\" must be an array");

    StoredOrder stored;
    stored.username = TextOf(order, "username");
    stored.wagonId = TextOf(order, "wagonID");
    stored.wagonName = TextOf(order, "wagonName");
    stored.weight = order["weight"].get<long long>();
    std::vector<std::pair<std::string, std::string>> pictures;  // camera id, JPEG bytes
    for (std::size_t i = 0; i < order["imgs"].size(); ++i) {
        const json& img = order["imgs"][i];
        // An entry without "img" gets empty text, which decodes to zero bytes and is recorded as 0
        // but not written. An entry whose "img" is not a string is rejected.
        const std::string text = TextOf(img, "img");
        if (!img.is_object() || (img.contains("img") && !img["img"].is_string()))
            return BadRequest(res, "imgs[" + std::to_string(i) + "] needs a string \"img\"");
        // Empty text has length 0, a multiple of four, so it decodes to an empty string rather
        // than failing.
        auto bytes = DecodeBase64Strict(text);
        if (!bytes)
            return BadRequest(res, "imgs[" + std::to_string(i) + "].img is not valid base64");
        // One size is kept per entry, empty ones included, so position i in the summary matches
        // imgs[i]. Only non-empty pictures are kept for writing.
        stored.pictureBytes.push_back(bytes->size());
        if (!bytes->empty()) pictures.emplace_back(TextOf(img, "cameraID"), std::move(*bytes));
    }

    {
        // The number is taken under the lock so concurrent submissions get distinct consecutive
        // numbers: with m_firstNumber 5 and two stored orders, the next is 7.
        std::lock_guard lock(m_mutex);
        stored.number = m_firstNumber + static_cast<int>(m_orders.size());
        m_orders.push_back(stored);
        // Restarts this weighbridge's readiness count, so an "after:N" policy applies anew to the
        // next truck.
        m_statusQueries.erase(stored.wagonId);  // the next truck counts from the start
    }
    if (!m_options.ordersDir.empty()) {
        char base[32];
        // %04d pads to four digits: order 7 becomes "order-0007", and numbers above 9999 simply
        // get longer.
        std::snprintf(base, sizeof base, "order-%04d", stored.number);
        const std::filesystem::path dir(m_options.ordersDir);
        // The raw request body is saved as received, not a re-serialised copy.
        WriteBytes(dir / (std::string(base) + ".json"), req.body);
        for (const auto& [camera, bytes] : pictures) {
            std::string id;
            // Every character that is not alphanumeric becomes '_', so camera "cam/1 a" gives
            // "order-0007_cam_1_a.jpg" and the name stays inside the directory.
            for (char c : camera) id += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
            WriteBytes(dir / (std::string(base) + "_" + id + ".jpg"), bytes);
        }
    }
    // Example summary: "order 7: user u, weighbridge 12 Bridge A, weight 30500 kg, pictures
    // 1:20480B 2:0B".
    std::string line = "order " + std::to_string(stored.number) + ": user " + stored.username +
                       ", weighbridge " + stored.wagonId + " " + stored.wagonName + ", weight " +
                       std::to_string(stored.weight) + " kg, pictures";
    for (std::size_t i = 0; i < stored.pictureBytes.size(); ++i)
        line += " " + std::to_string(i + 1) + ":" + std::to_string(stored.pictureBytes[i]) + "B";
    if (onSummary) onSummary(line);
    Answer(res, 200, json{{"code", 0}, {"msg", "提交成功"}, {"data", nullptr}});
}

// An unknown bulkId is answered with HTTP 200 and code 500, and it is not counted as a query.
void CloudServer::Status(const httplib::Request& req, httplib::Response& res) {
    if (Intercept(req.path, res)) return;
    const std::optional<json> parsed = JsonObjectBody(req, res);
    if (!parsed) return;
    const json& body = *parsed;
    const std::string bulkId = TextOf(body, "bulkId");
    if (!m_site.HasBulk(bulkId))
        return Answer(res, 200, json{{"code", 500}, {"msg", "地磅不存在"}, {"data", nullptr}});
    bool ready = false;
    {
        std::lock_guard lock(m_mutex);
        // Counts queries per bulkId since its last order or the last policy change. With
        // "after:2", the first two queries answer "0" and the third answers "1".
        const long queries = ++m_statusQueries[bulkId];
        ready = m_ready == Ready::Always || (m_ready == Ready::After && queries > m_readyAfter);
    }
    Answer(res, 200, json{{"code", 0}, {"msg", "success"}, {"data", ready ? "1" : "0"}});
}

// Control paths are not passed through Intercept, so faults and overrides never block them.
void CloudServer::Control(const httplib::Request& req, httplib::Response& res) {
    if (req.path == "/sim/orders") {
        json list = json::array();
        for (const auto& o : Orders())
            list.push_back({{"number", o.number},
                            {"username", o.username},
                            {"wagonID", o.wagonId},
                            {"wagonName", o.wagonName},
                            {"weight", o.weight},
                            {"pictureBytes", o.pictureBytes}});
        return Answer(res, 200, list);
    }
    bool ok = false;
    if (req.path == "/sim/ready") {
        // The /sim/ready and /sim/fault bodies are raw text with the same syntax as the
        // command-line options.
        ok = SetReady(req.body);
    } else if (req.path == "/sim/fault") {
        ok = SetFault(req.body);
    } else if (req.path == "/sim/reply") {
        const json r = json::parse(req.body, nullptr, false);
        if (r.is_object() && r.contains("path") && r["path"].is_string()) {
            std::lock_guard lock(m_mutex);
            const std::string path = r["path"].get<std::string>();
            // The status defaults to 200 when it is missing or not an integer.
            const int status = r.contains("status") && r["status"].is_number_integer()
                                   ? r["status"].get<int>()
                                   : 200;
            ok = true;
            // "body" takes priority over "bodyBase64". With neither, the override for path is
            // removed. Invalid base64 leaves any existing override in place and makes the request
            // fail.
            if (r.contains("body") && r["body"].is_string()) {
                m_overrides[path] = {status, r["body"].get<std::string>()};
            } else if (r.contains("bodyBase64") && r["bodyBase64"].is_string()) {
                auto bytes = DecodeBase64Strict(r["bodyBase64"].get<std::string>());
                if (bytes) m_overrides[path] = {status, std::move(*bytes)};
                ok = bytes.has_value();
            } else {
                m_overrides.erase(path);
            }
        }
    }
    // Unknown control paths and malformed control bodies reach this point and are answered 400,
    // echoing the body.
    if (!ok) return BadRequest(res, "bad control request: " + req.body);
    Answer(res, 200, json{{"code", 0}, {"msg", "ok"}});
}

}  // namespace sim
