// The generic panel: every shown parameter is a row of maxCells grid cells
// (the widest kind's), so that "Num Columns" rows stand side by side on each
// grid line. Values move both ways: a control sets its parameter and tells
// the module at once; the window's idle tick hands over the ids changed
// elsewhere, and only those rows are refreshed. An int slider keeps the
// user's position while it still stands for the parameter's value.

#include "gui/windows/GenericPanel.h"
#include "gui/panels/FileSelectorPanel.h"

#include "engine/media/MediaPool.h"
#include "engine/module/Vorbel.h"
#include "engine/parameters/Parameter.h"
#include "engine/parameters/ParameterGuiKind.h"
#include "engine/parameters/ParameterProperties.h"
#include "engine/util/StringUtils.h"
#include "engine/util/UrlOpener.h"
#include "gui/actions/ParameterContextActions.h"
#include "gui/controls/CheckBox.h"
#include "gui/controls/Choice.h"
#include "gui/controls/KButton.h"
#include "gui/controls/KKnob.h"
#include "gui/controls/KToggleButton.h"
#include "gui/views/WaveView.h"
#include "gui/views/WaveViewFrame.h"
#include "gui/controls/LED2.h"
#include "gui/controls/Slider.h"
#include "gui/controls/StaticText.h"
#include "gui/controls/TextBox.h"
#include "gui/skin/SkinLook.h"

#include <wx/dnd.h>
#include <wx/frame.h>
#include <wx/scrolwin.h>
#include <wx/sizer.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>

