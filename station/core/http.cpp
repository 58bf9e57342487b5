/*
 * Performs one blocking POST per call on its own libcurl easy handle, with the reply collected
 * into THttpReply::body through OnData up to maxReplyBytes. An optional cancel flag is polled
 * through OnProgress. After the transfer, the outcome is classified in a fixed order: overflow
 * first, then libcurl errors, then non-2xx status. The body is kept only on success.
 */
#include "station/core/http.h"

#include <curl/curl.h>

#include "netcam/fetch.h"

namespace {

// out points at the reply body being filled; overflow records that OnData refused data, so the
// caller can tell a size abort from other write errors.
struct Sink {
    std::string* out;
    std::size_t max;
    bool overflow = false;
};

std::size_t OnData(char* data, std::size_t size, std::size_t count, void* user) {
    auto* sink = static_cast<Sink*>(user);
    const std::size_t n = size * count;
    // The check is against the total so far: with max 10 and 8 bytes stored, a 3-byte chunk is
    // refused whole.
    if (sink->out->size() + n > sink->max) {
        sink->overflow = true;
        return 0;  // aborts the transfer
    }
    sink->out->append(data, n);
    return n;
}

// libcurl calls this periodically during the transfer; returning 1 after the flag turns true
// aborts with an error code.
int OnProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    const auto* cancel = static_cast<const std::atomic<bool>*>(user);
    return cancel->load() ? 1 : 0;  // non-zero aborts the transfer
}

}  // namespace

THttpReply HttpPost(const THttpRequest& request) {
    netcam::InitCurlOnce();
    THttpReply reply;
    CURL* curl = curl_easy_init();
    if (!curl) {
        reply.error = "curl_easy_init failed";
        reply.failure = THttpFailure::other;
        return reply;
    }
    const std::string contentType = "Content-Type: " + std::string(request.contentType);
    curl_slist* headers = curl_slist_append(nullptr, contentType.c_str());
    headers = curl_slist_append(headers, "Expect:");  // no 100-continue round trip
    // reply.body is filled directly; it is cleared at the end when the exchange fails.
    Sink sink{&reply.body, request.maxReplyBytes};

    curl_easy_setopt(curl, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(curl, CURLOPT_PROXY, "");  // never through a proxy from the environment
    // Keeps libcurl from using signals for its time-outs, which matters when it runs off the main
    // thread.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
    // Each call closes its connection after the transfer rather than leaving it for reuse.
    curl_easy_setopt(curl, CURLOPT_FORBID_REUSE, 1L);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, request.connectTimeoutMs);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, request.totalTimeoutMs);
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(curl, CURLOPT_POST, 1L);
    // libcurl does not copy POSTFIELDS, so request.body must stay valid until curl_easy_perform
    // returns; here it lives in the caller's request.
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, request.body.data());
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE,
                     static_cast<curl_off_t>(request.body.size()));
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &OnData);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &sink);
    if (request.cancel) {
        curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &OnProgress);
        curl_easy_setopt(curl, CURLOPT_XFERINFODATA, request.cancel);
    }

    const CURLcode rc = curl_easy_perform(curl);
    // Left at 0 when no response arrived.
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &reply.status);
    // Overflow is tested before rc because an aborted write also makes curl_easy_perform fail;
    // this way it is reported as tooLarge rather than as other.
    if (sink.overflow) {
        reply.error = "reply larger than the limit";
        reply.failure = THttpFailure::tooLarge;
    } else if (rc != CURLE_OK) {
        reply.error = curl_easy_strerror(rc);
        reply.failure = rc == CURLE_OPERATION_TIMEDOUT ? THttpFailure::timeout
                        : rc == CURLE_COULDNT_CONNECT || rc == CURLE_COULDNT_RESOLVE_HOST ||
                                rc == CURLE_RECV_ERROR || rc == CURLE_SEND_ERROR ||
                                rc == CURLE_GOT_NOTHING
                            ? THttpFailure::connect
                            : THttpFailure::other;
    } else if (reply.status < 200 || reply.status >= 300) {
        // A redirect is not followed: its body is no answer of the service.
        reply.error = "HTTP status " + std::to_string(reply.status);
        reply.failure = THttpFailure::status;
    } else {
        reply.ok = true;
    }
    curl_slist_free_all(headers);
    curl_easy_cleanup(curl);
    if (!reply.ok) reply.body.clear();
    return reply;
}
