/*
 * Gives AudioMatrix2 a type id of its own; routing, fades and summing are inherited unchanged.
 */
#include "modules/routing/AudioMatrix.h"

namespace kestro {

AudioMatrix::AudioMatrix()
    : AudioMatrix2({.typeId = "com.kestro.AudioMatrix", .typeName = "Audio Matrix",
                    .ports = {.sampleIn = 8, .sampleOut = 8}, .capabilitiesOn = CapSampleMode},
                   8, false) {}

} // namespace kestro
