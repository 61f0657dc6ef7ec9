/*
 * Gives event monitors their shared machinery: a derived class turns events into lines, and this
 * code stores, composes and publishes them. Each block runs through formatBlock(), which takes a
 * clear request, collects lines, composes a draft if something changed and tries to hand it over.
 * The draft is private to the block side; published_ is the meeting point with onNonGuiIdle(),
 * which sets the text parameter.
 */
#include "modules/monitors/EventMonitor.h"

#include "engine/parameters/Parameter.h"
#include "platform/log/TraceLog.h"

#include <cstring>
#include <string>

namespace kestro {

// draft_ and published_ get the same size, which the whole-buffer copy in handOver() relies on.
EventMonitor::EventMonitor(const ModuleShape& shape, bool plain, const Layout& layout)
    : KitModule(shape), plain_(plain), layout_(layout), lines_(layout.lineCount), draft_(layout.textSize, '\0'),
      published_(layout.textSize), registration_(*this, *this, this, plain) {
    Parameter* freeze = declare(FreezeId, FlagDecl{.name = "Freeze"});
    freeze->setSaveable(false);
    activity_ = declare(ActivityId, TextDecl{.name = layout.activityName, .value = layout.initialText,
                                             .gui = GuiTextArea, .exported = false});
    activity_->setFlagB(true);
    activity_->setSaveable(false);
    if (!layout.editableText)
        activity_->setEditable(false);
    clearButton_ = declare(ClearId, FlagDecl{.name = "Clear Buffer", .gui = GuiButton});
    clearButton_->setSaveable(false);
    clearButton_->setStrict(true);
}

// Detached first, while the object that registration_ refers to is still intact.
EventMonitor::~EventMonitor() { registration_.detach(); }

void EventMonitor::initDSP() {
    KitModule::initDSP();
    registration_.attach();
}

void EventMonitor::preDSPInfoChanged() {
    KitModule::preDSPInfoChanged();
    registration_.beforeContextChange();
}

void EventMonitor::dspInfoChanged() {
    KitModule::dspInfoChanged();
    registration_.afterContextChange();
}

void EventMonitor::parameterChanged(std::int32_t id, Parameter* parameter) {
    Vorbel::parameterChanged(id, parameter);
    if (id == FreezeId)
        freeze_.store(value(FreezeId, false), std::memory_order_relaxed);
    else if (id == ClearId)
        clearRequest_.store(value(ClearId, false), std::memory_order_relaxed);
}

void EventMonitor::clockTick(std::uint64_t sampleTime, bool) {
    // Only a plain monitor is run by the clock; for others the tick does nothing. A plain one also
    // needs process mode and a connected input.
    if (!plain_ || getRequestedMode() != ModeProcess || inputs.empty() || inputs[0].connectionCount <= 0)
        return;
    gatherInputs(sampleTime, true);
    formatBlock(sampleTime);
}

void EventMonitor::addLine(const char* line) {
    // Lines arriving while frozen are lost, not queued, and changed_ stays as it was, so the shown
    // text stands.
    if (freeze_.load(std::memory_order_relaxed))
        return;
    lines_.add(line);
    changed_ = true;
}

// A clear asked for while frozen is dropped; the button returns either way.
void EventMonitor::takeClearRequest() {
    if (!clearRequest_.load(std::memory_order_relaxed))
        return;
    if (!freeze_.load(std::memory_order_relaxed)) {
        lines_.clear();
        changed_ = true;
    }
    clearRequest_.store(false, std::memory_order_relaxed);
    setParameter(clearButton_, false);
}

void EventMonitor::formatBlock(std::uint64_t sampleTime) {
    // Reset before the clear request is taken, because clearing sets it too: an emptied list must
    // be composed even if no event follows.
    changed_ = false;
    takeClearRequest();
    formatEvents(sampleTime);
    if (changed_) {
        // Composing from all stored lines makes each draft complete, so a newer one may replace a
        // draft that was never handed over.
        const std::size_t leftOut = lines_.compose(draft_.data(), draft_.size(), layout_.header, layout_.join);
        if (leftOut)
            leftOut_.fetch_add(static_cast<std::uint32_t>(leftOut), std::memory_order_relaxed);
        draftWaiting_ = true;
    }
    handOver();
}

// The newest draft goes over once the idle side took the previous text; a
// draft that finds it still pending waits for a later block.
void EventMonitor::handOver() {
    // While text is pending the idle side may be reading the buffer, so it must not be written.
    if (!draftWaiting_ || published_.pending())
        return;
    std::memcpy(published_.buffer(), draft_.data(), draft_.size());
    published_.markPending();
    draftWaiting_ = false;
}

void EventMonitor::onNonGuiIdle() {
    // The block side only counts the lines left out; the logging happens here, once per idle call
    // however many there were.
    if (leftOut_.exchange(0, std::memory_order_relaxed) > 0)
        TraceLog::error(layout_.overflowError);
    std::string text;
    if (!published_.take(text))
        return;
    setParameter(activity_, text);
    fireParameterUpdate(activity_, true);
}

} // namespace kestro
