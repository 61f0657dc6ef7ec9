#include "engine/osc/OSCThread.h"

#include "engine/osc/OSCContainer.h"
#include "engine/osc/OSCPacketWriter.h"
#include "engine/osc/OSCReceiver.h"
#include "engine/threads/MutexOLD.h"
#include "platform/net/UdpSocket.h"
#include "tests/fixtures/WaitUntil.h"

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <chrono>
#include <memory>
#include <thread>

#include <pthread.h>

namespace kestro {
namespace osc_thread_test {

using test::waitUntil;

struct Seen {
    OSCThreadControl* control = nullptr;
    int messages = 0;
};

// Asks the thread to end from inside its pass, as die() may at any moment.
void stopOnFirst(const char*, void* context, std::int32_t, const std::uint8_t*, std::uint64_t, const UdpAddress*) {
    auto* seen = static_cast<Seen*>(context);
    ++seen->messages;
    seen->control->stopRequested.store(true);
}

// A stop asked while datagrams keep waiting ends the thread after the one
// it was running, however many more are there: a flood never holds it.
TEST(OSCThreadTest, AStopEndsThePassWhileDatagramsStillWait) {
    auto control = std::make_shared<OSCThreadControl>();
    MutexOLD treeLock{"OSCTest"};
    OSCContainer root;
    OSCReceiver receiver;
    receiver.setRoot(&root);
    Seen seen{control.get()};
    OSCContainer::addMethod("m", &root, &stopOnFirst, &seen);

    auto* thread = new OSCThread(control, treeLock, receiver);
    ASSERT_TRUE(thread->start());
    ASSERT_TRUE(waitUntil([&] { return control->boundPort.load() != 0 || control->ended.load(); }));
    ASSERT_FALSE(control->startFailed.load());

    OSCPacketWriter w;
    const OSCSendArgument args[] = {OSCSendArgument::ofInt(1)};
    w.writeMessage("/m", args);
    UdpSocket sender;
    ASSERT_TRUE(sender.open());
    const UdpAddress to{UdpAddress::kLoopback, control->boundPort.load(), true};
    constexpr int kWaiting = 20;
    {
        // The thread reads only under the lock: every datagram waits before the first is read.
        treeLock.lock();
        for (int i = 0; i < kWaiting; ++i)
            EXPECT_TRUE(sender.sendTo(w.data(), w.length(), to));
        treeLock.unlock();
    }
    ASSERT_TRUE(waitUntil([&] { return control->ended.load(); }));
    EXPECT_EQ(seen.messages, 1);
}

struct Heard {
    std::atomic<int> messages{0};
    std::atomic<bool> known{false};
    pthread_t thread{};
};

void rememberThread(const char*, void* context, std::int32_t, const std::uint8_t*, std::uint64_t, const UdpAddress*) {
    auto* heard = static_cast<Heard*>(context);
    if (!heard->known.load()) {
        heard->thread = pthread_self();
        heard->known.store(true);
    }
    heard->messages.fetch_add(1);
}

void ignoreSignal(int) {}

// A host may handle signals, and one may land on the receive thread while
// it waits: the thread goes on receiving instead of ending as if its socket
// had failed.
TEST(OSCThreadTest, ASignalWhileWaitingLeavesTheThreadReceiving) {
    struct sigaction quiet {};
    quiet.sa_handler = &ignoreSignal;
    sigemptyset(&quiet.sa_mask);
    struct sigaction previous {};
    ASSERT_EQ(sigaction(SIGUSR1, &quiet, &previous), 0);

    auto control = std::make_shared<OSCThreadControl>();
    MutexOLD treeLock{"OSCTest"};
    OSCContainer root;
    OSCReceiver receiver;
    receiver.setRoot(&root);
    Heard heard;
    OSCContainer::addMethod("m", &root, &rememberThread, &heard);
    auto* thread = new OSCThread(control, treeLock, receiver);
    ASSERT_TRUE(thread->start());
    ASSERT_TRUE(waitUntil([&] { return control->boundPort.load() != 0 || control->ended.load(); }));
    ASSERT_FALSE(control->startFailed.load());

    OSCPacketWriter w;
    const OSCSendArgument args[] = {OSCSendArgument::ofInt(1)};
    w.writeMessage("/m", args);
    UdpSocket sender;
    ASSERT_TRUE(sender.open());
    const UdpAddress to{UdpAddress::kLoopback, control->boundPort.load(), true};
    ASSERT_TRUE(sender.sendTo(w.data(), w.length(), to));
    ASSERT_TRUE(waitUntil([&] { return heard.known.load(); }));
    // Several, so that some land while it waits.
    for (int i = 0; i < 5 && !control->ended.load(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        pthread_kill(heard.thread, SIGUSR1);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(control->ended.load());
    if (!control->ended.load()) {
        ASSERT_TRUE(sender.sendTo(w.data(), w.length(), to));
        EXPECT_TRUE(waitUntil([&] { return heard.messages.load() == 2; }));
        OSCThread::die(*control);
    }
    EXPECT_TRUE(waitUntil([&] { return control->ended.load(); }));
    sigaction(SIGUSR1, &previous, nullptr);
}

} // namespace osc_thread_test
} // namespace kestro
