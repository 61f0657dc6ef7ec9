// The plug-in's component and controller state in the layout: each block
// zlib-compressed and base64-encoded with its byte sum and size. On the way
// back a block reaches the plug-in only when its sum matches and it
// inflates (Z_OK) to exactly the stored size; a stored size beyond what
// zlib can expand the stored bytes to is refused before allocating.

#include "hosting/vst3/VorbelVST3.h"

#include "engine/parameters/Parameter.h"
#include "engine/util/Base64.h"
#include "hosting/vst3/VST3MemoryStream.h"
#include "platform/log/TraceLog.h"

#include <zlib.h>

#include <cerrno>
#include <cstdlib>
#include <limits>
#include <new>

namespace kestro {

using namespace vst3;

namespace {
namespace vst3state {

// A deflate match of 258 bytes can cost as little as two bits, so one packed byte yields at most 4
// x 258 = 1032 bytes.
constexpr std::uint64_t kMaxExpansion = 1032;

// The three attribute keys under which one block is stored; postLoad ignores the block unless all
// of them are present.
struct Names {
    const char* text;
    const char* sum;
    const char* size;
};
// preSave writes under these keys and postLoad reads them back, so a changed string would leave
// the state in existing layouts unfound.
constexpr Names kComponent{"VST3ComponentState", "VST3ComponentStateCheckSum", "VST3ComponentStateSize"};
constexpr Names kController{"VST3ControllerState", "VST3ControllerStateCheckSum", "VST3ControllerStateSize"};

// Accepts plain decimal digits only. strtoull alone would skip leading blanks and turn "-1" into a
// huge value, hence the test of the first character; "12x" fails on the end pointer and an
// overflowing number on errno.
bool parseUnsigned(const std::string& text, std::uint64_t& out) {
    if (text.empty() || text[0] < '0' || text[0] > '9')
        return false;
    char* end = nullptr;
    errno = 0;
    out = std::strtoull(text.c_str(), &end, 10);
    return errno == 0 && end && *end == '\0';
}

} // namespace vst3state
} // namespace

// Fills out only on success, and zlibError tells preSave why it failed. The sum covers the packed
// bytes, while the size is that of the unpacked input, which decodeState needs for its allocation.
bool VorbelVST3::encodeState(const std::uint8_t* bytes, std::size_t size, EncodedState& out, int& zlibError) {
    zlibError = Z_OK;
    // The worst-case packed size, so compress cannot run out of room. compress then overwrites
    // bound with the real length, and only that many bytes are encoded.
    uLongf bound = compressBound(static_cast<uLong>(size));
    std::vector<std::uint8_t> packed;
    try {
        packed.resize(bound);
    } catch (const std::bad_alloc&) {
        zlibError = Z_MEM_ERROR;
        return false;
    }
    const int rc = compress(packed.data(), &bound, bytes, static_cast<uLong>(size));
    if (rc != Z_OK) {
        zlibError = rc;
        return false;
    }
    const std::int64_t sum = base64Encode(packed.data(), bound, out.text);
    out.sum = std::to_string(sum);
    out.size = std::to_string(size);
    return true;
}

// Checks run from cheap to costly: base64, sum, size limits, then allocation and inflating. The
// separate failure results let postLoad log a different message for each.
VorbelVST3::DecodeResult VorbelVST3::decodeState(const std::string& text, const std::string& sumText,
                                                 const std::string& sizeText, std::vector<std::uint8_t>& out) {
    std::vector<std::uint8_t> packed;
    std::size_t count = 0;
    std::int64_t sum = 0;
    if (!base64Decode(text, count, sum, packed))
        return DecodeResult::BadData;
    packed.resize(count);
    char* end = nullptr;
    const std::int64_t storedSum = std::strtoll(sumText.c_str(), &end, 10);
    // An empty sum text parses as 0 with end at the terminator, so without its own test it would
    // match a block whose sum is 0.
    if (sum != storedSum || sumText.empty() || (end && *end != '\0'))
        return DecodeResult::Checksum;
    std::uint64_t size = 0;
    // With 100 packed bytes any size above 103200 is refused, and with none every size is. The
    // product is taken in 64 bits, and the second limit keeps the size within a signed 32-bit
    // value.
    if (!vst3state::parseUnsigned(sizeText, size) || size == 0 || size > vst3state::kMaxExpansion * count ||
        size > static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max()))
        return DecodeResult::BadData;
    try {
        out.assign(static_cast<std::size_t>(size), 0);
    } catch (const std::bad_alloc&) {
        return DecodeResult::NoMemory;
    }
    uLongf length = static_cast<uLongf>(size);
    // length goes in as the capacity of out and comes back as the bytes produced. Longer data
    // makes uncompress fail, while shorter data returns Z_OK and is caught by the comparison.
    if (uncompress(out.data(), &length, packed.data(), static_cast<uLong>(count)) != Z_OK || length != size) {
        out.clear();
        return DecodeResult::BadData;
    }
    return DecodeResult::Ok;
}

