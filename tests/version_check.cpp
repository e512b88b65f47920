// "Check Online for Update" against a small HTTP server of the test's own on
// 127.0.0.1: what each answer shows and returns, the request that is sent,
// and that a server which never answers holds the editor only briefly.

#include "instrument/velmora.h"
#include "message_log.h"
#include "test_env.h"

#include <gtest/gtest.h>

// After the core's headers: <windows.h> renames the INI calls they declare.
#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

namespace
{
// What differs between Winsock and POSIX sockets, for the server below.
// pollReadable: above 0 when the socket is readable (or closed, or failed),
// 0 when the time ran out first, below 0 on an error.
#ifdef _WIN32
using Socket = SOCKET;
const Socket kNoSocket = INVALID_SOCKET;
// Winsock needs starting once; it stays up until the process ends.
inline bool startSockets()
{
    static const bool started = [] {
        WSADATA data;
        return ::WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    return started;
}
inline void closeSocket(Socket socket)
{
    ::closesocket(socket);
}
inline int pollReadable(Socket socket, int timeoutMs)
{
    WSAPOLLFD fd { socket, POLLIN, 0 };
    return ::WSAPoll(&fd, 1, timeoutMs);
}
constexpr int kSendFlags = 0; // Winsock raises no signal for a closed peer
#else
using Socket = int;
constexpr Socket kNoSocket = -1;
inline bool startSockets()
{
    return true;
}
inline void closeSocket(Socket socket)
{
    ::close(socket);
}
inline int pollReadable(Socket socket, int timeoutMs)
{
    pollfd fd { socket, POLLIN, 0 };
    const int ready = ::poll(&fd, 1, timeoutMs);
    return ready < 0 && errno == EINTR ? 0 : ready; // a signal is no error
}
// A client that hung up must not end the test process with SIGPIPE.
constexpr int kSendFlags = MSG_NOSIGNAL;
#endif

// Serves one connection on 127.0.0.1 in one of the ways a server can behave.
class LocalServer
{
public:
    enum class Reply
    {
        kBody,     // 200 with the body
        kClose,    // closes without a word
        kBroken,   // the body, then closes short of the declared length
        kSilent,   // accepts and reads the request, never answers
        kRefuse,   // no one listens on the port
    };

    explicit LocalServer(Reply reply, std::string body = {}) : reply(reply), body(std::move(body))
    {
        if (!startSockets())
            std::abort();
        listener = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (listener == kNoSocket || ::bind(listener, reinterpret_cast<sockaddr*>(&address), length) != 0
            || ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            std::abort();
        port = ntohs(address.sin_port);
        // Bound but not listening: connections are refused, and the port
        // stays ours so no one else answers on it.
        if (reply == Reply::kRefuse)
            return;
        if (::listen(listener, 1) != 0)
            std::abort();
        thread = std::thread([this] { serve(); });
    }

    ~LocalServer()
    {
        stopping = true;
        if (thread.joinable())
            thread.join();
        closeSocket(listener);
    }

    std::string url() const { return "http://127.0.0.1:" + std::to_string(port); }

    std::string requestLine() const
    {
        const std::lock_guard<std::mutex> lock(mutex);
        return request.substr(0, request.find("\r\n"));
    }

private:
    // Waits for the socket to be readable, or to have closed or failed;
    // false when the test ends first. In short slices, so the end of a test
    // is seen without a second socket or a pipe to wake the thread.
    bool wait(Socket socket) const
    {
        while (!stopping)
        {
            const int ready = pollReadable(socket, kStopCheckMs);
            if (ready != 0)
                return ready > 0;
        }
        return false;
    }

    static void sendAll(Socket socket, const std::string& data)
    {
        for (std::size_t sent = 0; sent < data.size();)
        {
            const auto n = ::send(socket, data.data() + sent, static_cast<int>(data.size() - sent), kSendFlags);
            if (n <= 0)
                return;
            sent += static_cast<std::size_t>(n);
        }
    }

    void serve()
    {
        if (!wait(listener))
            return;
        const Socket connection = ::accept(listener, nullptr, nullptr);
        if (connection == kNoSocket)
            return;
        std::string received;
        char buffer[1024];
        while (received.find("\r\n\r\n") == std::string::npos && wait(connection))
        {
            const auto n = ::recv(connection, buffer, static_cast<int>(sizeof buffer), 0);
            if (n <= 0)
                break;
            received.append(buffer, static_cast<std::size_t>(n));
        }
        {
            const std::lock_guard<std::mutex> lock(mutex);
            request = received;
        }
        const std::size_t declared = body.size() + (reply == Reply::kBroken ? 16 : 0);
        if (reply == Reply::kBody || reply == Reply::kBroken)
            sendAll(connection, "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(declared)
                                    + "\r\nConnection: close\r\n\r\n" + body);
        else if (reply == Reply::kSilent)
            while (!stopping)
                std::this_thread::sleep_for(std::chrono::milliseconds(kStopCheckMs));
        closeSocket(connection);
    }

    const Reply reply;
    const std::string body;
    static constexpr int kStopCheckMs = 10;
    Socket listener = kNoSocket;
    std::atomic<bool> stopping { false };
    int port = 0;
    std::thread thread;
    mutable std::mutex mutex;
    std::string request;
};

using Reply = LocalServer::Reply;

const char* const kDownloadPage = "http://quenvale.example.com/music/vst.html";

struct Box
{
    std::string text;
    std::string caption;
    EMsgBoxType type;
};

const Box kUpToDate { "Your version is up to date.", "Check Online for Update", EMsgBoxType::kOK };
const Box kContactError { "An error occurred while contacting quenvale.example.com.", "Check Online for Update",
                          EMsgBoxType::kOK };
const Box kInvalidCall { "Invalid call to quenvale.example.com.", "Check Online for Update", EMsgBoxType::kOK };

Box offer(const std::string& version)
{
    return { "A new version of Velmora is available.\n\n\tYour version: \t1.0.4\n\tNew version: \t" + version
                 + "\n\nDo you want to go to quenvale.example.com to get the new version?",
             "New Version of Velmora Detected", EMsgBoxType::kYesNo };
}

void expectBoxes(const MessageLog& log, const std::vector<Box>& expected)
{
    ASSERT_EQ(log.boxes.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i)
    {
        EXPECT_EQ(log.boxes[i].text, expected[i].text) << "box " << i;
        EXPECT_EQ(log.boxes[i].caption, expected[i].caption) << "box " << i;
        EXPECT_EQ(log.boxes[i].type, expected[i].type) << "box " << i;
    }
}

class VersionCheck : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A proxy set in the environment must not take the local requests.
        setVariable("no_proxy", "127.0.0.1");
        synth.SetEditorDelegate(&log);
        log.answer = EMsgBoxResult::kNo;
    }

    MessageLog log;
    Velmora synth;
};

struct Answer
{
    const char* label;
    Reply reply;
    std::string body;
    int result;
    std::vector<Box> boxes;
};

std::ostream& operator<<(std::ostream& os, const Answer& answer)
{
    return os << answer.label;
}

class VersionCheckAnswers : public VersionCheck, public ::testing::WithParamInterface<Answer>
{
};

TEST_P(VersionCheckAnswers, ShowTheirBoxesAndResult)
{
    const Answer& c = GetParam();
    LocalServer server(c.reply, c.body);
    EXPECT_EQ(synth.checkVersionAgainstWeb(server.url()), c.result);
    expectBoxes(log, c.boxes);
    // Answered No, or no question asked: no web page opens.
    EXPECT_TRUE(log.urls.empty());
}

INSTANTIATE_TEST_SUITE_P(
    VersionCheck, VersionCheckAnswers,
    ::testing::Values(Answer { "SameVersion", Reply::kBody, "1004", 0, { kUpToDate } },
                      Answer { "NoDigits", Reply::kBody, "hello", 0, { kUpToDate } },
                      Answer { "NewPatch", Reply::kBody, "1005", 0, { offer("1.0.5") } },
                      Answer { "TwoDigitPatch", Reply::kBody, "1012", 0, { offer("1.0.12") } },
                      Answer { "NewMinor", Reply::kBody, "1104", 0, { offer("1.1.4") } },
                      Answer { "NewMajor", Reply::kBody, "2100", 0, { offer("2.1.0") } },
                      Answer { "LineBreakKept", Reply::kBody, "1005\n", 0, { offer("1.0.5\n") } },
                      Answer { "Overflow", Reply::kBody, "99999999999999999999", 0,
                               { offer("9.9.999999999999999999") } },
                      Answer { "HtmlPage", Reply::kBody, "<html><body>404 Not Found</body></html>", -3,
                               { kInvalidCall } },
                      Answer { "EmptyBody", Reply::kBody, "", -1, { kContactError } },
                      Answer { "ClosedWithoutAnswer", Reply::kClose, "", -1, { kContactError } },
                      Answer { "Refused", Reply::kRefuse, "", -1, { kContactError } },
                      Answer { "BrokenOff", Reply::kBroken, "1005", -5, { offer("1.0.5"), kContactError } }),
    [](const auto& info) { return std::string(info.param.label); });

TEST_F(VersionCheck, AsksForTheVersionWithAGet)
{
    LocalServer server(Reply::kBody, "1004");
    synth.checkVersionAgainstWeb(server.url());
    EXPECT_EQ(server.requestLine(), "GET /music/version/?file=velmora HTTP/1.1");
}

TEST_F(VersionCheck, AnsweringYesOpensTheDownloadPage)
{
    LocalServer server(Reply::kBody, "1005");
    log.answer = EMsgBoxResult::kYes;
    EXPECT_EQ(synth.checkVersionAgainstWeb(server.url()), 0);
    EXPECT_EQ(log.urls, std::vector<std::string> { kDownloadPage });
}

TEST_F(VersionCheck, ASilentServerIsGivenUpAfterTheTimeOut)
{
    LocalServer server(Reply::kSilent);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(synth.checkVersionAgainstWeb(server.url()), -1);
    // A safety bound on the blocked editor, well above the total time-out.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(8));
    expectBoxes(log, { kContactError });
}

TEST_F(VersionCheck, WithoutAnEditorShowsNothingAndStillReports)
{
    synth.SetEditorDelegate(nullptr);
    LocalServer server(Reply::kBroken, "1005");
    EXPECT_EQ(synth.checkVersionAgainstWeb(server.url()), -5);
    EXPECT_TRUE(log.boxes.empty());
}
} // namespace
