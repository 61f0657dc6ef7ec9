#pragma once

#include "engine/factory/Factory.h"
#include "gui/prefs/PrefPane.h"

namespace kestro {

// The "VST" page: the palette's sort order of hosted VST2 plug-ins and
// whether hosted plug-in windows may be resized by hand.
class VSTPane : public PrefPane {
public:
    explicit VSTPane(wxWindow* parent);
    ~VSTPane() override;
    bool apply() override;

    // The palette entries of the sub-factory in slot again: unregistered,
    // rebuilt from its records (reading the sort keys anew), registered.
    static void relistPaletteEntries(FactorySlot slot);
    // Writes the manual-resize box and sets the application's flag with it.
    static bool writeManualResize(const CheckBoxPrefField& field);

    std::unique_ptr<CheckBoxPrefField> sortCompanyNames;
    std::unique_ptr<CheckBoxPrefField> sortInternalNames;
    std::unique_ptr<CheckBoxPrefField> manualResize;
};

} // namespace kestro
