#include "gui/windows/WindowLearn.h"

#include "engine/files/MessageBox.h"
#include "engine/module/Vorbel.h"
#include "engine/parameters/Parameter.h"
#include "engine/parameters/ParameterPool.h"
#include "modules/midiconv/MIDIParamsSource.h"

#include <wx/arrstr.h>
#include <wx/choicdlg.h>

#include <vector>

namespace kestro {

const char* const WindowLearn::kNoSourceMessage =
    "You need at least a MIDI input in the patchbay\n to control a parameter from a MIDI controller";

WindowLearn::WindowLearn(Vorbel& module, std::function<void(const std::string&)> status)
    : module_(module), status_(std::move(status)) {}

WindowLearn::~WindowLearn() {
    if (learning_)
        stop();
}

bool WindowLearn::start(wxWindow* parent) {
    // The process-wide list holds every instance's modules: only this
    // window's instance may be linked.
    std::vector<MIDIParamsSource*> candidates;
    for (MIDIParamsSource* source : findLearnSources())
        if (source && source->getContext() == module_.getContext())
            candidates.push_back(source);
    if (candidates.empty()) {
        showMessage(kNoSourceMessage, kMessageError);
        return false;
    }
    MIDIParamsSource* chosen = candidates.front();
    if (candidates.size() > 1) {
        wxArrayString names;
        for (MIDIParamsSource* source : candidates)
            names.Add(wxString::FromUTF8(source->getName()));
        wxSingleChoiceDialog dialog(parent, "Select a MIDI source", "MIDI Learn", names);
        if (dialog.ShowModal() != wxID_OK)
            return false;
        chosen = candidates[static_cast<std::size_t>(dialog.GetSelection())];
    }
    learning_ = true;
    source_ = chosen;
    source_->addListener(this);
    return true;
}

void WindowLearn::stop() {
    if (source_)
        source_->removeListener(this);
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
    if (parameter == target_)
        return;
    target_ = parameter;
    if (!parameter) {
        if (source_)
            source_->cancelLearn();
        return;
    }
    status_(parameter->getName());
    step();
}

void WindowLearn::step() {
    if (!learning_ || !source_ || !target_)
        return;
    Parameter* controller = nullptr;
    if (!source_->pollLearnedParameter(&controller) || !controller)
        return;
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
