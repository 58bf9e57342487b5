/*
 * Verifies Authorization headers for the simulated camera and builds the matching challenge. Basic
 * compares the header with the expected base64 string; Digest splits the header into fields,
 * requires the configured user, the fixed realm and this object's nonce, and recomputes the MD5
 * response. The nonce is random per object and never changes, so every challenge carries the same
 * one.
 */
#include "sim/camera_auth.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QRandomGenerator>
#include <map>

namespace sim {
namespace {

constexpr const char* kRealm = "vemora-sim";

// Lowercase hex, the form Digest responses carry.
std::string Md5Hex(const std::string& text) {
    return QCryptographicHash::hash(QByteArray::fromStdString(text), QCryptographicHash::Md5)
        .toHex()
        .toStdString();
}

// Parses the name=value list of a Digest Authorization header (values quoted or not).
std::map<std::string, std::string> DigestFields(const std::string& header) {
    // Example: username="a\"b", nc=00000001 gives username a"b and nc 00000001; a backslash takes
    // the next byte literally, an unclosed quote runs to the end, and a repeated name keeps its
    // last value.
    std::map<std::string, std::string> fields;
    std::size_t i = 0;
    while (i < header.size()) {
        while (i < header.size() && (header[i] == ' ' || header[i] == ',')) ++i;
        const std::size_t eq = header.find('=', i);
        if (eq == std::string::npos) break;
        std::string name = header.substr(i, eq - i);
        while (!name.empty() && name.back() == ' ') name.pop_back();
        i = eq + 1;
        std::string value;
        if (i < header.size() && header[i] == '"') {
            ++i;
            while (i < header.size() && header[i] != '"') {
                if (header[i] == '\\' && i + 1 < header.size()) ++i;
                value += header[i++];
            }
            ++i;
        } else {
            const std::size_t end = header.find(',', i);
            value = header.substr(i, end == std::string::npos ? std::string::npos : end - i);
            while (!value.empty() && value.back() == ' ') value.pop_back();
            i = end == std::string::npos ? header.size() : end;
        }
        fields[name] = value;
    }
    return fields;
}

}  // namespace

CameraAuthenticator::CameraAuthenticator(CameraAuth kind, std::string user, std::string password)
    : m_kind(kind), m_user(std::move(user)), m_password(std::move(password)) {
    const quint64 a = QRandomGenerator::system()->generate64();
    const quint64 b = QRandomGenerator::system()->generate64();
    // Two random 64-bit values in hex without padding, so the nonce length can vary.
    m_nonce = QByteArray::number(a, 16).toStdString() + QByteArray::number(b, 16).toStdString();
}

bool CameraAuthenticator::Check(const std::string& authorization, const std::string& method) const {
    if (!Required()) return true;
    if (m_kind == CameraAuth::kBasic) {
        const std::string expected =
            "Basic " +
            QByteArray::fromStdString(m_user + ":" + m_password).toBase64().toStdString();
        // Exact comparison, so the scheme's case and spacing must match byte for byte.
        return authorization == expected;
    }
    return CheckDigest(authorization, method);
}

bool CameraAuthenticator::CheckDigest(const std::string& authorization,
                                      const std::string& method) const {
    const std::string scheme = "Digest ";
    if (authorization.compare(0, scheme.size(), scheme) != 0) return false;
    auto f = DigestFields(authorization.substr(scheme.size()));
    // operator[] yields an empty string for a missing field, so an absent field compares as empty.
    if (f["username"] != m_user || f["realm"] != kRealm || f["nonce"] != m_nonce) return false;
    const std::string ha1 = Md5Hex(m_user + ":" + kRealm + ":" + m_password);
    const std::string ha2 = Md5Hex(method + ":" + f["uri"]);
    std::string expected;
    // Without qop the response leaves out nc and cnonce; any qop other than auth is refused.
    if (f["qop"].empty()) {
        expected = Md5Hex(ha1 + ":" + m_nonce + ":" + ha2);
    } else if (f["qop"] == "auth") {
        expected = Md5Hex(ha1 + ":" + m_nonce + ":" + f["nc"] + ":" + f["cnonce"] + ":auth:" + ha2);
    } else {
        return false;
    }
    return f["response"] == expected;
}

std::string CameraAuthenticator::Challenge() const {
    if (m_kind == CameraAuth::kBasic) return std::string("Basic realm=\"") + kRealm + "\"";
    return std::string("Digest realm=\"") + kRealm + "\", qop=\"auth\", nonce=\"" + m_nonce +
           "\", algorithm=MD5";
}

}  // namespace sim
