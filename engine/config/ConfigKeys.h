/*
 * Gives each preference key one spelling shared by the code that reads and writes it. A constant
 * such as kCfgApplicationBaseDir is handed to the functions of Config.h, which look it up in
 * kConfigDomain. The first two groups hold complete keys, and the last holds pieces from which
 * keys are built at run time. Stored values are found by the text, so changing a string leaves
 * what was saved under the old one unread, while renaming a constant does no such harm.
 */
#pragma once

#include <string>

// Every key of the preferences store. Readers and writers use these names,
// never literals. Inline variables are initialised before any static of a
// file that includes this header, so they may be used in static
// initialisers. Defaults belong to the readers: an absent key leaves the
// reader's value untouched.

namespace kestro {

// Config.cpp passes this to its reads, its writes and the flush. With another text here,
// everything saved so far would read as absent and callers would fall back to their defaults.
inline const std::string kConfigDomain = "com.kestro.vorbel";
inline const std::string kConfigDomainAU = "com.kestro.vorbel.au"; // nothing reads it
// Goes between the words of a composite key: kCfgMIDICCSources, this and kCfgDefaultCCType give
// "MIDICCSources.DefaultCCType". The complete keys have their dots written in and do not depend on
// it.
inline const std::string kConfigSeparator = ".";
// A skin name, so a value and not a key; the key that goes with skins is kCfgApplicationSkinName.
inline const std::string kDefaultSkinName = "default";

// Keys read by the system.
inline const std::string kCfgParameterPresetUsesIntegerScaling = "Parameter.presetUsesIntegerScaling";
inline const std::string kCfgParameterUseMutateOverRange = "Parameter.useMutateOverRange";
inline const std::string kCfgParameterUseRoundBehavior = "Parameter.useRoundBehavior";
// The FFT settings come in pairs, one key with the "Plugin." prefix and one without. They are
// separate entries: writing "Plugin.DSP.FFTSize" leaves "DSP.FFTSize" as it was, so a reader has
// to choose the constant it means.
inline const std::string kCfgPluginDSPFFTSize = "Plugin.DSP.FFTSize";
inline const std::string kCfgDSPFFTSize = "DSP.FFTSize";
inline const std::string kCfgPluginDSPFFTOverlap = "Plugin.DSP.FFTOverlap";
inline const std::string kCfgDSPFFTOverlap = "DSP.FFTOverlap";
inline const std::string kCfgPluginDSPFFTHigherPrecision = "Plugin.DSP.FFTHigherPrecision";
inline const std::string kCfgDSPFFTHigherPrecision = "DSP.FFTHigherPrecision";
// Not the same key as "Application.autoProcess", which stands in the unused group below.
inline const std::string kCfgPluginAutoProcess = "Plugin.autoProcess";
inline const std::string kCfgDSPUseOldResetDSP = "DSP.useOldResetDSP";
inline const std::string kCfgDSPAlwaysUseDeviceSampleRate = "DSP.alwaysUseDeviceSampleRate";
inline const std::string kCfgDSPCpuOverloadWarning = "DSP.cpuOverloadWarning";
inline const std::string kCfgDSPResamplerQuality = "DSP.resamplerQuality";
// ApplicationBaseDir::read puts the fallback folder in its variable before reading this key. An
// absent key, a number, or a text above 2047 bytes therefore yields the fallback.
inline const std::string kCfgApplicationBaseDir = "Application.baseDir";
inline const std::string kCfgApplicationAudioDir = "Application.audioDir";
inline const std::string kCfgApplicationMidiDir = "Application.midiDir";
inline const std::string kCfgApplicationVmsdDir = "Application.vmsdDir";
inline const std::string kCfgApplicationVstBanksDir = "Application.vstBanksDir";
inline const std::string kCfgApplicationPvocDir = "Application.pvocDir";
inline const std::string kCfgApplicationMediaDir = "Application.mediaDir";
inline const std::string kCfgApplicationVorbelDir = "Application.vorbelDir";
inline const std::string kCfgApplicationSkinName = "Application.skinName";
inline const std::string kCfgApplicationUserLocale = "Application.userLocale";
inline const std::string kCfgApplicationTimerMethod = "Application.timerMethod";
// This key begins with "Plugin.UI." and the next with "UI." alone, so the two do not share a
// prefix.
inline const std::string kCfgPluginUINoFloatingWindows = "Plugin.UI.NoFloatingWindows";
inline const std::string kCfgUIHostedPluginWindowManualResize = "UI.hostedPluginWindowManualResize";
inline const std::string kCfgMIDIVirtualPorts = "MIDI.virtualPorts";
inline const std::string kCfgMIDIReduceJitter = "MIDI.reduceJitter";
inline const std::string kCfgMIDIUseDisplayName = "MIDI.useDisplayName";
inline const std::string kCfgMIDINeverSubstituteDevice = "MIDI.neverSubstituteDevice";
inline const std::string kCfgMIDIRoundMIDIFilesToNextBar = "MIDI.roundMIDIFilesToNextBar";
inline const std::string kCfgReWireMixerEnabled = "ReWireMixer.enabled";
// The prefix is the singular "ReWireDevice". The composite keys for a single device start with the
// plural kCfgReWireDevices, so the two families stay apart.
inline const std::string kCfgReWireDeviceReWireMIDIPorts = "ReWireDevice.ReWireMIDIPorts";
inline const std::string kCfgReWireDeviceReWireChannels = "ReWireDevice.ReWireChannels";
inline const std::string kCfgReWireDeviceReWireStereoChannels = "ReWireDevice.ReWireStereoChannels";
inline const std::string kCfgReWireDeviceAlwaysUseAdapter = "ReWireDevice.AlwaysUseAdapter";
inline const std::string kCfgGLCableSteps = "GL.cableSteps";
inline const std::string kCfgGLAccelerated = "GL.accelerated";
inline const std::string kCfgGLTimedRefresh = "GL.timedRefresh";
inline const std::string kCfgGLMaxFPS = "GL.maxFPS";
inline const std::string kCfgGLMaxMouseFPS = "GL.maxMouseFPS";
inline const std::string kCfgGLFontSize = "GL.fontSize";
inline const std::string kCfgGLItalicSize = "GL.italicSize";
inline const std::string kCfgGLHudSize = "GL.hudSize";
// The lower-case "lines" is part of the stored text. Tidying it to match the other keys would lose
// the user's setting.
inline const std::string kCfgGLAntialiasedlines = "GL.antialiasedlines";
inline const std::string kCfgUIMouseWheelAsZoom = "UI.mouseWheelAsZoom";
inline const std::string kCfgUIPreventIdleSleep = "UI.preventIdleSleep";
inline const std::string kCfgApplicationRefreshRate = "Application.refreshRate";
// A complete key, separate from the composite geometry keys, whose last word is the short "w" or
// "h".
inline const std::string kCfgMainWindowPluginModeWidth = "MainWindow.pluginModeWidth";
inline const std::string kCfgMainWindowPluginModeHeight = "MainWindow.pluginModeHeight";
inline const std::string kCfgMainWindowOnlyShowFilename = "MainWindow.onlyShowFilename";
inline const std::string kCfgPaletteShown = "Palette.shown";
inline const std::string kCfgApplicationNeverAskAboutChanges = "Application.neverAskAboutChanges";
inline const std::string kCfgApplicationShowTips = "Application.showTips";
// Here too the odd capitals, "floatOnparent", must stay as they are for saved values to be found.
inline const std::string kCfgApplicationFloatOnparent = "Application.floatOnparent";
inline const std::string kCfgApplicationKeepAutosaveSetting = "Application.keepAutosaveSetting";
inline const std::string kCfgApplicationRestartAudioOnResume = "Application.restartAudioOnResume";
// Spells out the word that kCfgMIDICCSources also holds. A change to that constant would move the
// composite default key but not this one, so the two have to be kept in step.
inline const std::string kCfgMIDICCSourcesAdvancedCCTypes = "MIDICCSources.advancedCCTypes";
// Also the opening of "OSC.servers" and "OSC.serverPortPlugin", which are keys of their own; a
// match on the beginning of the text would mix them up.
inline const std::string kCfgOSCServer = "OSC.server";
inline const std::string kCfgOSCClient = "OSC.client";
inline const std::string kCfgOSCServerPortPlugin = "OSC.serverPortPlugin";
inline const std::string kCfgOSCServers = "OSC.servers";
// Incoming and outgoing values have a key each, so one direction can be set without the other.
inline const std::string kCfgOSCNormalizeParameterValuesIn = "OSC.normalizeParameterValuesIn";
inline const std::string kCfgOSCNormalizeParameterValuesOut = "OSC.normalizeParameterValuesOut";
inline const std::string kCfgOSCAlternateTimestamps = "OSC.alternateTimestamps";
inline const std::string kCfgOSCUpdateOnLoad = "OSC.updateOnLoad";
inline const std::string kCfgOSCServerAllInterfaces = "OSC.serverAllInterfaces";
inline const std::string kCfgVSTSortCompanyNames = "VST.sortCompanyNames";
inline const std::string kCfgVSTSortInternalNames = "VST.sortInternalNames";
inline const std::string kCfgVSTDebug = "VST.debug";
// When this is read with readConfigString, a text above 2047 bytes counts as absent and is not
// shortened.
inline const std::string kCfgVSTPath = "VST.path";
inline const std::string kCfgAUSortCompanyNames = "AU.sortCompanyNames";
inline const std::string kCfgAUBlacklisting = "AU.blacklisting";
inline const std::string kCfgDiskIOWavex = "DiskIO.wavex";
inline const std::string kCfgDiskIOPreferredFormat = "DiskIO.preferredFormat";
inline const std::string kCfgAudioFilePlayerDisplaySRMismatchWarning = "AudioFilePlayer.displaySRMismatchWarning";
inline const std::string kCfgStepSequencerShowCursor = "StepSequencer.showCursor";
inline const std::string kCfgCatalogURL = "Catalog.URL";
inline const std::string kCfgXMLIgnoreErrors = "XML.ignoreErrors";

// Keys the store knows but nothing reads or writes.
inline const std::string kCfgApplicationUseCocoaAtStartup = "Application.useCocoaAtStartup";
inline const std::string kCfgReWireDeviceReWireMixedArch = "ReWireDevice.ReWireMixedArch";
inline const std::string kCfgReWireModeCheck = "ReWireModeCheck";
inline const std::string kCfgApplicationLastTip = "Application.lastTip";
inline const std::string kCfgApplicationAutoProcess = "Application.autoProcess";
inline const std::string kCfgReWireDeviceUseAlternateBridge = "ReWireDevice.useAlternateBridge";
// "autoSaveTime" has a capital S and "autosave" in the next key has none; neither spelling can be
// derived from the other.
inline const std::string kCfgApplicationAutoSaveTime = "Application.autoSaveTime";
inline const std::string kCfgApplicationAutosave = "Application.autosave";
inline const std::string kCfgDefaultLayout = "DefaultLayout";
inline const std::string kCfgApplicationClearMediapoolOnFileLoading = "Application.clearMediapoolOnFileLoading";
inline const std::string kCfgDSPBypassControlPanel = "DSP.bypassControlPanel";
inline const std::string kCfgDSPDitherAudioOutput = "DSP.ditherAudioOutput";
inline const std::string kCfgDSPSampleRate = "DSP.sampleRate";
inline const std::string kCfgDSPBufferSize = "DSP.bufferSize";
inline const std::string kCfgDSPLargerBufferSizes = "DSP.largerBufferSizes";
// This key and the next three have no prefix and are distinct from "DSP.sampleRate",
// "DSP.bufferSize", "DSP.FFTSize" and "DSP.FFTOverlap". The two FFT keys with the prefix belong to
// the group that is read, so mixing up the constants would pick a dead key.
inline const std::string kCfgSampleRate = "SampleRate";
inline const std::string kCfgBufferSize = "BufferSize";
inline const std::string kCfgFFTSize = "FFTSize";
inline const std::string kCfgFFTOverlap = "FFTOverlap";
inline const std::string kCfgDSPAudioConverterComplexity = "DSP.audioConverterComplexity";
inline const std::string kCfgDSPAudioConverterQuality = "DSP.audioConverterQuality";
inline const std::string kCfgDSPEnableConnectedIOOnly = "DSP.enableConnectedIOOnly";
inline const std::string kCfgVSTAlwaysScan = "VST.alwaysScan";
// A separate entry from "VST.path" above, which is the one in use.
inline const std::string kCfgVSTPathX64 = "VST.path_x64";
inline const std::string kCfgOSCServerPort = "OSC.serverPort";
// Without the dot this is another key than "OSC.serverPort", not a second name for it.
inline const std::string kCfgOSCServerPortOld = "OSCServerPort";
inline const std::string kCfgMainWindowMaximized = "MainWindow.maximized";
inline const std::string kCfgMainWindowTitle = "MainWindowTitle";
inline const std::string kCfgMainWindowGhostMode = "MainWindow.ghostMode";
inline const std::string kCfgMainWindowGhostModeAlpha = "MainWindow.ghostModeAlpha";
inline const std::string kCfgCreateVirtualMIDIPorts = "CreateVirtualMIDIPorts";
inline const std::string kCfgVirtualMIDIPortName = "VirtualMIDIPortName";
inline const std::string kCfgPluginReWireMixerVSTOverride = "Plugin.ReWireMixerVSTOverride";
inline const std::string kCfgDiskIOPrefetch = "DiskIO.prefetch";
// The third key about a buffer size, after "DSP.bufferSize" and "BufferSize"; the prefix is what
// tells them apart.
inline const std::string kCfgDiskIOBufferSize = "DiskIO.bufferSize";
inline const std::string kCfgAudioDevicesUserDuplexes = "AudioDevices.userDuplexes";
inline const std::string kCfgAudioDevicesDisableASIO = "AudioDevices.disableASIO";
inline const std::string kCfgAudioDevicesDisableMME = "AudioDevices.disableMME";
inline const std::string kCfgAudioDevicesDisableDirectSound = "AudioDevices.disableDirectSound";
inline const std::string kCfgAudioDevicesDisableWASAPI = "AudioDevices.disableWASAPI";
inline const std::string kCfgAudioDevicesASIOForceFirstGreater = "AudioDevices.ASIOForceFirstGreater";
inline const std::string kCfgUIShowProgressDialogs = "UI.showProgressDialogs";

// Words of composite keys, joined with kConfigSeparator at run time:
// window geometry "<window>.x"; "MIDICCSources.DefaultCCType";
// "ReWireDevices.<device>.AudioChannels" (MIDIChannels, AutoLaunch);
// "AUHosts.<host>.adapterAlwaysOn"; "<plug-in id>.<product>.disablevstdoubleprecision".
inline const std::string kCfgWindowX = "x";
// For a window called Main, the name, kConfigSeparator and this word give "Main.y".
inline const std::string kCfgWindowY = "y";
inline const std::string kCfgWindowW = "w";
inline const std::string kCfgWindowH = "h";
inline const std::string kCfgMIDICCSources = "MIDICCSources";
inline const std::string kCfgDefaultCCType = "DefaultCCType";
// The device name goes in the middle, so two separators are needed: for a device called Synth the
// key is "ReWireDevices.Synth.AudioChannels".
inline const std::string kCfgReWireDevices = "ReWireDevices";
inline const std::string kCfgAudioChannels = "AudioChannels";
inline const std::string kCfgMIDIChannels = "MIDIChannels";
inline const std::string kCfgAutoLaunch = "AutoLaunch";
// Built the same way around a host's name: for a host called Demo the key is
// "AUHosts.Demo.adapterAlwaysOn".
inline const std::string kCfgAUHosts = "AUHosts";
inline const std::string kCfgAdapterAlwaysOn = "adapterAlwaysOn";
// Unlike the words above, it brings its own leading dot, so it is appended directly. Adding
// kConfigSeparator as well would give two dots in a row, and the result would be a different key.
inline const std::string kCfgDisableVSTDoublePrecisionSuffix = ".disablevstdoubleprecision";

} // namespace kestro
