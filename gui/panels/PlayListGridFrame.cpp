/*
 * Edits a module's play list in place, through a row of fields and a wxGrid whose table reads and
 * writes the list directly. The fields and the grid show events, channels and sequences counted
 * from 1, while the list counts from 0, so each crossing adds or subtracts 1. Cell edits pass
 * through PlayListGrid, and the fields and buttons pass through onCommand to one setter each. A
 * setter that changes the list behind the grid's back must tell the grid afterwards, by a table
 * message when the number of columns changes and by ForceRefresh when values change. Refused input
 * is replaced by the list's current value.
 */
#include "gui/panels/PlayListGridFrame.h"

#include "engine/util/StringUtils.h"
#include "gui/controls/StaticText.h"
#include "gui/controls/TextBox.h"
#include "gui/panels/MIDIStepSequencerGUI.h"
#include "gui/windows/FrameGeometry.h"
#include "modules/stepseq/MIDIStepSequencer.h"

#include <wx/button.h>
#include <wx/grid.h>
#include <wx/intl.h>
#include <wx/panel.h>
#include <wx/sizer.h>

#include <cstdio>
#include <cstdlib>
#include <optional>

namespace kestro {

namespace {
namespace play_list_editor {

// A text that is one decimal integer and nothing else.
std::optional<long> whole(const wxString& text) {
    const std::string s = text.ToStdString();
    if (s.empty())
        return std::nullopt;
    char* end = nullptr;
    // strtol reports overflow through errno but does not clear it on success, so an old error
    // would otherwise reject a good number. The end pointer catches the rest: "12x" stops at the x
    // and is refused.
    errno = 0;
    const long v = std::strtol(s.c_str(), &end, 10);
    if (errno != 0 || end == s.c_str() || *end != '\0')
        return std::nullopt;
    return v;
}

// This text is both shown and compared with what a cell returns, so the two uses must go through
// the same translation.
wxString none() { return _("none"); }

// A tempo as typed: the fields show it with the locale's decimal mark, so
// "130,5" reads as well as "130.5".
bool tempoOf(const wxString& text, double& value) { return KStringToDouble(text.utf8_str(), value); }

// A view onto the module's play list: one column per event, rows for the
// 16 channels, the tempo and the step count.
class PlayListGrid : public wxGridTableBase {
public:
    // Keeps a reference, so the list must outlive the grid that owns this table.
    explicit PlayListGrid(PlayList& list) : list_(list) {}

    int GetNumberRows() override { return 18; }
    int GetNumberCols() override { return static_cast<int>(list_.size()); }
    bool IsEmptyCell(int, int) override { return false; }

    // Rows 0 to 15 are channels, 16 is the tempo and 17 the step count. A column outside the list
    // reads as "none" rather than touching an event that does not exist.
    wxString GetValue(int row, int col) override {
        if (!inside(col))
            return none();
        const PlayListEvent::Values e = list_.event(static_cast<std::uint32_t>(col)).load();
        // Sequences are stored from 0 and 64 or more means none: a stored 4 shows as 5, and a
        // stored 63 as 64.
        if (row < 16)
            return e.channelSequences[row] >= 64 ? none() : wxString::Format("%d", e.channelSequences[row] + 1);
        if (row == 16)
            return wxString::Format("%g", static_cast<double>(e.bpm));
        return wxString::Format("%d", e.numSteps);
    }

    // Takes the channel and tempo rows; step counts come in through SetValueAsLong. Text that does
    // not fit leaves the event as it was, so the cell shows the old value again.
    void SetValue(int row, int col, const wxString& text) override {
        if (!inside(col))
            return;
        PlayListEvent& e = list_.event(static_cast<std::uint32_t>(col));
        if (row < 16) {
            if (text == none()) {
                e.channelSequences[row] = 64;
            } else if (const auto n = whole(text); n && *n >= 1 && *n <= 64) {
                e.channelSequences[row] = static_cast<std::int32_t>(*n - 1);
            }
        } else if (row == 16) {
            double x = 0.0;
            if (tempoOf(text, x) && x > 0.0 && x <= 999.99)
                e.bpm = static_cast<float>(x);
        }
    }

