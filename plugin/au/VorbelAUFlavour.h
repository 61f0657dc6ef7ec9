/*
 * Adapts Audio Unit base classes to one PluginShell, so that host calls and engine callbacks meet
 * in a single object. A host call enters through an override and goes to shell_, and the answer
 * returns as a status or through the out parameters. Where both sides have a part, the order
 * matters: property calls ask the shell first and fall back to Base, while format and state
 * changes let the shell refuse before Base takes anything over. Engine callbacks travel the other
 * way and become announcements by the shell. Two further templates add MIDI input and the
 * instrument calls on top.
 */
#pragma once

#include "engine/instance/PluginHostInterface.h"
#include "platform/au/AUConstants.h"
#include "platform/au/AUEffectBase.h"
#include "platform/au/AUMIDIEffectBase.h"
#include "platform/au/MusicDeviceBase.h"
#include "plugin/au/PluginShell.h"
#include "plugin/render/SlaveAdapterListener.h"

#include <cstdint>
#include <limits>
#include <type_traits>

namespace kestro {

// The common form of the five plug-in classes: an Audio Unit base class
// (music device, effect or MIDI effect), then the adapter's listener, then
// the engine's host interface. Every override hands its work to the
// object's PluginShell; only what needs the base class itself (its state,
// its own properties, its stream formats) is done here.
template <class Base>
class VorbelAUFlavour : public Base, public SlaveAdapterListener, public PluginHostInterface {
public:
    // is_base_of_v is also true when Base is the named class itself, so a flavour built directly
    // on it counts too. Both constants are known at compile time, which lets Render drop code that
    // a given base could not compile.
    static constexpr bool kMusicDevice = std::is_base_of_v<au::MusicDeviceBase, Base>;
    static constexpr bool kEffect = std::is_base_of_v<au::AUEffectBase, Base>;

    // The bus counts come from FlavourInfo and not from shell_.flavour(), because Base is built
    // before the member shell_ exists. By the time shell_ is built, all base classes are complete,
    // so the references to this object can be bound to them. Classes derived from this one are not
    // built yet, so their overrides are not in effect during this step.
    VorbelAUFlavour(au::AudioComponentInstance instance, FlavourKind kind)
        : Base(instance, FlavourInfo::of(kind).inputBuses, FlavourInfo::of(kind).outputBuses),
          shell_(*this, kind, *this, *this) {}

    PluginShell& shell() { return shell_; }

    // ===== construction and lifecycle =========================================================
    void PostConstructor() override {
        // The base finishes its own second construction step before the shell adds parameters to
        // the object.
        Base::PostConstructor();
        shell_.createParameters();
    }
    au::UInt32 Version() override { return PluginShell::kProductVersion; }
    au::OSStatus Initialize() override { return shell_.initialize(); }
    void Cleanup() override { shell_.cleanup(); }
    // Scope and element are ignored: a reset of any part resets the whole shell.
    au::OSStatus Reset(au::AudioUnitScope, au::AudioUnitElement) override { return shell_.reset(); }
    au::OSStatus ChangeStreamFormat(au::AudioUnitScope scope, au::AudioUnitElement element,
                                    const au::AudioStreamBasicDescription& previous,
                                    const au::AudioStreamBasicDescription& format) override {
        // The shell is asked before the base stores the format, so a refusal leaves the old format
        // in place and streamFormatChanged is not called. After acceptance the base is updated
        // first, so the shell is told of a change that has already happened.
        if (const au::OSStatus refused = shell_.checkStreamFormat(scope, format); refused != au::noErr)
            return refused;
        Base::ChangeStreamFormat(scope, element, previous, format);
        shell_.streamFormatChanged(previous, format);
        return au::noErr;
    }
    bool StreamFormatWritable(au::AudioUnitScope, au::AudioUnitElement) override { return true; }
    // The engine keeps the rate in whole hertz: a rate below one or past
    // 32 bits would become 0 or a negative rate.
    bool ValidFormat(au::AudioUnitScope scope, au::AudioUnitElement element,
                     const au::AudioStreamBasicDescription& format) override {
        // Both limits are inclusive: 1.0 and 2147483647.0 pass, while 0.5 and 2147483648.0 are
        // refused. A rate that is not a number fails the first comparison and is refused as well.
        return Base::ValidFormat(scope, element, format) && format.mSampleRate >= 1.0 &&
               format.mSampleRate <= static_cast<double>(std::numeric_limits<std::int32_t>::max());
    }
    bool BusCountWritable(au::AudioUnitScope scope) override {
        // Only the Sidechain kind leaves the answer to the base; every other kind reports its bus
        // count as writable in any scope.
        return shell_.flavour().kind == FlavourKind::Sidechain ? Base::BusCountWritable(scope) : true;
    }

