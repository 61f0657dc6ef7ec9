#pragma once

#include "persistence/SerializerBase.h"

#include <cstdint>
#include <ostream>
#include <string>

class TiXmlElement;

namespace kestro {

class Vorbel;

// Writes a module's preset bank as a preset document (root
// "VorbelPresets") and reads it back, as a preset file (.vprs) or as a
// compressed "Presets" block inside a layout's module element.
//
// A document is accepted for a module when its type equals the module's,
// when a "com.kestro.Mixer" document meets a "com.kestro.MonoMixer8"
// module, or when typesMatch accepts the pair.
//
// Embedded block: the document's bytes (its final '>' replaced by a NUL)
// are zlib-compressed and base64-encoded; uSize holds the document's size
// and checkSum the sum of the compressed bytes taken as signed 8-bit
// values. A block whose checksum or size does not hold loads nothing.
//
// A serializer lives on its caller's stack for one operation. With
// usePresetCache on (the layout reader sets it), identical blocks met
// during one load are decoded once; destroying such a serializer empties
// the process-wide cache.
//
// GUI thread only; nothing here may run while another thread reads or
// changes the module's presets.
class PresetSerializer : public SerializerBase {
public:
    // Largest document size a block may announce (uSize), in bytes.
    static constexpr std::uint64_t kMaxDocumentSize = 64u * 1024u * 1024u;

    PresetSerializer() = default;
    ~PresetSerializer() override;

    PresetSerializer(const PresetSerializer&) = delete;
    PresetSerializer& operator=(const PresetSerializer&) = delete;

    // The family rule: both types belong to the same family of variants
    // (audio buffers of both kinds, value lists, graphical envelopes, audio
    // file players, audio file recorders). Pure.
    static bool typesMatch(const std::string& moduleType, const std::string& documentType);
    // The whole acceptance rule above. Pure.
    static bool typeAccepted(const std::string& moduleType, const std::string& documentType);

    // Writes the module's preset document and flushes the stream.
    static void savePresets(std::ostream& out, Vorbel& module);
    // Writes the document to path (created or truncated). False, with an
    // error line, when the file could not be written completely.
    static bool savePresetsToFile(Vorbel& module, const std::string& path);
    // True when the file holds a preset document meant for the module.
    static bool presetsBelongsToVorbel(Vorbel& module, const std::string& path);
    // Replaces the module's presets by those of the file when its type is
    // accepted; otherwise shows "Presets are not for this type of vorbel".
    // False when nothing was loaded.
    bool loadPresetsFromFile(Vorbel& module, const std::string& path);

    // Appends one "Presets" line at depth tabs when the module has presets;
    // nothing otherwise.
    static void savePresetsToStreamCompressed(std::ostream& out, Vorbel& module, int depth);
    // Reads a "Presets" element into the module's presets (replacing them).
    // False, with a log line for a damaged block, when nothing was loaded.
    bool loadPresetsCompressed(const TiXmlElement* element, Vorbel& module);
    // Replaces the module's presets by those of a "VorbelPresets" element;
    // with the cache on, remembers them under (typeKey, blockText) for the
    // next module with the same block. False when the element is no
    // "VorbelPresets" element.
    bool loadPresets(const TiXmlElement* element, Vorbel& module, const std::string& typeKey,
                     const std::string& blockText);

    // Off in a new serializer.
    bool usePresetCache = false;
};

} // namespace kestro
