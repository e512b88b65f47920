// "Check Online for Update": one blocking GET to the maker's server, which
// answers with the newest version as a number (1005 for 1.0.5).

#include "synth/synth.h"

#include <curl/curl.h>

#include <climits>
#include <cstdlib>
#include <new>

namespace
{
const char* const kMakerHost = "quenvale.example.com";
const char* const kVersionQuery = "/music/version/?file=velmora";
const char* const kDownloadPage = "/music/vst.html";

const char* const kProductName = "Velmora";
const char* const kOwnVersionText = "1.0.4";
constexpr int kOwnVersion = 1004;

const char* const kCheckCaption = "Check Online for Update";
const char* const kContactError = "An error occurred while contacting ";
const char* const kInvalidCall = "Invalid call to ";
const char* const kUpToDate = "Your version is up to date.";
const char* const kNewVersionOf = "A new version of ";
const char* const kIsAvailable = " is available.\n\n";
const char* const kYourVersion = "\tYour version: \t";
const char* const kNewVersion = "\tNew version: \t";
const char* const kGoTo = "\nDo you want to go to ";
const char* const kToGetIt = " to get the new version?";
const char* const kNewVersionCaption = "New Version of ";
const char* const kDetected = " Detected";

// The check runs on the user-interface thread: an unreachable server must
// not freeze the editor for longer than a few seconds.
constexpr long kConnectTimeoutMs = 3000;
constexpr long kTotalTimeoutMs = 5000;

enum Result
{
    kChecked = 0,
    kNoAnswer = -1,
    kFailed = -2,
    kInvalidAnswer = -3,
    kAnswerBroken = -5,
};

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
CURLcode fetch(const std::string& url, Transfer& transfer)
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
                     && curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, kConnectTimeoutMs) == CURLE_OK
                     && curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, kTotalTimeoutMs) == CURLE_OK
                     && curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, appendToBody) == CURLE_OK
                     && curl_easy_setopt(curl, CURLOPT_WRITEDATA, &transfer) == CURLE_OK;
    const CURLcode result = set ? curl_easy_perform(curl) : CURLE_FAILED_INIT;
    curl_easy_cleanup(curl);
    return result;
}

// The number the body starts with, 0 without one; saturates instead of
// overflowing on an endless row of digits.
int readVersion(const std::string& body)
{
    const long value = std::strtol(body.c_str(), nullptr, 10);
    if (value > INT_MAX)
        return INT_MAX;
    if (value < INT_MIN)
        return INT_MIN;
    return static_cast<int>(value);
}

// "1005" is 1.0.5, "1012" 1.0.12, "2100" 2.1.0: major and minor are one
// digit each, and the patch number drops a leading zero.
std::string versionText(const std::string& body)
{
    if (body.size() < 3)
        return body;
    const std::size_t patch = body[2] == '0' ? 3 : 2;
    return body.substr(0, 1) + "." + body.substr(1, 1) + "." + body.substr(patch);
}
} // namespace

int Synth::checkVersionAgainstWeb()
{
    return checkVersionAgainstWeb(std::string("https://") + kMakerHost);
}

int Synth::checkVersionAgainstWeb(const std::string& server)
{
    IEditorDelegate* editor = GetEditorDelegate();
    auto show = [editor](const std::string& text, const std::string& caption, EMsgBoxType type) {
        return editor != nullptr ? editor->ShowMessageBox(text, caption, type) : EMsgBoxResult::kCancel;
    };
    auto showContactError = [&] {
        show(std::string(kContactError) + kMakerHost + ".", kCheckCaption, EMsgBoxType::kOK);
    };

    try
    {
        Transfer transfer;
        const CURLcode result = fetch(server + kVersionQuery, transfer);
        if (transfer.outOfMemory || result == CURLE_FAILED_INIT || result == CURLE_OUT_OF_MEMORY)
        {
            showContactError();
            return kFailed;
        }
        const std::string& body = transfer.body;
        if (body.empty())
        {
            showContactError();
            return kNoAnswer;
        }
        // An HTML page is the server's error page, not a version.
        if (body.find('<') != std::string::npos)
        {
            show(std::string(kInvalidCall) + kMakerHost + ".", kCheckCaption, EMsgBoxType::kOK);
            return kInvalidAnswer;
        }

        if (readVersion(body) <= kOwnVersion)
        {
            show(kUpToDate, kCheckCaption, EMsgBoxType::kOK);
        }
        else
        {
            const std::string text = std::string(kNewVersionOf) + kProductName + kIsAvailable + kYourVersion
                                     + kOwnVersionText + "\n" + kNewVersion + versionText(body) + "\n" + kGoTo
                                     + kMakerHost + kToGetIt;
            const std::string caption = std::string(kNewVersionCaption) + kProductName + kDetected;
            if (show(text, caption, EMsgBoxType::kYesNo) != EMsgBoxResult::kNo && editor != nullptr)
                editor->OpenURL(std::string("http://") + kMakerHost + kDownloadPage);
        }

        if (result != CURLE_OK)
        {
            showContactError();
            return kAnswerBroken;
        }
        return kChecked;
    }
    catch (const std::bad_alloc&)
    {
        try
        {
            showContactError();
        }
        catch (const std::bad_alloc&)
        {
        }
        return kFailed;
    }
}
