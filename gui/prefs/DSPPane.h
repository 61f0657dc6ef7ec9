#pragma once

#include "gui/prefs/PrefPane.h"

namespace kestro {

class DSPInfo;
class VorbelInstance;

// The "DSP" page: FFT size, overlap and precision, which reset the
// instance's DSP at once, and "Faster DSP Changes" (stored inverted as
// "DSP.useOldResetDSP"), read by the next reset.
class DSPPane : public PrefPane {
public:
    // info and instance may be null: nothing is reset then.
    DSPPane(wxWindow* parent, DSPInfo* info, VorbelInstance* instance);
    ~DSPPane() override;
    bool apply() override;

    std::unique_ptr<ChoicePrefField> fftSize;
    std::unique_ptr<ChoicePrefField> fftOverlap;
    std::unique_ptr<CheckBoxPrefField> higherPrecision;
    std::unique_ptr<CheckBoxPrefField> fasterChanges;
    DSPInfo* info;
    VorbelInstance* instance;
};

} // namespace kestro