    // ===== render ===================================================================================
    au::OSStatus Render(au::AudioUnitRenderActionFlags& flags, const au::AudioTimeStamp& timeStamp,
                        au::UInt32 frames) override {
        bool bypassed = false;
        // IsBypassEffect is looked up only for effect bases. With a plain if, the call would have
        // to compile for the other bases too; those pass bypassed as false.
        if constexpr (kEffect)
            bypassed = this->IsBypassEffect();
        return shell_.render(flags, timeStamp, frames, bypassed);
    }
    void processInternalBlock(const float* const* inputs, float* const* outputs, std::int32_t frames,
                              const HostMIDIList& midiIn, HostMIDIList& midiOut,
                              const HostTransportRecord& sync) override {
        shell_.processInternalBlock(inputs, outputs, frames, midiIn, midiOut, sync);
    }
    void processInternalBlock64(const double* const*, double* const*, std::int32_t, const HostMIDIList&,
                                HostMIDIList&, const HostTransportRecord&) override {}

    // ===== parameters ===============================================================================
    au::OSStatus GetParameterInfo(au::AudioUnitScope scope, au::AudioUnitParameterID id,
                                  au::AudioUnitParameterInfo& info) override {
        return shell_.getParameterInfo(scope, id, info);
    }
    au::OSStatus GetParameterValueStrings(au::AudioUnitScope, au::AudioUnitParameterID, au::PropertyList**) override {
        return au::kAudioUnitErr_InvalidProperty;
    }
    au::OSStatus SetParameter(au::AudioUnitParameterID id, au::AudioUnitScope scope, au::AudioUnitElement element,
                              au::Float32 value, au::UInt32 bufferOffset) override {
        return shell_.setParameter(id, scope, element, value, bufferOffset);
    }
    au::OSStatus GetParameter(au::AudioUnitParameterID id, au::AudioUnitScope scope, au::AudioUnitElement element,
                              au::Float32& value) override {
        return shell_.getParameter(id, scope, element, value);
    }
    // Tells the host not to schedule parameter changes; SetParameter still carries a buffer offset
    // through to the shell.
    bool CanScheduleParameters() const override { return false; }

    // ===== properties and state ========================================================================
    au::OSStatus GetPropertyInfo(au::AudioUnitPropertyID id, au::AudioUnitScope scope, au::AudioUnitElement element,
                                 au::UInt32& size, bool& writable) override {
        // The shell sets handled when the property is its own, and then its status is final, even
        // an error. Otherwise that status is dropped and the base answers. GetProperty and
        // SetProperty follow the same rule, so a property the shell takes over needs matching
        // answers in all three.
        bool handled = false;
        const au::OSStatus status = shell_.getPropertyInfo(id, scope, size, writable, handled);
        return handled ? status : Base::GetPropertyInfo(id, scope, element, size, writable);
    }
    au::OSStatus GetProperty(au::AudioUnitPropertyID id, au::AudioUnitScope scope, au::AudioUnitElement element,
                             void* out) override {
        bool handled = false;
        const au::OSStatus status = shell_.getProperty(id, scope, out, handled);
        return handled ? status : Base::GetProperty(id, scope, element, out);
    }
    au::OSStatus SetProperty(au::AudioUnitPropertyID id, au::AudioUnitScope scope, au::AudioUnitElement element,
                             const void* data, au::UInt32 size) override {
        bool handled = false;
        const au::OSStatus status = shell_.setProperty(id, scope, data, size, handled);
        return handled ? status : Base::SetProperty(id, scope, element, data, size);
    }
    au::Float64 GetLatency() override { return shell_.latencySeconds(); }
    // Constant, so the host can ask for the tail time even while that time is zero.
    bool SupportsTail() override { return true; }
    au::Float64 GetTailTime() override { return shell_.tailSeconds(); }
    au::OSStatus SaveState(au::PropertyList& out) override {
        // The base writes its part first, then the shell adds the layout to the same property
        // list.
        Base::SaveState(out);
        // The host must not store a session that lacks the layout.
        return shell_.addLayoutToState(out) ? au::noErr : au::kAudioUnitErr_CannotDoInCurrentContext;
    }
    au::OSStatus RestoreState(const au::PropertyList& state) override {
        au::AUBase::StateContents contents;
        // ReadState only fills contents; nothing reaches the parameters until ApplyState. This
        // split lets the layout be tried in between: if the layout fails, contents is simply
        // discarded and the parameter values stay as they were. Applying before the layout check
        // would leave new values beside a refused layout.
        if (const au::OSStatus status = Base::ReadState(state, contents); status != au::noErr)
            return status;
        // A layout that does not open is refused, not reported as restored,
        // and the refused state's parameter values are not taken either.
        if (!shell_.restoreLayoutFromState(state))
            return au::kAudioUnitErr_InvalidPropertyValue;
        Base::ApplyState(contents);
        return au::noErr;
    }

