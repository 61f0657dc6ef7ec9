/*
 * Moves message lines from arbitrary threads to the GUI in two steps. Producers append to one of
 * three bounded queues under that queue's mutex, and the idle tick empties the queues into every
 * view. The view list has no lock, so it belongs to the GUI thread alone.
 */
#include "plugin/app/services/OSCMonitor.h"

#include "engine/idle/HostGUITimer.h"
#include "engine/threads/MutexLocker.h"

#include <algorithm>
#include <string>
#include <utility>

namespace kestro {

OSCMonitor::OSCMonitor() {
    if (HostGUITimer::exists()) {
        HostGUITimer::instance().addListener(this);
        timerListening_ = true;
    }
}

OSCMonitor::~OSCMonitor() {
    // The timer may be gone before the monitor, hence the second existence check.
    if (timerListening_ && HostGUITimer::exists())
        HostGUITimer::instance().removeListener(this);
}

void OSCMonitor::add(Queue& queue, const std::string& line) {
    if (!isEnabled())
        return;
    MutexLocker lock(queue.mutex);
    // A line whose lock fails is lost without being counted as dropped.
    if (!lock.locked())
        return;
    if (queue.lines.size() < kMaxWaitingLines)
        queue.lines.push_back(line);
    else
        ++queue.dropped;
}

void OSCMonitor::addIncoming(const std::string& line) { add(incoming_, line); }
void OSCMonitor::addOutgoing(const std::string& line) { add(outgoing_, line); }
void OSCMonitor::addNonProcessed(const std::string& line) { add(nonProcessed_, line); }

void OSCMonitor::setEnabled(bool on, OSCMonitorView* from) {
    enabled_.store(on);
    for (ViewEntry& e : views_)
        if (e.view != from)
            e.view->setMonitoringTicked(on);
}

void OSCMonitor::addView(OSCMonitorView* view) {
    if (view && std::none_of(views_.begin(), views_.end(), [view](const ViewEntry& e) { return e.view == view; }))
        views_.push_back(ViewEntry{view, {0, 0, 0}});
}

void OSCMonitor::removeView(OSCMonitorView* view) {
    views_.erase(std::remove_if(views_.begin(), views_.end(), [view](const ViewEntry& e) { return e.view == view; }),
                 views_.end());
}

void OSCMonitor::flush(Queue& queue, OSCMonitorView::Pane pane) {
    std::vector<std::string> lines;
    std::size_t dropped = 0;
    {
        MutexLocker lock(queue.mutex);
        if (!lock.locked())
            return;
        // Swapping keeps the lock short: text is joined and views are called after it is released,
        // so producers don't wait for the GUI.
        lines.swap(queue.lines);
        queue.lines.reserve(50);
        std::swap(dropped, queue.dropped);
    }
    if (dropped > 0)
        lines.push_back("... " + std::to_string(dropped) + " more lines not shown");
    if (lines.empty())
        return;
    std::string text;
    for (const std::string& line : lines)
        text += line + "\n";
    for (ViewEntry& e : views_) {
        // Checked before appending, so a pane may exceed the limit: at 480 lines a batch of 100
        // makes 580, and the next batch clears it first.
        if (e.shown[pane] > kPaneLineLimit) {
            e.view->clearPane(pane);
            e.shown[pane] = 0;
        }
        e.view->appendToPane(pane, text);
        e.shown[pane] += lines.size();
    }
}

void OSCMonitor::OnIdle(double) {
    // Lines still queued when monitoring goes off stay there until it is on again.
    if (!isEnabled())
        return;
    flush(nonProcessed_, OSCMonitorView::NonProcessed);
    flush(incoming_, OSCMonitorView::Incoming);
    flush(outgoing_, OSCMonitorView::Outgoing);
}

} // namespace kestro
