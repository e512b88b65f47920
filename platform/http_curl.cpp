// HTTP through libcurl.

#include "platform/http.h"

#include <curl/curl.h>

#include <new>

namespace platform
{
namespace
{
struct Transfer
{
    std::string body;
    bool outOfMemory = false;
};

size_t appendToBody(char* data, size_t size, size_t count, void* user)
{
    auto* transfer = static_cast<Transfer*>(user);
    try
    {
        transfer->body.append(data, size * count);
    }
    catch (const std::bad_alloc&)
    {
        // Taking less than offered makes libcurl end the transfer.
        transfer->outOfMemory = true;
        return 0;
    }
    return size * count;
}

// Once per process, safe when two editors check at once; never undone, as
// something else in the host may use libcurl too.
bool curlReady()
{
    static const bool ready = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    return ready;
}

// The GET; the body is kept whatever happens, the result says whether the
// transfer ended cleanly.
CURLcode fetch(const std::string& url, long connectTimeoutMs, long totalTimeoutMs, Transfer& transfer)
{
    if (!curlReady())
        return CURLE_FAILED_INIT;
    CURL* curl = curl_easy_init();
    if (curl == nullptr)
        return CURLE_FAILED_INIT;
    const bool set = curl_easy_setopt(curl, CURLOPT_URL, url.c_str()) == CURLE_OK
                     && curl_easy_setopt(curl, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1)) == CURLE_OK
                     && curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L) == CURLE_OK
                     // Time-outs without signals: the host has threads of its own.
                     && curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L) == CURLE_OK
                     && curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, connectTimeoutMs) == CURLE_OK
                     && curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, totalTimeoutMs) == CURLE_OK
                     && curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, appendToBody) == CURLE_OK
                     && curl_easy_setopt(curl, CURLOPT_WRITEDATA, &transfer) == CURLE_OK;
    const CURLcode result = set ? curl_easy_perform(curl) : CURLE_FAILED_INIT;
    curl_easy_cleanup(curl);
    return result;
}
} // namespace

HttpResult httpGet(const std::string& url, long connectTimeoutMs, long totalTimeoutMs, std::string& body)
{
    Transfer transfer;
    const CURLcode result = fetch(url, connectTimeoutMs, totalTimeoutMs, transfer);
    body.swap(transfer.body);
    if (transfer.outOfMemory || result == CURLE_FAILED_INIT || result == CURLE_OUT_OF_MEMORY)
        return HttpResult::Failed;
    return result == CURLE_OK ? HttpResult::Complete : HttpResult::Incomplete;
}
} // namespace platform
