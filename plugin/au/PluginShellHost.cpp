// What the host sees of a plug-in object besides render: the 512 host
// parameters (stored by the base class, the layout's host device holding
// the value that counts), the private properties, the latency and tail
// time, and the layout inside the saved state.

#include "plugin/au/PluginShell.h"

#include "engine/instance/LayoutDocument.h"
#include "engine/instance/VorbelInstance.h"
#include "persistence/VorbelDocument.h"
#include "platform/au/AUConstants.h"
#include "platform/au/AUEventNotify.h"
#include "platform/au/BundleLocator.h"
#include "platform/au/PropertyList.h"
#include "platform/log/TraceLog.h"
#include "plugin/device/HostDeviceInterface.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace kestro {

using namespace au;

namespace {

// getProperty cuts this at the colons into one array entry per name, so a name cannot hold a colon
// itself. The four names match kHostMIDIOutputs, the number of ports whose notes render follows.
constexpr char kMIDIOutNames[] = "MIDI Out 1:MIDI Out 2:MIDI Out 3:MIDI Out 4";

// The id is unsigned, so one comparison covers both ends: 0 to 511 pass, 512 does not.
bool validId(AudioUnitParameterID id) { return id < static_cast<AudioUnitParameterID>(PluginShell::kParameterCount); }

// Ids count from 0, names from 1, padded with spaces to three digits: id 0 gives "Parameter   1",
// id 511 gives "Parameter 512".
std::string parameterName(AudioUnitParameterID id) {
    char name[32];
    std::snprintf(name, sizeof name, "Parameter %3u", static_cast<unsigned>(id + 1));
    return name;
}

// Where this code's bundle is, as a file URL; empty when the code is not in
// a bundle.
std::string bundleLocation() {
    // The function's own address stands for the code looked up, which finds the plug-in's bundle
    // and not that of the application that loaded it.
    const std::string bundle = BundleLocator::bundleOfAddress(reinterpret_cast<const void*>(&bundleLocation));
    return bundle.empty() ? std::string() : "file://" + bundle;
}

// The ids for which getPropertyInfo and getProperty clear handled. An id that belongs to the other
// sort of flavour, such as bypass asked of an instrument, gives false here and is refused by the
// shell itself.
bool isBaseProperty(const FlavourInfo& info, AudioUnitPropertyID id) {
    if (info.effect && (id == kAudioUnitProperty_BypassEffect || id == kAudioUnitProperty_InPlaceProcessing))
        return true;
    // A MIDI effect answers to both groups: bypass and in-place as an effect, and these two as the
    // instruments do.
    const bool midiBase = !info.effect || info.kind == FlavourKind::MIDIEffect;
    return midiBase && (id == kMusicDeviceProperty_InstrumentCount || id == kMusicDeviceProperty_MIDIXMLNames);
}

// Picks the error for a global property asked in another scope. Instruments report a bad scope for
// both music device ids, the MIDI effect for the MIDI names alone; the rest counts as unknown. The
// callers leave handled true, so this answer is final.
OSStatus wrongScope(const FlavourInfo& info, AudioUnitPropertyID id) {
    const bool instrument = !info.effect;
    if (instrument && (id == kMusicDeviceProperty_InstrumentCount || id == kMusicDeviceProperty_MIDIXMLNames))
        return kAudioUnitErr_InvalidScope;
    if (info.kind == FlavourKind::MIDIEffect && id == kMusicDeviceProperty_MIDIXMLNames)
        return kAudioUnitErr_InvalidScope;
    return kAudioUnitErr_InvalidProperty;
}

} // namespace

// --- parameters -----------------------------------------------------------------------------------

void PluginShell::createParameters() {
    // The qualified call goes past the flavour's override, which would lead back to setParameter
    // and on to the layout's device. It gives the base class an entry of 0 for the whole bank.
    for (std::int32_t i = 0; i < kParameterCount; ++i)
        unit_.AUBase::SetParameter(static_cast<AudioUnitParameterID>(i), kAudioUnitScope_Global, 0, 0.0f, 0);
}

