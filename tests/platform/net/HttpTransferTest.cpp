// The HTTP transfers against the tests' loopback server only.

#include "platform/net/HttpTransfer.h"
#include "platform/net/CurlLibrary.h"
#include "tests/fixtures/AllocationFailure.h"
#include "tests/fixtures/LogCapture.h"
#include "tests/fixtures/LoopbackServer.h"
#include "tests/fixtures/ScopedEnv.h"
#include "tests/fixtures/TempFolder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <malloc.h>
#include <sstream>
#include <vector>

namespace kestro::test::http_transfer_test {

struct Fetched {
    TransferResult result;
    std::string body;
    bool nulAfterBody = false;
};

Fetched fetch(const std::string& url, TransferLimits limits = {}) {
    ReceiveBuffer buffer;
    Fetched fetched;
    fetched.result = memoryTransfer(url, catalogUserAgent(), buffer, limits);
    if (buffer.data) {
        fetched.body.assign(buffer.data, buffer.size);
        fetched.nulAfterBody = buffer.data[buffer.size] == '\0';
    }
    std::free(buffer.data);
    return fetched;
}

std::string logText(const LogCapture& log) {
    std::string all;
    for (const std::string& message : log.messages())
        all += message + "\n";
    return all;
}

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(HttpTransfer, TheBufferJoinsChunksBehindOneNul) {
    ReceiveBuffer buffer;
    buffer.cap = 16;
    char first[] = "abc", second[] = "defg";
    EXPECT_EQ(appendToBuffer(first, 1, 3, &buffer), 3u);
    EXPECT_EQ(appendToBuffer(second, 2, 2, &buffer), 4u);
    ASSERT_NE(buffer.data, nullptr);
    EXPECT_EQ(std::string(buffer.data, buffer.size), "abcdefg");
    EXPECT_EQ(buffer.data[buffer.size], '\0');
    // Past the cap the transfer ends and the block is gone.
    char more[16] = {};
    EXPECT_EQ(appendToBuffer(more, 1, 10, &buffer), 0u);
    EXPECT_EQ(buffer.data, nullptr);
    EXPECT_EQ(buffer.size, 0u);
    EXPECT_TRUE(buffer.overflow);

    LoopbackReply chunked = LoopbackReply::ok("<Catalog>0123456789</Catalog>");
    chunked.chunkBytes = 4;
    LoopbackServer server;
    server.script("/catalog.xml", chunked);
    const Fetched fetched = fetch(server.url("/catalog.xml"));
    EXPECT_TRUE(fetched.result.ok()) << fetched.result.error;
    EXPECT_EQ(fetched.body, "<Catalog>0123456789</Catalog>");
    EXPECT_TRUE(fetched.nulAfterBody);
    EXPECT_NE(server.lastRequest().find("User-Agent: macOS 0.9766\r\n"), std::string::npos) << server.lastRequest();
}

TEST(HttpTransfer, ABlockThatCannotGrowIsFreedAndEndsTheTransfer) {
    if (!AllocationFailure::available())
        GTEST_SKIP() << "allocation failure injection unavailable under a sanitizer";
    // Blocks above 32 MiB are always mapped on their own, so the mapped
    // bytes show whether the refused block went back.
    const std::size_t chunk = std::size_t{33} << 20;
    const std::string bytes(chunk, 'x');
    ReceiveBuffer buffer;
    buffer.cap = 3 * chunk;
    const std::size_t mappedBefore = mallinfo2().hblkhd;
    const std::size_t first = appendToBuffer(const_cast<char*>(bytes.data()), 1, chunk, &buffer);
    const std::size_t mappedHolding = mallinfo2().hblkhd;
    std::size_t second = 1;
    {
        AllocationFailure fail(chunk + 2);
        second = appendToBuffer(const_cast<char*>(bytes.data()), 1, chunk, &buffer);
    }
    const std::size_t mappedAfter = mallinfo2().hblkhd;
    EXPECT_EQ(first, chunk);
    EXPECT_GT(mappedHolding, mappedBefore + chunk);
    EXPECT_EQ(second, 0u) << "0 ends the transfer";
    EXPECT_EQ(buffer.data, nullptr);
    EXPECT_EQ(buffer.size, 0u);
    EXPECT_TRUE(buffer.outOfMemory);
    EXPECT_FALSE(buffer.overflow);
    EXPECT_EQ(mappedAfter, mappedBefore) << "the block that could not grow is freed";

    // Over a transfer: the reply arrives in pieces far below the refused
    // size, so the failing request is the buffer's growth, not libcurl's.
    LoopbackServer server;
    server.script("/catalog.xml", LoopbackReply::ok(std::string(400000, 'c')));
    Fetched refused;
    {
        AllocationFailure fail(200000);
        refused = fetch(server.url("/catalog.xml"));
    }
    EXPECT_EQ(refused.result.code, 23);  // CURLE_WRITE_ERROR
    EXPECT_EQ(refused.result.error, "out of memory");
    EXPECT_EQ(refused.body, "");
    // Nothing of the failure stays behind for the next transfer.
    const Fetched next = fetch(server.url("/catalog.xml"));
    EXPECT_TRUE(next.result.ok()) << next.result.error;
    EXPECT_EQ(next.body.size(), 400000u);
}

TEST(HttpTransfer, AnswersOutside2xxFailWithTheirStatus) {
    const struct {
        int status;
        std::string headers;
    } cases[] = {{404, ""}, {500, ""}, {302, "Location: /moved.xml\r\n"}, {204, ""}};
    for (const auto& c : cases) {
        LoopbackServer server;
        LoopbackReply reply = LoopbackReply::answering(c.status, c.status == 204 ? "" : "<Catalog/>");
        reply.headers = c.headers;
        server.script("/catalog.xml", reply);
        server.script("/moved.xml", LoopbackReply::ok("<Catalog/>"));
        const Fetched fetched = fetch(server.url("/catalog.xml"));
        if (c.status == 204) {
            EXPECT_TRUE(fetched.result.ok()) << "2xx without a body is a document";
            continue;
        }
        EXPECT_EQ(fetched.result.code, kTransferHttpStatusCode) << c.status;
        EXPECT_EQ(fetched.result.status, c.status);
        EXPECT_NE(fetched.result.error.find(std::to_string(c.status)), std::string::npos) << fetched.result.error;
        EXPECT_EQ(fetched.body, "") << "an error page is no content";
        EXPECT_EQ(server.targets().size(), 1u) << "a redirect is not followed";

        TempFolder folder;
        std::FILE* file = std::fopen((folder / "g.vgrp").c_str(), "wb");
        const TransferResult stored = fileTransfer(server.url("/catalog.xml"), catalogUserAgent(), file, nullptr, {});
        std::fclose(file);
        EXPECT_EQ(stored.code, kTransferHttpStatusCode) << c.status;
        EXPECT_NE(stored.error.find(std::to_string(c.status)), std::string::npos) << stored.error;
    }
}

TEST(HttpTransfer, ASilentServerFailsWithinTheIdleTime) {
    LoopbackReply silent;
    silent.silent = true;
    LoopbackServer server(silent);
    TransferLimits limits;
    limits.idleSeconds = 1;
    const auto start = std::chrono::steady_clock::now();
    const Fetched fetched = fetch(server.url("/catalog.xml"), limits);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(fetched.result.code, 28);  // CURLE_OPERATION_TIMEDOUT
    EXPECT_FALSE(fetched.result.error.empty());
    EXPECT_LT(seconds, 30.0);
}

TEST(HttpTransfer, RepliesOverTheCapFail) {
    LoopbackServer server;
    LoopbackReply endless = LoopbackReply::ok(std::string(4096, 'x'));
    endless.endless = true;
    server.script("/endless", endless);
    server.script("/long", LoopbackReply::ok(std::string(70000, 'y')));
    server.script("/exact", LoopbackReply::ok(std::string(65536, 'z')));
    TransferLimits limits;
    limits.maxBytes = 65536;
    for (const char* path : {"/endless", "/long"}) {
        const Fetched fetched = fetch(server.url(path), limits);
        EXPECT_FALSE(fetched.result.ok()) << path;
        EXPECT_NE(fetched.result.error.find("larger than 65536 bytes"), std::string::npos) << fetched.result.error;
        EXPECT_EQ(fetched.body, "");

        TempFolder folder;
        std::FILE* file = std::fopen((folder / "g.vgrp").c_str(), "wb");
        const TransferResult stored = fileTransfer(server.url(path), catalogUserAgent(), file, nullptr, limits);
        std::fclose(file);
        EXPECT_FALSE(stored.ok()) << path;
        EXPECT_NE(stored.error.find("larger than 65536 bytes"), std::string::npos) << stored.error;
    }
    EXPECT_EQ(fetch(server.url("/exact"), limits).body.size(), 65536u);
}

TEST(HttpTransfer, OnlyHttpAndHttpsAreSpoken) {
    TempFolder folder;
    std::ofstream(folder / "secret.txt") << "local";
    for (const std::string& url : {"file://" + (folder / "secret.txt"), std::string("ftp://127.0.0.1:1/x"),
                                   std::string("gopher://127.0.0.1:1/x")}) {
        const Fetched fetched = fetch(url);
        EXPECT_FALSE(fetched.result.ok()) << url;
        EXPECT_EQ(fetched.body, "") << url;
    }
}

TEST(HttpTransfer, TheProxyOfTheEnvironmentIsUsedAndLoggedWithoutItsPassword) {
    EXPECT_EQ(proxyHostPort("http://ann:secret@proxy.example:8080/"), "proxy.example:8080");
    EXPECT_EQ(proxyHostPort("proxy.example:3128"), "proxy.example:3128");
    LoopbackServer proxy;
    proxy.setProxyMode(true);
    proxy.script("/catalog/0.9766/catalog.xml", LoopbackReply::ok("<Catalog/>"));
    const std::string port = std::to_string(proxy.port());
    ScopedEnv http("http_proxy", "http://u:secret@127.0.0.1:" + port);
    ScopedEnv all("all_proxy", std::nullopt);
    ScopedEnv none("no_proxy", std::nullopt);
    ScopedEnv noneUpper("NO_PROXY", std::nullopt);
    EXPECT_EQ(getSystemProxy("http://catalog.invalid/x"), "127.0.0.1:" + port);
    LogCapture log;
    const Fetched fetched = fetch("http://catalog.invalid/catalog/0.9766/catalog.xml");
    EXPECT_TRUE(fetched.result.ok()) << fetched.result.error;
    EXPECT_EQ(fetched.body, "<Catalog/>");
    ASSERT_EQ(proxy.targets().size(), 1u);
    EXPECT_EQ(proxy.targets()[0], "http://catalog.invalid/catalog/0.9766/catalog.xml");
    EXPECT_NE(logText(log).find("Proxy detected: 127.0.0.1:" + port + "\n"), std::string::npos) << logText(log);
    EXPECT_EQ(logText(log).find("secret"), std::string::npos);

    // Without a proxy the memory transfer says nothing about one.
    ScopedEnv direct("http_proxy", std::nullopt);
    EXPECT_EQ(getSystemProxy("http://catalog.invalid/x"), "");
    LogCapture quiet;
    LoopbackServer server;
    fetch(server.url("/x"));
    EXPECT_EQ(logText(quiet).find("Proxy detected"), std::string::npos);
}

class RecordedProgress : public TransferProgress {
public:
    bool update(int percent) override {
        seen.push_back(percent);
        return !cancel;
    }
    std::vector<int> seen;
    bool cancel = false;
};

TEST(HttpTransfer, AFileTransferStoresTheBytesAndReportsProgress) {
    std::string body;
    for (int i = 0; i < 200000; ++i)
        body += static_cast<char>(i * 7);
    LoopbackServer server;
    server.script("/pad.vgrp", LoopbackReply::ok(body));
    LoopbackReply unknownSize = LoopbackReply::ok(body);
    unknownSize.chunkBytes = 50000;
    server.script("/chunked.vgrp", unknownSize);
    for (const char* path : {"/pad.vgrp", "/chunked.vgrp"}) {
        TempFolder folder;
        RecordedProgress progress;
        std::FILE* file = std::fopen((folder / "pad.vgrp").c_str(), "wb");
        const TransferResult result = fileTransfer(server.url(path), catalogUserAgent(), file, &progress, {});
        std::fclose(file);
        EXPECT_TRUE(result.ok()) << result.error;
        EXPECT_EQ(readFile(folder / "pad.vgrp"), body) << path;
        ASSERT_FALSE(progress.seen.empty());
        for (int percent : progress.seen) {
            EXPECT_GE(percent, 0);
            EXPECT_LE(percent, 100);
        }
    }
    // Cancel in the box ends the transfer.
    TempFolder folder;
    RecordedProgress cancelled;
    cancelled.cancel = true;
    std::FILE* file = std::fopen((folder / "pad.vgrp").c_str(), "wb");
    EXPECT_FALSE(fileTransfer(server.url("/pad.vgrp"), catalogUserAgent(), file, &cancelled, {}).ok());
    std::fclose(file);
}

TEST(HttpTransfer, AnUnknownSizeShowsNoPercent) {
    EXPECT_EQ(downloadPercent(0.0, 0.0), 0);
    EXPECT_EQ(downloadPercent(0.0, 5000.0), 0);
    EXPECT_EQ(downloadPercent(200.0, 100.0), 50);
    EXPECT_EQ(downloadPercent(3.0, 1.0), 33);
    EXPECT_EQ(downloadPercent(100.0, 100.0), 100);
}

// libcurl is opened on the first transfer, not linked: a library that is
// missing, or lacks an entry point, is reported by name.
TEST(HttpTransfer, LibcurlIsOpenedWithEveryEntryPointOrSaysWhatIsMissing) {
    const CurlLibrary found = CurlLibrary::load(CurlLibrary::kLibraryName);
    ASSERT_TRUE(found.loaded()) << found.error;
    for (const void* entry : {reinterpret_cast<const void*>(found.globalInit), reinterpret_cast<const void*>(found.easyInit),
                              reinterpret_cast<const void*>(found.easySetopt), reinterpret_cast<const void*>(found.easyPerform),
                              reinterpret_cast<const void*>(found.easyGetinfo),
                              reinterpret_cast<const void*>(found.easyCleanup),
                              reinterpret_cast<const void*>(found.easyStrerror)})
        EXPECT_NE(entry, nullptr);

    const CurlLibrary missing = CurlLibrary::load("libvorbel-no-such-curl.so.4");
    EXPECT_FALSE(missing.loaded());
    EXPECT_NE(missing.error.find("cannot load libvorbel-no-such-curl.so.4"), std::string::npos) << missing.error;
    EXPECT_EQ(missing.easyInit, nullptr);

    // A library without curl's entry points (the C library) is refused whole.
    const CurlLibrary other = CurlLibrary::load("libc.so.6");
    EXPECT_FALSE(other.loaded());
    EXPECT_EQ(other.error, "libc.so.6 has no curl_global_init");
    EXPECT_EQ(other.easySetopt, nullptr);
}

} // namespace kestro::test::http_transfer_test
