/*
 * Checks how log lines from a render thread are held in a queue until a drain passes them to the
 * current sink, while other threads' lines need no such drain. Each test that queues lines logs
 * them through a short-lived marked thread, then drains and compares what arrived. Queue and sink
 * are shared by the whole process, so these tests first empty the queue and put a replaced sink
 * back.
 */
#include "platform/log/RenderLogQueue.h"
#include "platform/log/TraceLog.h"
#include "tests/fixtures/LogCapture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace kestro {
namespace render_log_queue_test {

// Lines logged on a thread marked as a render thread, on a thread of
// their own.
void logAsRenderThread(const std::vector<std::string>& messages) {
    // The mark is set on a fresh thread, so the test's own thread stays unmarked. The join makes
    // every line queued before the caller looks, and keeps the captured reference valid.
    std::thread([&] {
        TraceLog::markRenderThread(true);
        for (const std::string& m : messages)
            TraceLog::error(m);
    }).join();
}

// Counts the lines it is handed, and nothing else.
class RenderQueueCountingSink : public LogSink {
public:
    void writeLine(LogLevel, std::string_view) override { ++lines; }
    std::atomic<int> lines{0};
};

TEST(RenderLogQueue, RenderThreadLinesWaitForTheDrainAndKeepTheirOrder) {
    RenderLogQueue::instance().drainTo(nullptr);
    {
        RenderQueueCountingSink counting;
        LogSink* previous = TraceLog::sink();
        TraceLog::setSink(&counting);
        logAsRenderThread({"waits"});
        EXPECT_EQ(counting.lines.load(), 0);
        EXPECT_EQ(TraceLog::drainRenderLines(), 1u);
        EXPECT_EQ(counting.lines.load(), 1);
        // The counting sink lives in this block, so the old one must return before it ends.
        TraceLog::setSink(previous);
    }
    test::LogCapture capture;
    logAsRenderThread({"first", "second", "second", "second", "third", "first"});
    // The drain counts queued lines, not written ones: six go in, four come out, since only
    // neighbouring repeats merge and the later "first" stays separate.
    EXPECT_EQ(TraceLog::drainRenderLines(), 6u);
    const std::vector<std::string> expected = {"first", "second (repeated 3 times)", "third", "first"};
    EXPECT_EQ(capture.messages(), expected);
    for (const auto& entry : capture.entries())
        EXPECT_EQ(entry.level, LogLevel::Error);
}

TEST(RenderLogQueue, AFullQueueCountsTheLinesItDrops) {
    test::LogCapture capture;
    RenderLogQueue::instance().drainTo(nullptr);
    std::vector<std::string> many;
    for (std::size_t i = 0; i < RenderLogQueue::kSlots + 10; ++i)
        many.push_back("line " + std::to_string(i));
    logAsRenderThread(many);
    // Must be read before the messages, as fetching them drains the queue and resets this count to
    // 0.
    EXPECT_EQ(RenderLogQueue::instance().dropped(), 10u);
    const std::vector<std::string> messages = capture.messages();
    ASSERT_EQ(messages.size(), RenderLogQueue::kSlots + 1);
    EXPECT_EQ(messages.front(), "line 0");
    EXPECT_EQ(messages[RenderLogQueue::kSlots - 1], "line " + std::to_string(RenderLogQueue::kSlots - 1));
    EXPECT_EQ(messages.back(), "10 log lines of the render thread dropped: queue full");
    EXPECT_EQ(RenderLogQueue::instance().dropped(), 0u);
}

TEST(RenderLogQueue, OtherThreadsStillWriteAtOnce) {
    test::LogCapture capture;
    TraceLog::info("main thread");
    std::thread([&] { TraceLog::info("worker"); }).join();
    const std::vector<std::string> expected = {"main thread", "worker"};
    EXPECT_EQ(capture.messages(), expected);
}

TEST(RenderLogQueue, ALongLineKeepsItsStartAndItsLineEnd) {
    test::LogCapture capture;
    RenderLogQueue::instance().drainTo(nullptr);
    logAsRenderThread({std::string(3000, 'x')});
    const auto entries = capture.entries();
    ASSERT_EQ(entries.size(), 1u);
    // The slot size includes the line end, so the text is cut to leave room for it.
    EXPECT_EQ(entries[0].line.size(), RenderLogQueue::kSlotBytes);
    EXPECT_EQ(entries[0].line.back(), '\n');
    EXPECT_EQ(entries[0].message, std::string(entries[0].message.size(), 'x'));
}

} // namespace render_log_queue_test
} // namespace kestro
