// The version check against a server of our own on the loopback address.

#include "gui/mainwindow/VersionCheck.h"
#include "tests/fixtures/LogCapture.h"
#include "tests/fixtures/LoopbackServer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>

namespace kestro::test::version_check_test {

using kestro::test::LoopbackReply;
using kestro::test::LoopbackServer;

std::string joined(const LogCapture& log) {
    std::string all;
    for (const std::string& message : log.messages())
        all += message + "\n";
    return all;
}

LoopbackReply ok(const std::string& body) { return LoopbackReply::ok(body); }

const std::string kPath = "/versions/vorbelosxau";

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
        const VersionReply reply = fetchVersion(server.url(kPath), 5, 15);
        EXPECT_TRUE(reply.ok) << c.body;
        EXPECT_EQ(reply.status, 200);
        EXPECT_EQ(versionMessage(reply, 1, 1), c.message) << c.body;
        EXPECT_NE(server.lastRequest().find("GET /versions/vorbelosxau HTTP"), std::string::npos);
        EXPECT_NE(server.lastRequest().find("User-Agent: macOS 1.0001"), std::string::npos) << server.lastRequest();
    }
}

TEST(VersionCheck, AnErrorPageIsNoVersion) {
    LogCapture log;
    LoopbackServer server(LoopbackReply::answering(404, "2.999"));
    const VersionReply reply = fetchVersion(server.url(kPath), 5, 15);
    EXPECT_FALSE(reply.ok);
    EXPECT_EQ(reply.status, 404);
    EXPECT_EQ(versionMessage(reply), "");
    EXPECT_NE(joined(log).find("VersionCheck - HTTP status 404"), std::string::npos) << joined(log);
}

TEST(VersionCheck, AReplyOverTheCapIsRefused) {
    LogCapture log;
    LoopbackServer big(ok("2.0" + std::string(kVersionReplyCap, '0')));
    const VersionReply reply = fetchVersion(big.url(kPath), 5, 15);
    EXPECT_FALSE(reply.ok);
    EXPECT_EQ(versionMessage(reply), "");
    LoopbackServer atCap(ok("2." + std::string(kVersionReplyCap - 2, '0')));
    EXPECT_TRUE(fetchVersion(atCap.url(kPath), 5, 15).ok);
}

TEST(VersionCheck, ASilentServerEndsAtTheTimeOut) {
    LogCapture log;
    LoopbackReply silent;
    silent.silent = true;
    LoopbackServer server(silent);
    const auto start = std::chrono::steady_clock::now();
    const VersionReply reply = fetchVersion(server.url(kPath), 1, 2);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_FALSE(reply.ok);
    EXPECT_EQ(reply.transferCode, 28);  // CURLE_OPERATION_TIMEDOUT
    EXPECT_LT(seconds, 60.0);
    EXPECT_NE(joined(log).find("VersionCheck - CURLCode: 28"), std::string::npos) << joined(log);
}

TEST(VersionCheck, AProxyIsLoggedWithoutItsPassword) {
    // The server stands in as the proxy: the request reaches it whole.
    LoopbackServer proxy(ok("1.0001"));
    proxy.setProxyMode(true);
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
