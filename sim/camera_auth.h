#pragma once
// HTTP authentication checks of the simulated camera (Basic, or Digest with MD5 and qop=auth).

#include <string>

namespace sim {

enum class CameraAuth { kBasic, kDigest };

class CameraAuthenticator {
public:
    // An empty user and password means that every request is let in.
    CameraAuthenticator(CameraAuth kind, std::string user, std::string password);

    bool Required() const { return !user_.empty() || !password_.empty(); }

    // True when the Authorization header value proves the user and password for a request
    // with this method.
    bool Check(const std::string& authorization, const std::string& method) const;

    // The WWW-Authenticate value of a 401 answer.
    std::string Challenge() const;

private:
    bool CheckDigest(const std::string& authorization, const std::string& method) const;

    CameraAuth kind_;
    std::string user_;
    std::string password_;
    std::string nonce_;  // one per camera run
};

}  // namespace sim
