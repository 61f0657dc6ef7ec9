#pragma once

#include "engine/idle/GuiIdleListener.h"
#include "engine/idle/NonGuiIdleListener.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace kestro::test {

// Simulated host time: the host clock counts nanoseconds, limiters read
// them × 1e-9, so tests step in whole nanoseconds like the real clock.
inline double seconds(std::int64_t nanos) { return static_cast<double>(nanos) * 1e-9; }
constexpr std::int64_t kMs = 1000 * 1000;
constexpr std::int64_t kStart = 123456789LL * kMs; // a host time well past zero

// Appends "<name>" (or "<name>:<ms>") to a shared journal on every call and
// then runs an optional action.
struct JournalListener : GuiIdleListener, NonGuiIdleListener {
    JournalListener(std::string name, std::vector<std::string>& journal) : name(std::move(name)), journal(journal) {}

    void OnIdle(double elapsedMs) override {
        journal.push_back(name);
        lastMs = elapsedMs;
        ++calls;
        if (action)
            action();
    }
    void onNonGuiIdle() override {
        journal.push_back(name);
        ++calls;
        if (action)
            action();
    }

    std::string name;
    std::vector<std::string>& journal;
    std::function<void()> action;
    double lastMs = -1.0;
    int calls = 0;
};

} // namespace kestro::test
