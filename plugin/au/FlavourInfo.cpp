/*
 * Holds the constant tables that tell the flavours apart: bus counts, accepted channel pairs and
 * feature flags. Both functions return references to statics built on the first call, so callers
 * may keep them.
 */
#include "plugin/au/FlavourInfo.h"

#include "platform/au/AUConstants.h"

namespace kestro {

namespace {

using au::AUChannelInfo;

// The negative pair must stay last: PluginShell::channelsFit() compares the others exactly, then
// uses it as an upper bound. 12 outputs match no pair but pass as at most 64; 65 are refused.
const std::vector<AUChannelInfo> kInstrumentChannels = {{0, 1},  {0, 2},  {0, 4},  {0, 6},  {0, 8},
                                                        {0, 10}, {0, 16}, {0, 24}, {0, 32}, {0, -64}};
const std::vector<AUChannelInfo> kEffectChannels = {{1, 1},  {1, 2},  {2, 2},  {2, 4},  {4, 4},  {2, 6},
                                                    {6, 6},  {2, 8},  {8, 8},  {2, 16}, {8, 16}, {2, 24},
                                                    {8, 24}, {2, 32}, {8, 32}, {1, 32}, {-64, -64}};

// Leaves out the closing bound, because the side-chain flavour is matched by exact pairs only: 2
// in, 2 out fits, 3 in, 3 out does not.
std::vector<AUChannelInfo> sidechainChannels() {
    return {kEffectChannels.begin(), kEffectChannels.end() - 1};
}

} // namespace

const FlavourInfo& FlavourInfo::of(FlavourKind kind) {
    static const FlavourInfo flavours[] = {
        {FlavourKind::Instrument, "Vorbel AUMD", "VorbelAUMD", 0, 1, kInstrumentChannels, true, false, true},
        {FlavourKind::Effect, "Vorbel AUFX", "VorbelAUFX", 1, 1, kEffectChannels, false, true, true},
        {FlavourKind::MIDIEffect, "Vorbel AUMFX", "VorbelAUMFX", 1, 1, kEffectChannels, true, true, true},
        {FlavourKind::Sidechain, "Vorbel AUFX.chain", "VorbelAUFXSidechain", 2, 1, sidechainChannels(), false, true,
         false},
        {FlavourKind::MIDIInstrument, "Vorbel AUMIDI", "VorbelAUMIDI", 0, 1, {}, true, false, false},
    };
    // The kind is the array index, so the rows must keep the enum's order.
    return flavours[static_cast<int>(kind)];
}

const std::vector<au::AudioChannelLayoutTag>& FlavourInfo::layoutTagList() {
    using namespace au;
    static const std::vector<AudioChannelLayoutTag> tags = {
        kAudioChannelLayoutTag_Mono,
        kAudioChannelLayoutTag_Stereo,
        kAudioChannelLayoutTag_Quadraphonic,
        kAudioChannelLayoutTag_AudioUnit_5_1,
        kAudioChannelLayoutTag_AudioUnit_6_1,
        kAudioChannelLayoutTag_AudioUnit_7_1,
        kAudioChannelLayoutTag_DiscreteInOrder | 12,
        kAudioChannelLayoutTag_DiscreteInOrder | 10,
        kAudioChannelLayoutTag_TMH_10_2_std,
        kAudioChannelLayoutTag_DiscreteInOrder | 24,
        kAudioChannelLayoutTag_DiscreteInOrder | 32,
        kAudioChannelLayoutTag_TMH_10_2_full,
        kAudioChannelLayoutTag_DiscreteInOrder | 64,
    };
    // A tag carries its channel count in the low 16 bits: 6553601 is 100 * 65536 + 1, one channel.
    // DiscreteInOrder therefore gets its count by OR, as in | 12.
    static_assert(kAudioChannelLayoutTag_Mono == 6553601 && kAudioChannelLayoutTag_TMH_10_2_full == 9568277);
    return tags;
}

} // namespace kestro
