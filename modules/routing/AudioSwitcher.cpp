/*
 * Sets up AudioSwitcher2 with a fade flag at id 17; all processing is inherited.
 */
#include "modules/routing/AudioSwitcher.h"

namespace kestro {

AudioSwitcher::AudioSwitcher()
    : AudioSwitcher2({.typeId = "com.kestro.AudioSwitcher", .typeName = "Audio Switcher",
                      .ports = {.sampleIn = 1, .sampleOut = 16, .midiIn = 1}},
                     16, false, 17, true) {}

} // namespace kestro