OSStatus PluginShell::getParameterInfo(AudioUnitScope scope, AudioUnitParameterID id,
                                       AudioUnitParameterInfo& info) const {
    // A wrong scope gets the same error as an id of 512 or more.
    if (scope != kAudioUnitScope_Global || !validId(id))
        return kAudioUnitErr_InvalidParameter;
    const std::string name = parameterName(id);
    std::memset(&info, 0, sizeof info);
    std::snprintf(info.name, sizeof info.name, "%s", name.c_str());
    // Handed over to the caller: nothing here keeps or deletes the string, and the CFNameRelease
    // flag below tells the host that it has to release it.
    info.cfNameString = new PropertyList(PropertyList::string(name));
    info.unit = kAudioUnitParameterUnit_Generic;
    info.minValue = 0.0f;
    info.maxValue = 1.0f;
    info.defaultValue = 0.0f;
    info.flags = kAudioUnitParameterFlag_IsReadable | kAudioUnitParameterFlag_IsWritable |
                 kAudioUnitParameterFlag_IsHighResolution | kAudioUnitParameterFlag_HasCFNameString |
                 kAudioUnitParameterFlag_CFNameRelease;
    return noErr;
}

OSStatus PluginShell::setParameter(AudioUnitParameterID id, AudioUnitScope scope, AudioUnitElement element,
                                   Float32 value, UInt32 bufferOffset) {
    // The bank has 512 entries; others would grow the base class's table
    // and reach the layout as foreign host parameters.
    if (!validId(id))
        return kAudioUnitErr_InvalidParameter;
    // Carried over the links, NaN or an infinity would reach the layout's
    // DSP and the host's mix.
    if (!std::isfinite(value))
        return kAudioUnitErr_InvalidParameterValue;
    // The base class stores first, so a scope or element it refuses never reaches the layout. The
    // call has to be qualified: through the override it would come back here without end.
    const OSStatus status = unit_.AUBase::SetParameter(id, scope, element, value, bufferOffset);
    if (status != noErr)
        return status;
    // Values in other scopes stay with the base class. The device gets the value without
    // bufferOffset, and while there is no device the stored value is the one getParameter returns.
    if (scope == kAudioUnitScope_Global)
        if (const auto dev = device())
            dev->setParameterFromHost(static_cast<std::int32_t>(id), value);
    return noErr;
}

OSStatus PluginShell::getParameter(AudioUnitParameterID id, AudioUnitScope scope, AudioUnitElement element,
                                   Float32& value) {
    if (!validId(id))
        return kAudioUnitErr_InvalidParameter;
    // Asked even when the device's value replaces the result below, because this call is what
    // rejects a bad scope or element.
    const OSStatus status = unit_.AUBase::GetParameter(id, scope, element, value);
    if (status != noErr)
        return status;
    // The layout may have moved the parameter since the host last set it, so the device's value
    // wins over the stored one.
    if (scope == kAudioUnitScope_Global)
        if (const auto dev = device())
            value = dev->getParameterForHost(static_cast<std::int32_t>(id));
    return noErr;
}

// Tells listeners that a parameter moved, without sending the value: a host that reads it back
// gets the device's value through getParameter. With gesture set, one call is a whole gesture of
// begin, change and end, in that order.
void PluginShell::announceParameter(std::int32_t index, bool gesture) {
    AudioUnitEvent event{};
    event.mArgument.mParameter.mAudioUnit = unit_.GetComponentInstance();
    event.mArgument.mParameter.mParameterID = static_cast<AudioUnitParameterID>(index);
    event.mArgument.mParameter.mScope = kAudioUnitScope_Global;
    event.mArgument.mParameter.mElement = 0;
    if (gesture) {
        event.mEventType = kAudioUnitEvent_BeginParameterChangeGesture;
        // The two nulls name no sending listener, so none is left out of the notification.
        AUEventListenerNotify(nullptr, nullptr, &event);
    }
    event.mEventType = kAudioUnitEvent_ParameterValueChange;
    AUEventListenerNotify(nullptr, nullptr, &event);
    if (gesture) {
        event.mEventType = kAudioUnitEvent_EndParameterChangeGesture;
        AUEventListenerNotify(nullptr, nullptr, &event);
    }
}

// Runs on the render thread too: renderBlock announces the latency through it when the road
// changes.
void PluginShell::announceProperty(AudioUnitPropertyID id) { unit_.PropertyChanged(id, kAudioUnitScope_Global, 0); }

// --- properties ------------------------------------------------------------------------------------

std::int32_t PluginShell::hostCode(const std::string& hostName, UInt32 majorVersion) {
    // These names carry their version, so majorVersion is not looked at. The two below do not:
    // "com.apple.mainstage" gives 10 from version 3 on and -1 at version 2. Names are compared
    // whole, so a longer or differently cased one gives -1.
    if (hostName == "com.apple.logic10" || hostName == "com.apple.garageband10" || hostName == "com.apple.mainstage3")
        return 10;
    if (hostName == "com.apple.logic.pro" && majorVersion >= 16)
        return 10;
    if (hostName == "com.apple.mainstage" && majorVersion >= 3)
        return 10;
    return -1;
}

