/*
 * Wraps rapidjson for the station: ParseJson builds a document with numbers kept as literal text,
 * and FindJsonPath walks dotted member paths. Tolerant Try readers and strict Get readers differ
 * only in reporting, false versus EJsonError, and share ToText and ToInt64. Because numbers stay
 * strings, the integer readers parse digits themselves and range-check the result.
 */
#include "station/core/json.h"

#include <QStringList>
#include <limits>
#include <string>

std::shared_ptr<TJsonDocument> ParseJson(std::string_view text) {
    auto doc = std::make_shared<TJsonDocument>();
    // Iterative: the nesting of a reply lives on the heap, never on the call stack, so a reply
    // of a million "[" is an invalid reply and not a stack overflow.
    constexpr unsigned kFlags = rapidjson::kParseNumbersAsStringsFlag |
                                rapidjson::kParseValidateEncodingFlag |
                                rapidjson::kParseFullPrecisionFlag |
                                rapidjson::kParseIterativeFlag;
    // Parsing works on the given length, so text need not be null-terminated.
    doc->Parse<kFlags>(text.data(), text.size());
    if (doc->HasParseError()) return nullptr;
    return doc;
}

const TJsonValue* FindJsonPath(const TJsonValue& root, const QString& path) {
    const TJsonValue* cur = &root;
    // An empty path yields one empty step, which looks up a member named "".
    const QStringList steps = path.split(QLatin1Char('.'));
    for (const QString& step : steps) {
        if (!cur->IsObject()) return nullptr;
        const QByteArray name = step.toUtf8();
        auto it = cur->FindMember(
            TJsonValue(rapidjson::StringRef(name.constData(), static_cast<unsigned>(name.size()))));
        if (it == cur->MemberEnd()) return nullptr;
        cur = &it->value;
    }
    return cur;
}

namespace {

// Numbers are stored as strings, so both JSON numbers and strings arrive here as text.
bool ToText(const TJsonValue& v, QString& out) {
    if (!v.IsString()) return false;
    out = QString::fromUtf8(v.GetString(), static_cast<qsizetype>(v.GetStringLength()));
    return true;
}

// A valid integer text: optional sign, one or more decimal digits, nothing else.
bool ToInt64(const TJsonValue& v, long long min, long long max, long long& out) {
    if (!v.IsString()) return false;
    const std::string s(v.GetString(), v.GetStringLength());
    std::size_t i = 0;
    bool negative = false;
    // A lone sign is consumed here, leaving i at the end for the next check.
    if (i < s.size() && (s[i] == '-' || s[i] == '+')) negative = s[i++] == '-';
    // Empty text, "-" and "+" are refused.
    if (i == s.size()) return false;
    unsigned long long mag = 0;
    for (; i < s.size(); ++i) {
        if (s[i] < '0' || s[i] > '9') return false;
        mag = mag * 10 + static_cast<unsigned>(s[i] - '0');
        // Stops growth at 2^33 = 8589934592, above any 32-bit bound, so mag * 10 never overflows
        // and the signed cast below stays exact.
        if (mag > (1ull << 33)) return false;  // far beyond any 32-bit range
    }
    const long long value = negative ? -static_cast<long long>(mag) : static_cast<long long>(mag);
    // "-0" reads as 0; for TryGetUInt "-5" fails here since min is 0, and "4294967296" exceeds
    // max.
    if (value < min || value > max) return false;
    out = value;
    return true;
}

}  // namespace

bool TryGetInt(const TJsonValue& obj, const QString& path, std::int32_t& value) {
    const TJsonValue* v = FindJsonPath(obj, path);
    long long n = 0;
    if (!v || !ToInt64(*v, std::numeric_limits<std::int32_t>::min(),
                       std::numeric_limits<std::int32_t>::max(), n))
        return false;
    value = static_cast<std::int32_t>(n);
    return true;
}

bool TryGetUInt(const TJsonValue& obj, const QString& path, std::uint32_t& value) {
    const TJsonValue* v = FindJsonPath(obj, path);
    long long n = 0;
    if (!v || !ToInt64(*v, 0, std::numeric_limits<std::uint32_t>::max(), n)) return false;
    value = static_cast<std::uint32_t>(n);
    return true;
}

bool TryGetStr(const TJsonValue& obj, const QString& path, QString& text) {
    // Clearing first means a failed lookup leaves text empty rather than holding an earlier value.
    text.clear();
    const TJsonValue* v = FindJsonPath(obj, path);
    return v && ToText(*v, text);
}

const TJsonValue& GetJsonArray(const TJsonValue& obj, const QString& path) {
    const TJsonValue* v = FindJsonPath(obj, path);
    // The path is in the message so a caller can report which field broke.
    if (!v) throw EJsonError("JSON path not found: " + path.toStdString());
    if (!v->IsArray()) throw EJsonError("JSON value is not an array: " + path.toStdString());
    return *v;
}

QString GetJsonStr(const TJsonValue& value, const QString& path) {
    const TJsonValue* v = FindJsonPath(value, path);
    if (!v) throw EJsonError("JSON path not found: " + path.toStdString());
    QString out;
    if (!ToText(*v, out)) throw EJsonError("JSON value is not text: " + path.toStdString());
    return out;
}

std::int32_t GetJsonInt(const TJsonValue& obj, const QString& path) {
    const TJsonValue* v = FindJsonPath(obj, path);
    if (!v) throw EJsonError("JSON path not found: " + path.toStdString());
    long long n = 0;
    if (!ToInt64(*v, std::numeric_limits<std::int32_t>::min(),
                 std::numeric_limits<std::int32_t>::max(), n))
        throw EJsonError("JSON value is not an integer: " + path.toStdString());
    return static_cast<std::int32_t>(n);
}
