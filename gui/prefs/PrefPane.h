#pragma once

#include <wx/panel.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class wxFlexGridSizer;

namespace kestro {

class CheckBoxPrefField;
class ChoicePrefField;
class PrefField;

// One page of the Preferences dialog: a two-column grid of labels and
// controls. A page reads its keys when built and writes only in apply.
// GUI thread.
class PrefPane : public wxPanel {
public:
    PrefPane(wxWindow* parent, const wxString& title);

    // Writes the changed fields and does the page's follow-up; true when
    // any field was changed.
    virtual bool apply() = 0;

    // Appends the field's label and control as one row.
    void addField(PrefField* field);

    wxString title;
    wxFlexGridSizer* grid = nullptr;

protected:
    // The stored number of key, else fallback.
    static std::int32_t readInt(const std::string& key, std::int32_t fallback);
    // first when stored, else second, else fallback.
    static std::int32_t readEither(const std::string& first, const std::string& second, std::int32_t fallback);

    // A box ticked when the number is exactly 1 (or, inverted, exactly 0),
    // added as the next row.
    std::unique_ptr<CheckBoxPrefField> addCheck(const wxString& label, std::int32_t stored,
                                                const wxString& toolTip = wxString(), bool inverted = false);
    // A choice whose shown texts are the stored numbers, preselected by
    // the number written in decimal.
    std::unique_ptr<ChoicePrefField> addNumberChoice(const wxString& label, std::int32_t stored,
                                                     const std::vector<std::string>& numbers,
                                                     const wxString& toolTip = wxString());
    // A choice of words stored by index.
    std::unique_ptr<ChoicePrefField> addIndexChoice(const wxString& label, std::int32_t stored,
                                                    const std::vector<wxString>& words,
                                                    const wxString& toolTip = wxString());

    // Each writes its field to key only when changed; true when written.
    static bool writeCheck(const CheckBoxPrefField& field, const std::string& key, bool inverted = false);
    static bool writeNumber(const ChoicePrefField& field, const std::string& key);
    static bool writeIndex(const ChoicePrefField& field, const std::string& key);
};

} // namespace kestro
