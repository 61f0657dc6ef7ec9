// The tool bar's four menus and the Delete button.

#include "gui/controls/KButton.h"
#include "gui/controls/KPullUpButton.h"
#include "gui/controls/KToolBar.h"
#include "gui/mainwindow/ToolkitConfig.h"
#include "gui/mainwindow/VorbelMainWindow.h"
#include "plugin/app/ReWireManager.h"
#include "plugin/app/AppGlobals.h"

#include <wx/config.h>
#include <wx/menu.h>
#include <wx/sizer.h>

namespace kestro {

namespace mainwindow_menus {

wxString menuTr(const char* text) { return wxGetTranslation(text); }

} // namespace mainwindow_menus

using namespace mainwindow_menus;

// Builds the tool bar from left to right and fills the recent files last. File, recent and Edit
// menus are kept in members because other code changes them later; Tools and Help need no further
// access from here.
void VorbelMainWindow::buildMenuBar() {
    toolBar_ = new KToolBar(this, wxID_ANY, wxDefaultPosition, wxSize(20, 22), true);
    toolBar_->GetSizer()->AddSpacer(2);

    fileMenu_ = new wxMenu;
    // The whole string, with the & mnemonic and the shortcut after the tab, is the translation
    // key. Changing a shortcut here therefore also needs the catalogues changed, or the entry
    // falls back to the untranslated text.
    fileMenu_->Append(kNew, menuTr("&New\tCtrl-N"), menuTr("Create a new vorbel layout"));
    fileMenu_->Append(kOpen, menuTr("&Open\tCtrl-O"), menuTr("Open a vorbel layout"));
    fileMenu_->Append(kImport, menuTr("&Import\tCtrl-I"), menuTr("Import a vorbel layout in current one"));
    recentMenu_ = new wxMenu;
    // AppendSubMenu takes no id, so the entry gets its id afterwards. The parent menu owns the
    // submenu from then on.
    fileMenu_->AppendSubMenu(recentMenu_, menuTr("Recent files"), "AAA")->SetId(kRecentFiles);
    fileMenu_->AppendSeparator();
    fileMenu_->Append(kClearHistory, menuTr("Clear File History"));
    fileMenu_->AppendSeparator();
    fileMenu_->Append(kSave, menuTr("&Save\tCtrl-S"), menuTr("Save layout to file."));
    fileMenu_->Append(kSaveAs, menuTr("Save &As\tShift-Ctrl-S"), menuTr("Save layout to another file."));
    fileMenu_->Append(kSaveCopy, menuTr("Save Copy..."), menuTr("Save copy of layout to file."));
    toolBar_->addTool(new KPullUpButton(toolBar_, wxID_ANY, menuTr("File"), fileMenu_));

    editMenu_ = new wxMenu;
    // Undo and Redo are brought up to date by updateEditMenuItems, which OnIdle calls when the
    // command history changes.
    editMenu_->Append(kUndo, menuTr("Undo"));
    editMenu_->Append(kRedo, menuTr("Redo"));
    editMenu_->AppendSeparator();
    editMenu_->Append(kCut, menuTr("Cut\tCtrl-X"));
    editMenu_->Append(kCopy, menuTr("Copy\tCtrl-C"));
    editMenu_->Append(kPaste, menuTr("Paste\tCtrl-V"));
    editMenu_->Append(kCopyPaste, menuTr("Copy+Paste\tCtrl-D"));
    editMenu_->AppendSeparator();
    editMenu_->AppendCheckItem(kHideCables, menuTr("Hide Cables"));
    editMenu_->AppendSeparator();
    editMenu_->Append(kPreferences, menuTr("&Preferences"));
    editMenu_->Append(kScanPlugins, menuTr("&Scan plugins"));
    editMenu_->Append(kScanGroups, menuTr("Scan &groups"));
    editMenu_->Append(kUpdateAll, menuTr("&Update plugins and groups"));
    editMenu_->AppendSeparator();
    editMenu_->Append(kResetHistory, menuTr("&Reset history"));
    editMenu_->AppendSeparator();
    editMenu_->Append(kSetAsDefault, menuTr("Set &current patch as default"));
    toolBar_->addTool(new KPullUpButton(toolBar_, wxID_ANY, menuTr("Edit"), editMenu_));

    auto* tools = new wxMenu;
    tools->Append(kMediaPool, menuTr("MediaPool\tCtrl-E"));
    tools->Append(kParameters, menuTr("Parameters\tCtrl-P"));
    tools->Append(kPalette, menuTr("Palette\tCtrl-B"));
    tools->Append(kGroupManager, menuTr("Group Manager"));
    // Offered only when the mixer found devices at start-up.
    const ReWireManager* rewire = ReWireManager::get();
    // The entry stays visible but greyed when there is no manager or its device count is 0. The
    // count is read once, while the menu is built.
    tools->Append(kReWire, menuTr("ReWire Devices Config"))->Enable(rewire && rewire->deviceCount() > 0);
    tools->Append(kOSCServer, menuTr("OSC Server"));
    tools->Append(kOSCClient, menuTr("OSC Client"));
    tools->Append(kOSCMonitor, menuTr("OSC Monitor"));
    tools->AppendSeparator();
    tools->Append(kFind, menuTr("Find/Highlight..."));
    toolBar_->addTool(new KPullUpButton(toolBar_, wxID_ANY, menuTr("Tools"), tools));

    auto* help = new wxMenu;
    help->Append(kHelpContent, menuTr("&Content"));
    help->Append(kVersionCheck, menuTr("&Latest version check"));
    help->AppendSeparator();
    // The product title is added after the lookup, so translations hold only the words before it.
    help->Append(kAbout, menuTr("&About ") + wxString::FromUTF8(kProductTitle));
    toolBar_->addTool(new KPullUpButton(toolBar_, wxID_ANY, menuTr("Help"), help));

    // This button carries its own command id. The four menu buttons use wxID_ANY because their
    // commands come from the menu entries.
    toolBar_->addTool(new KButton(toolBar_, kDelete, menuTr("Delete")));

    // The history writes its files into each menu on its list, so a menu listed twice would show
    // them twice. The menu must be attached before Load, which fills the attached menus.
    if (!fileHistory_.GetMenus().Member(recentMenu_))
        fileHistory_.UseMenu(recentMenu_);
    wxConfigBase* config = toolkitConfig();
    // The same root path that rememberFile saves under; from another path the stored files would
    // not be found.
    config->SetPath("/");
    fileHistory_.Load(*config);
}

} // namespace kestro