OSStatus PluginShell::getPropertyInfo(AudioUnitPropertyID id, AudioUnitScope scope, UInt32& size, bool& writable,
                                      bool& handled) const {
    // Stays true on each path but the last one, where a base class id clears it; the error
    // returned with it then does not count.
    handled = true;
    writable = false;
    if (scope != kAudioUnitScope_Global)
        return wrongScope(info_, id);
    switch (id) {
    case kAudioUnitProperty_CocoaUI: size = sizeof(AudioUnitCocoaViewInfo); return noErr;
    // The sizes given here have to equal what getProperty copies out for the same id: here a
    // UInt32 or an int32, below one pointer.
    case kPropertyVersionMarker:
    case kPropertyHostCode: size = 4; return noErr;
    case kAudioUnitProperty_MIDIOutputCallbackInfo:
    case kPropertyInstance: size = 8; return noErr;
    default: break;
    }
    handled = !isBaseProperty(info_, id);
    return kAudioUnitErr_InvalidProperty;
}

// Takes no buffer size, so out must have room for the size getPropertyInfo reports. Values go out
// through memcpy, which asks no alignment of out.
OSStatus PluginShell::getProperty(AudioUnitPropertyID id, AudioUnitScope scope, void* out, bool& handled) const {
    handled = true;
    if (scope != kAudioUnitScope_Global)
        return wrongScope(info_, id);
    switch (id) {
    case kAudioUnitProperty_CocoaUI: {
        const std::string location = bundleLocation();
        // Checked before anything is allocated, so the refusal leaves nothing to release.
        if (location.empty())
            return kAudioUnitErr_InvalidProperty;
        AudioUnitCocoaViewInfo view{};
        // Both strings leave with the struct as bare pointers. The shell keeps neither, so
        // releasing them falls to the reader.
        view.mCocoaAUViewBundleLocation = new PropertyList(PropertyList::string(location));
        view.mCocoaAUViewClass[0] = new PropertyList(PropertyList::string(kViewFactoryClass));
        std::memcpy(out, &view, sizeof view);
        return noErr;
    }
    case kAudioUnitProperty_MIDIOutputCallbackInfo: {
        auto* names = new PropertyList(PropertyList::array());
        std::string text = kMIDIOutNames;
        // Ends after the append, so that the last name is kept. The first colon is at 10, which
        // gives "MIDI Out 1" and a next start of 11; the fourth name starts at 33, finds no colon,
        // and the huge count is cut by substr to the end of the text.
        for (std::size_t start = 0;;) {
            const std::size_t colon = text.find(':', start);
            names->append(PropertyList::string(text.substr(start, colon - start)));
            if (colon == std::string::npos)
                break;
            start = colon + 1;
        }
        // Copies the pointer, not the array, which from here on is the reader's.
        std::memcpy(out, &names, sizeof names);
        return noErr;
    }
    case kPropertyVersionMarker: {
        const UInt32 one = 1;
        std::memcpy(out, &one, sizeof one);
        return noErr;
    }
    case kPropertyInstance: {
        // Null while there is no instance. The shell goes on owning the object, so the address
        // holds no longer than the instance does.
        const VorbelInstance* address = instance_.get();
        std::memcpy(out, &address, sizeof address);
        return noErr;
    }
    case kPropertyHostCode: {
        // Worked out anew on each read from hostName_ and hostMajorVersion_, not from the
        // identifier fields that setProperty fills.
        const std::int32_t code = hostCode(hostName_, hostMajorVersion_);
        std::memcpy(out, &code, sizeof code);
        return noErr;
    }
    default: break;
    }
    handled = !isBaseProperty(info_, id);
    return kAudioUnitErr_InvalidProperty;
}

