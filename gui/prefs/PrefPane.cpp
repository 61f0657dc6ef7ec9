/*
 * Common ground for the preference pages: it lays out the rows, reads stored numbers with
 * fallbacks, builds check and choice fields from them, and writes fields back. A page calls the
 * add helpers in its constructor and keeps the fields they return, then passes the same fields to
 * the matching write helpers in apply. The field itself remembers its starting state, and that
 * alone decides whether a key is written.
 */
#include "gui/prefs/PrefPane.h"

#include "gui/controls/StaticText.h"
#include "engine/config/Config.h"
#include "gui/prefs/CheckBoxPrefField.h"
#include "gui/prefs/ChoicePrefField.h"

#include <wx/sizer.h>

namespace kestro {

PrefPane::PrefPane(wxWindow* parent, const wxString& title)
    : wxPanel(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL | wxNO_BORDER, "panel"),
      title(title) {
    // Zero rows lets the grid grow as fields are added, with two cells to a row.
    grid = new wxFlexGridSizer(0, 2, 5, 5);
    grid->AddGrowableCol(0, 1);
    grid->AddGrowableCol(1, 1);
    grid->SetFlexibleDirection(wxBOTH);
    grid->SetNonFlexibleGrowMode(wxFLEX_GROWMODE_SPECIFIED);
    auto* box = new wxBoxSizer(wxHORIZONTAL);
    box->Add(grid, 1, wxEXPAND | wxALL, 10);
    SetSizer(box);
}

// The grid fills from left to right, so the label must be added before the control. The control
// must already exist as a child of this page. No pointer to the field is kept.
void PrefPane::addField(PrefField* field) {
    auto* label = new StaticText(this, wxID_ANY, field->label);
    grid->Add(label, 0, wxALIGN_CENTER_VERTICAL, 0);
    wxWindow* control = field->getControl();
    grid->Add(control, 0, wxEXPAND, 0);
    if (!field->toolTip.empty()) {
        label->SetToolTip(field->toolTip);
        control->SetToolTip(field->toolTip);
    }
}

std::int32_t PrefPane::readInt(const std::string& key, std::int32_t fallback) {
    // The fallback goes in first and stays when the read stores nothing.
    std::int32_t value = fallback;
    readConfigInt(key, value);
    return value;
}

std::int32_t PrefPane::readEither(const std::string& first, const std::string& second, std::int32_t fallback) {
    std::int32_t value = fallback;
    // The second key is read only when the first is not stored. With no first key and 1024 under
    // the second, the result is 1024; with 256 under the first, the second is ignored.
    if (!readConfigInt(first, value))
        readConfigInt(second, value);
    return value;
}

std::unique_ptr<CheckBoxPrefField> PrefPane::addCheck(const wxString& label, std::int32_t stored,
                                                      const wxString& toolTip, bool inverted) {
    // A stored 2 leaves the box unticked in either mode, and the 2 stays in the store until the
    // user changes the box.
    auto field = std::make_unique<CheckBoxPrefField>(this, label, stored == (inverted ? 0 : 1), toolTip);
    addField(field.get());
    return field;
}

std::unique_ptr<ChoicePrefField> PrefPane::addNumberChoice(const wxString& label, std::int32_t stored,
                                                           const std::vector<std::string>& numbers,
                                                           const wxString& toolTip) {
    // The same list serves twice: as the values to match against the stored number and as the
    // texts shown.
    std::vector<wxString> texts(numbers.begin(), numbers.end());
    auto field = std::make_unique<ChoicePrefField>(this, label, numbers, texts.data(), static_cast<int>(texts.size()),
                                                   std::to_string(stored), toolTip);
    addField(field.get());
    return field;
}

std::unique_ptr<ChoicePrefField> PrefPane::addIndexChoice(const wxString& label, std::int32_t stored,
                                                          const std::vector<wxString>& words,
                                                          const wxString& toolTip) {
    // Each word gets its position as its value. Three words give "0", "1" and "2", so a stored 1
    // preselects the second word.
    std::vector<std::string> indexes;
    for (std::size_t i = 0; i < words.size(); ++i)
        indexes.push_back(std::to_string(i));
    auto field = std::make_unique<ChoicePrefField>(this, label, indexes, words.data(), static_cast<int>(words.size()),
                                                   std::to_string(stored), toolTip);
    addField(field.get());
    return field;
}

bool PrefPane::writeCheck(const CheckBoxPrefField& field, const std::string& key, bool inverted) {
    if (!field.isChanged())
        return false;
    // Undoes the mapping of addCheck: a ticked box gives 1 normally and 0 when inverted, an
    // unticked one 0 and 1. Both calls for a field must pass the same inverted flag.
    writeConfigInt(key, field.value() != inverted ? 1 : 0);
    return true;
}

bool PrefPane::writeNumber(const ChoicePrefField& field, const std::string& key) {
    if (!field.isChanged())
        return false;
    writeConfigInt(key, field.getSelectedNumber());
    return true;
}

bool PrefPane::writeIndex(const ChoicePrefField& field, const std::string& key) {
    if (!field.isChanged())
        return false;
    // The position is stored, not the word, so reordering a page's words would change the meaning
    // of numbers already stored.
    writeConfigInt(key, field.selection());
    return true;
}

} // namespace kestro
