#pragma once
// The station's JSON values and readers. Documents are parsed with numbers kept as their
// literal text (12345678901234567890 stays those digits), so a number and a string holding
// the same text read alike. Paths are member names joined by "."; letter case counts.

#include <rapidjson/document.h>

#include <QString>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string_view>

using TJsonValue = rapidjson::Value;
using TJsonDocument = rapidjson::Document;

// Raised by the strict readers when a path is absent or its value does not convert.
class EJsonError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Parses UTF-8 text. Null when it is not valid JSON (invalid UTF-8 included).
std::shared_ptr<TJsonDocument> ParseJson(std::string_view text);

// The value at path, or null when a step meets a non-object or a missing member.
const TJsonValue* FindJsonPath(const TJsonValue& root, const QString& path);

// Tolerant readers: false when the path is absent or the value does not convert; the out
// value is written only on success (TryGetStr empties its text first).
bool TryGetInt(const TJsonValue& obj, const QString& path, std::int32_t& value);
bool TryGetStr(const TJsonValue& obj, const QString& path, QString& text);
bool TryGetUInt(const TJsonValue& obj, const QString& path, std::uint32_t& value);

// Strict readers: raise EJsonError when the path is absent or the value does not convert.
const TJsonValue& GetJsonArray(const TJsonValue& obj, const QString& path);
QString GetJsonStr(const TJsonValue& value, const QString& path);
std::int32_t GetJsonInt(const TJsonValue& obj, const QString& path);
