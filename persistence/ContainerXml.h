#pragma once

#include <cstdint>
#include <ostream>
#include <string>

class TiXmlElement;

namespace kestro {

class DSPAdapter;
class PolyphonicVorbel;
class Vorbel;
class VorbelGroup;
class XMLSerializer;

// The layout elements of the two containers that hold a whole group:
// "PolyphonyAdapter" (the polyphonic container, written with its first
// voice) and "DSPAdapter" (written with its inner group). The group writer
// and reader of the serializer hand these elements here; the wrapped group
// goes back to them one level deeper.
//
// Stored settings are checked before use: a polyphony or a sample-rate
// multiplier outside ContainerLimits is logged and replaced (polyphony
// clamped, multiplier 1, which reads back as one-sample mode as an
// unreadable multiplier does).
//
// Lives on the stack of one serializer operation; GUI thread.
class ContainerXml {
public:
    explicit ContainerXml(XMLSerializer& serializer) : serializer_(serializer) {}

    void savePolyphonyAdapter(std::ostream& out, PolyphonicVorbel* container, int depth);
    void saveDSPAdapter(std::ostream& out, DSPAdapter* adapter, int depth);
    // The container built from the element, added to parent (which must
    // not be null) and initialised; null when the element holds no group
    // that can be built.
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

    // Installs, once per process, the voice cloner that copies voices
    // through selection documents in memory.
    static void installVoiceCloner();

private:
    // A fresh UID when id is taken (recorded in renamedIds), else id.
    std::string resolveId(const std::string& id);
    void rename(Vorbel* container, VorbelGroup* group, const char* displayName);
    VorbelGroup* buildWrappedGroup(const TiXmlElement* element);

    XMLSerializer& serializer_;
};

} // namespace kestro
