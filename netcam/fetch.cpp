/*
 * Fetches one camera picture over HTTP with libcurl and checks the bytes that come back.
 * Connection::Fetch takes the lock and calls FetchLocked, which sets the easy handle's options for
 * this request and runs it through Perform on the multi handle, polling so the cancel flags are
 * seen between waits. OnData and OnProgress share a Transfer record with FetchLocked to report an
 * oversized body or a cancel. FetchLocked then turns those flags, the libcurl code and the HTTP
 * status into one NETCAM_E_* error. IsJpeg and JpegDimensions read a downloaded picture without
 * decoding it.
 */
#include "netcam/fetch.h"

#include <curl/curl.h>

#include <mutex>

#include "netcam/netcam.h"

namespace netcam {
namespace {

// Shared by both callbacks and FetchLocked for one exchange; body points into the FetchResult
// being filled, and the two bools record why the transfer stopped early.
struct Transfer {
    std::vector<std::uint8_t>* body;
    bool tooLong = false;
    const std::atomic<bool>* cancel;
    const std::atomic<bool>* abort;
    bool cancelled = false;
    bool CancelAsked() const {
        // Either flag may be null; a null flag never asks for a cancel.
        return (cancel != nullptr && cancel->load()) || (abort != nullptr && abort->load());
    }
};

size_t OnData(char* data, size_t size, size_t count, void* userp) {
    auto* t = static_cast<Transfer*>(userp);
    const size_t n = size * count;
    // The sum is checked before appending, so the body never exceeds kMaxPictureBytes; a chunk
    // that would cross the limit is refused whole, not cut.
    if (t->body->size() + n > kMaxPictureBytes) {
        t->tooLong = true;
        return 0;  // makes libcurl end the transfer with CURLE_WRITE_ERROR
    }
    t->body->insert(t->body->end(), data, data + n);
    return n;
}

int OnProgress(void* userp, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    auto* t = static_cast<Transfer*>(userp);
    if (t->CancelAsked()) {
        t->cancelled = true;
        // A nonzero return makes libcurl abort the transfer with CURLE_ABORTED_BY_CALLBACK.
        return 1;
    }
    return 0;
}

// Runs the transfer of curl on multi, looking at the cancel flags at least every
// kCancelPollMs (a transfer blocked in curl_easy_perform looks only about once a second while
// the camera is silent). A cancelled transfer is taken off at once; its connection is closed.
CURLcode Perform(CURLM* multi, CURL* curl, Transfer& t) {
    // A flag already set returns before the handle is added, so the camera is never contacted.
    if (t.CancelAsked()) {
        t.cancelled = true;
        return CURLE_ABORTED_BY_CALLBACK;
    }
    if (curl_multi_add_handle(multi, curl) != CURLM_OK) return CURLE_FAILED_INIT;
    CURLcode code = CURLE_OK;
    for (;;) {
        int running = 0;
        if (curl_multi_perform(multi, &running) != CURLM_OK) {
            code = CURLE_FAILED_INIT;
            break;
        }
        bool done = false;
        int queued = 0;
        // Reads every queued message; only the DONE message for this easy handle ends the loop,
        // with its result as the transfer's code.
        while (CURLMsg* m = curl_multi_info_read(multi, &queued)) {
            if (m->msg == CURLMSG_DONE && m->easy_handle == curl) {
                code = m->data.result;
                done = true;
            }
        }
        if (done) break;
        // Checked after each perform, so a cancel is seen within one poll interval even while the
        // camera sends nothing.
        if (t.CancelAsked()) {
            t.cancelled = true;
            code = CURLE_ABORTED_BY_CALLBACK;
            break;
        }
        if (curl_multi_poll(multi, nullptr, 0, static_cast<int>(kCancelPollMs), nullptr) !=
            CURLM_OK) {
            code = CURLE_FAILED_INIT;
            break;
        }
    }
    // Reached on every exit after a successful add, so the easy handle is free for the next
    // picture.
    curl_multi_remove_handle(multi, curl);
    return code;
}

// Only a timeout and an out-of-memory code keep their own meaning; every other libcurl failure
// counts as a connection failure.
std::uint32_t ErrorOfCurl(CURLcode code) {
    switch (code) {
        case CURLE_OPERATION_TIMEDOUT:
            return NETCAM_E_TIMEOUT;
        case CURLE_OUT_OF_MEMORY:
            return NETCAM_E_RESOURCE;
        default:
            return NETCAM_E_CONNECT;
    }
}

}  // namespace

void InitCurlOnce() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

std::string PictureUrl(const CameraAddress& camera, const std::string& path) {
    std::string host = camera.host;
    if (host.find(':') != std::string::npos && host.front() != '[') host = "[" + host + "]";
    std::string url = "http://" + host + ":" + std::to_string(camera.port);
    if (path.empty() || path.front() != '/') url += '/';
    return url + path;
}

Connection::Connection() {
    InitCurlOnce();
    OpenHandles();
}

Connection::~Connection() {
    CloseHandles();
}

void Connection::OpenHandles() {
    m_multi = curl_multi_init();
    m_curl = curl_easy_init();
}

void Connection::CloseHandles() {
    // The easy handle first: the multi handle keeps the connection it used.
    if (m_curl != nullptr) curl_easy_cleanup(static_cast<CURL*>(m_curl));
    if (m_multi != nullptr) curl_multi_cleanup(static_cast<CURLM*>(m_multi));
    m_curl = nullptr;
    m_multi = nullptr;
}

FetchResult Connection::Fetch(const CameraAddress& camera, const std::string& path,
                              const std::atomic<bool>* cancel, const std::atomic<bool>* abort) {
    std::lock_guard lock(m_mutex);
    FetchResult result = FetchLocked(camera, path, cancel, abort);
    // The retry happens only after a picture came through, so a wrong password fails once instead
    // of retrying on every call.
    if ((result.httpStatus == 401 || result.httpStatus == 403) && m_authenticated) {
        // The camera no longer takes what it agreed to (a restart forgets its nonces): start
        // over with fresh handles, connection and challenge included.
        CloseHandles();
        OpenHandles();
        m_authenticated = false;
        result = FetchLocked(camera, path, cancel, abort);
    }
    // Any failure, a cancel included, clears the flag, so the next 401 or 403 is reported without
    // a retry.
    m_authenticated = result.error == NETCAM_E_NONE;
    return result;
}

FetchResult Connection::FetchLocked(const CameraAddress& camera, const std::string& path,
                                    const std::atomic<bool>* cancel,
                                    const std::atomic<bool>* abort) {
    FetchResult result;
    auto* curl = static_cast<CURL*>(m_curl);
    if (curl == nullptr || m_multi == nullptr) {
        result.error = NETCAM_E_RESOURCE;
        return result;
    }
    Transfer transfer{&result.body, false, cancel, abort, false};
    const std::string url = PictureUrl(camera, path);
    // Options are set again for every picture; the handle keeps its connection and the
    // authentication it agreed on with the camera.
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http");
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, kConnectTimeoutMs);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, kExchangeTimeoutMs);
    curl_easy_setopt(curl, CURLOPT_PROXY, "");  // cameras sit on the local network
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, OnData);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, OnProgress);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &transfer);
    if (!camera.user.empty() || !camera.password.empty()) {
        // With both schemes allowed, libcurl learns from the camera's challenge which one to use.
        curl_easy_setopt(curl, CURLOPT_HTTPAUTH, CURLAUTH_BASIC | CURLAUTH_DIGEST);
        curl_easy_setopt(curl, CURLOPT_USERNAME, camera.user.c_str());
        curl_easy_setopt(curl, CURLOPT_PASSWORD, camera.password.c_str());
    }
    const CURLcode code = Perform(static_cast<CURLM*>(m_multi), curl, transfer);
    // Read after a failure too; it stays 0 when no answer arrived.
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &result.httpStatus);
    // The handle outlives this call, so it must not keep pointers to the local Transfer.
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, nullptr);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, nullptr);

    // A cancel outranks a size overflow, which outranks libcurl's code, so these report
    // NETCAM_E_TIMEOUT and NETCAM_E_NOT_JPEG rather than the ABORTED or WRITE_ERROR codes libcurl
    // returns for them.
    if (transfer.cancelled) {
        result.error = NETCAM_E_TIMEOUT;
    } else if (transfer.tooLong) {
        result.error = NETCAM_E_NOT_JPEG;
    } else if (code != CURLE_OK) {
        result.error = ErrorOfCurl(code);
    } else if (result.httpStatus == 401 || result.httpStatus == 403) {
        result.error = NETCAM_E_PASSWORD;
    } else if (result.httpStatus < 200 || result.httpStatus > 299) {
        result.error = NETCAM_E_CAMERA;
    }
    // A failed result never carries a partial body.
    if (result.error != NETCAM_E_NONE) result.body.clear();
    return result;
}

