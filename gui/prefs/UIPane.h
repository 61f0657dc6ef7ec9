#pragma once

#include "gui/prefs/PrefPane.h"

namespace kestro {

class Patchbay;

// The "User Interface" page. The skin, the cable style and the wheel box
// reach the visible patchbay in Apply, before the dialog closes; the
// "Install skins" button adds installed skins to the skin choice at once.
class UIPane : public PrefPane {
public:
    static constexpr int kInstallSkinsId = 20000;

    // view may be null (no patchbay shown).
    UIPane(wxWindow* parent, Patchbay* view);
    ~UIPane() override;
    bool apply() override;

    void installSkins(wxCommandEvent& event);

    Patchbay* view;
    std::unique_ptr<CheckBoxPrefField> showTips;
    std::unique_ptr<CheckBoxPrefField> processAtStartup;
    std::unique_ptr<CheckBoxPrefField> keepAutosave;
    std::unique_ptr<CheckBoxPrefField> floatingFrames;
    std::unique_ptr<CheckBoxPrefField> regionalOptions;
    std::unique_ptr<CheckBoxPrefField> ccTypesOnLearn;
    std::unique_ptr<CheckBoxPrefField> wheelZoom;
    std::unique_ptr<ChoicePrefField> skin;
    std::unique_ptr<ChoicePrefField> cableStyle;

private:
    void applySkin();
    void applyCableStyle();
};

} // namespace kestro
