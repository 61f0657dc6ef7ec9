/*
 * Builds the whole window in the constructor and then merely waits for OK. One panel fills the
 * dialog; its outer sizer stacks the content over the button, and the content sets the icon beside
 * a column of texts. The wording and the memory figures come from the AboutText functions, the
 * skin's details from the Skin singleton. Sizes are settled last, from the inside out.
 */
#include "gui/mainwindow/AboutDialog.h"

#include "engine/core/Sample.h"
#include "gui/controls/KButton.h"
#include "gui/controls/StaticText.h"
#include "gui/controls/wxHyperLink.h"
#include "gui/mainwindow/AboutText.h"
#include "gui/skin/SkinLook.h"
#include "gui/windows/ContainedGUI.h"
#include "plugin/app/services/Skin.h"
#include "platform/log/TraceLog.h"

#include <wx/image.h>
#include <wx/log.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/statbmp.h>

#include <type_traits>

namespace kestro {

AboutDialog::AboutDialog(wxWindow* parent)
    : ModalDialog(parent, wxGetTranslation("About Kestro Vorbel"), wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX) {
    auto* panel = new wxPanel(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL | wxNO_BORDER, "panel");
    SkinLook::applySkinWindowBackground(panel);
    // One column, so the content lands in row 0, which takes the spare space, and the button row
    // keeps its own height.
    auto* outer = new wxFlexGridSizer(1, 5, 5);
    outer->SetFlexibleDirection(wxBOTH);
    outer->SetNonFlexibleGrowMode(wxFLEX_GROWMODE_SPECIFIED);
    outer->AddGrowableRow(0);
    outer->AddGrowableCol(0);
    auto* content = new wxFlexGridSizer(2, 20, 20);

    std::string iconPath;
    getImagePath("vorbel128.png", iconPath);
    wxImage image;
    bool loaded = false;
    if (!iconPath.empty()) {
        wxLogNull quiet;  // the failure is logged below, not shown in a box
        loaded = image.LoadFile(wxString::FromUTF8(iconPath.c_str()), wxBITMAP_TYPE_PNG);
    }
    if (!loaded) {
        TraceLog::error("loading through stream failed! for: " + iconPath);
        image = wxImage(1, 1);
    }
    content->Add(new wxStaticBitmap(panel, wxID_ANY, wxBitmap(image), wxDefaultPosition, wxDefaultSize, 0,
                                    "staticBitmap"),
                 0, wxALL | wxEXPAND, 5);

    auto* column = new wxFlexGridSizer(1, 0, 0);
    // The engine's sample type settles this at compile time: double means the 64-bit processing
    // build.
    constexpr bool sixtyFour = std::is_same_v<Sample, double>;
    column->Add(new ::StaticText(panel, wxID_ANY, wxString::FromUTF8(aboutCredits(sixtyFour).c_str())), 0,
                wxALL | wxEXPAND, 5);
    const Skin& skin = Skin::instance();
    const wxString credit = wxString::FromUTF8(aboutSkinCredit(skin.name, skin.author).c_str());
    if (!skin.authorUrl.empty()) {
        auto* row = new wxFlexGridSizer(2, 5, 5);
        row->Add(new ::StaticText(panel, wxID_ANY, credit), 0, wxALL | wxEXPAND, 5);
        const wxString url = wxString::FromUTF8(skin.authorUrl.c_str());
        auto* link = new wxHyperLink(panel, url, url);
        // A copy, so that underlining it leaves the toolkit's shared small font alone.
        wxFont small = *wxSMALL_FONT;
        small.SetUnderlined(true);
        link->SetFont(small);
        row->Add(link, 0, wxALL | wxEXPAND, 5);
        column->Add(row, 0, wxALL, 0);
    } else {
        column->Add(new ::StaticText(panel, wxID_ANY, credit), 0, wxALL | wxEXPAND, 0);
    }
    std::uint64_t total = 0, available = 0;
    // The result needs no check: on failure both figures are 0 and the text shows zeros.
    physicalMemory(total, available);
    const std::string memory = aboutMemoryText(total, available);
    TraceLog::info(memory);
    auto* memoryText = new ::StaticText(panel, wxID_ANY, wxString::FromUTF8(memory.c_str()));
    // A fixed-pitch face, since the figures are aligned by padding with spaces.
    memoryText->SetFont(wxFont(wxFontInfo(9).Family(wxFONTFAMILY_TELETYPE)));
    column->Add(memoryText, 0, wxALL | wxEXPAND, 0);
    content->Add(column, 0, wxALL | wxALIGN_CENTER, 5);
    outer->Add(content, 0, wxALL | wxALIGN_CENTER, 5);

    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    buttons->Add(new KButton(panel, wxID_OK, wxGetTranslation("OK")), 0, wxALL | wxEXPAND, 5);
    outer->Add(buttons, 0, wxALL | wxALIGN_CENTER, 5);
    // The order matters: the sizer gives the panel its size, the dialog then takes the panel's
    // size, and centring needs the final size.
    panel->SetSizer(outer);
    outer->Fit(panel);
    SetClientSize(panel->GetSize());
    Centre(wxBOTH);
}

void AboutDialog::onOK(wxCommandEvent&) { EndModal(wxID_OK); }

// wxID_OK may arrive as a menu command or as a button press; both end the modal loop through onOK.
wxBEGIN_EVENT_TABLE(AboutDialog, ModalDialog)
    EVT_MENU(wxID_OK, AboutDialog::onOK)
    EVT_BUTTON(wxID_OK, AboutDialog::onOK)
wxEND_EVENT_TABLE()

} // namespace kestro
