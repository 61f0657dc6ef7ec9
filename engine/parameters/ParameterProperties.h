#pragma once

#include <string_view>

namespace kestro {

// Property keys of parameters and the fixed texts used as their values.
// Flag-like keys hold "1" ("isDisabled" also "0"); readers test presence or
// compare with "0".
namespace ParameterProperty {
inline constexpr std::string_view IsDynamicChoice = "isDynamicChoice";
inline constexpr std::string_view IsDisabled = "isDisabled";
inline constexpr std::string_view IsMutableSaveable = "isMutableSaveable";
inline constexpr std::string_view UseCachedChoice = "useCachedChoice";
inline constexpr std::string_view CachedChoiceName = "cachedChoiceName";
inline constexpr std::string_view UseLargeTextBox = "useLargeTextBox";
inline constexpr std::string_view UseLargeTextBox400 = "useLargeTextBox400";
inline constexpr std::string_view UseLargeTextBoxHeight = "useLargeTextBoxHeight";
inline constexpr std::string_view IsFilename = "isFilename";
inline constexpr std::string_view FileOperation = "fileOperation";
inline constexpr std::string_view FileType = "fileType";
inline constexpr std::string_view IsMediaPoolAudio = "isMediaPoolAudio";
inline constexpr std::string_view IsMediaPoolMIDI = "isMediaPoolMIDI";
inline constexpr std::string_view IsMediaPoolPVOC = "isMediaPoolPVOC";
inline constexpr std::string_view CommandType = "commandType";

inline constexpr std::string_view True = "1";
inline constexpr std::string_view False = "0";
inline constexpr std::string_view FileLoad = "load";
inline constexpr std::string_view FileSave = "save";
inline constexpr std::string_view FileAudio = "audio";
inline constexpr std::string_view FileMIDI = "MIDI";
inline constexpr std::string_view FilePVOC = "PVOC";
inline constexpr std::string_view CommandWaveView = "WaveView";

// Object property: the audio data a waveform window shows.
inline constexpr std::string_view AudioDataProvider = "AudioDataProvider";
} // namespace ParameterProperty

} // namespace kestro
