/*
 * Builds the modal form for a group's port counts, name, author, version and display path, and
 * turns what was typed back into plain values. The constructor fills text boxes from its arguments
 * and lays them out; the group itself is only queried, never changed. Numbers come back through
 * parseNumber, which forces them into range, so callers need no check of their own. OK stores the
 * version in the public members, whereas the counts and texts are read from the live boxes by the
 * getters, which therefore must run before the dialog is destroyed.
 */
#include "gui/groups/GroupConfigDialog.h"

#include "engine/group/VorbelGroup.h"
#include "gui/controls/KButton.h"
#include "gui/controls/StaticText.h"
#include "gui/controls/TextBox.h"
#include "gui/skin/SkinLook.h"

#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/statbox.h>
#include <wx/statline.h>
#include <wx/valtext.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <vector>

namespace kestro {

namespace group_config_dialog {

// FromUTF8 gives an empty string for bytes that are not valid UTF-8, so such a name shows as an
// empty box.
wxString text(const std::string& bytes) { return wxString::FromUTF8(bytes.c_str()); }
std::string bytes(const wxString& text) { return std::string(text.utf8_str()); }

// The validator filters typed characters only; text set by code or left empty still gets through,
// so parseNumber has to cope with any content.
TextBox* numberBox(wxWindow* parent, long value) {
    auto* box = new TextBox(parent, wxID_ANY, wxString::Format("%ld", value), wxDefaultSize, 0);
    box->SetValidator(wxTextValidator(wxFILTER_DIGITS));
    // Three digits and the caret: the limits are 128 and 99.
    box->SetMinSize(wxSize(std::max(15, box->GetTextExtent("0000").x + 16), -1));
    return box;
}

TextBox* lineBox(wxWindow* parent, const std::string& value) {
    auto* box = new TextBox(parent, wxID_ANY, text(value), wxSize(150, -1), wxTE_DONTWRAP);
    return box;
}

// One framed row of label and box pairs; the box columns stretch.
wxStaticBoxSizer* row(wxWindow* panel, const char* title, const std::vector<std::pair<const char*, TextBox*>>& pairs) {
    // The returned sizer belongs to nobody until the caller adds it to another sizer. The fields
    // already exist as children of the panel and are only arranged here.
    auto* box = new wxStaticBoxSizer(wxHORIZONTAL, panel, wxGetTranslation(title));
    for (const auto& [label, field] : pairs) {
        box->Add(new ::StaticText(panel, wxID_ANY, wxGetTranslation(label)), 0, wxALIGN_CENTER_VERTICAL | wxLEFT, 4);
        box->Add(field, 1, wxALIGN_CENTER_VERTICAL | wxRIGHT, 4);
    }
    return box;
}

} // namespace group_config_dialog

using namespace group_config_dialog;

GroupConfigDialog::GroupConfigDialog(wxWindow* parent, VorbelGroup* group, const std::array<std::int32_t, 10>& shown,
                                     const std::string& name, const std::string& author, std::uint16_t major,
                                     std::uint16_t minor, const std::string& displayPath)
    : ModalDialog(parent, wxGetTranslation("Group Properties"), wxDEFAULT_DIALOG_STYLE),
      versionMajor(major), versionMinor(minor) {
    // A copy, since the defaults below may replace some of the caller's counts.
    std::array<std::int32_t, 10> values = shown;
    // A group never given ports gets a stereo pair and a MIDI port each way.
    if (group && !group->getInputConnector() && !group->getOutputConnector()) {
        values[kSamples] = 2;
        values[kMIDI] = 1;
        // Outputs follow the five input kinds, so these two land at indexes 5 and 6.
        values[kKinds + kSamples] = 2;
        values[kKinds + kMIDI] = 1;
    }
    auto* panel = new wxPanel(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL, "panel");
    SkinLook::applySkinWindowBackground(panel);
    // Tab order follows creation order: the ten counts, then name, author, major, minor and path,
    // and last the buttons.
    for (std::size_t i = 0; i < counts_.size(); ++i)
        counts_[i] = numberBox(panel, values[i]);
    // Must stay in the order of Kind, because the same index picks the label and its box.
    static const char* const labels[kKinds] = {"Samples: ", "MIDI: ", "Discrete: ", "Frequencies: ", "Magnitudes: "};
    std::vector<std::pair<const char*, TextBox*>> ins, outs;
    for (int kind = 0; kind < kKinds; ++kind) {
        ins.emplace_back(labels[kind], counts_[kind]);
        outs.emplace_back(labels[kind], counts_[kKinds + kind]);
    }
    name_ = lineBox(panel, name);
    author_ = lineBox(panel, author);
    major_ = numberBox(panel, major);
    minor_ = numberBox(panel, minor);
    major_->ChangeValue(wxString::Format("%hu", major));
    minor_->ChangeValue(wxString::Format("%hu", minor));
    displayPath_ = lineBox(panel, displayPath);

    // No group at all counts as a top group too. A disabled box keeps its number, and getValues
    // still reads it.
    const bool topGroup = !group || !group->getParentGroup();
    for (int kind = 0; kind < kKinds; ++kind)
        counts_[kind]->Enable(!topGroup);
#if !VORBEL_HAS_DISCRETE
    // No discrete ports in this build: the boxes show and give 0.
    for (int direction : {0, 1}) {
        countBox(direction, kDiscrete)->ChangeValue("0");
        countBox(direction, kDiscrete)->Enable(false);
    }
#endif

    auto* nameBox = new wxStaticBoxSizer(wxVERTICAL, panel, wxGetTranslation("Name"));
    nameBox->Add(name_, 1, wxEXPAND | wxALL, 4);
    auto* authorBox = new wxStaticBoxSizer(wxVERTICAL, panel, wxGetTranslation("Author"));
    authorBox->Add(author_, 1, wxEXPAND | wxALL, 4);
    auto* identity = new wxBoxSizer(wxHORIZONTAL);
    identity->Add(nameBox, 0, wxRIGHT, 5);
    identity->Add(authorBox, 0, wxRIGHT, 5);
    identity->Add(row(panel, "Version", {{"Major: ", major_}, {"Minor: ", minor_}}), 0);
    // The user sees a backslash and a t here. Nothing in this dialog converts them: getDisplayPath
    // returns the text as typed.
    auto* pathBox = new wxStaticBoxSizer(wxVERTICAL, panel, wxGetTranslation("Display path (use \\t as separator)"));
    pathBox->Add(displayPath_, 0, wxEXPAND | wxALL, 4);
    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    buttons->Add(new KButton(panel, wxID_CANCEL, wxGetTranslation("Cancel")), 0, wxALL, 5);
    buttons->Add(new KButton(panel, wxID_OK, wxGetTranslation("OK")), 0, wxALL, 5);

    auto* column = new wxBoxSizer(wxVERTICAL);
    column->Add(row(panel, "Inputs", ins), 0, wxEXPAND | wxALL, 5);
    column->Add(row(panel, "Outputs", outs), 0, wxEXPAND | wxALL, 5);
    column->Add(identity, 0, wxEXPAND | wxALL, 5);
    column->Add(new wxStaticLine(panel), 0, wxEXPAND | wxALL, 5);
    column->Add(pathBox, 0, wxEXPAND | wxALL, 5);
    column->Add(new wxStaticLine(panel), 0, wxEXPAND | wxALL, 5);
    column->Add(buttons, 0, wxALIGN_RIGHT | wxALL, 5);
    panel->SetSizer(column);
    auto* whole = new wxBoxSizer(wxVERTICAL);
    whole->Add(panel, 1, wxEXPAND);
    // Comes after the panel has its sizer, because the fit measures the panel through it.
    SetSizerAndFit(whole);

    countBox(0, kSamples)->SetFocus();
    Centre(wxBOTH);
    keepBelowMenuStrip();
}

// With limit 128, " 12a" gives 12, "200" gives 128, and "-5", "+-5" and "" give 0. A number too
// long for 64 bits gives 0 as well, not the limit.
std::int64_t GroupConfigDialog::parseNumber(const std::string& text, std::int64_t limit) {
    const char* start = text.c_str();
    // The cast matters: isspace and isdigit are undefined for negative char values, which UTF-8
    // bytes can be. The terminating zero ends the loop.
    while (std::isspace(static_cast<unsigned char>(*start)))
        ++start;
    const char* digits = start + ((*start == '+' || *start == '-') ? 1 : 0);
    if (!std::isdigit(static_cast<unsigned char>(*digits)))
        return 0;
    // strtoll leaves errno alone on success, so an old ERANGE would otherwise reject a good
    // number.
    errno = 0;
    const long long value = std::strtoll(start, nullptr, 10);
    if (errno == ERANGE || value < 0)
        return 0;
    return value > limit ? limit : value;
}

std::array<std::int32_t, 10> GroupConfigDialog::getValues() const {
    std::array<std::int32_t, 10> values{};
    // The cast cannot lose anything, as parseNumber returns 0 to 128 here.
    for (std::size_t i = 0; i < counts_.size(); ++i)
        values[i] = static_cast<std::int32_t>(parseNumber(bytes(counts_[i]->GetValue()), kMaxCount));
#if !VORBEL_HAS_DISCRETE
    // Zero whatever the boxes hold, since countBox lets other code write to them.
    values[kDiscrete] = 0;
    values[kKinds + kDiscrete] = 0;
#endif
    return values;
}

std::string GroupConfigDialog::getName() const { return bytes(name_->GetValue()); }
std::string GroupConfigDialog::getAuthor() const { return bytes(author_->GetValue()); }
std::string GroupConfigDialog::getDisplayPath() const { return bytes(displayPath_->GetValue()); }

// The versions are stored before EndModal so that they are ready once the modal call returns;
// after Cancel they keep the constructor's values. A version passed in above 99, say 120, becomes
// 99 here even if the user never touched it.
void GroupConfigDialog::onOK(wxCommandEvent&) {
    versionMajor = static_cast<std::uint16_t>(parseNumber(bytes(major_->GetValue()), kMaxVersion));
    versionMinor = static_cast<std::uint16_t>(parseNumber(bytes(minor_->GetValue()), kMaxVersion));
    EndModal(wxID_OK);
}

void GroupConfigDialog::onCancel(wxCommandEvent&) { EndModal(wxID_CANCEL); }

// clang-format off
wxBEGIN_EVENT_TABLE(GroupConfigDialog, ModalDialog)
    EVT_MENU(wxID_OK, GroupConfigDialog::onOK)
    EVT_MENU(wxID_CANCEL, GroupConfigDialog::onCancel)
wxEND_EVENT_TABLE()
// clang-format on

} // namespace kestro
