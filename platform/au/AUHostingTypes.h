#pragma once

// Properties, records and flags that hosts use beyond those the plug-in
// kit answers itself: presets, parameter texts, clump names, the context
// name and the speech channel. Values and layouts as the API publishes
// them for x86-64.
//
// Presets travel as PropertyList values: the factory presets are an array
// of dictionaries {"number": integer, "name": string}; an AUPreset names
// its preset with a string PropertyList the receiver of a "get" owns.

#include "platform/au/AUTypes.h"
#include "platform/au/FourCC.h"

namespace kestro::au {

constexpr AudioUnitPropertyID kAudioUnitProperty_ContextName = 25;
constexpr AudioUnitPropertyID kAudioUnitProperty_ParameterStringFromValue = 33;
constexpr AudioUnitPropertyID kAudioUnitProperty_ParameterClumpName = 35;
constexpr AudioUnitPropertyID kAudioUnitProperty_SpeechChannel = 3331;

constexpr AudioUnitParameterOptions kAudioUnitParameterFlag_HasClump = 1u << 20;
constexpr AudioUnitParameterOptions kAudioUnitParameterFlag_ValuesHaveStrings = 1u << 21;

constexpr AudioUnitParameterID kAUParameterListener_AnyParameter = 0xFFFFFFFF;

constexpr AudioUnitParameterUnit kAudioUnitParameterUnit_Percent = 3;
constexpr AudioUnitParameterUnit kAudioUnitParameterUnit_Seconds = 4;
constexpr AudioUnitParameterUnit kAudioUnitParameterUnit_Hertz = 8;
constexpr AudioUnitParameterUnit kAudioUnitParameterUnit_Decibels = 13;
constexpr AudioUnitParameterUnit kAudioUnitParameterUnit_Milliseconds = 24;

constexpr OSType kAudioUnitType_Panner = fourCC("aupn");
constexpr OSType kAudioUnitType_Mixer = fourCC("aumx");

inline constexpr const char* kAUPresetNumberKey = "number";

struct AUPreset {
    SInt32 presetNumber;
    PropertyList* presetName;
};
static_assert(sizeof(AUPreset) == 16);

struct AudioUnitParameterStringFromValue {
    AudioUnitParameterID inParamID;
    const AudioUnitParameterValue* inValue;
    PropertyList* outString;
};
static_assert(sizeof(AudioUnitParameterStringFromValue) == 24);

struct AudioUnitParameterNameInfo {
    UInt32 inID;
    SInt32 inDesiredLength;
    PropertyList* outName;
};
static_assert(sizeof(AudioUnitParameterNameInfo) == 16);

constexpr SInt32 kAudioUnitParameterName_Full = -1;

} // namespace kestro::au
