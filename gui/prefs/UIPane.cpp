/*
 * Fills a page with controls that start from stored config values, and writes the changed ones
 * back in apply(). That method goes through the check boxes, hands a changed skin or cable style
 * to its own helper, and answers whether anything was written. Effects on the visible patchbay go
 * through view, which is tested for null before each use. Installing skins runs apart from
 * apply(), straight from the button's menu event.
 */
#include "gui/prefs/UIPane.h"

#include "engine/config/Config.h"
#include "engine/files/MessageBox.h"
#include "gui/controls/Choice.h"
#include "gui/controls/KButton.h"
#include "gui/patchbay/Cable.h"
#include "gui/patchbay/Patchbay.h"
#include "gui/prefs/CheckBoxPrefField.h"
#include "gui/prefs/ChoicePrefField.h"
#include "gui/prefs/SkinInstaller.h"
#include "plugin/app/services/Skin.h"

#include <wx/sizer.h>

namespace kestro {

namespace {
// Value strings for the cable style field, kept apart from the translated labels the user sees.
const std::string kLines = "1";
const std::string kCurves = "30";
} // namespace

UIPane::UIPane(wxWindow* parent, Patchbay* view) : PrefPane(parent, _("User Interface")), view(view) {
    showTips = addCheck(_("Show tips"), readInt(kCfgApplicationShowTips, 1));
    processAtStartup = addCheck(_("Process at startup (Plugin Mode)"), readInt(kCfgPluginAutoProcess, 1));
    keepAutosave = addCheck(_("Keep Auto-save setting on restart"), readInt(kCfgApplicationKeepAutosaveSetting, 0));
    floatingFrames = addCheck(_("Floating frames"), readInt(kCfgApplicationFloatOnparent, 0));
    regionalOptions = addCheck(_("Use regional options"), readInt(kCfgApplicationUserLocale, 0));
    ccTypesOnLearn = addCheck(_("Show CC types dialog on learn"), readInt(kCfgMIDICCSourcesAdvancedCCTypes, 0));
    wheelZoom = addCheck(_("Use Mouse wheel as patchbay zoom"), readInt(kCfgUIMouseWheelAsZoom, 1));

    // The names stay UTF-8 strings as the field's values; texts holds the same list in the same
    // order as display labels, so the two must keep matching positions.
    std::vector<std::string> names;
    Skin::instance().getSkinNames(names);
    std::vector<wxString> texts;
    for (const std::string& name : names)
        texts.push_back(wxString::FromUTF8(name));
    std::string current = kDefaultSkinName;
    readConfigString(kCfgApplicationSkinName, current);
    skin = std::make_unique<ChoicePrefField>(this, _("Skin: "), names, texts.data(), static_cast<int>(texts.size()),
                                             current, wxString());
    addField(skin.get());

    // The labels pair by position with kLines and kCurves. A stored step count of 1 starts on
    // Lines; any other, such as 30 or 12, starts on Curves.
    const wxString styles[] = {_("Lines"), _("Curves")};
    cableStyle = std::make_unique<ChoicePrefField>(this, _("Cable styles: "), std::vector<std::string>{kLines, kCurves},
                                                   styles, 2, readInt(kCfgGLCableSteps, 30) == 1 ? kLines : kCurves,
                                                   wxString());
    addField(cableStyle.get());

    grid->Add(1, 0);
    auto* install = new KButton(this, kInstallSkinsId, _("Install skins"));
    grid->Add(install, 0, wxALIGN_CENTER_VERTICAL, 0);
    Bind(wxEVT_MENU, &UIPane::installSkins, this, kInstallSkinsId);
}

UIPane::~UIPane() = default;

bool UIPane::apply() {
    bool changed = writeCheck(*showTips, kCfgApplicationShowTips);
    // writeCheck stands left of the || so that it runs even when changed is already true. The
    // other way round, the short circuit would leave the later boxes unwritten.
    changed = writeCheck(*processAtStartup, kCfgPluginAutoProcess) || changed;
    changed = writeCheck(*floatingFrames, kCfgApplicationFloatOnparent) || changed;
    if (writeCheck(*regionalOptions, kCfgApplicationUserLocale)) {
        showMessage(_("The new regional settings will be activated the next time you run Vorbel").utf8_string(),
                    kMessageInformation);
        changed = true;
    }
    changed = writeCheck(*ccTypesOnLearn, kCfgMIDICCSourcesAdvancedCCTypes) || changed;
    changed = writeCheck(*keepAutosave, kCfgApplicationKeepAutosaveSetting) || changed;
    if (skin->isChanged()) {
        applySkin();
        changed = true;
    }
    if (cableStyle->isChanged()) {
        applyCableStyle();
        changed = true;
    }
    if (writeCheck(*wheelZoom, kCfgUIMouseWheelAsZoom)) {
        if (view)
            view->setWheelZooms(wheelZoom->value());
        changed = true;
    }
    return changed;
}

// Stores the name, loads the skin, and only then has the patchbay apply it: applySkinNow gets no
// name, so the load has to come first.
void UIPane::applySkin() {
    const std::string name = skin->selectedText().utf8_string();
    writeConfigString(kCfgApplicationSkinName, name);
    Skin::instance().load(name);
    if (view)
        view->applySkinNow();
}

// Compares the translated label, so this "Lines" must stay the same text as in the constructor's
// styles; if they differed, every choice would give 30.
void UIPane::applyCableStyle() {
    const std::int32_t steps = cableStyle->selectedText() == _("Lines") ? 1 : 30;
    writeConfigInt(kCfgGLCableSteps, steps);
    Cable::setSteps(steps);
    if (view)
        view->repaintAll();
}

// run() is evaluated once, so its dialogs and copies are over before the first name is appended.
void UIPane::installSkins(wxCommandEvent&) {
    SkinInstaller installer(this);
    for (const std::string& name : installer.run())
        skin->choice->Append(wxString::FromUTF8(name));
}

} // namespace kestro
