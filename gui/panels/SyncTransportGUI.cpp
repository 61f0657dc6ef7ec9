/*
 * Connects a row of transport controls with the module in both directions. User input arrives in
 * onControl and onSlider, which set parameters or call setIn, setOut and setPosition. The other
 * way, refreshFromModule updates controls from changed parameter ids, while onIdle polls a
 * snapshot for the position text, the points and the slider. sliderBusy_ keeps onIdle from moving
 * the slider under the user's hand, and programmatic_ keeps onSlider from treating a value set by
 * code as user input. Control ids come from the order of the Control enum, on which the ranges
 * given to Bind depend.
 */
#include "gui/panels/SyncTransportGUI.h"

#include "engine/parameters/Parameter.h"
#include "engine/util/StringUtils.h"
#include "gui/controls/CheckBox.h"
#include "gui/controls/Choice.h"
#include "gui/controls/Slider.h"
#include "gui/controls/StaticText.h"
#include "gui/controls/TextBox.h"
#include "gui/panels/BundleImage.h"
#include "gui/skin/SkinLook.h"
#include "modules/sync/SyncTransport.h"
#include "platform/log/TraceLog.h"

#include <wx/bmpbuttn.h>
#include <wx/frame.h>
#include <wx/image.h>
#include <wx/intl.h>
#include <wx/log.h>
#include <wx/sizer.h>
#include <wx/wfstream.h>

#include <cmath>
#include <vector>

