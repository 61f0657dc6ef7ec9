#pragma once

#include "engine/workers/WorkUnit.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace kestro::test {

// What the test thread sees of jobs on the worker: a journal it can wait on.
// Shared so jobs still finishing after a test gave up on them stay valid.
struct WorkJournal {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::string> events;

    void add(const std::string& event) {
        std::lock_guard<std::mutex> lock(mutex);
        events.push_back(event);
        changed.notify_all();
    }
    std::vector<std::string> snapshot() {
        std::lock_guard<std::mutex> lock(mutex);
        return events;
    }
    bool contains(const std::string& event) {
        std::lock_guard<std::mutex> lock(mutex);
        return std::find(events.begin(), events.end(), event) != events.end();
    }
    // Generous bound: the machine may be loaded.
    bool waitFor(const std::string& event) {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, std::chrono::seconds(10), [&] {
            return std::find(events.begin(), events.end(), event) != events.end();
        });
    }
};

// A job that writes its name to the journal and then runs an optional action.
struct JournalUnit : WorkUnit {
    JournalUnit(std::string name, std::shared_ptr<WorkJournal> journal)
        : name(std::move(name)), journal(std::move(journal)) {}
    void doWork() override {
        journal->add(name);
        if (action)
            action();
    }
    std::string name;
    std::shared_ptr<WorkJournal> journal;
    std::function<void()> action;
};

// A gate a job can wait at until the test opens it.
struct Gate {
    std::mutex mutex;
    std::condition_variable opened;
    bool open = false;
    void release() {
        std::lock_guard<std::mutex> lock(mutex);
        open = true;
        opened.notify_all();
    }
    void pass() {
        std::unique_lock<std::mutex> lock(mutex);
        opened.wait_for(lock, std::chrono::seconds(10), [&] { return open; });
    }
};

} // namespace kestro::test
