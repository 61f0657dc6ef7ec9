#pragma once

#include "engine/idle/GuiIdleListener.h"
#include "engine/threads/MutexOLD.h"
#include "plugin/app/services/ServiceSingleton.h"

#include <atomic>
#include <cstddef>
#include <string>
#include <vector>

namespace kestro {

// A window that shows the monitor's three panes (the toolkit side builds
// it). GUI thread.
class OSCMonitorView {
public:
    enum Pane { NonProcessed = 0, Incoming = 1, Outgoing = 2 };
    virtual ~OSCMonitorView() = default;
    virtual void clearPane(Pane pane) = 0;
    // The lines, each followed by "\n", in one piece.
    virtual void appendToPane(Pane pane, const std::string& text) = 0;
    virtual void setMonitoringTicked(bool ticked) = 0;
};

// The OSC monitor: collects one text line per received or sent message
// while monitoring is on, and on the GUI idle tick appends the queued lines
// to the panes of every registered view. Producers on any thread only
// append under the queue's own mutex.
class OSCMonitor : public ServiceSingleton<OSCMonitor>, public GuiIdleListener {
    friend class ServiceSingleton<OSCMonitor>;

public:
    static constexpr std::size_t kPaneLineLimit = 500;
    // Lines a queue keeps between two ticks: a flood of messages must not
    // grow it without end, nor hand the panes more than they can show.
    // The rest are counted in one line at the end of the batch.
    static constexpr std::size_t kMaxWaitingLines = 4 * kPaneLineLimit;

    // Any thread; nothing is queued while monitoring is off.
    void addIncoming(const std::string& line);
    void addOutgoing(const std::string& line);
    void addNonProcessed(const std::string& line);

    bool isEnabled() const { return enabled_.load(std::memory_order_relaxed); }
    // GUI thread: the check box of `from` (may be null) was clicked; every
    // other view's check box follows.
    void setEnabled(bool on, OSCMonitorView* from = nullptr);

    // GUI thread.
    void addView(OSCMonitorView* view);
    void removeView(OSCMonitorView* view);
    void OnIdle(double elapsedMs) override;

private:
    struct Queue {
        explicit Queue(const char* name) : mutex(name) { lines.reserve(50); }
        MutexOLD mutex;
        std::vector<std::string> lines;
        std::size_t dropped = 0;
    };
    struct ViewEntry {
        OSCMonitorView* view;
        std::size_t shown[3];
    };

    OSCMonitor();
    ~OSCMonitor() override;
    void add(Queue& queue, const std::string& line);
    void flush(Queue& queue, OSCMonitorView::Pane pane);

    Queue nonProcessed_{"OSCMMNO"};
    Queue incoming_{"OSCMMI"};
    Queue outgoing_{"OSCMMO"};
    std::atomic<bool> enabled_{false};
    std::vector<ViewEntry> views_;
    bool timerListening_ = false;
};

} // namespace kestro
