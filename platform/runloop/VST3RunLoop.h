#pragma once

#include "platform/vst3/VST3ABI.h"

#include <map>
#include <memory>
#include <vector>

namespace kestro {

class GLibMainLoopTimer;

// The run loop a Linux plug-in view asks its frame for: timers and file
// descriptor watches on the process's main loop (GLib's default context,
// which the GUI toolkit iterates). Handlers are called on that loop's
// thread; unregistering removes every timer or watch of a handler, and a
// handler still registered when the loop object goes is dropped with it.
// GUI thread only. Not reference-counted (the owner keeps it).
class VST3RunLoop : public vst3::IRunLoop {
public:
    VST3RunLoop();
    virtual ~VST3RunLoop();

    vst3::tresult queryInterface(const vst3::TUID iid, void** obj) override;
    std::uint32_t addRef() override { return 1; }
    std::uint32_t release() override { return 1; }
    vst3::tresult registerEventHandler(vst3::IEventHandler* handler, int fd) override;
    vst3::tresult unregisterEventHandler(vst3::IEventHandler* handler) override;
    vst3::tresult registerTimer(vst3::ITimerHandler* handler, std::uint64_t milliseconds) override;
    vst3::tresult unregisterTimer(vst3::ITimerHandler* handler) override;

    std::size_t timerCount() const;
    std::size_t watchCount() const { return watches_.size(); }
    // Timer ticks delivered so far (tests).
    std::uint64_t ticks() const { return ticks_; }

private:
    struct Watch;
    struct Timer {
        std::shared_ptr<bool> alive;
        std::unique_ptr<GLibMainLoopTimer> timer;
    };
    std::multimap<vst3::ITimerHandler*, Timer> timers_;
    std::vector<std::unique_ptr<Watch>> watches_;
    std::uint64_t ticks_ = 0;
};

} // namespace kestro
