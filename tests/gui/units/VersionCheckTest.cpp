// The version check against a server of our own on the loopback address.

#include "gui/mainwindow/VersionCheck.h"
#include "tests/fixtures/LogCapture.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

namespace kestro::test::version_check_test {

// Answers every connection with reply (raw HTTP), or with nothing while
// silent; stops with the object.
class LoopbackServer {
public:
    explicit LoopbackServer(std::string reply, bool silent = false) : reply_(std::move(reply)), silent_(silent) {
        fd_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = 0;
        bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        listen(fd_, 4);
        socklen_t length = sizeof address;
        getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
        thread_ = std::thread([this] { serve(); });
    }
    ~LoopbackServer() {
        stop_ = true;
        shutdown(fd_, SHUT_RDWR);
        close(fd_);
        thread_.join();
    }
    std::string url(const std::string& path = "/versions/vorbelosxau") const {
        return "http://127.0.0.1:" + std::to_string(port_) + path;
    }
    int port() const { return port_; }
    const std::string& lastRequest() const { return request_; }

private:
    void serve() {
        while (!stop_) {
            const int client = accept(fd_, nullptr, nullptr);
            if (client < 0)
                return;
            char buffer[4096];
            const ssize_t got = recv(client, buffer, sizeof buffer, 0);
            if (got > 0)
                request_.assign(buffer, static_cast<std::size_t>(got));
            if (silent_) {
                // Hold the connection until the client gives up.
                while (!stop_ && recv(client, buffer, sizeof buffer, 0) > 0) {
                }
            } else {
                send(client, reply_.data(), reply_.size(), MSG_NOSIGNAL);
            }
            close(client);
        }
    }

    std::string reply_;
    bool silent_;
    int fd_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::string request_;
    std::thread thread_;
};

std::string joined(const LogCapture& log) {
    std::string all;
    for (const std::string& message : log.messages())
        all += message + "\n";
    return all;
}

std::string ok(const std::string& body) {
    return "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" +
           body;
}

TEST(VersionCheck, RepliesGiveTheThreeMessages) {
    const struct {
        const char* body;
        std::string message;
    } cases[] = {
        {"1.0001", "Version Check\nThis is the latest version"},
        {"1.0000", "Version Check\nThis is an unreleased version!"},
        {"0.0009", "Version Check\nThis is an unreleased version!"},  // a lower major is older too
        {"1.0002", "Version Check\nNew version available : 1.0002"},
        {"2.0000", "Version Check\nNew version available : 2.0000"},
        {"1.0002\n", "Version Check\nNew version available : 1.0002\n"},
        {"10", ""},
        {"", ""},
    };
    for (const auto& c : cases) {
        LoopbackServer server(ok(c.body));
        const VersionReply reply = fetchVersion(server.url(), 5, 15);
        EXPECT_TRUE(reply.ok) << c.body;
        EXPECT_EQ(reply.status, 200);
        EXPECT_EQ(versionMessage(reply, 1, 1), c.message) << c.body;
        EXPECT_NE(server.lastRequest().find("GET /versions/vorbelosxau HTTP"), std::string::npos);
        EXPECT_NE(server.lastRequest().find("User-Agent: macOS 1.0001"), std::string::npos) << server.lastRequest();
    }
}

TEST(VersionCheck, AnErrorPageIsNoVersion) {
    LogCapture log;
    LoopbackServer server("HTTP/1.1 404 Not Found\r\nContent-Length: 5\r\nConnection: close\r\n\r\n2.999");
    const VersionReply reply = fetchVersion(server.url(), 5, 15);
    EXPECT_FALSE(reply.ok);
    EXPECT_EQ(reply.status, 404);
    EXPECT_EQ(versionMessage(reply), "");
    EXPECT_NE(joined(log).find("VersionCheck - HTTP status 404"), std::string::npos) << joined(log);
}

TEST(VersionCheck, AReplyOverTheCapIsRefused) {
    LogCapture log;
    LoopbackServer big(ok("2.0" + std::string(kVersionReplyCap, '0')));
    const VersionReply reply = fetchVersion(big.url(), 5, 15);
    EXPECT_FALSE(reply.ok);
    EXPECT_EQ(versionMessage(reply), "");
    LoopbackServer atCap(ok("2." + std::string(kVersionReplyCap - 2, '0')));
    EXPECT_TRUE(fetchVersion(atCap.url(), 5, 15).ok);
}

TEST(VersionCheck, ASilentServerEndsAtTheTimeOut) {
    LogCapture log;
    LoopbackServer server("", true);
    const auto start = std::chrono::steady_clock::now();
    const VersionReply reply = fetchVersion(server.url(), 1, 2);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_FALSE(reply.ok);
    EXPECT_EQ(reply.transferCode, 28);  // CURLE_OPERATION_TIMEDOUT
    EXPECT_LT(seconds, 60.0);
    EXPECT_NE(joined(log).find("VersionCheck - CURLCode: 28"), std::string::npos) << joined(log);
}

TEST(VersionCheck, AProxyIsLoggedWithoutItsPassword) {
    EXPECT_EQ(proxyHostPort("http://ann:secret@proxy.example:8080/"), "proxy.example:8080");
    EXPECT_EQ(proxyHostPort("proxy.example:3128"), "proxy.example:3128");
    // The server stands in as the proxy: the request reaches it whole.
    LoopbackServer proxy(ok("1.0001"));
    const std::string address = "http://ann:secret@127.0.0.1:" + std::to_string(proxy.port());
    setenv("http_proxy", address.c_str(), 1);
    setenv("https_proxy", address.c_str(), 1);
    unsetenv("no_proxy");
    unsetenv("NO_PROXY");
    LogCapture log;
    const VersionReply reply = fetchVersion("http://versions.invalid/versions/vorbelosxau", 5, 15);
    unsetenv("http_proxy");
    unsetenv("https_proxy");
    EXPECT_TRUE(reply.ok);
    EXPECT_NE(proxy.lastRequest().find("GET http://versions.invalid/versions/vorbelosxau"), std::string::npos)
        << proxy.lastRequest();
    EXPECT_NE(joined(log).find("Proxy detected: 127.0.0.1:" + std::to_string(proxy.port())), std::string::npos)
        << joined(log);
    EXPECT_EQ(joined(log).find("secret"), std::string::npos);
}

TEST(VersionCheck, TheAddressComesFromTheEnvironmentInTests) {
    setenv("VORBEL_VERSION_URL", "http://127.0.0.1:1/v", 1);
    EXPECT_EQ(versionCheckUrl(), "http://127.0.0.1:1/v");
    unsetenv("VORBEL_VERSION_URL");
    EXPECT_EQ(versionCheckUrl().rfind("https://", 0), 0u);
}

} // namespace kestro::test::version_check_test
