#pragma once

#include <cstdint>
#include <memory>
#include <ostream>
#include <string>

class TiXmlElement;

namespace kestro {

class DSPAdapter;
class DSPInfo;
class PolyphonicVorbel;
class Vorbel;
class VorbelGroup;
class XMLSerializer;

// The layout elements of the two containers that hold a whole group:
// "PolyphonyAdapter" (the polyphonic container, written with its first
// voice) and "DSPAdapter" (written with its inner group). The serializer's
// container writers and readers hand these elements here; the wrapped
// group goes back to its group writer and reader one level deeper.
//
// Stored settings are checked before use: a polyphony outside
// ContainerLimits (absent and unreadable ones included) is clamped, and a
// sample-rate multiplier that is unreadable or outside ContainerLimits
// becomes 1, which reads back as one-sample mode. Each is logged and
// counted in the serializer's readProblems, as is an element left out.
//
// Lives on the stack of one serializer operation; GUI thread.
class ContainerXml {
public:
    explicit ContainerXml(XMLSerializer& serializer) : serializer_(serializer) {}

    void savePolyphonyAdapter(std::ostream& out, PolyphonicVorbel* container, int depth);
    void saveDSPAdapter(std::ostream& out, DSPAdapter* adapter, int depth);
    // The container built from the element, initialised and added to
    // parent; null when parent is null or the element holds no group that
    // can be built.
    Vorbel* buildPolyphonyAdapter(const TiXmlElement* element, VorbelGroup* parent);
    Vorbel* buildDSPAdapter(const TiXmlElement* element, VorbelGroup* parent);

    // --- texts of the settings, both directions ---------------------------------------
    // A value outside the list is written as an empty text; a text outside
    // the list (or null) reads as 0, except "bypass", which reads as 2.
    static const char* processingModeText(std::int32_t mode);
    static std::int32_t readProcessingMode(const char* text);
    static const char* noteProtectionText(std::int32_t value);
    static std::int32_t readNoteProtection(const char* text);
    static const char* stealingPriorityText(std::int32_t value);
    static std::int32_t readStealingPriority(const char* text);
    // Exactly "true" is true.
    static bool readRetrigger(const char* text);
    // The multiplier in the stream's default notation (six significant digits).
    static std::string multiplierText(double multiplier);

    // Installs the process-wide voice cloner that copies voices through
    // selection documents in memory. Call once at start-up, before any
    // polyphonic container is made (the reader installs it itself when
    // none is). GUI thread.
    static void installVoiceCloner();

    // Voice groups one container read from a layout may make, counting the
    // groups inside its voices: nested polyphony multiplies, so a few nested
    // containers at full polyphony would ask for billions. Tests lower it.
    static constexpr std::uint64_t kVoiceGroupBudget = 65536;
    static std::uint64_t voiceGroupBudget;

private:
    void problem(const std::string& message);
    // The saved id, or a fresh UID when it is taken (recorded in
    // renamedIds); drawn, with a log line, when there is none.
    std::string resolveId(const char* saved, const std::string& what, const std::string& drawn);
    void rename(Vorbel* container, VorbelGroup* group, const char* displayName);
    // The element's first VorbelGroup, built without a parent and loaded;
    // null, logged, when there is none or it cannot be built.
    VorbelGroup* buildWrappedGroup(const TiXmlElement* element, const std::string& what);
    // The parent's DSP context, else the instance's (may be null).
    DSPInfo* contextFor(VorbelGroup* parent) const;
    // Hands the container to parent and records its UID; false (the
    // container deleted) when parent refuses it.
    bool attach(std::unique_ptr<Vorbel> container, VorbelGroup* parent, const std::string& uid,
                const std::string& what);

    XMLSerializer& serializer_;
};

} // namespace kestro
