// The unit's class info in the layout: its XML property list compressed
// with zlib and base64-encoded, with the encoder's byte sum and the XML's
// size. On the way back the state reaches the unit only when the sum
// matches and the data inflates (Z_OK) to exactly the stored size; a stored
// size beyond what zlib can expand the stored bytes to is refused before
// allocating. A unit that did not load keeps the class info as read, and
// the ports and parameter texts the layout stored for it (UnloadedPlugin).

#include "hosting/au/VorbelAU.h"

#include "engine/parameters/Parameter.h"
#include "engine/util/Base64.h"
#include "hosting/au/AUEditorWindow.h"
#include "platform/au/AUConstants.h"
#include "platform/au/PropertyListXml.h"
#include "platform/au/host/AudioUnitCalls.h"
#include "platform/log/TraceLog.h"
#include "platform/runloop/GLibMainLoop.h"

#include <zlib.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <limits>
#include <memory>
#include <new>
#include <thread>

namespace kestro {

using namespace au;

namespace {
namespace austate {

constexpr std::uint64_t kMaxExpansion = 1032;
constexpr const char* kText = "ClassInfo";
constexpr const char* kSum = "ClassInfoSum";
constexpr const char* kSize = "ClassInfoSize";

double secondsSince(std::chrono::steady_clock::time_point t) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

} // namespace austate
} // namespace

bool VorbelAU::encodeClassInfo(const std::string& xml, EncodedClassInfo& out, int& zlibError) {
    zlibError = Z_OK;
    uLongf bound = compressBound(static_cast<uLong>(xml.size()));
    std::vector<std::uint8_t> packed;
    try {
        packed.resize(bound);
    } catch (const std::bad_alloc&) {
        zlibError = Z_MEM_ERROR;
        return false;
    }
    const int rc = compress(packed.data(), &bound, reinterpret_cast<const Bytef*>(xml.data()),
                            static_cast<uLong>(xml.size()));
    if (rc != Z_OK) {
        zlibError = rc;
        return false;
    }
    out.sum = std::to_string(base64Encode(packed.data(), bound, out.text));
    out.size = std::to_string(xml.size());
    return true;
}

VorbelAU::DecodeResult VorbelAU::decodeClassInfo(const std::string& text, const std::string& sumText,
                                                 const std::string& sizeText, std::string& xml,
                                                 std::int64_t& decodedSum) {
    std::vector<std::uint8_t> packed;
    std::size_t count = 0;
    decodedSum = 0;
    if (!base64Decode(text, count, decodedSum, packed))
        return DecodeResult::BadData;
    packed.resize(count);
    char* end = nullptr;
    errno = 0;
    const std::int64_t storedSum = std::strtoll(sumText.c_str(), &end, 10);
    if (sumText.empty() || errno != 0 || (end && *end != '\0') || storedSum != decodedSum)
        return DecodeResult::Checksum;
    end = nullptr;
    errno = 0;
    const std::uint64_t size = std::strtoull(sizeText.c_str(), &end, 10);
    if (sizeText.empty() || sizeText[0] == '-' || errno != 0 || (end && *end != '\0') || size == 0 ||
        size > austate::kMaxExpansion * count ||
        size > static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max()))
        return DecodeResult::BadData;
    try {
        xml.assign(static_cast<std::size_t>(size), '\0');
    } catch (const std::bad_alloc&) {
        return DecodeResult::NoMemory;
    }
    uLongf length = static_cast<uLongf>(size);
    if (uncompress(reinterpret_cast<Bytef*>(xml.data()), &length, packed.data(), static_cast<uLong>(count)) != Z_OK ||
        length != size) {
        xml.clear();
        return DecodeResult::BadData;
    }
    return DecodeResult::Ok;
}

