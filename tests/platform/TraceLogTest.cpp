/*
 * Exercises the static TraceLog interface in three parts: the line formatter on its own, delivery
 * of finished lines to whichever sink is installed, and the swap of sinks while other threads are
 * logging. Tests that look at output construct a LogCapture first, which receives the lines from
 * then on, log through the static calls, and read the entries afterwards. The installed sink is
 * shared by the whole process, so a test that changes it puts the former one back.
 */
#include "platform/log/TraceLog.h"
#include "tests/fixtures/LogCapture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <regex>
#include <string>
#include <thread>
#include <vector>

namespace kestro {
namespace trace_log_test {

TEST(TraceLog, LineFormIsLevelThreadMicrosMessage) {
    struct Case { LogLevel level; std::uint64_t tid; std::uint64_t us; const char* msg; const char* expected; };
    // The thread id 4294967296 is 2^32, which would print as 0 if it were narrowed to 32 bits.
    // Colons in a message are not escaped, so only the first three colons of a line separate
    // fields.
    const Case cases[] = {
        {LogLevel::Info, 17, 123456, "hello", "I:17:123456:hello\n"},
        {LogLevel::Error, 4294967296ULL, 0, "pthread_mutex_lock failed with EINVAL",
         "E:4294967296:0:pthread_mutex_lock failed with EINVAL\n"},
        {LogLevel::Info, 1, 2, "", "I:1:2:\n"},
        {LogLevel::Info, 1, 2, "a:b:c", "I:1:2:a:b:c\n"},
    };
    for (const auto& c : cases) {
        char buf[256];
        const auto n = TraceLog::formatLine(buf, sizeof buf, c.level, c.tid, c.us, c.msg);
        EXPECT_EQ(std::string(buf, n), c.expected);
    }
}

TEST(TraceLog, TruncatesToCapacityAndKeepsNewline) {
    char buf[16];
    // The prefix "I:1:2:" takes 6 of the 16 bytes and the newline 1, which leaves room for 9
    // message characters: 6 + 9 + 1 = 16.
    const auto n = TraceLog::formatLine(buf, sizeof buf, LogLevel::Info, 1, 2, "0123456789abcdef");
    ASSERT_EQ(n, sizeof buf);
    EXPECT_EQ(buf[n - 1], '\n');
    EXPECT_EQ(std::string(buf, n), "I:1:2:012345678\n");
}

TEST(TraceLog, SinkReceivesWholeLinesFromManyThreads) {
    test::LogCapture capture;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([t] {
            for (int i = 0; i < 100; ++i)
                TraceLog::infof("thread %d line %d", t, i);
        });
    // Joining first guarantees that all 4 * 100 lines have been written before they are counted.
    for (auto& th : threads)
        th.join();
    const auto entries = capture.entries();
    ASSERT_EQ(entries.size(), 400u);
    // regex_match has to consume the whole text, so a line with a piece of another thread's line
    // in it fails.
    const std::regex form(R"(I:\d+:\d+:thread \d line \d+\n)");
    for (const auto& e : entries)
        EXPECT_TRUE(std::regex_match(e.line, form)) << e.line;
}

TEST(TraceLog, LongMessagesAreNotCut) {
    test::LogCapture capture;
    const std::string longText(5000, 'x');
    TraceLog::error(longText);
    TraceLog::errorf("%s!", longText.c_str());
    const auto entries = capture.entries();
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].message, longText);
    EXPECT_EQ(entries[1].message, longText + "!");
    EXPECT_EQ(entries[0].level, LogLevel::Error);
}

TEST(TraceLog, NoSinkDiscards) {
    test::LogCapture capture;
    TraceLog::setSink(nullptr);
    EXPECT_EQ(TraceLog::sink(), nullptr);
    TraceLog::info("nobody hears this");
    TraceLog::errorf("nor %s", "this");
    TraceLog::setSink(&capture);
    TraceLog::info("heard");
    // The lines written without a sink are gone, not held for the next one.
    const auto entries = capture.entries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].message, "heard");
}

// A sink that may only be written while it is installed or being replaced.
class RetiringSink : public LogSink {
public:
    void writeLine(LogLevel, std::string_view) override {
        // A slow write widens the window in which a swap could overtake it.
        std::this_thread::yield();
        // Reading the flag after the yield catches a write that began before the swap and outlived
        // it.
        if (retired.load())
            latecomers.fetch_add(1);
    }
    std::atomic<bool> retired{false};
    std::atomic<int> latecomers{0};
};

// setSink must wait for writes still running in the old sink, since a caller may destroy that sink
// as soon as the call returns.
TEST(TraceLog, AReplacedSinkIsNoLongerWrittenOnceSetSinkReturns) {
    LogSink* const previous = TraceLog::sink();
    std::atomic<bool> stop{false};
    std::vector<std::thread> writers;
    for (int t = 0; t < 3; ++t)
        writers.emplace_back([&] {
            while (!stop.load())
                TraceLog::info("busy");
        });
    // Kept alive, so a late write is counted rather than reaching freed memory.
    std::vector<std::unique_ptr<RetiringSink>> sinks;
    for (int round = 0; round < 2000; ++round) {
        sinks.push_back(std::make_unique<RetiringSink>());
        TraceLog::setSink(sinks.back().get());
        std::this_thread::yield();
        TraceLog::setSink(previous);
        // Set only after setSink has returned, so a write that sees it true has overrun the swap.
        sinks.back()->retired.store(true);
    }
    stop.store(true);
    for (std::thread& t : writers)
        t.join();
    int late = 0;
    for (const auto& sink : sinks)
        late += sink->latecomers.load();
    EXPECT_EQ(late, 0);
}

} // namespace trace_log_test
} // namespace kestro
