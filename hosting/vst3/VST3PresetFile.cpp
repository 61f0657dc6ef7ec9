/*
 * Turns plug-in state into a preset file image and back. Saving appends each state to one byte
 * vector, notes where it landed, then writes the list and patches its offset into the header.
 * Loading parses the image and compares the class id first, and only then hands out the chunks as
 * borrowed streams over the image.
 */
#include "hosting/vst3/VST3PresetFile.h"

#include "hosting/vst3/VST3MemoryStream.h"
#include "platform/files/SafeFiles.h"
#include "platform/files/WholeFile.h"
#include "platform/log/TraceLog.h"

#include <cctype>
#include <cstdio>
#include <cstring>

namespace kestro {

using namespace vst3;

namespace {
namespace vst3preset {

constexpr std::size_t kHeaderSize = 48;
constexpr std::uint64_t kMaxFileSize = std::uint64_t{256} << 20;

// Lowest byte first whatever the machine's byte order: 0x01020304 is appended as 04 03 02 01.
void put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

void put64(std::vector<std::uint8_t>& out, std::uint64_t v) {
    for (int i = 0; i < 8; ++i)
        out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// Makes no bounds check: the caller must know that at + bytes lies within the vector.
std::uint64_t get(const std::vector<std::uint8_t>& in, std::size_t at, int bytes) {
    std::uint64_t v = 0;
    for (int i = 0; i < bytes; ++i)
        v |= static_cast<std::uint64_t>(in[at + static_cast<std::size_t>(i)]) << (8 * i);
    return v;
}

} // namespace vst3preset
} // namespace

std::string VST3PresetFile::classIdHex(const std::string& braced) {
    std::string hex;
    for (char c : braced)
        if (std::isxdigit(static_cast<unsigned char>(c)))
            hex += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // Braces and dashes have dropped out by now. Any other digit count than 32 gives 32 zeros, so
    // the header keeps its fixed width.
    return hex.size() == 32 ? hex : std::string(32, '0');
}

bool VST3PresetFile::save(const std::string& path, const std::string& classId, IComponent* component,
                          IEditController* controller) {
    std::vector<std::uint8_t> out;
    // The header fields add up to kHeaderSize: 4 magic, 4 version, 32 class id and 8 list offset
    // make 48.
    out.insert(out.end(), {'V', 'S', 'T', '3'});
    vst3preset::put32(out, 1);
    const std::string hex = classIdHex(classId);
    out.insert(out.end(), hex.begin(), hex.end());
    vst3preset::put64(out, 0);  // the list offset, filled below
    std::vector<Chunk> chunks;
    auto store = [&](const char* id, auto* object) {
        if (!object)
            return;
        VST3MemoryStream state;
        // An object that gives no state gets no chunk, and the save goes on without it.
        if (object->getState(&state) != kResultOk)
            return;
        // The offset is taken before the bytes are appended, so the first chunk starts at 48.
        chunks.push_back(Chunk{id, out.size(), static_cast<std::uint64_t>(state.size())});
        out.insert(out.end(), state.data(), state.data() + state.size());
    };
    store("Comp", component);
    void* asComponent = nullptr;
    // A controller that answers for IComponent counts as the component itself, whose state is
    // already stored. The query hands out a reference, which is dropped right after.
    const bool same = controller && component &&
                      controller->queryInterface(IComponent_iid.data(), &asComponent) == kResultOk && asComponent;
    if (asComponent)
        static_cast<IComponent*>(asComponent)->release();
    if (!same)
        store("Cont", controller);
    const std::uint64_t listOffset = out.size();
    out.insert(out.end(), {'L', 'i', 's', 't'});
    vst3preset::put32(out, static_cast<std::uint32_t>(chunks.size()));
    for (const Chunk& c : chunks) {
        out.insert(out.end(), c.id.begin(), c.id.end());
        vst3preset::put64(out, c.offset);
        vst3preset::put64(out, c.size);
    }
    // Fills the eight bytes reserved at 40 in place, as put64 can only append.
    for (int i = 0; i < 8; ++i)
        out[40 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(listOffset >> (8 * i));
    // Beside the file and renamed over it: a preset saved over another keeps
    // the old one when the write fails.
    return writeFileSafely(path, out.data(), out.size(), &out);
}

bool VST3PresetFile::parse(const std::vector<std::uint8_t>& in, std::string& classHex, std::vector<Chunk>& chunks) {
    chunks.clear();
    if (in.size() < vst3preset::kHeaderSize || std::memcmp(in.data(), "VST3", 4) != 0)
        return false;
    classHex.assign(reinterpret_cast<const char*>(in.data() + 8), 32);
    const std::uint64_t listOffset = vst3preset::get(in, 40, 8);
    // The order matters: listOffset has to be within the size before it is subtracted, or the
    // unsigned result would wrap, and eight bytes must remain before the tag and count are read.
    if (listOffset < vst3preset::kHeaderSize || listOffset > in.size() || in.size() - listOffset < 8 ||
        std::memcmp(in.data() + listOffset, "List", 4) != 0)
        return false;
    const std::uint64_t count = vst3preset::get(in, static_cast<std::size_t>(listOffset + 4), 4);
    // An entry takes 20 bytes: 4 for the id, 8 each for offset and size. Dividing the room left
    // keeps the loop inside the vector: 45 bytes after the count allow 2 entries.
    if (count > (in.size() - listOffset - 8) / 20)
        return false;
    for (std::uint64_t i = 0; i < count; ++i) {
        const std::size_t at = static_cast<std::size_t>(listOffset + 8 + 20 * i);
        Chunk c;
        c.id.assign(reinterpret_cast<const char*>(in.data() + at), 4);
        c.offset = vst3preset::get(in, at + 4, 8);
        c.size = vst3preset::get(in, at + 12, 8);
        // A chunk lies between the header and the list.
        if (c.offset < vst3preset::kHeaderSize || c.offset > listOffset || c.size > listOffset - c.offset)
            return false;
        chunks.push_back(c);
    }
    return true;
}

bool VST3PresetFile::load(const std::string& path, const std::string& classId, IComponent* component,
                          IEditController* controller) {
    std::vector<std::uint8_t> in;
    if (!readWholeFile(path, in, vst3preset::kMaxFileSize))
        return false;
    std::string classHex;
    std::vector<Chunk> chunks;
    if (!parse(in, classHex, chunks)) {
        TraceLog::error("not a usable preset file: " + path);
        return false;
    }
    if (classHex != classIdHex(classId)) {
        TraceLog::error("the preset file belongs to another plug-in: " + path);
        return false;
    }
    bool any = false;
    for (const Chunk& c : chunks) {
        // The stream borrows its bytes from in, so it is valid only during the calls below.
        VST3MemoryStream stream(in.data() + c.offset, static_cast<std::int64_t>(c.size));
        if (c.id == "Comp" && component) {
            any = true;
            component->setState(&stream);
            if (controller) {
                // setState may have moved the cursor, and the controller needs the same bytes from
                // the start.
                stream.rewind();
                controller->setComponentState(&stream);
            }
        } else if (c.id == "Cont" && controller) {
            any = true;
            controller->setState(&stream);
        }
    }
    return any;
}

} // namespace kestro
