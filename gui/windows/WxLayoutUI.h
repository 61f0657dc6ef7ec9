#pragma once

#include "persistence/LayoutUI.h"

namespace kestro {

// What a saved layout reads from the windows while the toolkit runs: a
// module window's state comes from its frame; everything else is answered
// by the layout UI that was installed before (the headless default).
//
// GUI thread only.
class WxLayoutUI : public LayoutUI {
public:
    explicit WxLayoutUI(LayoutUI& fallback) : fallback_(fallback) {}

    double patchbayScaleFactor(VorbelContext* instance) override { return fallback_.patchbayScaleFactor(instance); }
    bool askYesNo(const std::string& question, const std::string& caption) override {
        return fallback_.askYesNo(question, caption);
    }
    bool chooseFile(const std::string& title, const std::string& folder, const std::string& defaultFile,
                    std::string& path) override {
        return fallback_.chooseFile(title, folder, defaultFile, path);
    }
    // Shown is the frame's own state, the position where it is now.
    bool moduleWindow(Vorbel& module, bool& shown, Geometry& geometry) override;
    void setPendingNotice(VorbelContext* instance, const std::string& text) override {
        fallback_.setPendingNotice(instance, text);
    }

private:
    LayoutUI& fallback_;
};

} // namespace kestro
