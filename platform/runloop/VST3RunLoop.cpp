/*
 * Maps a plug-in view's descriptor and timer handlers onto sources of GLib's default main context.
 * Each descriptor registration owns a heap record whose address GLib holds; each timer
 * registration pairs a GLibMainLoopTimer with a shared flag that its callback reads first.
 * Removing a descriptor handler takes effect at once, while a removed timer is silenced first and
 * destroyed on an idle pass. Handlers are kept as raw pointers, so each must outlive its
 * registration.
 */
#include "platform/runloop/VST3RunLoop.h"

#include "platform/log/TraceLog.h"
#include "platform/runloop/GLibMainLoopTimer.h"

#include <glib-unix.h>
#include <glib.h>

namespace kestro {

using namespace vst3;

struct VST3RunLoop::Watch {
    IEventHandler* handler = nullptr;
    int fd = -1;
    guint source = 0;

    static gboolean ready(gint fd, GIOCondition, gpointer self) {
        auto* w = static_cast<Watch*>(self);
        // Nothing may use w after this call: the handler can unregister itself, which frees the
        // record.
        w->handler->onFDIsSet(fd);
        return G_SOURCE_CONTINUE;
    }
};

VST3RunLoop::VST3RunLoop() = default;

VST3RunLoop::~VST3RunLoop() {
    // Timers already handed to an idle pass are not in this map; their flags were cleared when
    // they were unregistered.
    for (auto& [handler, t] : timers_)
        *t.alive = false;
    timers_.clear();
    for (auto& w : watches_)
        g_source_remove(w->source);
}

tresult VST3RunLoop::queryInterface(const TUID iid, void** obj) {
    if (FUnknown_iid.matches(iid) || IRunLoop_iid.matches(iid)) {
        *obj = static_cast<IRunLoop*>(this);
        return kResultOk;
    }
    *obj = nullptr;
    return kNoInterface;
}

tresult VST3RunLoop::registerEventHandler(IEventHandler* handler, int fd) {
    if (!handler || fd < 0)
        return kInvalidArgument;
    auto w = std::make_unique<Watch>();
    w->handler = handler;
    w->fd = fd;
    // The record's address stays valid when the vector grows, since only the unique_ptr moves.
    w->source = g_unix_fd_add(fd, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR), &Watch::ready, w.get());
    watches_.push_back(std::move(w));
    return kResultOk;
}

tresult VST3RunLoop::unregisterEventHandler(IEventHandler* handler) {
    bool found = false;
    for (auto it = watches_.begin(); it != watches_.end();) {
        if ((*it)->handler == handler) {
            g_source_remove((*it)->source);
            it = watches_.erase(it);
            found = true;
        } else {
            ++it;
        }
    }
    return found ? kResultOk : kResultFalse;
}

tresult VST3RunLoop::registerTimer(ITimerHandler* handler, std::uint64_t milliseconds) {
    if (!handler)
        return kInvalidArgument;
    // Zero counts as one millisecond; 40 becomes 0.04 s, which the timer turns back into 40 ms.
    const double seconds = static_cast<double>(milliseconds == 0 ? 1 : milliseconds) / 1000.0;
    Timer t;
    t.alive = std::make_shared<bool>(true);
    // The callback's own copy keeps the flag readable after the map entry is erased.
    std::shared_ptr<bool> alive = t.alive;
    t.timer = std::make_unique<GLibMainLoopTimer>(seconds, [this, handler, alive] {
        if (!*alive)
            return;
        ++ticks_;
        handler->onTimer();
    });
    timers_.emplace(handler, std::move(t));
    TraceLog::info("VST3 run loop: timer every " + std::to_string(milliseconds) + " ms");
    return kResultOk;
}

tresult VST3RunLoop::unregisterTimer(ITimerHandler* handler) {
    auto range = timers_.equal_range(handler);
    if (range.first == range.second)
        return kResultFalse;
    // The handler may be unregistering from inside its own tick, where its
    // timer cannot be destroyed: it is silenced now and dropped on the
    // loop's next idle pass.
    auto* doomed = new std::vector<std::unique_ptr<GLibMainLoopTimer>>();
    for (auto it = range.first; it != range.second; ++it) {
        *it->second.alive = false;
        doomed->push_back(std::move(it->second.timer));
    }
    timers_.erase(range.first, range.second);
    g_idle_add(
        [](gpointer data) -> gboolean {
            delete static_cast<std::vector<std::unique_ptr<GLibMainLoopTimer>>*>(data);
            return G_SOURCE_REMOVE;
        },
        doomed);
    return kResultOk;
}

std::size_t VST3RunLoop::timerCount() const { return timers_.size(); }

} // namespace kestro
