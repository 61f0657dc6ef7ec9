#pragma once

#include "modules/routing/AudioSwitcher2.h"

namespace kestro {

// The 16-output mono switcher; program numbers select output (program AND 15).
class AudioSwitcher : public AudioSwitcher2 {
public:
    AudioSwitcher();
};

} // namespace kestro
