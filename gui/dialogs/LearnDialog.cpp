/*
 * Polls one MIDI source on a timer until it delivers a controller, then links that controller's
 * parameter to the target. The dialog is also a lifetime listener of the source, and its pointer
 * becomes null when the source is destroyed. Capture, Cancel, the close box and a destroyed source
 * all leave through finish, with the same wxID_CANCEL code; learned tells a capture from the rest.
 */
#include "gui/dialogs/LearnDialog.h"

#include "engine/files/MessageBox.h"
#include "engine/parameters/Parameter.h"
#include "engine/parameters/ParameterPool.h"
#include "gui/controls/Choice.h"
#include "gui/controls/StaticText.h"
#include "gui/dialogs/CCTypeChoiceDialog.h"
#include "modules/midiconv/MIDICCSource.h"
#include "modules/midiconv/MIDIParamsSource.h"

#include <wx/button.h>
#include <wx/intl.h>
#include <wx/sizer.h>
#include <wx/statline.h>
#include <wx/stattext.h>

namespace kestro {

namespace {
namespace learn_dialog {

// Gives UTF-8, so that translations can be joined with parameter names in one std::string.
std::string translated(const char* text) { return std::string(wxGetTranslation(text).utf8_str()); }

} // namespace learn_dialog
} // namespace

LearnDialog::LearnDialog(wxWindow* parent, Parameter* target, MIDIParamsSource* learnSource)
    : ModalDialog(parent, _("Learning parameter..."), wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX),
      targetParameter(target),
      source(learnSource) {
    using namespace learn_dialog;
    if (source)
        source->addListener(this);
    // Null for no source as well as for one of another kind; the type choice is then shown but
    // changes nothing.
    auto* ccSource = dynamic_cast<MIDICCSource*>(source);
    if (ccSource)
        ccSource->setLearnCCType(0);
    auto* top = new wxBoxSizer(wxVERTICAL);
    const std::string text = translated("Learning parameter: ") + (target ? target->getName() : std::string()) +
                             "\n\n" + translated("Use the slider/knob/button on your MIDI controller") + "\n" +
                             translated("that will control the parameter");
    top->Add(new ::StaticText(this, wxID_ANY, wxString::FromUTF8(text)), 0, wxALL, 5);
    auto* row = new wxFlexGridSizer(0, 2, 5, 5);
    row->Add(new wxStaticText(this, wxID_ANY, _("CC Type")), 0, wxALIGN_CENTER_VERTICAL);
    ccTypeChoice = CCTypeChoiceDialog::makeChoice(this, kCCTypeId);
    if (ccSource) {
        const std::int32_t type = CCTypeChoiceDialog::storedType(ccSource->getName());
        ccTypeChoice->SetSelection(type);
        // The source has the stored type before the timer starts, so a controller captured without
        // a touch on the choice gets it too.
        ccSource->setLearnCCType(type);
    }
    row->Add(ccTypeChoice, 0);
    top->Add(row, 0, wxALL, 5);
    top->Add(new wxStaticLine(this), 0, wxEXPAND | wxLEFT | wxRIGHT | wxTOP, 5);
    auto* cancel = new wxButton(this, wxID_CANCEL, _("Cancel"));
    cancel->SetFont(*wxSMALL_FONT);
    top->Add(cancel, 0, wxALIGN_CENTER | wxALL, 5);
    SetSizerAndFit(top);
    Bind(wxEVT_BUTTON, &LearnDialog::onCancel, this, wxID_CANCEL);
    Bind(wxEVT_CLOSE_WINDOW, &LearnDialog::onClose, this);
    Bind(wxEVT_CHOICE, &LearnDialog::onCCType, this, kCCTypeId);
    // A steady tick: idle events stop while nothing else happens.
    timer_.Bind(wxEVT_TIMER, [this](wxTimerEvent&) { poll(); });
    timer_.Start(kPollMs);
}

// A source that is still alive has to drop this listener, or it would later notify a dead dialog.
// One destroyed earlier is null here and is left alone.
LearnDialog::~LearnDialog() {
    timer_.Stop();
    if (source) {
        source->cancelLearn();
        source->removeListener(this);
    }
}

void LearnDialog::sourceDestroyed() {
    // Cleared before the modal loop ends, so that the destructor does not call into the dying
    // source.
    source = nullptr;
    finish(wxID_CANCEL);
}

void LearnDialog::finish(int code) {
    timer_.Stop();
    // EndModal is valid only inside a modal loop, and poll can be called from outside one.
    if (IsModal())
        EndModal(code);
}

void LearnDialog::poll() {
    using namespace learn_dialog;
    // After a capture further calls do nothing, so one dialog attempts one link at most.
    if (learned || !source)
        return;
    Parameter* controller = nullptr;
    // Until a controller has been captured, each tick ends here.
    if (!source->pollLearnedParameter(&controller) || !controller)
        return;
    // Both steps come before the link, because a message box opened below can run an event loop of
    // its own, in which another tick would enter poll again.
    learned = true;
    timer_.Stop();
    // A refused link shows the pool's own message first.
    ParameterPool::instance().linkParameters(controller, targetParameter, nullptr, false);
    source->cancelLearn();
    showMessage("MIDI Learn\n" + translated("Parameter ") + (targetParameter ? targetParameter->getName() : "") +
                    translated(" controlled by ") + controller->getName(),
                kMessageInformation);
    finish(wxID_CANCEL);
}

void LearnDialog::onCancel(wxCommandEvent&) {
    // Disarms the source at once; the destructor does so again when the dialog object goes.
    if (source)
        source->cancelLearn();
    finish(wxID_CANCEL);
}

void LearnDialog::onClose(wxCloseEvent&) {
    if (source)
        source->cancelLearn();
    finish(wxID_CANCEL);
}

void LearnDialog::onCCType(wxCommandEvent&) {
    auto* ccSource = dynamic_cast<MIDICCSource*>(source);
    if (!ccSource)
        return;
    const std::int32_t type = ccTypeChoice->GetSelection();
    // A selection without a label leaves both the stored type and the source's type unchanged.
    if (type < 0 || type >= CCTypeChoiceDialog::kTypes)
        return;
    CCTypeChoiceDialog::storeType(ccSource->getName(), type);
    ccSource->setLearnCCType(type);
}

} // namespace kestro