    // The type name picks the cell's editor. Channel rows get a drop-down built as
    // "choice:1,2,...,64,none", whose last entry must equal the text SetValue compares with.
    wxString GetTypeName(int row, int) override {
        if (row < 16) {
            wxString choices = "choice:";
            for (int i = 1; i <= 64; ++i)
                choices << i << ",";
            return choices + none();
        }
        return row == 16 ? wxString(wxGRID_VALUE_FLOAT) : wxString(wxGRID_VALUE_NUMBER);
    }
    // Float is not offered, so the tempo travels as text through GetValue and SetValue, which also
    // lets tempoOf read either decimal mark. Step counts use the long accessors below.
    bool CanGetValueAs(int, int, const wxString& type) override {
        return type == wxGRID_VALUE_STRING || type == wxGRID_VALUE_NUMBER;
    }
    bool CanSetValueAs(int row, int col, const wxString& type) override { return CanGetValueAs(row, col, type); }
    // Cells other than an existing event's step count answer 1, a value within the accepted range
    // of 1 to 32.
    long GetValueAsLong(int row, int col) override {
        return row == 17 && inside(col) ? list_.event(static_cast<std::uint32_t>(col)).numSteps.load() : 1;
    }
    void SetValueAsLong(int row, int col, long value) override {
        if (row == 17 && inside(col) && value >= 1 && value <= 32)
            list_.event(static_cast<std::uint32_t>(col)).numSteps = static_cast<std::int32_t>(value);
    }
    bool GetValueAsBool(int, int) override { return false; }
    void SetValueAsBool(int, int, bool) override {}

    wxString GetRowLabelValue(int row) override {
        if (row < 16)
            return _("Channel") + wxString::Format(" %d", row + 1);
        return row == 16 ? _("BPM") : _("Nb of steps");
    }
    wxString GetColLabelValue(int col) override { return wxString::Format("%d", col + 1); }

private:
    // The sign is tested first, because a negative column cast to unsigned would turn into a huge
    // index.
    bool inside(int col) const { return col >= 0 && static_cast<std::uint32_t>(col) < list_.size(); }
    PlayList& list_;
};

// Odd rows on light grey, unless a cell has a background of its own.
class MyGridCellAttrProvider : public wxGridCellAttrProvider {
public:
    // One shared attribute serves the odd rows that have none of their own. The provider holds one
    // reference to it until its destructor gives that up.
    MyGridCellAttrProvider() : odd_(new wxGridCellAttr) { odd_->SetBackgroundColour(wxColour("LIGHT GREY")); }
    ~MyGridCellAttrProvider() override { odd_->DecRef(); }

