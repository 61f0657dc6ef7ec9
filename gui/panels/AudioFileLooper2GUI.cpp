/*
 * Builds the control panel of an audio file looper and keeps it in step with the module. A
 * control's number runs from kFile to kControlCount; its window id is counted from firstId_, and
 * kParameterOf leads from the number to the parameter, so a slider and a text box can share one.
 * User input goes through onChoice, onSlider and commitText to the module, and changes made there
 * come back through refreshFromModule. A separate waveform window, created on demand and held in
 * wave_, reports dragged loop points to rangeSelected.
 */
#include "gui/panels/AudioFileLooper2GUI.h"

#include "engine/media/KxAudioFile.h"
#include "engine/media/MediaPool.h"
#include "engine/parameters/Parameter.h"
#include "engine/util/StringUtils.h"
#include "gui/actions/ParameterContextActions.h"
#include "gui/controls/Choice.h"
#include "gui/controls/KButton.h"
#include "gui/controls/Slider.h"
#include "gui/controls/StaticText.h"
#include "gui/controls/TextBox.h"
#include "gui/panels/LoopWaveFrame.h"
#include "gui/panels/MediaPoolDropTargetLookupTable.h"
#include "gui/skin/SkinLook.h"
#include "modules/audiofile/AudioFileLooper2.h"

#include <wx/frame.h>
#include <wx/intl.h>
#include <wx/sizer.h>
#include <wx/statline.h>

#include <cmath>
#include <vector>

