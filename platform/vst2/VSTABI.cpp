/*
 * Holds the printable names of the opcodes and turns a four-character id into text. The tables are
 * positional: entry n names opcode n of the matching enum in the header, so a name inserted or
 * dropped shifts the ones after it. idToText is independent of them and writes only to the
 * caller's buffer.
 */
#include "platform/vst2/VSTABI.h"

namespace kestro::vst2 {

// Must follow the order of EffectOpcode, with effIdentify at index 22 in both. More than 80 names
// fail to compile, but fewer would compile and leave null pointers at the end.
const char* const kEffectOpcodeNames[kEffectOpcodeCount] = {
    "effOpen", "effClose", "effSetProgram", "effGetProgram", "effSetProgramName", "effGetProgramName",
    "effGetParamLabel", "effGetParamDisplay", "effGetParamName", "effGetVu", "effSetSampleRate",
    "effSetBlockSize", "effMainsChanged", "effEditGetRect", "effEditOpen", "effEditClose", "effEditDraw",
    "effEditMouse", "effEditKey", "effEditIdle", "effEditTop", "effEditSleep", "effIdentify", "effGetChunk",
    "effSetChunk", "effProcessEvents", "effCanBeAutomated", "effString2Parameter",
    "effGetNumProgramCategories", "effGetProgramNameIndexed", "effCopyProgram", "effConnectInput",
    "effConnectOutput", "effGetInputProperties", "effGetOutputProperties", "effGetPlugCategory",
    "effGetCurrentPosition", "effGetDestinationBuffer", "effOfflineNotify", "effOfflinePrepare",
    "effOfflineRun", "effProcessVarIo", "effSetSpeakerArrangement", "effSetBlockSizeAndSampleRate",
    "effSetBypass", "effGetEffectName", "effGetErrorText", "effGetVendorString", "effGetProductString",
    "effGetVendorVersion", "effVendorSpecific", "effCanDo", "effGetTailSize", "effIdle", "effGetIcon",
    "effSetViewPosition", "effGetParameterProperties", "effKeysRequired", "effGetVstVersion",
    "effEditKeyDown", "effEditKeyUp", "effSetEditKnobMode", "effGetMidiProgramName",
    "effGetCurrentMidiProgram", "effGetMidiProgramCategory", "effHasMidiProgramsChanged",
    "effGetMidiKeyName", "effBeginSetProgram", "effEndSetProgram", "effGetSpeakerArrangement",
    "effShellGetNextPlugin", "effStartProcess", "effStopProcess", "effSetTotalSampleToProcess",
    "effSetPanLaw", "effBeginLoadBank", "effBeginLoadProgram", "effSetProcessPrecision",
    "effGetNumMidiInputChannels", "effGetNumMidiOutputChannels",
};

// The empty string holds the place of audioMasterUnused5. Without it audioMasterWantMidi, opcode
// 6, would be found at 5 and all later names would be one off.
const char* const kAudioMasterOpcodeNames[kAudioMasterOpcodeCount] = {
    "audioMasterAutomate", "audioMasterVersion", "audioMasterCurrentId", "audioMasterIdle",
    "audioMasterPinConnected", "", "audioMasterWantMidi", "audioMasterGetTime", "audioMasterProcessEvents",
    "audioMasterSetTime", "audioMasterTempoAt", "audioMasterGetNumAutomatableParameters",
    "audioMasterGetParameterQuantization", "audioMasterIOChanged", "audioMasterNeedIdle",
    "audioMasterSizeWindow", "audioMasterGetSampleRate", "audioMasterGetBlockSize",
    "audioMasterGetInputLatency", "audioMasterGetOutputLatency", "audioMasterGetPreviousPlug",
    "audioMasterGetNextPlug", "audioMasterWillReplaceOrAccumulate", "audioMasterGetCurrentProcessLevel",
    "audioMasterGetAutomationState", "audioMasterOfflineStart", "audioMasterOfflineRead",
    "audioMasterOfflineWrite", "audioMasterOfflineGetCurrentPass", "audioMasterOfflineGetCurrentMetaPass",
    "audioMasterSetOutputSampleRate", "audioMasterGetOutputSpeakerArrangement", "audioMasterGetVendorString",
    "audioMasterGetProductString", "audioMasterGetVendorVersion", "audioMasterVendorSpecific",
    "audioMasterSetIcon", "audioMasterCanDo", "audioMasterGetLanguage", "audioMasterOpenWindow",
    "audioMasterCloseWindow", "audioMasterGetDirectory", "audioMasterUpdateDisplay", "audioMasterBeginEdit",
    "audioMasterEndEdit", "audioMasterOpenFileSelector", "audioMasterCloseFileSelector",
    "audioMasterEditFile", "audioMasterGetChunkFile", "audioMasterGetInputSpeakerArrangement",
};

void idToText(std::int32_t id, char out[5]) {
    const auto u = static_cast<std::uint32_t>(id);
    for (int i = 0; i < 4; ++i) {
        // The shifts are 24, 16, 8 and 0, so 0x56737450 reads "VstP".
        const unsigned char c = static_cast<unsigned char>(u >> (24 - 8 * i));
        // The range 0x20 to 0x7e keeps spaces but replaces zero bytes, so id 0 gives four
        // underscores. Comparing numbers keeps the result independent of the locale.
        out[i] = (c >= 0x20 && c < 0x7f) ? static_cast<char>(c) : '_';
    }
    // The terminator is the fifth byte, so a four-byte buffer is too small.
    out[4] = '\0';
}

} // namespace kestro::vst2
