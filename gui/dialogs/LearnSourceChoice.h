#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

class wxWindow;

namespace kestro {

class MIDIParamsSource;
class VorbelContext;

// How MIDI learn starts: the learn sources of one plug-in instance, and the
// choice among them (with its CC type) as module windows and the patchbay's
// "Control from MIDI" menu make it. GUI thread.
class LearnSourceChoice {
public:
    struct Chosen {
        MIDIParamsSource* source = nullptr;
        std::int32_t ccType = 0;
    };
    // The source of that UID when it is still a learn source (a modal
    // dialog's loop may have deleted the one chosen), else null.
    static MIDIParamsSource* stillThere(const std::string& uid);

    // The message shown when the instance has no learn source.
    static const char* const kNoSourceMessage;

    // The learn sources of the instance (context), in the registry's order;
    // the message when there is none.
    static std::vector<MIDIParamsSource*> sources(VorbelContext* context);
    // A module window's start: one source is taken (its CC type asked when
    // "MIDICCSources.advancedCCTypes" is 1; Cancel keeps 0), several are
    // chosen from; nothing when the user stops or there is no source.
    static std::optional<Chosen> forWindow(wxWindow* parent, VorbelContext* context);
    // The patchbay's start: one source directly, several chosen from a list.
    static MIDIParamsSource* forMenu(wxWindow* parent, VorbelContext* context);
};

} // namespace kestro
