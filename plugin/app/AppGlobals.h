#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Process-wide values the application start-up writes once, before any
// engine instance exists, and every thread reads afterwards without locking.

namespace kestro {

inline constexpr char kProductTitle[] = "Kestro Vorbel";
inline constexpr char kProductVersion[] = "1.0.0";
// The day the application was compiled, one for every part of it: each
// file that read __DATE__ itself would give the day it was compiled.
extern const char kBuildDate[];
inline constexpr char kApplicationName[] = "Vorbel";

// Window constructors leave out the floating tool-window style when set.
extern bool noFloatingWindows;
// Segments of a drawn cable and 1 / that.
extern int cableSteps;
extern float cableStepSize;

// The virtual MIDI ports the MIDI driver makes: client name, one
// destination per input name and one source per output name, unique ids
// counted up from firstVirtualMIDIUniqueID.
extern std::string virtualMIDIClientName;
extern std::vector<std::string> virtualMIDIInputNames;
extern std::vector<std::string> virtualMIDIOutputNames;
extern int virtualMIDIInputCount;
extern int virtualMIDIOutputCount;
extern std::int32_t firstVirtualMIDIUniqueID;

// True once VorbelApp::OnInit ran to its end; shutdown reads it.
extern bool startupCompleted;

// Tests only: the values a freshly loaded process has.
void resetAppGlobalsForTests();

} // namespace kestro