FetchResult FetchPicture(const CameraAddress& camera, const std::string& path,
                         const std::atomic<bool>* cancel, const std::atomic<bool>* abort) {
    // A new connection per call, so no authentication is reused and each picture meets the
    // camera's challenge again.
    Connection connection;
    return connection.Fetch(camera, path, cancel, abort);
}

bool IsJpeg(const std::uint8_t* data, std::size_t size) {
    // Looks only at the first two and last two bytes; a body with anything after FF D9 fails.
    return size >= 4 && data[0] == 0xFF && data[1] == 0xD8 && data[size - 2] == 0xFF &&
           data[size - 1] == 0xD9;
}

bool JpegDimensions(const std::uint8_t* data, std::size_t size, std::uint16_t* width,
                    std::uint16_t* height) {
    // Starts after the FF D8 start-of-image marker and walks the segments by their big-endian
    // length fields.
    std::size_t i = 2;
    while (i + 4 <= size) {
        if (data[i] != 0xFF) return false;
        const std::uint8_t marker = data[i + 1];
        if (marker == 0xFF) {  // fill byte
            ++i;
            continue;
        }
        // SOI, RST0 to RST7 and TEM carry no length field, so only the two marker bytes are
        // skipped.
        if (marker == 0xD8 || (marker >= 0xD0 && marker <= 0xD7) || marker == 0x01) {
            i += 2;
            continue;
        }
        // The length counts its own two bytes but not the marker, hence the step of 2 + length
        // below.
        const std::size_t length = (std::size_t{data[i + 2]} << 8) | data[i + 3];
        if (length < 2) return false;
        const bool startOfFrame =
            marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        if (startOfFrame) {
            // Precision sits at i+4, height at i+5..6 and width at i+7..8; e.g. bytes 01 E0 02 80
            // give height 480 and width 640.
            if (i + 9 > size) return false;
            *height = static_cast<std::uint16_t>((data[i + 5] << 8) | data[i + 6]);
            *width = static_cast<std::uint16_t>((data[i + 7] << 8) | data[i + 8]);
            return true;
        }
        if (marker == 0xDA) return false;  // image data before any frame header
        i += 2 + length;
    }
    return false;
}

}  // namespace netcam
