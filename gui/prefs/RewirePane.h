#pragma once

#include "gui/prefs/PrefPane.h"

namespace kestro {

// The "ReWire" page: only stored; the mixer key counts from the next start.
class RewirePane : public PrefPane {
public:
    explicit RewirePane(wxWindow* parent);
    ~RewirePane() override;
    bool apply() override;

    std::unique_ptr<CheckBoxPrefField> mixerEnabled;
    std::unique_ptr<CheckBoxPrefField> stereoChannels;
    std::unique_ptr<ChoicePrefField> numMIDIPortsField;
    std::unique_ptr<ChoicePrefField> _numChannelsField;
    std::unique_ptr<CheckBoxPrefField> alwaysUseAdapter;
};

} // namespace kestro