OSStatus PluginShell::setProperty(AudioUnitPropertyID id, AudioUnitScope scope, const void* data, UInt32 size,
                                  bool& handled) {
    handled = true;
    // Unlike the getters, a wrong scope here gives the plain unknown-property error whatever the
    // id.
    if (scope != kAudioUnitScope_Global)
        return kAudioUnitErr_InvalidProperty;
    switch (id) {
    case kAudioUnitProperty_MIDIOutputCallback: {
        // Starts out zeroed, so fields the host did not send are null. With 8-byte pointers, 12
        // bytes of data count as 8: the function is taken and userData stays null. Under 8 bytes
        // the function is null as well, and sendMidiOut then sends nothing.
        AUMIDIOutputCallbackStruct callback{};
        // Whole fields only: a pointer cut short would be called or handed back.
        std::memcpy(&callback, data, std::min<std::size_t>(size, sizeof callback) / sizeof(void*) * sizeof(void*));
        midiOutput_ = callback;
        return noErr;
    }
    case kAudioUnitProperty_AUHostIdentifier: {
        if (!data || size < sizeof(AUHostVersionIdentifier))
            return kAudioUnitErr_InvalidPropertyValue;
        AUHostVersionIdentifier identifier{};
        std::memcpy(&identifier, data, sizeof identifier);
        hostIdVersion_ = identifier.hostVersion;
        // The name is copied into a string of our own. Without a usable one the earlier name is
        // dropped, so that it is not paired with the version just stored.
        if (identifier.hostName && identifier.hostName->is(PropertyList::Kind::String))
            hostIdName_ = identifier.hostName->asString();
        else
            hostIdName_.reset();
        return noErr;
    }
    case kAudioUnitProperty_OfflineRender: {
        if (!data || size < sizeof(UInt32))
            return kAudioUnitErr_InvalidPropertyValue;
        UInt32 value = 0;
        std::memcpy(&value, data, sizeof value);
        // Kept in the shell as well because enterCall reads it: offline a render call waits up to
        // 0.1 s for a context remake, in real time up to half its own duration.
        offline_ = value != 0;
        if (instance_)
            instance_->setOffline(offline_);
        return noErr;
    }
    default: break;
    }
    // Narrower than isBaseProperty: the two music device ids are refused here and not passed on to
    // the base class.
    handled = !(info_.effect && (id == kAudioUnitProperty_BypassEffect || id == kAudioUnitProperty_InPlaceProcessing));
    return kAudioUnitErr_InvalidProperty;
}

// Adds the layout's own latency and, off the direct road, one internal block for the adapter. With
// 10 ms from the device and blocks of 512 at 48000 Hz that is 0.010 + 0.01067, about 0.0207 s. The
// sum changes with direct_, which is why renderBlock announces the property then.
Float64 PluginShell::latencySeconds() const {
    Float64 latency = 0.0;
    if (const auto dev = device())
        latency = dev->getLatencyMs() * 0.001;
    // The rate is tested before it divides; the cast keeps the division in floating point.
    if (!direct_ && instance_ && instance_->sampleRate > 0)
        latency += static_cast<Float64>(instance_->blockSize) / instance_->sampleRate;
    return latency;
}

// The device's tail alone, turned from milliseconds into seconds; the adapter's block counts as
// latency and is not added here.
Float64 PluginShell::tailSeconds() const {
    const auto dev = device();
    return dev ? dev->getTailMs() * 0.001 : 0.0;
}

// --- channels ------------------------------------------------------------------------------------

UInt32 PluginShell::supportedNumChannels(const AUChannelInfo** out) const {
    // Hands out a pointer into the flavour's own table, not a copy, so the caller must not free or
    // change it. A null out asks for the count alone.
    if (out)
        *out = info_.channels.empty() ? nullptr : info_.channels.data();
    return static_cast<UInt32>(info_.channels.size());
}

UInt32 PluginShell::channelLayoutTags(AudioUnitScope scope, AudioChannelLayoutTag* out) const {
    // Outputs are answered for flavours with layout tags, inputs for effects among them. The 0 for
    // the rest is also how audioChannelLayout learns that a scope has no layout.
    const bool answered = info_.layoutTags && (scope == kAudioUnitScope_Output ||
                                               (info_.effect && scope == kAudioUnitScope_Input));
    if (!answered)
        return 0;
    const auto& tags = FlavourInfo::layoutTagList();
    // Writes the whole list without a limit: the caller asks with a null out first and makes room
    // for that many tags.
    if (out)
        std::copy(tags.begin(), tags.end(), out);
    return static_cast<UInt32>(tags.size());
}

