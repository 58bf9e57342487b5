#pragma once
// One HTTP exchange over a fresh libcurl easy handle: POST a body, read the whole reply.
// Blocking; safe to call from any thread (each call owns its handle).

#include <atomic>
#include <string>
#include <string_view>

// Why an exchange failed.
enum class THttpFailure { none, connect, timeout, status, tooLarge, other };

struct THttpReply {
    bool ok = false;  // a reply with a 2xx status was read in full
    THttpFailure failure = THttpFailure::none;
    long status = 0;    // HTTP status, 0 when none arrived
    std::string body;   // the reply bytes as received
    std::string error;  // why ok is false
};

struct THttpRequest {
    std::string url;
    std::string_view contentType;
    std::string_view body;
    long connectTimeoutMs = 10000;
    long totalTimeoutMs = 60000;
    std::size_t maxReplyBytes = 16u * 1024u * 1024u;
    // When set, the exchange ends as failed soon after it turns true (read on the calling
    // thread; another thread sets it). The owner keeps it alive for the call.
    const std::atomic<bool>* cancel = nullptr;
};

THttpReply HttpPost(const THttpRequest& request);
