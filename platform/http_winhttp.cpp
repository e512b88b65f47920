// HTTP through WinHTTP, in its synchronous mode.

#include "platform/http.h"

#include "platform/windows_paths.h"

#include <winhttp.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cwctype>
#include <new>

namespace platform
{
namespace
{
using Clock = std::chrono::steady_clock;

class InternetHandle
{
public:
    explicit InternetHandle(HINTERNET handle) : handle(handle) {}
    InternetHandle(const InternetHandle&) = delete;
    InternetHandle& operator=(const InternetHandle&) = delete;
    ~InternetHandle()
    {
        if (handle != nullptr)
            ::WinHttpCloseHandle(handle);
    }
    HINTERNET handle;
};

// WinHTTP has no time-out for a whole request, only one per step: each step
// gets what is left of the total, and none starts once it is used up.
class Deadline
{
public:
    explicit Deadline(long totalMs) : end(Clock::now() + std::chrono::milliseconds(std::max(totalMs, 0L))) {}
    // Milliseconds left, 0 when none (WinHTTP reads 0 as "no time-out", so
    // the caller must not pass it on).
    int left() const
    {
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
        return ms <= 0 ? 0 : static_cast<int>(std::min<long long>(ms, INT_MAX));
    }

private:
    Clock::time_point end;
};

// A failed call's result: memory running out is the caller's failure, the
// rest (no connection, a time-out, a broken answer) the transfer's.
HttpResult afterError()
{
    return ::GetLastError() == ERROR_NOT_ENOUGH_MEMORY ? HttpResult::Failed : HttpResult::Incomplete;
}

bool setOption(HINTERNET request, DWORD option, DWORD value)
{
    return ::WinHttpSetOption(request, option, &value, sizeof value) != 0;
}

// Waiting for the answer: WinHTTP honours the receive time-out while it waits
// for the response's headers only with the second option set too.
bool limitReceiving(HINTERNET request, int ms)
{
    return setOption(request, WINHTTP_OPTION_RECEIVE_TIMEOUT, static_cast<DWORD>(ms))
           && setOption(request, WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, static_cast<DWORD>(ms));
}

// The length the answer declares; -1 without one or with chunks, whose ends
// WinHTTP checks itself.
long long declaredLength(HINTERNET request)
{
    DWORD size = 0;
    const bool chunked = ::WinHttpQueryHeaders(request, WINHTTP_QUERY_TRANSFER_ENCODING, WINHTTP_HEADER_NAME_BY_INDEX,
                                               WINHTTP_NO_OUTPUT_BUFFER, &size, WINHTTP_NO_HEADER_INDEX)
                         || ::GetLastError() == ERROR_INSUFFICIENT_BUFFER;
    if (chunked)
        return -1;
    wchar_t text[32];
    size = sizeof text;
    if (!::WinHttpQueryHeaders(request, WINHTTP_QUERY_CONTENT_LENGTH, WINHTTP_HEADER_NAME_BY_INDEX, text, &size,
                               WINHTTP_NO_HEADER_INDEX))
        return -1;
    const std::size_t count = size / sizeof(wchar_t);
    long long length = 0;
    for (std::size_t i = 0; i < count; ++i)
    {
        if (!std::iswdigit(text[i]) || length > (LLONG_MAX - 9) / 10)
            return -1;
        length = length * 10 + (text[i] - L'0');
    }
    return count > 0 ? length : -1;
}
} // namespace

HttpResult httpGet(const std::string& url, long connectTimeoutMs, long totalTimeoutMs, std::string& body)
{
    const Deadline deadline(totalTimeoutMs);
    body.clear();
    const std::wstring address = wideText(url);
    URL_COMPONENTS parts {};
    parts.dwStructSize = sizeof parts;
    parts.dwSchemeLength = parts.dwHostNameLength = parts.dwUrlPathLength = parts.dwExtraInfoLength = DWORD(-1);
    // An address WinHTTP cannot take is not reached: no answer.
    if (address.empty() || !::WinHttpCrackUrl(address.c_str(), 0, 0, &parts)
        || (parts.nScheme != INTERNET_SCHEME_HTTP && parts.nScheme != INTERNET_SCHEME_HTTPS))
        return HttpResult::Incomplete;
    const std::wstring host(parts.lpszHostName, parts.dwHostNameLength);
    std::wstring object(parts.lpszUrlPath, parts.dwUrlPathLength);
    object.append(parts.lpszExtraInfo, parts.dwExtraInfoLength);
    if (object.empty())
        object = L"/";

    InternetHandle session(::WinHttpOpen(L"Velmora", WINHTTP_ACCESS_TYPE_DEFAULT_PROXY, WINHTTP_NO_PROXY_NAME,
                                         WINHTTP_NO_PROXY_BYPASS, 0));
    if (session.handle == nullptr)
        return HttpResult::Failed;
    InternetHandle connection(::WinHttpConnect(session.handle, host.c_str(), parts.nPort, 0));
    if (connection.handle == nullptr)
        return afterError();
    // HTTP/1.1, the default; a redirect is an answer like any other.
    InternetHandle request(::WinHttpOpenRequest(connection.handle, L"GET", object.c_str(), nullptr,
                                                WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES,
                                                parts.nScheme == INTERNET_SCHEME_HTTPS ? WINHTTP_FLAG_SECURE : 0));
    if (request.handle == nullptr
        || !setOption(request.handle, WINHTTP_OPTION_REDIRECT_POLICY, WINHTTP_OPTION_REDIRECT_POLICY_NEVER))
        return HttpResult::Failed;

    // Finding the server and connecting each get the connect time-out; a
    // single call may still run over the total when several of its steps are
    // slow, as WinHTTP has no limit across them.
    int left = deadline.left();
    if (left == 0)
        return HttpResult::Incomplete;
    const int connect = static_cast<int>(std::min<long>(std::max(connectTimeoutMs, 1L), left));
    if (!::WinHttpSetTimeouts(request.handle, connect, connect, left, left) || !limitReceiving(request.handle, left))
        return HttpResult::Failed;
    if (!::WinHttpSendRequest(request.handle, WINHTTP_NO_ADDITIONAL_HEADERS, 0, WINHTTP_NO_REQUEST_DATA, 0, 0, 0))
        return afterError();
    if ((left = deadline.left()) == 0)
        return HttpResult::Incomplete;
    if (!limitReceiving(request.handle, left))
        return HttpResult::Failed;
    if (!::WinHttpReceiveResponse(request.handle, nullptr))
        return afterError();
    const long long declared = declaredLength(request.handle);

    // The body is kept whatever happens: the caller shows what arrived.
    char buffer[16384];
    for (;;)
    {
        if ((left = deadline.left()) == 0)
            return HttpResult::Incomplete;
        if (!limitReceiving(request.handle, left))
            return HttpResult::Failed;
        DWORD available = 0;
        if (!::WinHttpQueryDataAvailable(request.handle, &available))
            return afterError();
        if (available == 0)
            break;
        DWORD got = 0;
        if (!::WinHttpReadData(request.handle, buffer, std::min<DWORD>(available, sizeof buffer), &got))
            return afterError();
        if (got == 0)
            break;
        try
        {
            body.append(buffer, got);
        }
        catch (const std::bad_alloc&)
        {
            return HttpResult::Failed;
        }
    }
    // A connection that closes short of the declared length broke the answer.
    if (declared >= 0 && static_cast<unsigned long long>(declared) != body.size())
        return HttpResult::Incomplete;
    return HttpResult::Complete;
}
} // namespace platform