UInt32 PluginShell::audioChannelLayout(AudioUnitScope scope, AudioUnitElement element, AudioChannelLayout* out,
                                       bool& writable) {
    writable = false;
    if (channelLayoutTags(scope, nullptr) == 0)
        return 0;
    const UInt32 n = unit_.GetIOElement(scope, element).NumberChannels();
    // Room for n descriptions is counted even when a tag alone names the layout. With the
    // platform's 12-byte head and 20-byte descriptions, two channels give 12 + 2 x 20 = 52.
    const UInt32 size = static_cast<UInt32>(offsetof(AudioChannelLayout, mChannelDescriptions) +
                                            sizeof(AudioChannelDescription) * n);
    if (!out)
        return size;
    // Stands for counts without a case below, such as 3 or 5; their channels are then described
    // one by one, each labelled mono.
    AudioChannelLayoutTag tag = kAudioChannelLayoutTag_UseChannelDescriptions;
    switch (n) {
    case 1: tag = kAudioChannelLayoutTag_Mono; break;
    case 2: tag = kAudioChannelLayoutTag_Stereo; break;
    case 4: tag = kAudioChannelLayoutTag_Quadraphonic; break;
    case 6: tag = kAudioChannelLayoutTag_AudioUnit_5_1; break;
    case 7: tag = kAudioChannelLayoutTag_AudioUnit_6_1; break;
    case 8: tag = kAudioChannelLayoutTag_AudioUnit_7_1; break;
    case 16: tag = kAudioChannelLayoutTag_TMH_10_2_std; break;
    case 21: tag = kAudioChannelLayoutTag_TMH_10_2_full; break;
    default: break;
    }
    out->mChannelLayoutTag = tag;
    out->mChannelBitmap = 0;
    out->mNumberChannelDescriptions = 0;
    if (tag == kAudioChannelLayoutTag_UseChannelDescriptions) {
        out->mNumberChannelDescriptions = n;
        for (UInt32 c = 0; c < n; ++c) {
            AudioChannelDescription description{};
            description.mChannelLabel = kAudioChannelLabel_Mono;
            // Placed by byte offset because the struct declares room for a single description,
            // while the caller's buffer, sized by the call with a null out, holds n.
            std::memcpy(reinterpret_cast<std::uint8_t*>(out) + offsetof(AudioChannelLayout, mChannelDescriptions) +
                            c * sizeof description,
                        &description, sizeof description);
        }
    }
    return size;
}

// --- state ----------------------------------------------------------------------------------------

bool PluginShell::addLayoutToState(PropertyList& state) {
    // Without an instance a layout still waiting to be opened goes back into the state byte for
    // byte. With none waiting the state gets no layout, which is no failure.
    if (!instance_) {
        // Saved again before it could open: the host keeps it.
        if (restoredLayout_)
            state.set(kStateKey, PropertyList::data(*restoredLayout_));
        return true;
    }
    // Also null when the instance has no document; there is then no layout to lose, so the state
    // passes as it is.
    auto* document = dynamic_cast<VorbelDocument*>(instance_->getDocument());
    if (!document)
        return true;
    const std::uint8_t* chunk = nullptr;
    std::uint64_t size = 0;
    // An empty chunk counts as a failure too: put into a state, it would be refused by
    // restoreLayoutFromState before the first initialisation.
    if (!document->saveDocumentChunk(chunk, size) || size == 0) {
        TraceLog::errorf("%s the layout could not be packed, no state is given", info_.logPrefix);
        return false;
    }
    // The chunk buffer stays the document's; the state takes a copy.
    state.set(kStateKey, PropertyList::data(chunk, static_cast<std::size_t>(size)));
    return true;
}

bool PluginShell::restoreLayoutFromState(const PropertyList& state) {
    const PropertyList* chunk = state.find(kStateKey);
    // A state without the key is accepted and leaves the present layout, or the one waiting, as it
    // is.
    if (!chunk)
        return true;
    // Read as data it would be an empty layout: the session's layout is
    // lost, and the next save writes the default one over it.
    if (!chunk->is(PropertyList::Kind::Data)) {
        TraceLog::errorf("%s the state's layout is no data, the state is refused", info_.logPrefix);
        return false;
    }
    // Nothing can open the layout yet, so true here means kept, not opened. A second restore
    // before the initialisation replaces the first.
    if (!instance_) {
        // An empty layout never opens (a bad save); kept, it would take the
        // place of the one restored before.
        if (chunk->asData().empty()) {
            TraceLog::errorf("%s the state's layout is empty, the state is refused", info_.logPrefix);
            return false;
        }
        // Hosts may restore before they initialise; dropping the layout
        // here would open the default one and save that over the session.
        restoredLayout_ = chunk->asData();
        return true;
    }
    LayoutDocument* document = instance_->getDocument();
    // Reported as a failure, unlike the missing document in addLayoutToState: here a saved layout
    // is at hand and would be dropped unnoticed.
    if (!document) {
        TraceLog::errorf("%s no layout document, the saved layout is not opened", info_.logPrefix);
        return false;
    }
    const PropertyList::Bytes& bytes = chunk->asData();
    // The document logs why a layout does not open.
    return document->openDocumentChunk(bytes.data(), bytes.size());
}

} // namespace kestro
