/*
 * Pairs the parameter last touched with the next controller to move by polling a MIDI source.
 * start picks the source and registers with it, parameterUpdated sets the target and polls once,
 * and later step calls poll until a link succeeds. Learning stays on after a link, with the target
 * cleared for the next touch.
 */
#include "gui/windows/WindowLearn.h"

#include "engine/files/MessageBox.h"
#include "engine/module/Vorbel.h"
#include "engine/parameters/Parameter.h"
#include "engine/parameters/ParameterPool.h"
#include "gui/dialogs/LearnSourceChoice.h"
#include "modules/midiconv/MIDICCSource.h"
#include "modules/midiconv/MIDIParamsSource.h"

#include <optional>

#include <vector>

namespace kestro {

const char* const WindowLearn::kNoSourceMessage = LearnSourceChoice::kNoSourceMessage;

WindowLearn::WindowLearn(Vorbel& module, std::function<void(const std::string&)> status)
    : module_(module), status_(std::move(status)) {}

WindowLearn::~WindowLearn() {
    // stop calls status_, so what that callback reaches has to outlive this object.
    if (learning_)
        stop();
}

bool WindowLearn::start(wxWindow* parent) {
    const std::optional<LearnSourceChoice::Chosen> chosen = LearnSourceChoice::forWindow(parent, module_.getContext());
    if (!chosen)
        return false;
    learning_ = true;
    source_ = chosen->source;
    ccType_ = chosen->ccType;
    source_->addListener(this);
    return true;
}

void WindowLearn::stop() {
    if (source_)
        source_->removeListener(this);
    // Comes before source_ is cleared, so that dropping a target still cancels the learn at the
    // source.
    parameterUpdated(nullptr);
    learning_ = false;
    source_ = nullptr;
    status_(std::string());
}

void WindowLearn::sourceDestroyed() {
    // The source is going: nothing of it may be touched any more.
    source_ = nullptr;
    target_ = nullptr;
    learning_ = false;
    status_(std::string());
}

void WindowLearn::parameterUpdated(Parameter* parameter) {
    // Touching the same parameter again changes nothing, so a learn in progress is not restarted.
    if (parameter == target_)
        return;
    target_ = parameter;
    if (!parameter) {
        if (source_)
            source_->cancelLearn();
        return;
    }
    status_(parameter->getName());
    if (auto* cc = dynamic_cast<MIDICCSource*>(source_))
        cc->setLearnCCType(ccType_);
    step();
}

void WindowLearn::step() {
    if (!learning_ || !source_ || !target_)
        return;
    Parameter* controller = nullptr;
    if (!source_->pollLearnedParameter(&controller) || !controller)
        return;
    // Kept aside because parameterUpdated(nullptr) clears target_ before the status text needs the
    // name.
    Parameter* target = target_;
    // A refused link (already linked, circular) is reported by the pool;
    // the next step arms the source again.
    if (!ParameterPool::instance().linkParameters(controller, target, nullptr, false))
        return;
    source_->cancelLearn();
    parameterUpdated(nullptr);
    status_(target->getName() + ": " + controller->getName());
}

} // namespace kestro