void VorbelAU::preSave() {
    Vorbel::preSave();
    if (gui_)
        setWindowGeometry(gui_->geometry());
    // A unit that did not load says nothing of the state it was given.
    if (!au_ || !loaded_)
        return;
    PropertyList* state = nullptr;
    UInt32 size = sizeof state;
    if (AudioUnitGetProperty(au_, kAudioUnitProperty_ClassInfo, kAudioUnitScope_Global, 0, &state, &size) != noErr)
        return;
    std::unique_ptr<PropertyList> owned(state);
    if (!owned) {
        TraceLog::error(getName() + " preSave kAudioUnitProperty_ClassInfo is 0?!!");
        return;
    }
    const std::string xml = PropertyListXml::write(*owned);
    auto t = std::chrono::steady_clock::now();
    EncodedClassInfo encoded;
    int zlibError = Z_OK;
    if (!encodeClassInfo(xml, encoded, zlibError)) {
        if (zlibError == Z_MEM_ERROR)
            TraceLog::error(getName() + " not enough memory for saving 2!!");
        else
            TraceLog::error(displayName_ + " VorbelAU::preSave() compress error:" + std::to_string(zlibError));
        return;
    }
    TraceLog::info("Vorbel compress ClassInfo to " + std::to_string(encoded.text.size() * 3 / 4) + " in " +
                   std::to_string(austate::secondsSince(t)) + " seconds");
    TraceLog::info("Vorbel is encoding " + displayName_ + "'s ClassInfo to base64 ");
    TraceLog::info("Vorbel encoded ClassInfo to base64 in " + std::to_string(austate::secondsSince(t)) + " seconds");
    setAttribute(austate::kText, encoded.text);
    setAttribute(austate::kSum, encoded.sum);
    setAttribute(austate::kSize, encoded.size);
}

bool VorbelAU::keepStoredPorts(const PortCounts& counts) {
    if (!pluginUnloaded())
        return false;
    freeChannels();
    applyPortCounts(pluginPorts(counts, false));
    return createChannels();
}

Parameter* VorbelAU::keepStoredParameter(std::int32_t id, const std::string& text) {
    return textParameter(*this, id, text);
}

void VorbelAU::postLoad() {
    Vorbel::postLoad();
    // A unit that did not load keeps its stored state for the next save.
    if (pluginUnloaded())
        return;
    if (!hasAttribute(austate::kText)) {
        attributes.clear();
        return;
    }
    // Some units need their run loop to have turned before their state comes.
    if (loadWithEventLoop_) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(250);
        while (std::chrono::steady_clock::now() < until)
            if (!GLibMainLoop::pumpPending())
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    const std::string text = getAttribute(austate::kText);
    const std::string sum = hasAttribute(austate::kSum) ? getAttribute(austate::kSum) : std::string();
    const std::string size = hasAttribute(austate::kSize) ? getAttribute(austate::kSize) : std::string();
    const auto t = std::chrono::steady_clock::now();
    std::string xml;
    std::int64_t decodedSum = 0;
    const DecodeResult r = decodeClassInfo(text, sum, size, xml, decodedSum);
    TraceLog::info("Decoded " + getName() + "'s ClassInfo in " + std::to_string(austate::secondsSince(t)) +
                   " seconds (estimate:" + std::to_string(text.size() * 3 / 4 + 10) +
                   " loaded ClassInfo uncompressed:" + std::to_string(xml.size()) +
                   " saved  ClassInfo uncompressed:" + size + " loaded sum:" + std::to_string(decodedSum) +
                   " saved  sum:" + sum + ")");
    if (r == DecodeResult::NoMemory) {
        TraceLog::error(getName() + " postLoad classInfo is 0");
        return;
    }
    if (r == DecodeResult::Checksum) {
        // Said as an error, not only by two differing sums in a line.
        TraceLog::error(getName() + " postLoad ClassInfo checksum mismatch, not restored");
        attributes.clear();
        return;
    }
    if (r != DecodeResult::Ok) {
        TraceLog::error(getName() + " postLoad ClassInfo damaged, not restored");
        return;
    }
    PropertyList state;
    std::string error;
    if (!PropertyListXml::read(xml, state, error)) {
        TraceLog::error(getName() + " postLoad CFPropertyListCreateFromXMLData failed");
        return;
    }
    if (!restoreClassInfo(state))
        return;
    // "User" is the state the layout brought, whatever preset was chosen
    // when it was saved.
    refreshStoredState();
    attributes.clear();
}

bool VorbelAU::restoreClassInfo(const PropertyList& state) {
    if (!au_)
        return false;
    presetChanging_ = true;
    const PropertyList* pointer = &state;
    OSStatus r = noErr;
    {
        std::lock_guard<std::mutex> lock(renderMutex_);
        r = AudioUnitSetProperty(au_, kAudioUnitProperty_ClassInfo, kAudioUnitScope_Global, 0, &pointer,
                                 sizeof pointer);
    }
    presetChanging_ = false;
    if (r != noErr) {
        TraceLog::error(getName() + " postLoad kAudioUnitProperty_ClassInfo failed: " + std::to_string(r));
        return false;
    }
    notifyAllParametersChanged();
    return true;
}

} // namespace kestro