    // Returns an attribute the caller will release, so each path has to hand over exactly one
    // reference. Rows count from 0, so row 1, labelled Channel 2, is the first grey one.
    wxGridCellAttr* GetAttr(int row, int col, wxGridCellAttr::wxAttrKind kind) const override {
        wxGridCellAttr* attr = wxGridCellAttrProvider::GetAttr(row, col, kind);
        if (row % 2 == 0)
            return attr;
        if (!attr) {
            // The extra reference is for the caller; without it, the caller's release would use up
            // the provider's own and free the shared attribute.
            odd_->IncRef();
            return odd_;
        }
        if (attr->HasBackgroundColour())
            return attr;
        // The attribute found may be shared with other cells, so the grey goes on a clone. The
        // clone is what the caller receives, hence the original's reference is dropped here.
        wxGridCellAttr* copy = attr->Clone();
        attr->DecRef();
        copy->SetBackgroundColour(wxColour("LIGHT GREY"));
        return copy;
    }

private:
    wxGridCellAttr* odd_;
};

} // namespace play_list_editor
} // namespace

PlayListGridFrame::PlayListGridFrame(MIDIStepSequencerGUI* panel, MIDIStepSequencer& module)
    : wxFrame(panel, wxID_ANY, _("Playlist for ") + wxString::FromUTF8(module.getName()), wxDefaultPosition,
              wxSize(745, 500), (wxDEFAULT_FRAME_STYLE | wxFRAME_NO_TASKBAR | FrameGeometry::floatingStyle(true)),
              "frame"),
      panel_(panel),
      module_(module),
      timer_(this, TimerId) {
    using namespace play_list_editor;
    PlayList& list = module_.playList();
    auto* inside = new wxPanel(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL, "panel");
    auto* column = new wxFlexGridSizer(0, 1, 5, 5);
    auto* row = new wxFlexGridSizer(0, 8, 5, 5);
    // Builds a label above a text box, adds the pair to the top row and returns the box, so the
    // order of these calls is the order on screen.
    auto fieldIn = [&](Id id, const wxString& text, const wxString& label) {
        auto* group = new wxFlexGridSizer(0, 1, 5, 5);
        group->Add(new ::StaticText(inside, wxID_ANY, label), 0, wxALIGN_CENTER_HORIZONTAL);
        auto* box = new ::TextBox(inside, id, text, wxDefaultSize, wxTE_PROCESS_ENTER);
        group->Add(box, 0, wxALIGN_CENTER_HORIZONTAL);
        row->Add(group, 0, wxALL, 5);
        return box;
    };
    auto button = [&](Id id, const wxString& label) {
        row->Add(new wxButton(inside, id, label), 0, wxALIGN_CENTER);
    };
    // Start and end are event indices from 0 and are shown from 1: a range of 0 to 7 reads as 1
    // and 8.
    length_ = fieldIn(LengthId, wxString::Format("%u", list.size()), _("PlayList Length"));
    start_ = fieldIn(StartId, wxString::Format("%u", list.startEvent() + 1), _("PlayList Start"));
    end_ = fieldIn(EndId, wxString::Format("%u", list.endEvent() + 1), _("PlayList End"));
    tempo_ = fieldIn(TempoId, wxString::Format("%.3f", static_cast<double>(list.defaultBPM())), _("BPM"));
    button(SetTempoId, _("Set BPM"));
    steps_ = fieldIn(StepsId, wxString::Format("%d", list.defaultNumSteps()), _("Num Steps"));
    button(SetStepsId, _("Set Num Steps"));
    button(ResetId, _("Reset Events"));
    column->Add(row);
    grid_ = new wxGrid(inside, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxVSCROLL | wxHSCROLL, "grid");
    auto* table = new PlayListGrid(list);
    table->SetAttrProvider(new MyGridCellAttrProvider);
    // Passing true gives the grid ownership of the table, and the table in turn owns its attribute
    // provider, so neither is deleted here.
    grid_->SetTable(table, true);
    grid_->SetGridLineColour(wxColour("LIGHT GREY"));
    grid_->SetMinSize(wxSize(-1, 350));
    column->Add(grid_, 1, wxEXPAND);
    // Row 1 holds the grid, so extra height goes to it and the fields above keep theirs.
    column->AddGrowableRow(1);
    column->AddGrowableCol(0);
    inside->SetSizer(column);
    const wxSize minimum = column->GetMinSize();
    SetClientSize(wxSize(std::max(minimum.x, 745), minimum.y + 50));
    CreateStatusBar(2, wxSTB_DEFAULT_STYLE, wxID_ANY, "status_line");

    // These three boxes act as soon as they are committed. The tempo and step boxes are left out
    // because their text is read when the matching Set button is pressed.
    for (::TextBox* box : {length_, start_, end_}) {
        box->Bind(wxEVT_TEXT_ENTER, &PlayListGridFrame::onCommand, this);
        box->Bind(EVT_TEXTBOX_COMMIT, &PlayListGridFrame::onCommand, this);
    }
    Bind(wxEVT_BUTTON, &PlayListGridFrame::onCommand, this, SetTempoId);
    Bind(wxEVT_BUTTON, &PlayListGridFrame::onCommand, this, SetStepsId);
    Bind(wxEVT_BUTTON, &PlayListGridFrame::onCommand, this, ResetId);
    Bind(wxEVT_TIMER, [this](wxTimerEvent&) { showCurrentEvent(); }, TimerId);
    panel_->setEditorOpen(true);
    timer_.Start(250);
}

PlayListGridFrame::~PlayListGridFrame() {
    timer_.Stop();
    // The boxes are child windows, destroyed by the base class after this body has run. A commit
    // raised that late would call a member of a frame that is already partly gone, so the handlers
    // come off first.
    for (::TextBox* box : {length_, start_, end_}) {
        box->Unbind(wxEVT_TEXT_ENTER, &PlayListGridFrame::onCommand, this);
        box->Unbind(EVT_TEXTBOX_COMMIT, &PlayListGridFrame::onCommand, this);
    }
    // Null once forgetPanel() has run, when the panel is itself going and must not be called.
    if (panel_)
        panel_->setEditorOpen(false);
}

void PlayListGridFrame::forgetPanel() {
    panel_ = nullptr;
    timer_.Stop();
}

void PlayListGridFrame::showCurrentEvent() {
    SetStatusText(wxString::Format(_("Current event: %d"), static_cast<int>(module_.currentEvent() + 1)), 1);
}

void PlayListGridFrame::onCommand(wxCommandEvent& event) {
    switch (event.GetId()) {
    case LengthId:
        setLength();
        break;
    case StartId:
        setRange(true);
        break;
    case EndId:
        setRange(false);
        break;
    case SetTempoId:
        setAllTempos();
        break;
    case SetStepsId:
        setAllSteps();
        break;
    case ResetId:
        resetEvents();
        break;
    default:
        break;
    }
}

// Reads both bounds back from the list, since a change of length can move them.
void PlayListGridFrame::showRange() {
    start_->ChangeValue(wxString::Format("%u", module_.playList().startEvent() + 1));
    end_->ChangeValue(wxString::Format("%u", module_.playList().endEvent() + 1));
}

void PlayListGridFrame::setLength() {
    PlayList& list = module_.playList();
    const auto n = play_list_editor::whole(length_->GetValue());
    // Above the list's room: refused like any other text that is not a length.
    if (!n || *n < 0 || *n > static_cast<long>(PlayList::kMaxEvents)) {
        length_->ChangeValue(wxString::Format("%u", list.size()));
        showRange();
        return;
    }
    if (*n == 0)
        return;
    const auto old = static_cast<int>(list.size());
    // The list changes before the grid is told, so that GetNumberCols already gives the new count
    // when the grid handles the message. fitRange comes before showRange, which displays its
    // result.
    list.resize(static_cast<std::uint32_t>(*n));
    list.fitRange();
    const int now = static_cast<int>(*n);
    if (now > old) {
        // Appending needs a count alone, deleting a first column and a count: going from 10 events
        // to 6 sends position 6 and count 4. Without the message the grid would keep its old
        // number of columns.
        wxGridTableMessage message(grid_->GetTable(), wxGRIDTABLE_NOTIFY_COLS_APPENDED, now - old);
        grid_->ProcessTableMessage(message);
    } else if (now < old) {
        wxGridTableMessage message(grid_->GetTable(), wxGRIDTABLE_NOTIFY_COLS_DELETED, now, old - now);
        grid_->ProcessTableMessage(message);
    }
    showRange();
}

void PlayListGridFrame::setRange(bool start) {
    PlayList& list = module_.playList();
    ::TextBox* box = start ? start_ : end_;
    const auto n = play_list_editor::whole(box->GetValue());
    // The typed number is checked against the list and against the other bound, which it may
    // equal. With a range shown as 3 to 8, typing 9 as the start tests 8 <= 7, fails, and the box
    // goes back to 3.
    const bool fits = n && *n >= 1 && *n <= static_cast<long>(list.size()) &&
                      (start ? *n - 1 <= static_cast<long>(list.endEvent())
                             : *n - 1 >= static_cast<long>(list.startEvent()));
    if (!fits) {
        box->ChangeValue(wxString::Format("%u", (start ? list.startEvent() : list.endEvent()) + 1));
        return;
    }
    if (start)
        list.setStartEvent(static_cast<std::uint32_t>(*n - 1));
    else
        list.setEndEvent(static_cast<std::uint32_t>(*n - 1));
}

void PlayListGridFrame::setAllTempos() {
    PlayList& list = module_.playList();
    double v = 0.0;
    // Text that does not parse becomes 0 and so fails the range check below.
    const float bpm = play_list_editor::tempoOf(tempo_->GetValue(), v) ? static_cast<float>(v) : 0.0f;
    // The check is made on the float that will be stored: 999.99999 rounds to 1000 and is refused.
    // Written as a negation, it refuses NaN as well.
    if (!(bpm > 0.0f && bpm < 1000.0f)) {
        tempo_->ChangeValue(wxString::Format("%.3f", static_cast<double>(list.defaultBPM())));
        return;
    }
    // The default changes along with the events, so a later reset uses this tempo too.
    list.setDefaultBPM(bpm);
    for (std::uint32_t i = 0; i < list.size(); ++i)
        list.event(i).bpm = bpm;
    // The events were written without going through the grid, which would go on showing the old
    // cells.
    grid_->ForceRefresh();
}

void PlayListGridFrame::setAllSteps() {
    PlayList& list = module_.playList();
    const auto n = play_list_editor::whole(steps_->GetValue());
    if (!n || *n < 1 || *n > 32) {
        steps_->ChangeValue(wxString::Format("%d", list.defaultNumSteps()));
        return;
    }
    // As with the tempo, the new count becomes the default that resetEvents() hands out, then goes
    // into each event.
    list.setDefaultNumSteps(static_cast<std::int32_t>(*n));
    for (std::uint32_t i = 0; i < list.size(); ++i)
        list.event(i).numSteps = static_cast<std::int32_t>(*n);
    grid_->ForceRefresh();
}

// Resets each event with the defaults held by the list, not with text that was typed in the fields
// but not yet set.
void PlayListGridFrame::resetEvents() {
    PlayList& list = module_.playList();
    for (std::uint32_t i = 0; i < list.size(); ++i)
        list.event(i).reset(list.defaultBPM(), list.defaultNumSteps());
    grid_->ForceRefresh();
}

} // namespace kestro
