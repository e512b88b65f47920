#pragma once

// One blocking HTTP/1.1 GET. Redirects are not followed and any status is an
// answer: its body is what the caller judges.

#include <string>

namespace platform
{
enum class HttpResult
{
    Complete,    // the whole answer arrived
    Incomplete,  // no connection, an error or a time-out: the body holds what arrived, maybe nothing
    Failed,      // the HTTP client could not be set up or memory ran out: the body means nothing
};

// `connectTimeoutMs` bounds finding and reaching the server, `totalTimeoutMs`
// the whole request. `body` is replaced by what arrived.
HttpResult httpGet(const std::string& url, long connectTimeoutMs, long totalTimeoutMs, std::string& body);
} // namespace platform
