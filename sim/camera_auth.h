#pragma once
// HTTP authentication checks of the simulated camera (Basic, or Digest with MD5 and qop=auth).

#include <string>

namespace sim {

enum class CameraAuth { kBasic, kDigest };

class CameraAuthenticator {
public:
    // An empty user and password means that every request is let in.
    CameraAuthenticator(CameraAuth kind, std::string user, std::string password);

    bool Required() const { return !m_user.empty() || !m_password.empty(); }

    // True when the Authorization header value proves the user and password for a request
    // with this method.
    bool Check(const std::string& authorization, const std::string& method) const;

    // The WWW-Authenticate value of a 401 answer.
    std::string Challenge() const;

private:
    bool CheckDigest(const std::string& authorization, const std::string& method) const;

    CameraAuth m_kind;
    std::string m_user;
    std::string m_password;
    std::string m_nonce;  // one per camera run
};

}  // namespace sim
