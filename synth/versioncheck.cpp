// "Check Online for Update": one blocking GET to the maker's server, which
// answers with the newest version as a number (1005 for 1.0.5).

#include "synth/synth.h"

#include "platform/http.h"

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
        std::string body;
        const platform::HttpResult result
            = platform::httpGet(server + kVersionQuery, kConnectTimeoutMs, kTotalTimeoutMs, body);
        if (result == platform::HttpResult::Failed)
        {
            showContactError();
            return kFailed;
        }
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

        if (result != platform::HttpResult::Complete)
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
