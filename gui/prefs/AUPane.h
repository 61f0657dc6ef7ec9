#pragma once

#include "gui/prefs/PrefPane.h"

namespace kestro {

// The "AU" page: the palette's sort order of hosted Audio Units and the
// same manual-resize key as the VST page.
class AUPane : public PrefPane {
public:
    explicit AUPane(wxWindow* parent);
    ~AUPane() override;
    bool apply() override;

    std::unique_ptr<CheckBoxPrefField> sortCompanyNames;
    std::unique_ptr<CheckBoxPrefField> manualResize;
};

} // namespace kestro