    // ===== channels ====================================================================================
    au::UInt32 SupportedNumChannels(const au::AUChannelInfo** out) override {
        return shell_.supportedNumChannels(out);
    }
    au::UInt32 GetChannelLayoutTags(au::AudioUnitScope scope, au::AudioUnitElement element,
                                    au::AudioChannelLayoutTag* out) override {
        // As with the bus count, the Sidechain kind uses the base's per-element answer. The
        // shell's answer for the other kinds does not depend on the element.
        if (shell_.flavour().kind == FlavourKind::Sidechain)
            return Base::GetChannelLayoutTags(scope, element, out);
        return shell_.channelLayoutTags(scope, out);
    }
    au::UInt32 GetAudioChannelLayout(au::AudioUnitScope scope, au::AudioUnitElement element,
                                     au::AudioChannelLayout* out, bool& writable) override {
        if (shell_.flavour().kind == FlavourKind::Sidechain)
            return Base::GetAudioChannelLayout(scope, element, out, writable);
        return shell_.audioChannelLayout(scope, element, out, writable);
    }

    // ===== the engine's host interface =====================================================================
    void parameterChanged(std::int32_t index, double) override { shell_.announceParameter(index, true); }
    void parameterValueChanged(std::int32_t index, double) override { shell_.announceParameter(index, false); }
    // The new figure is dropped here: the announcement names the property, and a host that then
    // asks gets it through GetLatency. The tail works the same way through GetTailTime.
    void latencyChanged(double) override { shell_.announceProperty(au::kAudioUnitProperty_Latency); }
    void tailChanged(double) override { shell_.announceProperty(au::kAudioUnitProperty_TailTime); }
    // The engine brackets a context change with this pair: the wait comes before the change, the
    // notice after it.
    void beforeContextChange() override { shell_.waitForCallBoundary(); }
    void afterContextChange() override { shell_.contextChanged(); }

protected:
    // Protected because the MIDI template below reaches it directly.
    PluginShell shell_;
};

// Host MIDI into the shell's ring, and the instrument calls that do nothing
// (notes reach the layout only as MIDI).
template <class Base>
class VorbelAUMIDIFlavour : public VorbelAUFlavour<Base> {
public:
    using VorbelAUFlavour<Base>::VorbelAUFlavour;

    au::OSStatus HandleMidiEvent(au::UInt8 status, au::UInt8 channel, au::UInt8 data1, au::UInt8 data2,
                                 au::UInt32 startFrame) override {
        // The this-> is needed: shell_ lives in a base that depends on the template parameter, so
        // the bare name would not be found.
        return this->shell_.handleMidiEvent(status, channel, data1, data2, startFrame);
    }
};

// Completes the music device interface on top of the MIDI flavour. The instrument and note calls
// report success without touching their arguments, so a host that uses them sees no error.
template <class Base>
class VorbelAUInstrumentFlavour : public VorbelAUMIDIFlavour<Base> {
public:
    using VorbelAUMIDIFlavour<Base>::VorbelAUMIDIFlavour;

    au::OSStatus PrepareInstrument(au::MusicDeviceInstrumentID) override { return au::noErr; }
    au::OSStatus ReleaseInstrument(au::MusicDeviceInstrumentID) override { return au::noErr; }
    au::OSStatus StartNote(au::MusicDeviceInstrumentID, au::MusicDeviceGroupID, au::NoteInstanceID*, au::UInt32,
                           const au::MusicDeviceNoteParams&) override {
        return au::noErr;
    }
    au::OSStatus StopNote(au::MusicDeviceGroupID, au::NoteInstanceID, au::UInt32) override { return au::noErr; }
    // Immediate events are applied whatever the base answered.
    au::OSStatus ScheduleParameter(const au::AudioUnitParameterEvent* events, au::UInt32 count) override {
        // Base is the Audio Unit class itself here, not the flavour templates in between. Its
        // status is dropped, so the host gets noErr for every list of events.
        Base::ScheduleParameter(events, count);
        return au::noErr;
    }
};

} // namespace kestro