namespace kestro {

// Files dropped from the desktop or the media pool window onto a generic
// panel with media choices.
class MediaPoolDropTargetGUIGeneric : public wxFileDropTarget {
public:
    // The panel owns this target once it is passed to SetDropTarget, so the reference cannot
    // outlive the panel it points to.
    explicit MediaPoolDropTargetGUIGeneric(GenericPanel& panel) : panel_(panel) {}
    // The paths are converted to UTF-8 because the pool and the parameters work with std::string.
    // The result of dropFiles tells wxWidgets whether the drop was taken.
    bool OnDropFiles(wxCoord, wxCoord, const wxArrayString& files) override {
        std::vector<std::string> paths;
        for (const wxString& file : files)
            paths.push_back(file.ToStdString(wxConvUTF8));
        return panel_.dropFiles(paths);
    }

private:
    GenericPanel& panel_;
};

namespace generic_panel {

// Sliders and knobs share the integer range 0 to 255, so one step is 1/255 of the normalized
// range. positionOf and onSlider must divide and multiply by the same number, or a control would
// jump when it is refreshed.
constexpr int kSteps = 255;
constexpr double kLedFlashMs = 50.0;

bool isSlider(int kind) { return kind == GuiSlider || kind == GuiSliderNoTextBox || kind == GuiVerticalSlider; }

bool hasStatusText(int kind) {
    return isSlider(kind) || kind == GuiKnob || kind == GuiCheckbox || kind == GuiChoice;
}

bool isGain(const Parameter& p) { return p.getCurve() == CurveCubeGain || p.getCurve() == CurveDecibel; }

// Maps the parameter's normalized value to a control position, cutting off the fraction: 0.5 gives
// 127.5 and so 127. The negated comparison also sends NaN to 0, which a plain x < 0.0 would let
// through to the integer cast, where the result is undefined.
int positionOf(const Parameter& p) {
    const double x = p.valueToNormalized();
    if (!(x >= 0.0))
        return 0;
    return x >= 1.0 ? kSteps : static_cast<int>(x * kSteps);
}

// Asks for a bool first and falls back to a number, where anything but zero counts as true. If the
// parameter yields neither, the answer is false.
bool truth(const Parameter& p) {
    bool b = false;
    if (p.getValue(b))
        return b;
    double d = 0.0;
    return p.getValue(d) && d != 0.0;
}

// Falls back from an integer to a double, cut towards zero, so 2.9 becomes 2. The 2e9 limit keeps
// the cast inside the 32-bit range, which ends at 2147483647; values beyond it, infinities and NaN
// give 0.
std::int32_t intValue(const Parameter& p) {
    std::int32_t i = 0;
    if (p.getValue(i))
        return i;
    double d = 0.0;
    if (p.getValue(d) && std::isfinite(d) && std::fabs(d) < 2e9)
        return static_cast<std::int32_t>(d);
    return 0;
}

// Returns the first item that matches without regard to case, or wxNOT_FOUND. Callers hand that
// result straight to SetSelection, where it clears the selection.
int findNoCase(const wxChoice& choice, const wxString& text) {
    for (unsigned i = 0; i < choice.GetCount(); ++i)
        if (choice.GetString(i).IsSameAs(text, false))
            return static_cast<int>(i);
    return wxNOT_FOUND;
}

// A whole base-10 integer, all of the text, within int.
bool wholeInteger(const std::string& text, std::int32_t& value) {
    if (text.empty())
        return false;
    // strtoll sets errno only on overflow and never clears it, so an old ERANGE would refuse good
    // text. The end pointer must reach the end of the string: "12" passes, while "12x" and "3.5"
    // stop early and are refused. value is written only on success.
    errno = 0;
    char* end = nullptr;
    const long long parsed = std::strtoll(text.c_str(), &end, 10);
    if (errno == ERANGE || end != text.c_str() + text.size() || parsed < INT_MIN || parsed > INT_MAX)
        return false;
    value = static_cast<std::int32_t>(parsed);
    return true;
}

// Only web and mail addresses from a text area are opened.
bool safeUrl(const std::string& url) {
    auto starts = [&](const char* scheme) {
        const std::size_t n = std::char_traits<char>::length(scheme);
        return url.size() > n && wxString::FromUTF8(url.substr(0, n)).IsSameAs(scheme, false);
    };
    return (starts("http://") || starts("https://") || starts("mailto:")) && isOpenableUrl(url);
}

} // namespace generic_panel

using namespace generic_panel;

// The number of grid cells a row fills by itself, label included: 3 for a slider with its text
// box, 1 where the name sits above the control, 2 for a label beside a control. addRow must add
// exactly this many before it pads the row, otherwise every later row shifts sideways in the grid.
int GenericPanel::cellsOfKind(int kind) {
    switch (kind) {
    case GuiNone:
        return 0;
    case GuiSlider:
        return 3;
    case GuiKnob:
    case GuiVerticalSlider:
        return 1;
    default:
        return kind > 0 && kind < 20 ? 2 : 0;
    }
}

std::string GenericPanel::gainText(const Parameter& p) {
    std::string text;
    if (!isGain(p)) {
        p.getValueText(text);
        return text;
    }
    double value = 0.0;
    p.getValue(value);
    KDoubleToString(text, false, value > 0.0 ? 20.0 * std::log10(value) : -99999.0);
    return text;
}

GenericPanel::GenericPanel(Vorbel& module, wxWindow* parent)
    : wxScrolled<wxPanel>(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize,
                          wxVSCROLL | wxHSCROLL | wxTAB_TRAVERSAL | wxNO_BORDER, "genericPanel"),
      module_(module) {
    // maxCells has to be known before the first row is added, because it fixes both the grid's
    // column count and the padding of each row. With two columns and a slider present the grid is
    // 2 * 3 = 6 cells wide.
    ParameterList parameters;
    module.getParameters(parameters);
    int columns = 1;
    if (Parameter* number = module.getParameter(ParamNumColumns))
        columns = std::clamp(intValue(*number), 0, 64);
    int maxCells = 0;
    for (Parameter* p : parameters)
        if (p)
            maxCells = std::max(maxCells, cellsOfKind(p->getGuiKind()));

    // Null entries, negative ids and GuiNone parameters get no row, so the code that walks rows_
    // can use row.parameter without a null check.
    SkinLook::applySkinWindowBackground(this);
    // The rows are the panel's own children: GTK leaves a scale that sits
    // in a nested panel unmoved when its value is set.
    scrolled_ = this;
    auto* outer = new wxFlexGridSizer(1, 0, 0);
    outer->SetFlexibleDirection(wxBOTH);
    grid_ = new wxFlexGridSizer(columns * maxCells, 5, 5);
    grid_->SetFlexibleDirection(wxBOTH);
    outer->Add(grid_, 1, wxEXPAND | wxALL, 5);
    for (Parameter* p : parameters)
        if (p && p->getId() >= 0 && p->getGuiKind() != GuiNone)
            addRow(p, maxCells);
    grid_->Add(-1, 5);
    outer->AddSpacer(25);
    SetSizer(outer);
    // The minimum size is measured only after all rows are in the sizer. It serves as client size,
    // minimum and virtual size, so scroll bars are needed only once the window is made smaller
    // than its contents.
    const wxSize fits = outer->GetMinSize();
    SetMinClientSize(fits);
    SetClientSize(fits);
    SetScrollRate(10, 10);
    SetVirtualSize(fits);

    // mediaIds_ is filled by addRow, so this test has to come after the rows are built. The window
    // takes ownership of the drop target.
    if (hasMediaChoices())
        SetDropTarget(new MediaPoolDropTargetGUIGeneric(*this));

    // Command events travel up from the children, so one handler per event type serves all rows
    // and finds its row by id. Binding after the rows are built keeps anything a control emits
    // during its creation away from the handlers.
    Bind(wxEVT_COMMAND_SLIDER_UPDATED, &GenericPanel::onSlider, this);
    Bind(wxEVT_CHECKBOX, &GenericPanel::onCheck, this);
    Bind(wxEVT_CHOICE, &GenericPanel::onChoice, this);
    Bind(wxEVT_TEXT_ENTER, &GenericPanel::onText, this);
    Bind(wxEVT_TEXT, &GenericPanel::onText, this);
    Bind(EVT_TEXTBOX_COMMIT, &GenericPanel::onText, this);
    Bind(wxEVT_COMMAND_MENU_SELECTED, &GenericPanel::onButton, this);
    Bind(wxEVT_TEXT_URL, &GenericPanel::onTextUrl, this);
}

// Creates the control for row.kind, already showing the parameter's current value for most kinds.
// The window is a child of the panel, which deletes it. Returns null for a kind without a control,
// and addRow then puts an empty cell in its place. For LED kinds it also sets row.led, which
// refreshRow and onIdle use.
wxWindow* GenericPanel::makeControl(Row& row, int id, wxSizer*& cell) {
    Parameter& p = *row.parameter;
    wxWindow* parent = scrolled_;
    std::string text;
    p.getValueText(text);
    switch (row.kind) {
    case GuiSlider:
    case GuiSliderNoTextBox: {
        auto* slider = new Slider(parent, id, 0, kSteps, wxSize(200, -1), wxSL_HORIZONTAL);
        slider->SetValue(positionOf(p));
        slider->listener = this;
        return slider;
    }
    case GuiVerticalSlider: {
        // A vertical wxSlider has its minimum at the top, so the position is mirrored to put the
        // highest value there. A position of 63 is stored as 255 - 63 = 192. refreshSlider and
        // onSlider mirror it the same way, and all three must agree.
        auto* slider = new Slider(parent, id, kSteps - positionOf(p), kSteps, wxSize(-1, 120), wxSL_VERTICAL);
        slider->listener = this;
        return slider;
    }
    case GuiKnob: {
        auto* knob = new KKnob(parent, id, positionOf(p), wxSize(30, 30));
        knob->listener = this;
        return knob;
    }
    case GuiCheckbox: {
        auto* box = new CheckBox(parent, id, wxString());
        box->SetValue(truth(p));
        box->listener = this;
        cell = nullptr;
        return box;
    }
    case GuiChoice:
    case GuiMediaPoolShortcut: {
        if (row.kind == GuiMediaPoolShortcut)
            return new KButton(parent, id, "Select file(s)");
        // Items are added in the order of getChoices, because for parameters that are not strings
        // the item's index is itself the value. No item is selected here; addRow calls
        // refreshChoice for that.
        std::vector<wxString> items;
        for (const std::string& item : p.getChoices())
            items.push_back(wxString::FromUTF8(item));
        const wxSize size = p.getType() == TypeString ? wxSize(150, -1) : wxDefaultSize;
        auto* choice = new Choice(parent, id, size, static_cast<int>(items.size()), items.data());
        choice->listener = this;
        return choice;
    }
    case GuiTextBox: {
        // A width or height of -1 leaves that side to the default. The checks run in order, so the
        // 400 width wins when both width properties are set, and the height is independent of
        // them.
        wxSize size(-1, -1);
        if (p.hasProperty("useLargeTextBox"))
            size.SetWidth(200);
        if (p.hasProperty("useLargeTextBox400"))
            size.SetWidth(400);
        if (p.hasProperty("useLargeTextBoxHeight"))
            size.SetHeight(80);
        return new TextBox(parent, id, wxString::FromUTF8(text), size, wxTE_PROCESS_ENTER);
    }
    case GuiTextArea: {
        auto* area = new TextBox(parent, id, wxString(), wxSize(300, 190),
                                 wxTE_MULTILINE | wxTE_RICH | wxTE_PROCESS_ENTER | wxTE_AUTO_URL);
        area->SetDefaultStyle(wxTextAttr(*wxBLACK, wxNullColour, wxFont(wxFontInfo(10).Family(wxFONTFAMILY_MODERN))));
        // ChangeValue, unlike SetValue, sends no wxEVT_TEXT, so filling the area is not taken for
        // typing by the user.
        if (!text.empty())
            area->ChangeValue(wxString::FromUTF8(text));
        // A text that may not be edited is made read-only rather than disabled, so that it can
        // still be scrolled, selected and its links clicked. addRow and refreshRow leave this kind
        // enabled for the same reason.
        if (!p.isEditable())
            area->SetEditable(false);
        return area;
    }
    case GuiFileSelector:
        return new FileSelectorPanel(parent, id, p, module_, true);
    case GuiButton:
    case GuiCommandButton:
        return new KButton(parent, id, "Send command");
    case GuiSwitchButton: {
        auto* button = new KButton(parent, id, "Send command");
        // onButton passes the integer carried by this button's event on as the parameter's value,
        // rather than the fixed 1 that the other command buttons send.
        button->notifyOnPress = true;
        return button;
    }
    case GuiToggleButton: {
        // The parameter's own choices name the two states only when there are exactly two of them;
        // otherwise the fixed words are used.
        const auto& choices = p.getChoices();
        const bool named = choices.size() == 2;
        auto* toggle = new KToggleButton(parent, id, named ? wxString::FromUTF8(choices[0]) : "Activate",
                                         named ? wxString::FromUTF8(choices[1]) : "Deactivate");
        toggle->setToggled(truth(p));
        return toggle;
    }
    case GuiLED:
    case GuiLEDGate: {
        // Only the gate kind shows the parameter's state from the start. A plain LED stays as
        // created and flashes when refreshRow finds its value true.
        row.led = new LED2(parent, *wxRED);
        if (row.kind == GuiLEDGate)
            row.led->setLit(truth(p));
        return row.led;
    }
    case GuiLabel:
    case GuiLabelLarge:
    case GuiLabelMedium: {
        auto* label = new StaticText(parent, id, wxString::FromUTF8(text));
        if (row.kind != GuiLabel) {
            label->SetFont(wxFont(wxFontInfo(row.kind == GuiLabelLarge ? 40 : 20).FaceName("Lucida Grande")));
            // GTK sizes a label in its new font only once drawn, after the
            // window was fitted to the panel: measured in that font here.
            label->SetMinSize(label->GetTextExtent(label->GetLabel()));
        } else if (text.size() <= 7) {
            // Short labels get a fixed width of four times the point size, so a changing value
            // need not resize them: a 10 point font gives 40 by 10. The size test counts UTF-8
            // bytes, not characters.
            const int points = label->GetFont().IsOk() ? label->GetFont().GetPointSize() : 0;
            label->SetMinSize(wxSize(static_cast<int>(points * 4.0), points));
        }
        return label;
    }
    default:
        return nullptr;
    }
}

// Wave view frames are children of the top level window, not of this panel, so they must be closed
// here. Destroy on a frame is delayed, so the view can outlive the panel; forgetOwner therefore
// comes first, to cut its link back to this object.
GenericPanel::~GenericPanel() {
    for (auto& [id, frame] : waveViews_) {
        frame->view()->forgetOwner();
        frame->Destroy();
    }
    waveViews_.clear();
    if (!hasMediaChoices())
        return;
    // Undoes the addUser calls made in addRow: one removal for each kind that has at least one
    // choice. The pool may already be gone, hence the null test.
    if (MediaPool* pool = MediaPool::get())
        for (int kind = 0; kind < 3; ++kind)
            if (!mediaIds_[kind].empty())
                pool->removeUser(this, kind);
    SetDropTarget(nullptr);
}

bool GenericPanel::hasMediaChoices() const {
    return !mediaIds_[0].empty() || !mediaIds_[1].empty() || !mediaIds_[2].empty();
}

// Adds the new file's shortcut to each choice registered for that kind in addRow. The list grows
// at its end, so the current selection keeps its index.
void GenericPanel::mediaFileAdded(const std::string&, const std::string& shortcut, int kind) {
    if (kind < 0 || kind > 2)
        return;
    for (int id : mediaIds_[kind])
        for (Row& row : rows_)
            if (row.parameter->getId() == id)
                if (auto* choice = dynamic_cast<wxChoice*>(row.control))
                    choice->Append(wxString::FromUTF8(shortcut));
}

// The counterpart of mediaFileAdded: looks the shortcut up without regard to case and deletes the
// first match. A choice that does not list it is left alone.
void GenericPanel::mediaFileRemoved(const std::string&, const std::string& shortcut, int kind) {
    if (kind < 0 || kind > 2)
        return;
    for (int id : mediaIds_[kind])
        for (Row& row : rows_)
            if (row.parameter->getId() == id)
                if (auto* choice = dynamic_cast<wxChoice*>(row.control)) {
                    const int at = findNoCase(*choice, wxString::FromUTF8(shortcut));
                    if (at != wxNOT_FOUND)
                        choice->Delete(static_cast<unsigned>(at));
                }
}

// Loads the files into the pool, then sets each media choice to the first loaded file of its kind.
// The set removes duplicates and sorts by path, so if b.wav and a.wav are dropped, every audio
// choice gets a.wav while b.wav is only added to the pool. Files that fail to load are skipped.
bool GenericPanel::dropFiles(const std::vector<std::string>& paths) {
    MediaPool& pool = MediaPool::instance();
    const std::set<std::string> dropped(paths.begin(), paths.end());
    std::set<std::string> loaded;
    for (const std::string& path : dropped)
        if (pool.internalizeIEEE(path) == MediaPool::kLoaded)
            loaded.insert(path);
    for (int kind = 0; kind < 3; ++kind)
        for (int id : mediaIds_[kind]) {
            for (const std::string& path : loaded) {
                if (!pool.find(path) || pool.getFileKind(path) != kind)
                    continue;
                if (Parameter* p = module_.getParameter(id); p && module_.setParameter(p, pool.getShortcutName(path)))
                    module_.fireParameterUpdate(p, true);
                // One file is enough for a choice. Without the break each further file of the kind
                // would replace the one before.
                break;
            }
        }
    return true;
}

// Builds one row: control, label, optional text box and padding. The row's index in rows_ gives
// its control ids, so index is taken before anything is added and the row is stored at the very
// end. The early return for unknown kinds happens before that, so it leaves no gap in the
// numbering.
void GenericPanel::addRow(Parameter* p, int maxCells) {
    const int index = static_cast<int>(rows_.size());
    Row row;
    row.parameter = p;
    row.kind = p->getGuiKind();
    if (row.kind >= 20)
        return;
    const int id = kFirstControl + index;
    const wxString name =
        row.kind == GuiMediaPoolShortcut ? wxString("Add File(s) to MediaPool") : wxString::FromUTF8(p->getName());
    wxSizer* unused = nullptr;
    row.control = makeControl(row, id, unused);
    if (row.kind == GuiChoice) {
        // The item of the value the window opens on, not a blank box.
        refreshChoice(row);
        // The position in this array is the kind number used for mediaIds_, for the pool's
        // callbacks and in dropFiles, so its order must not change.
        const std::string_view kinds[3] = {"isMediaPoolAudio", "isMediaPoolMIDI", "isMediaPoolPVOC"};
        for (int kind = 0; kind < 3; ++kind)
            if (p->hasProperty(kinds[kind])) {
                mediaIds_[kind].push_back(p->getId());
                // The pool is told once per kind, at the first choice of that kind; the destructor
                // removes the panel once per kind to match.
                if (mediaIds_[kind].size() == 1)
                    MediaPool::instance().addUser(this, kind);
            }
    }
    auto* label = new StaticText(scrolled_, wxID_ANY, name);
    int cells = cellsOfKind(row.kind);
    if (row.kind == GuiKnob || row.kind == GuiVerticalSlider) {
        // One cell: the name above its control.
        wxSizer* box = row.kind == GuiKnob ? static_cast<wxSizer*>(new wxBoxSizer(wxVERTICAL))
                                           : static_cast<wxSizer*>(new wxFlexGridSizer(1, 5, 5));
        box->Add(label, 0, wxALIGN_CENTER | wxLEFT, 5);
        box->Add(row.control, 1, (row.kind == GuiKnob ? 0 : wxEXPAND) | wxALIGN_CENTER | wxLEFT, 5);
        grid_->Add(box, 1, wxEXPAND);
    } else {
        grid_->Add(label, 1, wxALIGN_RIGHT | wxALIGN_CENTER_VERTICAL | wxLEFT, 5);
        int flags = wxEXPAND;
        if (row.kind == GuiCheckbox)
            flags = wxALIGN_CENTER;
        else if (row.kind == GuiLED || row.kind == GuiLEDGate)
            flags = wxALIGN_RIGHT | wxLEFT;
        else if (row.kind == GuiButton || row.kind == GuiCommandButton || row.kind == GuiSwitchButton ||
                 row.kind == GuiToggleButton || row.kind == GuiMediaPoolShortcut)
            flags = 0;
        if (row.control)
            grid_->Add(row.control, 1, flags, row.kind == GuiFileSelector ? 0 : 5);
        else
            grid_->Add(1, 1);
        if (row.kind == GuiSlider) {
            std::string text = gainText(*p);
            // The text box carries the same row index as the slider but counts from kFirstText,
            // which lets rowOf find the row from either id.
            auto* box = new TextBox(scrolled_, kFirstText + index, wxString::FromUTF8(text), wxDefaultSize,
                                    wxTE_PROCESS_ENTER);
            box->Enable(p->isEditable());
            row.text = box;
            grid_->Add(box, 1, wxEXPAND, 5);
        }
    }
    // Empty cells bring the row up to maxCells, so the next row starts at a column boundary. With
    // maxCells 3, a checkbox row gets one filler and a knob two.
    for (; cells < maxCells; ++cells)
        grid_->Add(1, 1);
    if (row.control)
        row.control->Enable(p->isEditable());
    // Reverts the Enable call above for text areas, whose protection is the read-only state set in
    // makeControl.
    if (row.kind == GuiTextArea && row.control)
        row.control->Enable(true);
    // The first typed value goes to the first text box.
    wxWindow* typed = row.text;
    if (!typed && (row.kind == GuiTextBox || row.kind == GuiTextArea))
        typed = row.control;
    if (!focusControl && typed)
        focusControl = typed;
    rows_.push_back(row);
}

int GenericPanel::gridColumns() const { return grid_ ? grid_->GetCols() : 0; }

// Turns a control id back into its row; both id ranges lead to the same row, so kFirstText + 4 and
// kFirstControl + 4 both give rows_[4]. An id outside the panel's rows gives null. The pointer
// points into the vector and would not survive a later addRow. Handlers meant for the main control
// alone must test for kFirstText themselves.
GenericPanel::Row* GenericPanel::rowOf(int controlId) {
    int index = controlId - kFirstControl;
    if (controlId >= kFirstText)
        index = controlId - kFirstText;
    if (index < 0 || index >= static_cast<int>(rows_.size()))
        return nullptr;
    return &rows_[static_cast<std::size_t>(index)];
}

// Unlike rowOf, this gives null for the id of a slider's text box: only the main control's id
// stands for the parameter here.
Parameter* GenericPanel::getParameter(int controlId) {
    if (controlId >= kFirstText)
        return nullptr;
    Row* row = rowOf(controlId);
    return row ? row->parameter : nullptr;
}

wxFrame* GenericPanel::statusFrame() { return dynamic_cast<wxFrame*>(wxGetTopLevelParent(this)); }

// Does nothing when the panel is not inside a frame or the frame has no status bar, so callers
// need no check of their own.
void GenericPanel::showStatus(const Parameter& p) {
    wxFrame* frame = statusFrame();
    if (!frame || !frame->GetStatusBar())
        return;
    std::string text;
    module_.getValueText(const_cast<Parameter*>(&p), text);
    frame->SetStatusText(wxString::FromUTF8(p.getName() + ": " + text), 0);
}

void GenericPanel::refreshSlider(Row& row) {
    const Parameter& p = *row.parameter;
    auto* slider = dynamic_cast<wxSlider*>(row.control);
    if (!slider)
        return;
    const bool inverted = row.kind == GuiVerticalSlider;
    // An int value covers several positions. With a linear range of 0 to 10, value 3 maps to
    // position 76, but a user who stopped at 80 also has 80 / 255 * 10 = 3.14, which rounds to 3.
    // Without this early return the slider would snap from 80 back to 76 under the mouse.
    if (p.getType() == TypeInt) {
        // The user's position stays while it still means the value.
        const double level = static_cast<double>(slider->GetValue()) / kSteps;
        double standsFor = 0.0;
        std::int32_t now = 0;
        if (p.normalizedToValue(standsFor, inverted ? 1.0 - level : level) && p.getValue(now) &&
            std::lround(standsFor) == now)
            return;
    }
    const int position = inverted ? kSteps - positionOf(p) : positionOf(p);
    if (slider->GetValue() == position)
        return;
    slider->SetValue(position);
}

// Brings the item list in line with the parameter's choices, then selects the current value. Only
// the difference is added or removed instead of refilling the list. When the counts are equal, the
// first two branches do nothing and a renamed item is corrected at the end, for the selected index
// only.
void GenericPanel::refreshChoice(Row& row) {
    auto* choice = dynamic_cast<wxChoice*>(row.control);
    if (!choice)
        return;
    const Parameter& p = *row.parameter;
    const auto& choices = p.getChoices();
    const unsigned count = choice->GetCount();
    if (count < choices.size()) {
        for (const std::string& item : choices)
            if (findNoCase(*choice, wxString::FromUTF8(item)) == wxNOT_FOUND)
                choice->Append(wxString::FromUTF8(item));
    } else if (count > choices.size()) {
        // Runs from the last item to the first, because Delete shifts all later items down and a
        // forward loop would skip the one after each deletion.
        for (unsigned i = choice->GetCount(); i-- > 0;) {
            const bool listed = std::any_of(choices.begin(), choices.end(), [&](const std::string& item) {
                return wxString::FromUTF8(item).IsSameAs(choice->GetString(i), false);
            });
            if (!listed)
                choice->Delete(i);
        }
    }
    // String parameters are matched by text, and a value that is not in the list clears the
    // selection. All others use the value as the index.
    if (p.getType() == TypeString) {
        std::string text;
        p.getValueText(text);
        choice->SetSelection(findNoCase(*choice, wxString::FromUTF8(text)));
        return;
    }
    const std::int32_t index = intValue(p);
    if (index < 0 || index >= static_cast<std::int32_t>(choice->GetCount())) {
        choice->SetSelection(wxNOT_FOUND);
        return;
    }
    choice->SetSelection(index);
    if (index < static_cast<std::int32_t>(choices.size())) {
        const wxString wanted = wxString::FromUTF8(choices[static_cast<std::size_t>(index)]);
        if (choice->GetString(static_cast<unsigned>(index)) != wanted) {
            choice->SetString(static_cast<unsigned>(index), wanted);
            choice->SetSelection(index);
        }
    }
}

// Copies the parameter's state into the row's control. The setters used on the wx controls send no
// change events, so a refresh does not come back through the handlers as user input.
void GenericPanel::refreshRow(Row& row) {
    const Parameter& p = *row.parameter;
    // IsThisEnabled asks for the control's own state and ignores disabled parents; IsEnabled would
    // report false under a disabled parent and cause needless Enable calls.
    if (row.control && row.kind != GuiTextArea && row.control->IsThisEnabled() != p.isEditable())
        row.control->Enable(p.isEditable());
    std::string text;
    p.getValueText(text);
    switch (row.kind) {
    case GuiSlider:
    case GuiSliderNoTextBox:
    case GuiVerticalSlider:
        refreshSlider(row);
        if (row.text) {
            row.text->ChangeValue(wxString::FromUTF8(gainText(p)));
            row.text->Enable(p.isEditable());
        }
        break;
    case GuiKnob:
        if (auto* knob = dynamic_cast<KKnob*>(row.control))
            knob->setValue(positionOf(p));
        break;
    case GuiCheckbox:
        if (auto* box = dynamic_cast<wxCheckBox*>(row.control))
            box->SetValue(truth(p));
        break;
    case GuiChoice:
        refreshChoice(row);
        break;
    case GuiTextBox:
        if (auto* box = dynamic_cast<wxTextCtrl*>(row.control))
            box->ChangeValue(wxString::FromUTF8(text));
        break;
    case GuiFileSelector:
        if (auto* selector = dynamic_cast<FileSelectorPanel*>(row.control))
            selector->setFileName(text);
        break;
    case GuiTextArea:
        if (auto* area = dynamic_cast<wxTextCtrl*>(row.control)) {
            // Replacing the text moves the cursor, so it is put back, or set to the end if the new
            // text is shorter.
            const long at = area->GetInsertionPoint();
            area->ChangeValue(wxString::FromUTF8(text));
            area->SetInsertionPoint(std::min(at, area->GetLastPosition()));
        }
        break;
    case GuiToggleButton:
    case GuiSwitchButton:
        if (auto* button = dynamic_cast<KButton*>(row.control))
            button->setToggled(truth(p));
        break;
    case GuiLabel:
    case GuiLabelLarge:
    case GuiLabelMedium:
        if (auto* label = dynamic_cast<wxStaticText*>(row.control))
            label->SetLabel(wxString::FromUTF8(text));
        break;
    case GuiLED:
        // A flash starts only on a true value; a false one does not cut a running flash short. The
        // LED counts the time down through onIdle.
        if (row.led && truth(p))
            row.led->flash(kLedFlashMs);
        break;
    case GuiLEDGate:
        if (row.led)
            row.led->setLit(truth(p));
        break;
    default:
        break;
    }
}

// An empty set means that every row is refreshed. The status bar has room for one text, so among
// the refreshed rows the last one with a status text wins.
void GenericPanel::refreshFromModule(const std::set<int>& changedIds) {
    const Parameter* status = nullptr;
    for (Row& row : rows_) {
        if (!changedIds.empty() && !changedIds.count(row.parameter->getId()))
            continue;
        refreshRow(row);
        if (hasStatusText(row.kind))
            status = row.parameter;
    }
    if (status)
        showStatus(*status);
}

void GenericPanel::onIdle(double elapsedMs) {
    for (Row& row : rows_)
        if (row.led)
            row.led->tick(elapsedMs);
}

// Understands only "choice_reset", with a parameter id as its argument. Returns false for other
// commands, for an argument that is not a whole number, and when no choice row has that id.
bool GenericPanel::executeCommand(const std::string& command, const std::string& argument) {
    if (command != "choice_reset")
        return false;
    std::int32_t id = 0;
    if (!wholeInteger(argument, id))
        return false;
    for (Row& row : rows_) {
        if (row.parameter->getId() != id || row.kind != GuiChoice)
            continue;
        auto* choice = dynamic_cast<wxChoice*>(row.control);
        if (!choice)
            return false;
        // A full refill restores the exact order of the parameter's choices. refreshChoice cannot
        // do that, as it only appends missing items and deletes surplus ones, and the order
        // matters where the index is the value.
        choice->Clear();
        for (const std::string& item : row.parameter->getChoices())
            choice->Append(wxString::FromUTF8(item));
        const std::int32_t index = intValue(*row.parameter);
        choice->SetSelection(index >= 0 && index < static_cast<std::int32_t>(choice->GetCount()) ? index
                                                                                                 : wxNOT_FOUND);
        return true;
    }
    return false;
}

// Serves sliders and knobs alike, both of which run from 0 to kSteps. The position becomes a level
// from 0 to 1, mirrored for vertical sliders: 192 gives 1 - 192 / 255, about 0.247.
void GenericPanel::onSlider(wxCommandEvent& event) {
    Row* row = rowOf(event.GetId());
    if (!row || event.GetId() >= kFirstText)
        return;
    double level = 0.0;
    if (auto* slider = dynamic_cast<wxSlider*>(row->control))
        level = static_cast<double>(slider->GetValue()) / kSteps;
    else if (auto* knob = dynamic_cast<KKnob*>(row->control))
        level = static_cast<double>(knob->getValue()) / kSteps;
    else
        return;
    if (row->kind == GuiVerticalSlider)
        level = 1.0 - level;
    controlChanged(&module_, row->parameter, statusFrame(), level);
    // Read back from the parameter after the change, so the box shows the value actually held and
    // not the raw slider level.
    if (row->text)
        row->text->ChangeValue(wxString::FromUTF8(gainText(*row->parameter)));
}

void GenericPanel::onCheck(wxCommandEvent& event) {
    Row* row = rowOf(event.GetId());
    if (!row || row->kind != GuiCheckbox)
        return;
    module_.setParameter(row->parameter, event.IsChecked());
    applyParameter(&module_, row->parameter);
}

void GenericPanel::onChoice(wxCommandEvent& event) {
    Row* row = rowOf(event.GetId());
    // A negative selection means that no item is chosen, and must not be stored as an index.
    if (!row || row->kind != GuiChoice || event.GetSelection() < 0)
        return;
    if (row->parameter->getType() == TypeString)
        module_.setParameter(row->parameter, event.GetString().ToStdString(wxConvUTF8));
    else
        module_.setParameter(row->parameter, static_cast<std::int32_t>(event.GetSelection()));
    applyParameter(&module_, row->parameter);
}

WaveViewFrame* GenericPanel::waveView(std::int32_t parameterId) const {
    const auto it = waveViews_.find(parameterId);
    return it == waveViews_.end() ? nullptr : it->second;
}

// Returns true if the button belongs to a wave view, in which case onButton sets no parameter.
// There is one window per parameter id: the first press creates it, further presses only raise it.
// The map's operator[] inserts a null entry, which is filled at once through the reference.
bool GenericPanel::openWaveView(Parameter& p) {
    std::string type;
    if (!p.getProperty(ParameterProperty::CommandType, type) || type != ParameterProperty::CommandWaveView)
        return false;
    WaveViewFrame*& frame = waveViews_[p.getId()];
    if (!frame) {
        frame = new WaveViewFrame(wxGetTopLevelParent(this), this, wxPoint(200, 200), wxSize(500, 250), wxEmptyString,
                                  true);
        // The property must hold an AudioDataProvider, since the static_cast does not check the
        // type.
        auto* data = static_cast<AudioDataProvider*>(p.getObjectProperty(ParameterProperty::AudioDataProvider));
        frame->view()->waveLayer().setAudioDataProvider(data);
        frame->Show();
    }
    frame->Raise();
    return true;
}

// Forgets the closed window, so that the next press of its button creates a new one instead of
// raising a dead frame. The loop must end right after erase, which invalidates the iterator.
void GenericPanel::waveViewClosed(WaveViewBase* view) {
    for (auto it = waveViews_.begin(); it != waveViews_.end(); ++it)
        if (it->second->view() == view) {
            waveViews_.erase(it);
            return;
        }
}

void GenericPanel::onButton(wxCommandEvent& event) {
    Row* row = rowOf(event.GetId());
    if (!row || event.GetId() >= kFirstText)
        return;
    // Cases that change a parameter break out and reach applyParameter below; those that return
    // early have nothing to tell the module.
    switch (row->kind) {
    case GuiButton:
    case GuiCommandButton:
        if (openWaveView(*row->parameter))
            return;
        module_.setParameter(row->parameter, static_cast<std::int32_t>(1));
        break;
    case GuiToggleButton:
        if (auto* toggle = dynamic_cast<KButton*>(row->control))
            module_.setParameter(row->parameter, toggle->isToggled());
        break;
    case GuiSwitchButton:
        module_.setParameter(row->parameter, static_cast<std::int32_t>(event.GetInt()));
        break;
    case GuiMediaPoolShortcut:
        chooseMediaFiles(this, 3);
        return;
    default:
        return;
    }
    applyParameter(&module_, row->parameter);
}

void GenericPanel::onText(wxCommandEvent& event) {
    Row* row = rowOf(event.GetId());
    if (!row)
        return;
    // wxEVT_TEXT arrives with each keystroke. Single-line boxes ignore it and wait for Enter or
    // the commit event, so a half-typed number is not applied; a text area takes each change as it
    // comes.
    const bool changedOnly = event.GetEventType() == wxEVT_TEXT;
    if (event.GetId() >= kFirstText) {
        if (row->text && !changedOnly)
            typedIntoSliderBox(*row);
        return;
    }
    if (row->kind == GuiTextBox) {
        if (!changedOnly)
            typedIntoTextBox(*row);
        return;
    }
    if (row->kind != GuiTextArea)
        return;
    auto* area = dynamic_cast<wxTextCtrl*>(row->control);
    if (!area)
        return;
    // The panel handles the Enter event itself, so the line break has to be inserted by hand.
    // WriteText sends its own wxEVT_TEXT, which runs this method again; the comparison below then
    // keeps an unchanged text from being set twice.
    if (event.GetEventType() == wxEVT_TEXT_ENTER)
        area->WriteText("\n");
    const std::string typed = area->GetValue().ToStdString(wxConvUTF8);
    std::string shown;
    row->parameter->getValueText(shown);
    if (typed != shown) {
        module_.setParameter(row->parameter, typed);
        module_.fireParameterUpdate(row->parameter, true);
    }
}

// Applies a number typed beside a slider. Text that is no number, or is out of range, leaves the
// parameter alone, and the box goes back to the held value either way. setParameter comes last in
// each condition, so it is not called for a value out of range.
void GenericPanel::typedIntoSliderBox(Row& row) {
    Parameter& p = *row.parameter;
    const std::string typed = row.text->GetValue().ToStdString(wxConvUTF8);
    double v = 0.0;
    bool accepted = false;
    if (KStringToDouble(typed.c_str(), v)) {
        // For gains the typed number is in decibels, so the limits are converted before comparing.
        // With a user range of 0.01 to 1 they are -40 and 0: typing -6 sets 10^(-0.3), about
        // 0.501, and typing 3 is refused.
        if (isGain(p)) {
            const double lo = p.getUserMin() > 0.0 ? 20.0 * std::log10(p.getUserMin()) : -9999.0;
            const double hi = 20.0 * std::log10(p.getUserMax());
            accepted = v >= lo && v <= hi && module_.setParameter(&p, std::pow(10.0, v / 20.0));
        } else {
            accepted = v >= p.getUserMin() && v <= p.getUserMax() && module_.setParameter(&p, v);
        }
    }
    if (accepted) {
        // No mirroring is needed here, as addRow gives a text box only to the horizontal GuiSlider
        // kind.
        if (auto* slider = dynamic_cast<wxSlider*>(row.control))
            slider->SetValue(positionOf(p));
        applyParameter(&module_, &p);
    }
    // Refused, or accepted as the parameter holds it.
    row.text->ChangeValue(wxString::FromUTF8(gainText(p)));
    showStatus(p);
}

// How the text is read depends on the type: parameters that are not doubles get it unparsed,
// doubles with a precision are parsed as numbers, and doubles with precision 0 take whole numbers
// only, so "3.5" is refused there. Accepted text stays as typed; refused text is replaced by the
// current value.
void GenericPanel::typedIntoTextBox(Row& row) {
    Parameter& p = *row.parameter;
    auto* box = dynamic_cast<wxTextCtrl*>(row.control);
    if (!box)
        return;
    const std::string typed = box->GetValue().ToStdString(wxConvUTF8);
    bool accepted = false;
    if (p.getType() != TypeDouble) {
        accepted = module_.setParameter(&p, typed);
    } else if (p.getPrecision() != 0) {
        double v = 0.0;
        accepted = KStringToDouble(typed.c_str(), v) && v >= p.getUserMin() && v <= p.getUserMax() &&
                   module_.setParameter(&p, v);
    } else {
        std::int32_t v = 0;
        accepted = wholeInteger(typed, v) && v >= p.getUserMin() && v <= p.getUserMax() &&
                   module_.setParameter(&p, v);
    }
    if (accepted) {
        module_.fireParameterUpdate(&p, true);
        return;
    }
    std::string shown;
    p.getValueText(shown);
    box->ChangeValue(wxString::FromUTF8(shown));
}

void GenericPanel::onTextUrl(wxTextUrlEvent& event) {
    // wxTextUrlEvent is sent for mouse movement over a link as well, so only the press of the left
    // button may open it.
    if (!event.GetMouseEvent().LeftDown())
        return;
    auto* area = dynamic_cast<wxTextCtrl*>(FindWindow(event.GetId()));
    if (!area)
        return;
    const std::string url =
        area->GetRange(event.GetURLStart(), event.GetURLEnd()).ToStdString(wxConvUTF8);
    // Layout files carry these texts: nothing but web and mail addresses.
    if (safeUrl(url))
        openURL(url.c_str());
}

} // namespace kestro
