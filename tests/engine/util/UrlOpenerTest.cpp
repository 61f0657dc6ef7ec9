/*
 * Checks which texts openURL passes on. The fixture installs a recorder as the opener before each
 * test and sets it back to nullptr afterwards, because the recorder is destroyed with the fixture.
 * The headless test runs without the fixture, so no recorder is installed and the URL has to turn
 * up in the log instead.
 */
#include "engine/util/UrlOpener.h"
#include "tests/fixtures/LogCapture.h"

#include <gtest/gtest.h>

#include <vector>

namespace kestro {
namespace url_opener_test {

class RecordingOpener : public UrlOpener {
public:
    void open(const std::string& url) override { opened.push_back(url); }
    std::vector<std::string> opened;
};

class UrlOpenerTest : public ::testing::Test {
protected:
    void SetUp() override { setUrlOpener(&recorder); }
    void TearDown() override { setUrlOpener(nullptr); }
    RecordingOpener recorder;
};

TEST_F(UrlOpenerTest, OnlyTextsThatFormUrlsReachTheOpener) {
    struct Case { const char* text; bool opened; };
    const Case cases[] = {
        {"https://example.com/a?b=c#d", true},
        {"mailto:someone@example.com", true},
        {"file:///home/u/manual.pdf", true},
        {"x-my.app+1:go", true},
        {"", false},
        {"no scheme here", false},
        {"example.com", false},
        {"-xdg-option", false},
        {"--help:x", false},
        {":nothing", false},
        {"1http://x", false},
        {"http://a b", false},
        {"http://x\n", false},
        {"http://caf\xc3\xa9.example", false},
    };
    for (const auto& c : cases) {
        recorder.opened.clear();
        openURL(c.text);
        EXPECT_EQ(recorder.opened.size(), c.opened ? 1u : 0u) << c.text;
        // A failed EXPECT_EQ does not end the test, so front() needs its own check against an
        // empty list.
        if (c.opened && !recorder.opened.empty()) {
            EXPECT_EQ(recorder.opened.front(), c.text);
        }
    }
    // The last row expects no opening, so an entry found after this call would come from the null.
    openURL(nullptr);
    EXPECT_TRUE(recorder.opened.empty());
}

TEST(UrlOpenerHeadless, LogsTheUrl) {
    test::LogCapture log;
    openURL("https://example.com/help");
    EXPECT_TRUE(log.contains("openURL: https://example.com/help"));
}

} // namespace url_opener_test
} // namespace kestro
