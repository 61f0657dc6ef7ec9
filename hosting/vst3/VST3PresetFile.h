#pragma once

#include "platform/vst3/VST3ABI.h"

#include <cstdint>
#include <string>
#include <vector>

namespace kestro {

// .vstpreset files in their published layout: a 48-byte header ("VST3",
// version 1, the class id as 32 hex characters, the offset of the chunk
// list as a 64-bit number), the data chunks, then the chunk list ("List",
// a count, and per chunk a four-character id with a 64-bit offset and
// size). "Comp" holds the component state, "Cont" the controller state.
// All numbers little-endian.
class VST3PresetFile {
public:
    struct Chunk {
        std::string id;
        std::uint64_t offset = 0;
        std::uint64_t size = 0;
    };

    // The 32 hex characters of a braced class id text.
    static std::string classIdHex(const std::string& braced);

    // Writes the component's state and, when there is one apart from the
    // component, the controller's. False when the file cannot be written.
    static bool save(const std::string& path, const std::string& classId, vst3::IComponent* component,
                     vst3::IEditController* controller);
    // Reads the file whole and checks its header, class id and chunk list
    // against its size before anything reaches the plug-in: the component
    // gets "Comp" (setState, then the controller setComponentState), the
    // controller "Cont" (setState). False for a file that cannot be read,
    // is damaged or belongs to another class.
    static bool load(const std::string& path, const std::string& classId, vst3::IComponent* component,
                     vst3::IEditController* controller);

    // The parse alone (tests): the chunks of a file image, false when damaged.
    static bool parse(const std::vector<std::uint8_t>& bytes, std::string& classHex, std::vector<Chunk>& chunks);
};

} // namespace kestro