void VorbelVST3::preSave() {
    Vorbel::preSave();
    // Shared by both blocks. It returns false only when memory for packing runs out, which ends
    // the whole save; every other failure returns true, so the controller still gets its turn.
    auto save = [this](IBStream* stream, VST3MemoryStream& memory, tresult r, const vst3state::Names& names,
                       const char* cannot, const char* sizeText) {
        (void)stream;
        if (r == kNotImplemented)
            return true;
        if (r != kResultOk) {
            TraceLog::info(getName() + cannot);
            return true;
        }
        TraceLog::info(getName() + sizeText + std::to_string(memory.size()));
        // An empty state writes nothing, which leaves the attributes as they are; decodeState
        // would refuse a size of 0 anyway.
        if (memory.size() == 0)
            return true;
        EncodedState encoded;
        int zlibError = Z_OK;
        if (!encodeState(memory.data(), static_cast<std::size_t>(memory.size()), encoded, zlibError)) {
            if (zlibError == Z_MEM_ERROR) {
                TraceLog::error("VorbelVST3::preSave not enough memory!");
                return false;
            }
            // Nothing new is stored: the attributes keep the last good state.
            TraceLog::error(getName() + " VorbelVST3::preSave() compress error:" + std::to_string(zlibError));
            return true;
        }
        setAttribute(names.text, encoded.text);
        setAttribute(names.sum, encoded.sum);
        setAttribute(names.size, encoded.size);
        return true;
    };
    if (component_) {
        VST3MemoryStream memory;
        const tresult r = component_->getState(&memory);
        if (!save(&memory, memory, r, vst3state::kComponent, " Can't get state from component",
                  " component data size: "))
            return;
    }
    // Where one object serves as both component and controller, its state is already in the
    // component block and is not stored twice.
    if (!controllerIsComponent_ && controller_) {
        VST3MemoryStream memory;
        const tresult r = controller_->getState(&memory);
        save(&memory, memory, r, vst3state::kController, " Can't getstate from controller", " controller data size: ");
    }
}

// Does nothing once a plug-in is loaded. Otherwise the old channels are freed before the counts
// change, and new ones are then created from the stored counts.
bool VorbelVST3::keepStoredPorts(const PortCounts& counts) {
    if (isLoaded())
        return false;
    freeChannels();
    applyPortCounts(pluginPorts(counts, false));
    return createChannels();
}

Parameter* VorbelVST3::keepStoredParameter(std::int32_t id, const std::string& text) {
    return textParameter(*this, id, text);
}

// The order matters: component state, the same bytes to the controller, the controller's own
// state, pending values, and last the reading back of parameters, which must see the result of all
// the others.
void VorbelVST3::postLoad() {
    Vorbel::postLoad();
    // A plug-in that did not load keeps its stored state for the next save.
    if (!component_)
        return;
    auto restore = [this](const vst3state::Names& names, std::vector<std::uint8_t>& bytes) {
        // A block with a missing attribute counts as not stored and is skipped without a log
        // entry.
        if (!hasAttribute(names.text) || !hasAttribute(names.sum) || !hasAttribute(names.size))
            return false;
        switch (decodeState(getAttribute(names.text), getAttribute(names.sum), getAttribute(names.size), bytes)) {
        case DecodeResult::Ok:
            return true;
        case DecodeResult::Checksum:
            TraceLog::error(getName() + " has a chunk checksum failure");
            return false;
        case DecodeResult::NoMemory:
            TraceLog::error(getName() + " VST3::postLoad chunk2 is 0");
            return false;
        case DecodeResult::BadData:
            TraceLog::error(getName() + " has different chunk size between save and load");
            return false;
        }
        return false;
    };
    std::vector<std::uint8_t> bytes;
    if (component_ && restore(vst3state::kComponent, bytes)) {
        VST3MemoryStream stream(bytes.data(), static_cast<std::int64_t>(bytes.size()));
        if (const tresult r = component_->setState(&stream); r != kResultOk)
            TraceLog::error("Have sent state to " + getName() + " with result:" + std::to_string(r));
        // The component has read the stream to some point, and the controller needs the same bytes
        // from the start.
        stream.rewind();
        if (controller_) {
            const tresult r = controller_->setComponentState(&stream);
            // A controller may leave setComponentState unimplemented, so that result is not logged
            // as an error.
            if (r != kResultOk && r != kNotImplemented)
                TraceLog::error("Have sent controller.componentState to " + getName() + " with result:" +
                                std::to_string(r));
        }
    }
    if (controller_ && !controllerIsComponent_ && restore(vst3state::kController, bytes)) {
        VST3MemoryStream stream(bytes.data(), static_cast<std::int64_t>(bytes.size()));
        if (const tresult r = controller_->setState(&stream); r != kResultOk)
            TraceLog::error("Have sent controller state to " + getName() + " with result:" + std::to_string(r));
    }
    // Values set before the load (the layout's parameters) reach the
    // controller first, so that reading it back does not undo them.
    deliverToController();
    if (controller_)
        for (const auto& [pid, moduleId] : moduleIds_)
            if (Parameter* p = getParameter(moduleId)) {
                const double v = controller_->getParamNormalized(pid);
                reflectFromPlugin(p, v);
            }
    // Reached only with a component present; the next preSave fills the attributes again from the
    // running plug-in.
    attributes.clear();
}

} // namespace kestro
