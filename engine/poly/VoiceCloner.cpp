/*
 * Holds a single program-wide pointer that install overwrites without deleting the previous
 * cloner.
 */
#include "engine/poly/VoiceCloner.h"

namespace kestro {

namespace {
VoiceCloner* installedCloner = nullptr;
} // namespace

void VoiceCloner::install(VoiceCloner* cloner) { installedCloner = cloner; }
VoiceCloner* VoiceCloner::installed() { return installedCloner; }

} // namespace kestro
