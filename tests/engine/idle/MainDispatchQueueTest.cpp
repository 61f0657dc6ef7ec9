/*
 * Checks the queue that carries media pool requests from any thread to the GUI tick. The tests
 * post requests, call OnIdle() by hand as the tick, and compare the calls a recording pool
 * received, in order. Where the queue should report something instead of calling the pool, a log
 * capture is read. The queue and the host timer are shared by the whole process, so the fixture
 * releases both after each test and no request or listener carries over into the next one.
 */
#include "engine/idle/HostGUITimer.h"
#include "engine/idle/MainDispatchQueue.h"
#include "engine/idle/MediaPoolService.h"
#include "tests/fixtures/LogCapture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace kestro {
namespace main_dispatch_queue_test {

MainDispatchRequest request(std::int32_t kind, const std::string& path) {
    MainDispatchRequest r;
    r.kind = kind;
    // A path of kPathSize - 1 bytes or more is cut to that length; a shorter one is padded with
    // zeros up to it.
    std::strncpy(r.path, path.c_str(), MainDispatchRequest::kPathSize - 1);
    return r;
}

// Records what the queue asks of the media pool.
struct RecordingPool : MediaPoolService {
    void internalizeIEEE(const std::string& path) override { record("load " + path); }
    void unload(const std::string& path) override { record("unload " + path); }
    void reloadWritten(const std::string& path) override { record("reload " + path); }
    void record(const std::string& what) {
        {
            // The lock covers only the append. The action runs after it is released, because an
            // action may tick the queue and come back into record(), which would deadlock on this
            // non-recursive mutex.
            std::lock_guard<std::mutex> lock(mutex);
            calls.push_back(what);
        }
        if (action)
            action(what);
    }
    std::vector<std::string> snapshot() {
        std::lock_guard<std::mutex> lock(mutex);
        return calls;
    }
    std::mutex mutex;
    std::vector<std::string> calls;
    std::function<void(const std::string&)> action;
};

class MainDispatchQueueTest : public testing::Test {
protected:
    void SetUp() override { MediaPoolService::install(&pool); }
    void TearDown() override {
        // A released queue takes itself out of the timer's GUI group, so it goes before the timer.
        // The pool is uninstalled last, just before the fixture that owns it is destroyed.
        MainDispatchQueue::release();
        HostGUITimer::release();
        MediaPoolService::install(nullptr);
    }
    RecordingPool pool;
};

TEST_F(MainDispatchQueueTest, RunsRequestsOfOneTickInPostingOrderAndSkipsUnknownKinds) {
    test::LogCapture log;
    MainDispatchQueue& queue = MainDispatchQueue::instance();
    queue.post(request(0, "/a.wav"));
    queue.post(request(1, "/b.wav"));
    // The unknown kind sits between valid ones to show that skipping it does not end the tick.
    queue.post(request(7, "/c.wav"));
    queue.post(request(0, "/d.wav"));
    EXPECT_TRUE(pool.calls.empty()); // nothing runs on the posting thread

    queue.OnIdle(66.0);
    EXPECT_EQ(pool.calls, (std::vector<std::string>{"load /a.wav", "unload /b.wav", "load /d.wav"}));
    EXPECT_TRUE(log.containsError("Unknown event! (7)"));
    EXPECT_EQ(log.entries().size(), 1u);

    queue.OnIdle(66.0); // each request runs once
    EXPECT_EQ(pool.calls.size(), 3u);
}

// A file a module wrote is read again by the pool; a plain load is not.
TEST_F(MainDispatchQueueTest, WrittenFilesAreReloadedAndLoadsStayLoads) {
    MainDispatchQueue& queue = MainDispatchQueue::instance();
    // Both requests name the same path, so only the kind can decide between reload and load.
    queue.post(request(MainDispatchRequest::kReloadWrittenFile, "/take_0000.wav"));
    queue.post(request(MainDispatchRequest::kLoadMediaFile, "/take_0000.wav"));
    queue.OnIdle(66.0);
    EXPECT_EQ(pool.calls, (std::vector<std::string>{"reload /take_0000.wav", "load /take_0000.wav"}));
}

TEST_F(MainDispatchQueueTest, RequestPostedWhileWorkingWaitsForTheNextTick) {
    MainDispatchQueue& queue = MainDispatchQueue::instance();
    // The action posts from inside OnIdle(). A tick that ran until the queue was empty would also
    // take "/late", and a request that kept posting could hold the GUI thread forever.
    pool.action = [&](const std::string& what) {
        if (what == "load /first")
            queue.post(request(0, "/late"));
    };
    queue.post(request(0, "/first"));
    queue.post(request(0, "/second"));
    queue.OnIdle(0.0);
    EXPECT_EQ(pool.calls, (std::vector<std::string>{"load /first", "load /second"}));
    queue.OnIdle(0.0);
    EXPECT_EQ(pool.calls, (std::vector<std::string>{"load /first", "load /second", "load /late"}));
}

TEST_F(MainDispatchQueueTest, NestedTickFromARequestDoesNothing) {
    MainDispatchQueue& queue = MainDispatchQueue::instance();
    // The pool notes "load /modal" before the action runs, so the nested tick comes while "/after"
    // is still due. The expected list shows that "/after" is neither lost nor run twice.
    pool.action = [&](const std::string& what) {
        if (what == "load /modal")
            queue.OnIdle(0.0); // a dialog's event loop ticking the GUI group
    };
    queue.post(request(0, "/modal"));
    queue.post(request(1, "/after"));
    queue.OnIdle(0.0);
    EXPECT_EQ(pool.calls, (std::vector<std::string>{"load /modal", "unload /after"}));
}

TEST_F(MainDispatchQueueTest, PathFillingTheWholeFieldIsCutAtTheLastByte) {
    MainDispatchRequest r;
    r.kind = 0;
    // No zero byte is left in the field, so a reader that trusted a terminator would run past its
    // end.
    std::memset(r.path, 'p', sizeof r.path);
    MainDispatchQueue::instance().post(r);
    MainDispatchQueue::instance().OnIdle(0.0);
    ASSERT_EQ(pool.calls.size(), 1u);
    EXPECT_EQ(pool.calls[0], "load " + std::string(MainDispatchRequest::kPathSize - 1, 'p'));
}

// A flood between two ticks keeps the first requests and counts the rest.
TEST_F(MainDispatchQueueTest, RequestsBeyondTheBoundAreDroppedAndCounted) {
    test::LogCapture log;
    MainDispatchQueue& queue = MainDispatchQueue::instance();
    // With a bound of N, requests 0 to N - 1 are kept and N, N + 1 and N + 2 are dropped. The last
    // load is therefore N - 1, and one log line reports all 3.
    const std::size_t posted = MainDispatchQueue::kMaxWaiting + 3;
    for (std::size_t i = 0; i < posted; ++i)
        queue.post(request(0, "/" + std::to_string(i)));
    queue.OnIdle(0.0);
    ASSERT_EQ(pool.calls.size(), MainDispatchQueue::kMaxWaiting);
    EXPECT_EQ(pool.calls.back(), "load /" + std::to_string(MainDispatchQueue::kMaxWaiting - 1));
    EXPECT_EQ(log.count("MainDispatchQueue dropped 3 requests: more than " +
                        std::to_string(MainDispatchQueue::kMaxWaiting) + " waited"),
              1u);
    queue.post(request(0, "/later")); // room again once a tick took them
    queue.OnIdle(0.0);
    EXPECT_EQ(pool.calls.back(), "load /later");
}

TEST_F(MainDispatchQueueTest, WithoutAMediaPoolRequestsAreLoggedAndDropped) {
    MediaPoolService::install(nullptr);
    test::LogCapture log;
    MainDispatchQueue::instance().post(request(0, "/x.wav"));
    MainDispatchQueue::instance().OnIdle(0.0);
    EXPECT_TRUE(log.containsError("MainDispatchQueue: no media pool for /x.wav"));
}

// Posting threads and the GUI tick run at once; every request arrives once
// and each thread's requests keep their order.
TEST_F(MainDispatchQueueTest, PostsFromManyThreadsArriveOnceInTheirOrder) {
    constexpr int kThreads = 4;
    constexpr int kEach = 300;
    // Fetched before the threads start, so they share one queue and none of them is the first to
    // create it.
    MainDispatchQueue& queue = MainDispatchQueue::instance();
    std::atomic<int> finished{0};
    std::vector<std::thread> posters;
    for (int t = 0; t < kThreads; ++t) {
        // The thread number is captured by value because the loop variable changes while the
        // threads run. The other captures outlive the threads, which are joined below.
        posters.emplace_back([&, t] {
            for (int i = 0; i < kEach; ++i)
                queue.post(request(i % 2, std::to_string(t) + ":" + std::to_string(i)));
            // Counted after the thread's last post, so once the loop below sees all four, every
            // request is in the queue.
            ++finished;
        });
    }
    while (finished < kThreads)
        queue.OnIdle(0.0);
    for (std::thread& poster : posters)
        poster.join();
    // Takes what was posted after the last tick in the loop had picked up its batch.
    queue.OnIdle(0.0);

    const std::vector<std::string> calls = pool.snapshot();
    ASSERT_EQ(calls.size(), static_cast<std::size_t>(kThreads * kEach));
    std::vector<int> next(kThreads, 0);
    for (const std::string& call : calls) {
        // For "unload 2:17" the body is "2:17", so thread 2 must be due number 17, and an odd
        // number must be an unload. Setting the next expected number from the one seen reports a
        // gap once instead of for every later call.
        const std::string body = call.substr(call.find(' ') + 1);
        const int t = std::stoi(body.substr(0, body.find(':')));
        const int i = std::stoi(body.substr(body.find(':') + 1));
        EXPECT_EQ(i, next[t]) << call;
        EXPECT_EQ(call.rfind(i % 2 ? "unload " : "load ", 0), 0u) << call;
        next[t] = i + 1;
    }
}

TEST_F(MainDispatchQueueTest, ReleaseDropsPendingRequestsAndLeavesTheGuiGroup) {
    HostGUITimer& timer = HostGUITimer::instance();
    timer.setUpAt(0.0);
    MainDispatchQueue& queue = MainDispatchQueue::instance();
    timer.addListener(&queue);
    queue.post(request(0, "/never"));

    MainDispatchQueue::release();
    EXPECT_FALSE(MainDispatchQueue::exists());
    EXPECT_EQ(timer.guiGroup()->listenerCount(), 0u);
    // Ten seconds after set-up the GUI group is long due, so the tick would reach a listener that
    // was still registered.
    timer.onTimerAt(10.0); // must not reach the deleted queue
    EXPECT_TRUE(pool.calls.empty());
}

} // namespace main_dispatch_queue_test
} // namespace kestro