namespace kestro {

namespace {
namespace transport_gui {

constexpr int kSliderRange = 1000;
constexpr double kRefreshMs = 50.0;

wxString ppqText(double ppq) {
    std::string text;
    KDoubleToString(text, true, ppq);
    return wxString::FromUTF8(text);
}

// The parameter's value is used as an index into its choices, the same form onControl stores. A
// null p gives a choice without items.
Choice* makeChoice(wxWindow* parent, int id, Parameter* p) {
    std::vector<wxString> items;
    if (p)
        for (const std::string& c : p->getChoices())
            items.push_back(wxString::FromUTF8(c));
    auto* choice = new Choice(parent, id, wxSize(60, 30), static_cast<int>(items.size()), items.data());
    double index = 0;
    if (p) {
        p->getValue(index);
        choice->Enable(p->isEditable());
    }
    choice->SetSelection(static_cast<int>(index));
    return choice;
}

} // namespace transport_gui
} // namespace

SyncTransportGUI::SyncTransportGUI(wxWindow* parent, SyncTransport& module, wxFrame* statusFrame, int firstId)
    : wxPanel(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL | wxNO_BORDER, "panel"),
      module_(module), statusFrame_(statusFrame), firstId_(firstId) {
    SkinLook::applySkinWindowBackground(this);
    const SyncTransport::Snapshot seen = module_.snapshot();

    slider_ = new Slider(this, idOf(SliderCtl), 0, transport_gui::kSliderRange, wxDefaultSize, wxSL_HORIZONTAL);
    position_ = new StaticText(this, idOf(PositionCtl), wxString::FromUTF8(seen.current.text));
    position_->SetFont(wxFont(12, wxFONTFAMILY_DEFAULT, wxFONTSTYLE_NORMAL, wxFONTWEIGHT_NORMAL));
    // Remembered so that onIdle sets the label only when the text differs.
    shownPosition_ = seen.current.text;
    loop_ = new CheckBox(this, idOf(LoopCtl), wxEmptyString);
    loop_->listener = this;
    bool looping = false;
    if (Parameter* p = module_.getParameter(SyncTransport::LoopModeId))
        p->getValue(looping);
    loop_->SetValue(looping);
    play_ = makeButton(PlayCtl, "VCRPlay.gif");
    pause_ = makeButton(PauseCtl, "VCRPause.gif");
    stop_ = makeButton(StopCtl, "VCRStop.gif");
    wxBitmapButton* home = makeButton(HomeCtl, "VCRBegin.gif");
    wxBitmapButton* rewind = makeButton(RewindCtl, "VCRRewind.gif");
    wxBitmapButton* ff = makeButton(FFCtl, "VCRFastForward.gif");
    wxBitmapButton* end = makeButton(EndCtl, "VCREnd.gif");
    numerator_ = transport_gui::makeChoice(this, idOf(NumeratorCtl), module_.getParameter(SyncTransport::NumeratorId));
    denominator_ =
        transport_gui::makeChoice(this, idOf(DenominatorCtl), module_.getParameter(SyncTransport::DenominatorId));
    numerator_->listener = this;
    denominator_->listener = this;
    // Enter and the box's own commit event both lead to onControl, which finds the box by its id.
    // They are bound on the box itself, not on the panel.
    const auto box = [&](Control c) {
        auto* b = new TextBox(this, idOf(c), wxString(), wxDefaultSize, wxTE_PROCESS_ENTER);
        b->Bind(wxEVT_TEXT_ENTER, &SyncTransportGUI::onControl, this);
        b->Bind(EVT_TEXTBOX_COMMIT, &SyncTransportGUI::onControl, this);
        return b;
    };
    inText_ = box(InTextCtl);
    outText_ = box(OutTextCtl);
    inPPQ_ = box(InPPQCtl);
    outPPQ_ = box(OutPPQCtl);
    tempo_ = box(TempoCtl);
    // Shown when the module has no tempo parameter.
    double bpm = 120;
    if (Parameter* p = module_.getParameter(SyncTransport::BPMId))
        p->getValue(bpm);
    // ChangeValue, unlike SetValue, sends no text event, so filling a box from code does not look
    // like typing.
    tempo_->ChangeValue(transport_gui::ppqText(bpm));

    auto* grid = new wxFlexGridSizer(2, 3, 5, 5);
    auto* left = new wxFlexGridSizer(3, 3, 0, 0);
    left->Add(new StaticText(this, wxID_ANY, _("In"), wxDefaultPosition, wxSize(30, 30)), 0, wxLEFT | wxTOP, 5);
    left->Add(inText_, 0, wxTOP, 5);
    left->Add(inPPQ_, 0, wxTOP, 5);
    left->Add(new StaticText(this, wxID_ANY, _("Out"), wxDefaultPosition, wxSize(30, 30)), 0, wxLEFT, 5);
    left->Add(outText_, 1, wxEXPAND);
    left->Add(outPPQ_, 1, wxEXPAND);
    Parameter* loopMode = module_.getParameter(SyncTransport::LoopModeId);
    left->Add(new StaticText(this, wxID_ANY, wxString::FromUTF8(loopMode ? loopMode->getName() : "")), 1,
              wxEXPAND | wxLEFT, 5);
    left->Add(loop_, 1, wxEXPAND);
    auto* middle = new wxBoxSizer(wxVERTICAL);
    middle->Add(position_, 0, wxALIGN_CENTER_HORIZONTAL | wxTOP, 5);
    middle->Add(slider_, 0, wxEXPAND);
    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    for (wxBitmapButton* b : {play_, pause_, stop_, home, rewind, ff, end})
        buttons->Add(b);
    buttons->Add(30, 30);
    middle->Add(buttons, 0, wxALL | wxALIGN_CENTER_HORIZONTAL, 5);
    auto* right = new wxFlexGridSizer(2, 4, 0, 0);
    right->Add(new StaticText(this, wxID_ANY, _("Tempo"), wxDefaultPosition, wxSize(60, 30)), 0, wxTOP, 5);
    right->Add(tempo_, 0, wxTOP, 5);
    // The grid has four columns; these two empty cells complete the tempo row so that the metre
    // starts on the next one.
    right->Add(1, 1);
    right->Add(1, 1);
    right->Add(new StaticText(this, wxID_ANY, _("Meter"), wxDefaultPosition, wxSize(60, 30)));
    right->Add(numerator_, 0, wxALIGN_CENTER_VERTICAL);
    right->Add(new StaticText(this, wxID_ANY, "/"), 1, wxEXPAND | wxALIGN_RIGHT | wxALL, 5);
    right->Add(denominator_, 0, wxALIGN_CENTER_VERTICAL);
    grid->Add(left);
    grid->Add(middle);
    grid->Add(right);
    grid->SetMinSize(550, 80);
    SetSizerAndFit(grid);

    stop_->Enable(false);
    programmatic_ = true;
    slider_->SetValue(0);
    programmatic_ = false;
    showPoints();

    // Bound after the slider got its first value, so building the panel cannot move the transport.
    slider_->Bind(wxEVT_COMMAND_SLIDER_UPDATED, &SyncTransportGUI::onSlider, this);
    for (const auto type : {wxEVT_SCROLL_TOP, wxEVT_SCROLL_BOTTOM, wxEVT_SCROLL_LINEUP, wxEVT_SCROLL_LINEDOWN,
                            wxEVT_SCROLL_PAGEUP, wxEVT_SCROLL_PAGEDOWN, wxEVT_SCROLL_THUMBTRACK})
        slider_->Bind(type, &SyncTransportGUI::onScroll, this);
    // The range takes in both ends and relies on PlayCtl to EndCtl being consecutive in the enum.
    // A button added between them is covered; one added outside needs its own binding.
    Bind(wxEVT_BUTTON, &SyncTransportGUI::onControl, this, idOf(PlayCtl), idOf(EndCtl));
    Bind(wxEVT_CHECKBOX, &SyncTransportGUI::onControl, this, idOf(LoopCtl));
    Bind(wxEVT_CHOICE, &SyncTransportGUI::onControl, this, idOf(NumeratorCtl), idOf(DenominatorCtl));
}

// The wxWindow base deletes the child windows after this body has run, when the members of this
// class are already gone. The boxes therefore have to be silenced here.
SyncTransportGUI::~SyncTransportGUI() {
    // The boxes lose the focus while they go: no commit into a half-gone panel.
    for (wxTextCtrl* b : {static_cast<wxTextCtrl*>(inText_), static_cast<wxTextCtrl*>(outText_),
                          static_cast<wxTextCtrl*>(inPPQ_), static_cast<wxTextCtrl*>(outPPQ_),
                          static_cast<wxTextCtrl*>(tempo_)})
        b->SetEvtHandlerEnabled(false);
}

wxBitmapButton* SyncTransportGUI::makeButton(Control control, const char* image) {
    return new wxBitmapButton(this, idOf(control), loadBundleGif(image), wxDefaultPosition,
                              wxSize(30, 30), wxBU_AUTODRAW, wxDefaultValidator, "button");
}

// Maps the two metre choices only; other controls give null. onControl uses the same mapping for
// its metre case.
Parameter* SyncTransportGUI::getParameter(int controlId) {
    if (controlId == idOf(NumeratorCtl))
        return module_.getParameter(SyncTransport::NumeratorId);
    if (controlId == idOf(DenominatorCtl))
        return module_.getParameter(SyncTransport::DenominatorId);
    return nullptr;
}

// Stores the value first and then applies the parameter. Without such a parameter nothing happens.
void SyncTransportGUI::setAndApply(std::int32_t id, bool value) {
    if (Parameter* p = module_.getParameter(id)) {
        module_.setParameter(p, value);
        applyParameter(&module_, p);
    }
}

void SyncTransportGUI::status(const char* text) {
    // The translation is looked up here, so callers pass the plain English text.
    if (statusFrame_)
        statusFrame_->SetStatusText(wxGetTranslation(text), 0);
}

void SyncTransportGUI::showPoints() {
    // Both points start as copies of the current time and then get their own position through
    // setPPQ, which leaves the text and the quarter-note value to be read from the same object. A
    // missing parameter puts its point at 0.
    const SyncTransport::Snapshot seen = module_.snapshot();
    // The points as the transport holds them now, also before a block ran.
    MusicalTime in = seen.current, out = seen.current;
    double inPpq = 0, outPpq = 0;
    if (Parameter* p = module_.getParameter(SyncTransport::InPPQId))
        p->getValue(inPpq);
    if (Parameter* p = module_.getParameter(SyncTransport::OutPPQId))
        p->getValue(outPpq);
    in.setPPQ(inPpq);
    out.setPPQ(outPpq);
    inText_->ChangeValue(wxString::FromUTF8(in.text));
    outText_->ChangeValue(wxString::FromUTF8(out.text));
    inPPQ_->ChangeValue(transport_gui::ppqText(in.getPPQ()));
    outPPQ_->ChangeValue(transport_gui::ppqText(out.getPPQ()));
}

void SyncTransportGUI::enterTempo() {
    const std::string text(tempo_->GetValue().utf8_str());
    double bpm = 0;
    Parameter* p = module_.getParameter(SyncTransport::BPMId);
    // The order matters: p is tested before its limits are read, and the text must parse before
    // bpm is compared. Both limits are allowed values.
    if (p && KStringToDouble(text.c_str(), bpm) && bpm >= p->getUserMin() && bpm <= p->getUserMax()) {
        module_.setParameter(p, bpm);
        applyParameter(&module_, p);
        return;
    }
    // Refused input is logged and the box goes back to the parameter's present text, or becomes
    // empty when there is no parameter.
    TraceLog::errorf("SyncTransportGUI::bpm: error%g", bpm);
    std::string shown;
    if (p)
        p->getValueText(shown);
    tempo_->ChangeValue(wxString::FromUTF8(shown));
}

// music tells which of the point's two boxes was edited and is therefore read. Both are then
// rewritten from the module's answer, so they show the same point whatever was typed.
void SyncTransportGUI::enterPoint(bool in, bool music) {
    TextBox* textBox = in ? inText_ : outText_;
    TextBox* ppqBox = in ? inPPQ_ : outPPQ_;
    const std::string text((music ? textBox : ppqBox)->GetValue().utf8_str());
    double ppq = 0;
    const std::string shown = in ? module_.setIn(text, music, ppq) : module_.setOut(text, music, ppq);
    textBox->ChangeValue(wxString::FromUTF8(shown));
    ppqBox->ChangeValue(transport_gui::ppqText(ppq));
}

void SyncTransportGUI::onControl(wxCommandEvent& event) {
    // The inverse of idOf: with firstId_ = 100, PlayCtl (3) has id 104, and 104 - 100 - 1 gives 3
    // again. Ids that match no case fall to the default.
    const int c = event.GetId() - firstId_ - 1;
    switch (c) {
    case PlayCtl:
        setAndApply(SyncTransport::PlayId, true);
        stop_->Enable(true);
        pause_->Enable(true);
        play_->Enable(false);
        status("Playing");
        break;
    case PauseCtl:
        // The button flips the flag, whereas refreshFromModule takes the parameter's value as it
        // is.
        paused_ = !paused_;
        setAndApply(SyncTransport::PauseId, paused_);
        status(paused_ ? "Paused" : "Playing");
        break;
    case StopCtl:
        // The pause is lifted first, so that paused_ and the parameter do not stay set after the
        // stop.
        if (paused_) {
            paused_ = false;
            setAndApply(SyncTransport::PauseId, false);
        }
        {
            // Stop goes back to the in point, or to 0 without that parameter, and does so before
            // the play parameter is cleared.
            double in = 0;
            if (Parameter* p = module_.getParameter(SyncTransport::InPPQId))
                p->getValue(in);
            module_.setPosition(in);
        }
        setAndApply(SyncTransport::PlayId, false);
        stop_->Enable(false);
        pause_->Enable(false);
        play_->Enable(true);
        status("Stopped");
        break;
    case HomeCtl:
        // Home, rewind, fast forward and end work as one-shot commands from here: true is sent and
        // no false follows.
        setAndApply(SyncTransport::HomeId, true);
        break;
    case RewindCtl:
        setAndApply(SyncTransport::RewindId, true);
        break;
    case FFCtl:
        setAndApply(SyncTransport::FFId, true);
        break;
    case EndCtl:
        setAndApply(SyncTransport::EndId, true);
        break;
    case LoopCtl:
        setAndApply(SyncTransport::LoopModeId, loop_->GetValue());
        break;
    case NumeratorCtl:
    case DenominatorCtl:
        if (Parameter* p = getParameter(event.GetId())) {
            // What is stored is the index of the selected item, not the number it displays.
            module_.setParameter(p, static_cast<std::int32_t>((c == NumeratorCtl ? numerator_ : denominator_)
                                                                  ->GetSelection()));
            applyParameter(&module_, p);
        }
        break;
    case InTextCtl:
    case InPPQCtl:
        enterPoint(true, c == InTextCtl);
        break;
    case OutTextCtl:
    case OutPPQCtl:
        enterPoint(false, c == OutTextCtl);
        break;
    case TempoCtl:
        enterTempo();
        break;
    default:
        break;
    }
}

void SyncTransportGUI::onSlider(wxCommandEvent&) {
    // A value set by onIdle must not come back as a request to move the transport.
    if (programmatic_)
        return;
    sliderBusy_ = true;
    const double v = slider_->GetValue() * 0.001;
    double in = 0, out = 0;
    if (Parameter* p = module_.getParameter(SyncTransport::InPPQId))
        p->getValue(in);
    if (Parameter* p = module_.getParameter(SyncTransport::OutPPQId))
        p->getValue(out);
    // The slider's 0 to 1000 becomes 0 to 1 across the loop: with in = 4 and out = 12, slider 250
    // gives 4 + 8 * 0.25 = 6. The ends return in and out themselves, free of rounding.
    module_.setPosition(v == 0 ? in : v == 1 ? out : in + (out - in) * v);
    // Also ends the busy state that onScroll began, so onIdle may move the slider again.
    sliderBusy_ = false;
}

void SyncTransportGUI::onScroll(wxScrollEvent& event) {
    // Skip lets the event go on to the slider's normal handling. The busy flag set next stays on
    // until onSlider clears it.
    event.Skip();
    sliderBusy_ = true;
}

void SyncTransportGUI::onIdle(double elapsedMs) {
    idleMs_ += elapsedMs;
    // The time must exceed the limit: with ticks of 20 ms the third one, at 60 ms, refreshes.
    // While the panel is hidden the sum keeps growing, so the first tick after it reappears
    // refreshes at once.
    if (idleMs_ <= transport_gui::kRefreshMs || !IsShownOnScreen())
        return;
    idleMs_ = 0.0;
    if (module_.takeDisplayChanged())
        showPoints();
    // One snapshot serves both the label and the slider, so the two show the same moment.
    const SyncTransport::Snapshot seen = module_.snapshot();
    if (shownPosition_ != seen.current.text) {
        shownPosition_ = seen.current.text;
        position_->SetLabel(wxString::FromUTF8(shownPosition_));
    }
    // While the user is dragging, or a move is still pending during playback, the slider stays
    // where it was put instead of jumping back to the position in the snapshot.
    if (sliderBusy_ || (seen.playing && module_.hasPendingMove()))
        return;
    const double span = seen.out.getPPQ() - seen.in.getPPQ();
    double f = (seen.current.getPPQ() - seen.in.getPPQ()) / span;
    // With a span of 0 the division above gives NaN or an infinity, and neither can be turned into
    // a slider value. The slider then keeps its place.
    if (std::isnan(f) || span == 0)
        return;
    // A position outside the loop rests at the nearer end. With in = 4, out = 12 and current = 6,
    // f is 0.25 and the slider goes to 250.
    f = std::min(1.0, std::max(0.0, f));
    const int value = static_cast<int>(std::trunc(f * transport_gui::kSliderRange));
    if (value != slider_->GetValue()) {
        programmatic_ = true;
        slider_->SetValue(value);
        programmatic_ = false;
    }
}

// Brings the controls in line with parameters changed from any source. It only reads the
// parameters, so a refresh does not set them again.
void SyncTransportGUI::refreshFromModule(const std::set<int>& changedIds) {
    for (const int id : changedIds) {
        Parameter* p = module_.getParameter(id);
        if (!p)
            continue;
        bool on = false;
        double index = 0;
        std::string text;
        switch (id) {
        case SyncTransport::PlayId:
            // The buttons follow the value the same way as in onControl: Stop and Pause are
            // enabled while playing, Play while stopped.
            p->getValue(on);
            stop_->Enable(on);
            pause_->Enable(on);
            play_->Enable(!on);
            status(on ? "Playing" : "Stopped");
            break;
        case SyncTransport::PauseId:
            // The parameter's value, not a flip: a repeated set from a link
            // or OSC must not invert the panel.
            p->getValue(paused_);
            status(paused_ ? "Paused" : "Playing");
            break;
        case SyncTransport::BPMId:
            p->getValueText(text);
            tempo_->ChangeValue(wxString::FromUTF8(text));
            break;
        case SyncTransport::NumeratorId:
        case SyncTransport::DenominatorId:
            // Read as a double and cut to an int, as in makeChoice; it is the index of the item.
            p->getValue(index);
            (id == SyncTransport::NumeratorId ? numerator_ : denominator_)->SetSelection(static_cast<int>(index));
            break;
        case SyncTransport::LoopModeId:
            p->getValue(on);
            loop_->SetValue(on);
            break;
        case SyncTransport::InPPQId:
        case SyncTransport::OutPPQId:
            // Either id rewrites the boxes of both points, since showPoints reads the two
            // parameters afresh.
            showPoints();
            break;
        default:
            break;
        }
    }
}

} // namespace kestro