namespace kestro {

namespace {
namespace looper2_gui {

using L = AudioFileLooper2;
using G = AudioFileLooper2GUI;

// Sliders have 256 positions, 0 to 255, whatever the parameter's range; onSlider multiplies by
// 1/255 to undo this scale, so both must change together.
constexpr double kSliderMax = 255.0;

// Control → parameter, -1 for none.
constexpr std::int32_t kParameterOf[] = {
    -1,                    // (unused 0)
    L::AudioFileId,        // kFile
    -1,                    // kAddFiles
    L::MasterAmplitudeId,  // kMasterSlider
    L::MasterAmplitudeId,  // kMasterText
    L::NumeratorId,        // kNumerator
    L::DenominatorId,      // kDenominator
    L::TempoId,            // kTempoText
    L::BeatsId,            // kBeatsSlider
    L::BeatsId,            // kBeatsText
    -1,                    // kEditLoop
    L::UpdateLoopPointsId, // kUpdateChoice
    L::MeterAdaptationId,  // kMeterChoice
    L::StretchTypeId,      // kStretchChoice
    L::InterpolationId,    // kInterpolationChoice
    L::FileAmplitudeId,    // kFileSlider
    L::FileAmplitudeId,    // kFileText
    L::PitchShiftId,       // kPitchSlider
    L::PitchShiftId,       // kPitchText
    L::GrainSizeId,        // kGrainSlider
    L::GrainSizeId,        // kGrainText
};

// A slider and a text box can share a parameter, and only this test and isSlider tell them apart.
// A new box or slider has to be listed here as well as in the table.
bool isTextBox(int k) {
    return k == G::kMasterText || k == G::kFileText || k == G::kTempoText || k == G::kBeatsText ||
           k == G::kPitchText || k == G::kGrainText;
}

bool isSlider(int k) {
    return k == G::kMasterSlider || k == G::kFileSlider || k == G::kBeatsSlider || k == G::kPitchSlider ||
           k == G::kGrainSlider;
}

wxString nameOf(Parameter* p) { return p ? wxString::FromUTF8(p->getName()) : wxString(); }

bool sameNoCase(const std::string& a, const std::string& b) {
    return wxString::FromUTF8(a).IsSameAs(wxString::FromUTF8(b), false);
}

double valueOf(Parameter* p) {
    double v = 0.0;
    if (p)
        p->getValue(v);
    return v;
}

} // namespace looper2_gui
} // namespace

using namespace looper2_gui;

// Turns a linear gain into decibels: 1.0 gives 0, 0.5 about -6.02. Zero has no finite logarithm,
// so a gain of 0 or below is shown as -99999.
std::string AudioFileLooper2GUI::decibelText(double gain) {
    std::string text;
    KDoubleToString(text, false, gain > 0.0 ? 20.0 * std::log10(gain) : -99999.0);
    return text;
}

AudioFileLooper2GUI::AudioFileLooper2GUI(wxWindow* parent, AudioFileLooper2& module, wxFrame* statusFrame,
                                         int firstId)
    : wxPanel(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL | wxNO_BORDER, "panel"),
      module_(module),
      statusFrame_(statusFrame),
      firstId_(firstId) {
    SkinLook::applySkinWindowBackground(this);
    auto label = [this](std::int32_t parameter) {
        return new StaticText(this, wxID_ANY, nameOf(module_.getParameter(parameter)));
    };
    auto pair = [](wxWindow* a, wxWindow* b) {
        auto* row = new wxBoxSizer(wxHORIZONTAL);
        row->Add(a, 0, wxALIGN_CENTER_VERTICAL);
        row->Add(b, 0, wxALIGN_CENTER_VERTICAL | wxLEFT, 4);
        return row;
    };
    const int gap = 2;

    // Column 1: file, amplitudes, loop point updates.
    auto* one = new wxBoxSizer(wxVERTICAL);
    one->Add(label(L::AudioFileId), 0, wxTOP, gap);
    one->Add(pair(makeChoice(kFile, L::AudioFileId, 150), add(kAddFiles, new KButton(this, idOf(kAddFiles),
                                                                                      _("Add files")))));
    one->Add(label(L::FileAmplitudeId), 0, wxTOP, gap);
    one->Add(pair(makeSlider(kFileSlider, L::FileAmplitudeId, 150), makeText(kFileText)));
    one->Add(label(L::MasterAmplitudeId), 0, wxTOP, gap);
    one->Add(pair(makeSlider(kMasterSlider, L::MasterAmplitudeId, 150), makeText(kMasterText)));
    one->Add(label(L::UpdateLoopPointsId), 0, wxTOP, gap);
    one->Add(makeChoice(kUpdateChoice, L::UpdateLoopPointsId, 150));

    // Column 2: meter, tempo, beats, the wave window.
    auto* two = new wxBoxSizer(wxVERTICAL);
    auto* meterRow = new wxBoxSizer(wxHORIZONTAL);
    auto* meter = new wxBoxSizer(wxVERTICAL);
    meter->Add(new StaticText(this, wxID_ANY, _("Meter")));
    auto* signature = new wxBoxSizer(wxHORIZONTAL);
    signature->Add(makeChoice(kNumerator, L::NumeratorId, 55, "looper2timsignum"), 0, wxALIGN_CENTER_VERTICAL);
    signature->Add(new StaticText(this, wxID_ANY, "/"), 0, wxALIGN_CENTER_VERTICAL | wxLEFT | wxRIGHT, 3);
    signature->Add(makeChoice(kDenominator, L::DenominatorId, 55), 0, wxALIGN_CENTER_VERTICAL);
    meter->Add(signature);
    auto* tempo = new wxBoxSizer(wxVERTICAL);
    tempo->Add(label(L::TempoId));
    tempo->Add(makeText(kTempoText));
    meterRow->Add(meter);
    meterRow->Add(tempo, 0, wxLEFT, 8);
    two->Add(meterRow, 0, wxTOP, gap);
    two->Add(label(L::MeterAdaptationId), 0, wxTOP, gap);
    two->Add(makeChoice(kMeterChoice, L::MeterAdaptationId, 150));
    two->Add(label(L::BeatsId), 0, wxTOP, gap);
    two->Add(pair(makeSlider(kBeatsSlider, L::BeatsId, 140), makeText(kBeatsText)));
    two->Add(add(kEditLoop, new KButton(this, idOf(kEditLoop), _("Edit loop points"))), 0, wxTOP, 6);

    // Column 3: interpolation and stretching.
    auto* three = new wxBoxSizer(wxVERTICAL);
    three->Add(label(L::InterpolationId), 0, wxTOP, gap);
    three->Add(makeChoice(kInterpolationChoice, L::InterpolationId, 150));
    three->Add(label(L::StretchTypeId), 0, wxTOP, gap);
    three->Add(makeChoice(kStretchChoice, L::StretchTypeId, 150));
    three->Add(label(L::GrainSizeId), 0, wxTOP, gap);
    three->Add(pair(makeSlider(kGrainSlider, L::GrainSizeId, 150), makeText(kGrainText)));
    three->Add(label(L::PitchShiftId), 0, wxTOP, gap);
    three->Add(pair(makeSlider(kPitchSlider, L::PitchShiftId, 150), makeText(kPitchText)));

    auto* columns = new wxBoxSizer(wxHORIZONTAL);
    columns->Add(one, 0, wxALL, 5);
    columns->Add(new wxStaticLine(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxLI_VERTICAL), 0,
                 wxEXPAND | wxTOP | wxBOTTOM, 5);
    columns->Add(two, 0, wxALL, 5);
    columns->Add(new wxStaticLine(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxLI_VERTICAL), 0,
                 wxEXPAND | wxTOP | wxBOTTOM, 5);
    columns->Add(three, 0, wxALL, 5);

    // Initial values.
    syncFileChoice();
    for (const Control k : {kNumerator, kDenominator, kUpdateChoice, kMeterChoice, kStretchChoice,
                            kInterpolationChoice})
        static_cast<Choice*>(control(k))->SetSelection(static_cast<int>(valueOf(getParameter(idOf(k)))));
    for (int k = kFile; k <= kControlCount; ++k) {
        if (isSlider(k))
            showSlider(static_cast<Control>(k), kParameterOf[k]);
        else if (isTextBox(k))
            showText(static_cast<Control>(k), kParameterOf[k]);
    }
    std::string tempoText;
    KDoubleToString(tempoText, false, valueOf(module_.getParameter(L::TempoId)));
    static_cast<TextBox*>(control(kTempoText))->ChangeValue(wxString::FromUTF8(tempoText));

    // The ranges span the ids from the first control to the last, so the handlers turn the id back
    // into a control number and ignore controls of another sort.
    Bind(wxEVT_CHOICE, &AudioFileLooper2GUI::onChoice, this, idOf(kFile), idOf(kControlCount));
    Bind(wxEVT_COMMAND_SLIDER_UPDATED, &AudioFileLooper2GUI::onSlider, this, idOf(kFile), idOf(kControlCount));
    Bind(wxEVT_TEXT_ENTER, &AudioFileLooper2GUI::onText, this, idOf(kFile), idOf(kControlCount));
    Bind(EVT_TEXTBOX_COMMIT, &AudioFileLooper2GUI::onText, this, idOf(kFile), idOf(kControlCount));
    // The buttons are caught by the menu command event, not wxEVT_BUTTON, so a button put in their
    // place has to send that event.
    Bind(wxEVT_COMMAND_MENU_SELECTED, &AudioFileLooper2GUI::onButton, this, idOf(kAddFiles));
    Bind(wxEVT_COMMAND_MENU_SELECTED, &AudioFileLooper2GUI::onButton, this, idOf(kEditLoop));

    SetSizerAndFit(columns);
    // Comes after the controls are built, because mediaFileAdded and mediaFileRemoved use the file
    // choice without checking that it exists.
    watchAudioFiles(this, true);
    SetDropTarget(new MediaPoolDropTargetLookupTable(module_, L::AudioFileId));
}

AudioFileLooper2GUI::~AudioFileLooper2GUI() {
    // Ends the file notices before anything is torn down, so that none reaches a half-destroyed
    // panel.
    watchAudioFiles(this, false);
    // A box losing the focus while it goes would commit into a dying panel.
    if (wxWindow* focused = FindFocus(); focused && focused->GetParent() == this)
        SetFocus();
    // The waveform window is a child of this panel's parent, so it would outlive the panel. It
    // forgets its owners first, because Destroy can delete a frame later, when a call to
    // waveViewClosed would hit a deleted panel.
    if (wave_) {
        wave_->forgetOwners();
        wave_->Destroy();
        wave_ = nullptr;
    }
}

wxWindow* AudioFileLooper2GUI::add(Control k, wxWindow* window) {
    controls_[static_cast<std::size_t>(k)] = window;
    return window;
}

// Items appear in the order of the parameter's choices, and for every choice but the file onChoice
// stores the selected index as the value; reordering or filtering items here would set wrong
// values. A missing parameter gives an empty choice.
Choice* AudioFileLooper2GUI::makeChoice(Control k, std::int32_t parameter, int width, const char* cacheName) {
    std::vector<wxString> items;
    if (Parameter* p = module_.getParameter(parameter))
        for (const std::string& item : p->getChoices())
            items.push_back(wxString::FromUTF8(item));
    Choice* choice = nullptr;
    if (cacheName) {
        auto* cached = new CachedChoice(this, idOf(k), wxSize(width, -1), static_cast<int>(items.size()),
                                        items.data());
        cached->cacheKey = cacheName;
        choice = cached;
    } else {
        choice = new Choice(this, idOf(k), wxSize(width, -1), static_cast<int>(items.size()), items.data());
    }
    choice->listener = this;
    add(k, choice);
    return choice;
}

Slider* AudioFileLooper2GUI::makeSlider(Control k, std::int32_t, int width) {
    auto* slider = new Slider(this, idOf(k), 0, static_cast<int>(kSliderMax), wxSize(width, -1), wxSL_HORIZONTAL);
    slider->listener = this;
    add(k, slider);
    return slider;
}

// Without wxTE_PROCESS_ENTER, wxWidgets sends no wxEVT_TEXT_ENTER and Enter would not reach
// onText. The box stays empty until showText fills it.
TextBox* AudioFileLooper2GUI::makeText(Control k) {
    auto* box = new TextBox(this, idOf(k), wxEmptyString, wxSize(60, -1), wxTE_PROCESS_ENTER);
    add(k, box);
    return box;
}

// Handlers pass numbers computed from event ids, so the range is checked before the table is read.
// -1 stands for out of range as well as for a control without a parameter.
std::int32_t AudioFileLooper2GUI::parameterOf(Control k) const {
    return k >= kFile && k <= kControlCount ? kParameterOf[k] : -1;
}

// Searches the table for the slider of a parameter: BeatsId gives kBeatsSlider. A parameter
// without one, such as TempoId, gives 0, the table's unused entry.
AudioFileLooper2GUI::Control AudioFileLooper2GUI::sliderOf(std::int32_t parameter) const {
    for (int k = kFile; k <= kControlCount; ++k)
        if (isSlider(k) && kParameterOf[k] == parameter)
            return static_cast<Control>(k);
    return static_cast<Control>(0);
}

AudioFileLooper2GUI::Control AudioFileLooper2GUI::textOf(std::int32_t parameter) const {
    for (int k = kFile; k <= kControlCount; ++k)
        if (isTextBox(k) && kParameterOf[k] == parameter)
            return static_cast<Control>(k);
    return static_cast<Control>(0);
}

// Undoes the id numbering: firstId_ itself is control 1, kFile. The result is null for foreign
// ids, buttons and text boxes, so the tempo, which has only a text box, cannot be reached this
// way.
Parameter* AudioFileLooper2GUI::getParameter(int controlId) {
    const int k = controlId - firstId_ + 1;
    if (k < kFile || k > kControlCount || isTextBox(k))
        return nullptr;
    const std::int32_t parameter = kParameterOf[k];
    return parameter < 0 ? nullptr : module_.getParameter(parameter);
}

void AudioFileLooper2GUI::showText(Control box, std::int32_t parameter) {
    auto* text = dynamic_cast<TextBox*>(control(box));
    Parameter* p = module_.getParameter(parameter);
    if (!text || !p)
        return;
    std::string shown;
    // Parameters with this curve hold a linear gain but are shown and typed in decibels;
    // commitText makes the same test, so the two must agree.
    if (p->getCurve() == CurveCubeGain)
        shown = decibelText(valueOf(p));
    else
        p->getValueText(shown);
    text->ChangeValue(wxString::FromUTF8(shown));
}

// The cast drops the fraction: a normalized 0.5 becomes 127.5 and lands on 127. The slider is
// therefore only an approximate view of the value.
void AudioFileLooper2GUI::showSlider(Control slider, std::int32_t parameter) {
    auto* s = dynamic_cast<Slider*>(control(slider));
    Parameter* p = module_.getParameter(parameter);
    if (s && p)
        s->SetValue(static_cast<int>(p->valueToNormalized() * kSliderMax));
}

// Picks the first item that equals the parameter's string, ignoring case. With no match the
// selection is cleared, rather than left on an item that is not the current value.
void AudioFileLooper2GUI::selectByText(Choice* choice, std::int32_t parameter) {
    Parameter* p = module_.getParameter(parameter);
    const std::string value = p ? p->getStringValue() : std::string();
    for (unsigned i = 0; i < choice->GetCount(); ++i)
        if (sameNoCase(std::string(choice->GetString(i).utf8_str()), value)) {
            choice->SetSelection(static_cast<int>(i));
            return;
        }
    choice->SetSelection(wxNOT_FOUND);
}

// The file choice brought into line with the parameter's choices.
void AudioFileLooper2GUI::syncFileChoice() {
    auto* choice = static_cast<Choice*>(control(kFile));
    Parameter* p = module_.getParameter(L::AudioFileId);
    if (!p)
        return;
    const ChoiceList& choices = p->getChoices();
    const std::size_t n = choices.size();
    const std::size_t k = choice->GetCount();
    // Missing names go to the end, so the order may differ from the parameter's choices. This
    // works because the file is set and selected by name, never by index.
    if (k < n) {
        for (const std::string& c : choices) {
            bool found = false;
            for (unsigned i = 0; i < choice->GetCount() && !found; ++i)
                found = sameNoCase(std::string(choice->GetString(i).utf8_str()), c);
            if (!found)
                choice->Append(wxString::FromUTF8(c));
        }
    } else if (k > n) {
        // Backwards, so neighbours are all seen.
        for (unsigned i = choice->GetCount(); i-- > 0;) {
            const std::string item(choice->GetString(i).utf8_str());
            bool listed = false;
            for (const std::string& c : choices)
                listed = listed || c == item;
            if (!listed)
                choice->Delete(i);
        }
    }
    // Runs after the edits, as deleting an item moves the later indices, and also when the counts
    // match, since the value can change without the list.
    selectByText(choice, L::AudioFileId);
}

void AudioFileLooper2GUI::status(std::int32_t parameter) {
    Parameter* p = module_.getParameter(parameter);
    if (!statusFrame_ || !p)
        return;
    std::string text;
    module_.getValueText(p, text);
    statusFrame_->SetStatusText(wxString::FromUTF8(p->getName() + ": " + text), 0);
}

void AudioFileLooper2GUI::setAndApply(std::int32_t parameter, double value) {
    if (Parameter* p = module_.getParameter(parameter)) {
        module_.setParameter(p, value);
        applyParameter(&module_, p);
    }
}

void AudioFileLooper2GUI::updateWaveViewTitle() {
    if (!wave_ || !waveOpen_)
        return;
    Parameter* p = module_.getParameter(L::AudioFileId);
    std::string file;
    if (p)
        p->getValueText(file);
    wave_->SetTitle(wxString::FromUTF8(module_.getName() + " / " + file));
}

void AudioFileLooper2GUI::titleChanged(const std::string&) { updateWaveViewTitle(); }

void AudioFileLooper2GUI::showWaveFile() {
    if (!wave_)
        return;
    Parameter* p = module_.getParameter(L::AudioFileId);
    const std::string name = p ? p->getStringValue() : std::string();
    const KxAudioFile* file = name == L::kNone ? nullptr : MediaPool::instance().findAudio(name);
    wave_->setFile(file);
}

// The markers at In and just past Out, so a drag of one marker leaves the
// other point as it was.
void AudioFileLooper2GUI::showLoopMarkers() {
    if (!wave_ || !wave_->hasData() || wave_->length() == 0)
        return;
    const double length = wave_->length();
    // Truncated to whole frames, as in rangeSelected, and handed over as fractions of the file.
    // With 1000 frames, In 100 and Out 499, the markers stand at 0.1 and 0.5. The early return
    // above rules out a division by zero.
    const double in = std::trunc(valueOf(module_.getParameter(L::InPointId)));
    const double out = std::trunc(valueOf(module_.getParameter(L::OutPointId)));
    wave_->setLoopMarkers(in / length, (out + 1.0) / length);
}

// Creates the window on first use and afterwards only raises it. The order matters:
// updateWaveViewTitle does nothing until wave_ and waveOpen_ are both set, and showLoopMarkers
// does nothing until the window has data, which showWaveFile supplies. Once waveViewClosed has
// cleared wave_, the next call builds a new window.
void AudioFileLooper2GUI::editLoopPoints() {
    if (!wave_) {
        wave_ = new LoopWaveFrame(GetParent(), this, wxPoint(200, 200), wxSize(500, 250));
        waveOpen_ = true;
        updateWaveViewTitle();
        showWaveFile();
        wave_->setAudioContextProvider(&module_);
        showLoopMarkers();
        wave_->setLiveUpdate(valueOf(module_.getParameter(L::UpdateLoopPointsId)) == 0.0);
        wave_->Show();
    }
    wave_->Raise();
}

// Works out which point moved, so that an untouched one is not written. With In 100 and Out 499, a
// range of 100 to 600 sets Out alone and 50 to 499 sets In alone; 50 to 600 sets both, and so does
// an unchanged range.
void AudioFileLooper2GUI::rangeSelected(WaveViewBase*, std::int64_t start, std::int64_t end) {
    const auto in = static_cast<std::int64_t>(valueOf(module_.getParameter(L::InPointId)));
    const auto out = static_cast<std::int64_t>(valueOf(module_.getParameter(L::OutPointId)));
    Parameter* inP = module_.getParameter(L::InPointId);
    Parameter* outP = module_.getParameter(L::OutPointId);
    if (!inP || !outP)
        return;
    if (end != out && start == in) {
        module_.setParameter(outP, static_cast<std::int32_t>(end));
        applyParameter(&module_, outP);
    } else if (end == out && start != in) {
        module_.setParameter(inP, static_cast<std::int32_t>(start));
        applyParameter(&module_, inP);
    } else {
        // Both values are stored before either is applied, so applying In already finds the new
        // Out.
        module_.setParameter(inP, static_cast<std::int32_t>(start));
        module_.setParameter(outP, static_cast<std::int32_t>(end));
        applyParameter(&module_, inP);
        applyParameter(&module_, outP);
    }
}

void AudioFileLooper2GUI::waveViewClosed(WaveViewBase*) {
    wave_ = nullptr;
    waveOpen_ = false;
}

void AudioFileLooper2GUI::mediaFileAdded(const std::string&, const std::string& shortcut, int) {
    static_cast<Choice*>(control(kFile))->Append(wxString::FromUTF8(shortcut));
}

void AudioFileLooper2GUI::mediaFileRemoved(const std::string&, const std::string& shortcut, int) {
    auto* choice = static_cast<Choice*>(control(kFile));
    // The search is case-sensitive, so removing one file does not take away another whose shortcut
    // differs only in case.
    const int at = choice->FindString(wxString::FromUTF8(shortcut), true);
    if (at != wxNOT_FOUND)
        choice->Delete(static_cast<unsigned>(at));
}

void AudioFileLooper2GUI::onChoice(wxCommandEvent& event) {
    const auto k = static_cast<Control>(event.GetId() - firstId_ + 1);
    auto* choice = dynamic_cast<Choice*>(control(k));
    if (!choice)
        return;
    // The file is set by its name, since the item order need not be that of the parameter's
    // choices. An open waveform window then follows with title and samples.
    if (k == kFile) {
        if (Parameter* p = module_.getParameter(L::AudioFileId)) {
            module_.setParameter(p, std::string(choice->GetStringSelection().utf8_str()));
            applyParameter(&module_, p);
        }
        updateWaveViewTitle();
        if (wave_ && waveOpen_)
            showWaveFile();
        return;
    }
    const std::int32_t parameter = parameterOf(k);
    if (parameter < 0)
        return;
    if (Parameter* p = module_.getParameter(parameter)) {
        module_.setParameter(p, static_cast<std::int32_t>(choice->GetSelection()));
        applyParameter(&module_, p);
    }
    if (k == kUpdateChoice && wave_)
        wave_->setLiveUpdate(choice->GetSelection() == 0);
}

void AudioFileLooper2GUI::onSlider(wxCommandEvent& event) {
    const auto k = static_cast<Control>(event.GetId() - firstId_ + 1);
    auto* slider = dynamic_cast<Slider*>(control(k));
    const std::int32_t parameter = parameterOf(k);
    Parameter* p = parameter >= 0 ? module_.getParameter(parameter) : nullptr;
    if (!slider || !p)
        return;
    // The factor is 1/255: position 51 passes on 0.2. The text box is then filled from the
    // parameter, not from the slider, so it shows the value the parameter ended up with.
    controlChanged(&module_, p, statusFrame_, slider->GetValue() * 0.00392156862745098);
    showText(textOf(parameter), parameter);
}

void AudioFileLooper2GUI::onText(wxCommandEvent& event) {
    const auto k = static_cast<Control>(event.GetId() - firstId_ + 1);
    if (isTextBox(k))
        commitText(k);
}

// Takes typed text in the units shown: parses it, checks it against the parameter's user range,
// stores and applies it, and moves the slider that shares the parameter. Text that is no number or
// lies outside the range changes nothing in the module, and the box goes back to the current
// value.
void AudioFileLooper2GUI::commitText(Control box) {
    auto* text = dynamic_cast<TextBox*>(control(box));
    const std::int32_t parameter = parameterOf(box);
    Parameter* p = parameter >= 0 ? module_.getParameter(parameter) : nullptr;
    if (!text || !p)
        return;
    const std::string typed(text->GetValue().utf8_str());
    double number = 0.0;
    bool accepted = KStringToDouble(typed.c_str(), number);
    if (accepted && p->getCurve() == CurveCubeGain) {
        // A minimum of 0 has no finite decibel value, so -9999 serves as the floor; typing -9999
        // makes the power below underflow to 0, which is silence. With a minimum of 0.001 the
        // floor is -60.
        const double low = p->getUserMin() > 0.0 ? 20.0 * std::log10(p->getUserMin()) : -9999.0;
        const double high = 20.0 * std::log10(p->getUserMax());
        accepted = number >= low && number <= high;
        if (accepted) {
            // The inverse of decibelText: -6 * 0.05 is -0.3, and 10 to that power is about 0.501.
            module_.setParameter(p, std::pow(10.0, number * 0.05));
            showSlider(sliderOf(parameter), parameter);
            applyParameter(&module_, p);
        }
    } else if (accepted) {
        // Values are refused, not clamped: with a range of 1 to 16, typing 20 leaves the parameter
        // as it was.
        accepted = number >= p->getUserMin() && number <= p->getUserMax();
        if (accepted) {
            module_.setParameter(p, static_cast<float>(number));
            applyParameter(&module_, p);
            showSlider(sliderOf(parameter), parameter);
        }
    }
    if (!accepted)
        showText(box, parameter);
}

void AudioFileLooper2GUI::onButton(wxCommandEvent& event) {
    if (event.GetId() == idOf(kAddFiles))
        chooseMediaFiles(this, kMediaAudio);
    else if (event.GetId() == idOf(kEditLoop))
        editLoopPoints();
}

// Brings the controls up to date with parameters that changed in the module, without setting any
// of them again. Each id is handled by the kind of control that shows it; ids above
// UpdateLoopPointsId are passed over.
void AudioFileLooper2GUI::refreshFromModule(const std::set<int>& changedIds) {
    std::int32_t lastShown = -1;
    for (const int id : changedIds) {
        if (id < 0 || id > L::UpdateLoopPointsId)
            continue;
        Parameter* p = module_.getParameter(id);
        if (!p)
            continue;
        switch (id) {
        case L::AudioFileId: syncFileChoice(); break;
        case L::MasterAmplitudeId:
        case L::FileAmplitudeId:
            showSlider(sliderOf(id), id);
            showText(textOf(id), id);
            lastShown = id;
            break;
        case L::BeatsId:
        case L::PitchShiftId:
        case L::GrainSizeId:
            showSlider(sliderOf(id), id);
            showText(textOf(id), id);
            // Whether the parameter can be edited is read again at each refresh, and slider and
            // box are locked or freed together.
            control(sliderOf(id))->Enable(p->isEditable());
            control(textOf(id))->Enable(p->isEditable());
            lastShown = id;
            break;
        case L::TempoId: showText(kTempoText, id); break;
        case L::InPointId:
        case L::OutPointId:
            // Neither point has a control in the panel; they show only as markers in the waveform
            // window, if one is open.
            if (wave_) {
                showLoopMarkers();
                wave_->redraw();
            }
            break;
        case L::InterpolationId:
        case L::NumeratorId:
        case L::DenominatorId:
        case L::MeterAdaptationId:
        case L::StretchTypeId:
        case L::UpdateLoopPointsId:
            // One case serves six choices: the table leads from the parameter to its control, and
            // the value is the item index, as in the constructor.
            for (int k = kFile; k <= kControlCount; ++k)
                if (kParameterOf[k] == id)
                    if (auto* choice = dynamic_cast<Choice*>(control(static_cast<Control>(k))))
                        choice->SetSelection(static_cast<int>(valueOf(p)));
            break;
        default: break;
        }
    }
    // One status line for the whole refresh. The set runs in ascending order, so the highest id
    // among the parameters with a slider wins.
    if (lastShown >= 0)
        status(lastShown);
}

} // namespace kestro
