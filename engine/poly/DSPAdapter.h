#pragma once

#include "engine/clock/ClockListener.h"
#include "engine/group/GroupConnector.h"
#include "engine/module/ClockRegistration.h"
#include "engine/module/MIDINoteRoom.h"
#include "engine/module/RenderPlan.h"
#include "engine/poly/GroupWrapper.h"
#include "engine/poly/RateConverter.h"
#include "engine/threads/MutexOLD.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace kestro {

class DSPInfo;
class VorbelContext;
class VorbelGroup;

// Runs one group, the inner group, in a DSP context of its own. It takes
// the group's place in the layout with the group's audio, MIDI and
// discrete ports (spectral ports are not carried) and stands in for it
// outside processing (GroupWrapper).
//
// OneSampleMode: the inner block is one sample at the outer rate; every
// module inside runs sample by sample (pullSample), so a feedback loop
// inside is delayed by one sample. MIDI events reach the inside at their
// sample and leave at the sample they were made.
//
// RateMode: the inner rate and block size are the outer ones times the
// multiplier; audio crosses through two resamplers (RateConverter), MIDI
// offsets are scaled, and one inner block runs per outer block (a short
// outer block, from a host block of fewer frames, runs the inner samples
// that fall in it, an inner block of its length or none). The stream
// is delayed by the resamplers' filter delays. Sync records reach the
// modules inside counted in inner samples, and those of sources inside
// reach the outside in outer ones (SyncSource hands each listener the
// record at its context's rate). A multiplier for which the
// inner rate is not one a DSP context accepts, or for which an inner block
// would not last as long as an outer one, is not used: the adapter logs it
// and runs the group at the outer rate until the outer context fits again.
//
// Threads: construction, init, the DSP context changes, takeGroup and
// destruction on the GUI thread while processing is held off;
// setSampleRateMultiplier on the GUI thread while audio runs (it takes
// "DSPA", and a rate-mode block that finds it busy is silent); process and
// the sample-mode operations on the render thread.
class DSPAdapter : public GroupWrapper, private ClockListener {
public:
    static constexpr const char* kTypeId = "com.kestro.DSPAdapter";
    enum Mode : std::int32_t { OneSampleMode = 0, RateMode = 1 };

    // GUI thread. Wraps group (owned from now on) and moves it to a context
    // made from settings (rate, block, FFT size, overlap, precision). Links
    // between two parameters inside the group survive; links across its
    // edge do not (droppedLinks names them). The resampler quality comes from the configuration.
    DSPAdapter(VorbelContext* instance, VorbelGroup* group, const DSPInfo& settings, std::int32_t mode,
               double multiplier);
    ~DSPAdapter() override;

    // GUI thread. Ports named after the group's; in rate mode the
    // resamplers and buffers for the outer context.
    bool init(VorbelContext* context, DSPInfo* dspInfo) override;
    // Render thread.
    void process() override;
    // GUI thread, processing held off: the outer context changed.
    void dspInfoChanged() override;
    void updateChannelNames() override;
    void setParentGroup(VorbelGroup* group) override;
    void setUID(const std::string& uid) override;
    void start() override;
    void stop() override;
    void setOffline() override;
    // A rate-mode adapter inside a one-sample adapter; nothing in one-sample mode.
    void beginSampleMode() override;
    void processSample() override;
    void endSampleMode() override;
    // The group's answer; bit 256 never.
    bool hasCapabilities(std::int32_t mask) override;
    // Rate mode: the inner group's sync source. The adapter follows it too,
    // so that it leaves the source when it goes; the inner group is added to
    // the source's listeners here, the adapter by the caller as for any module.
    void setSyncSource(SyncSource* source) override;
    SyncSource* getSyncSource() const override;
    // The inner group's links, then the adapter's own.
    void getLinks(ParameterLinkList& out) override;

    VorbelGroup* wrappedGroup() const override { return innerGroup_; }
    VorbelGroup* getGroup() const { return innerGroup_; }
    // GUI thread. Moves the group back to the outer context, clears its
    // container mark and hands it to the caller.
    VorbelGroup* takeGroup();

    // GUI thread, rate mode only, takes "DSPA": a new multiplier and a
    // context, resamplers and buffers for it. Refused (false, with a log
    // line, the old multiplier kept) in one-sample mode, for a value outside
    // ContainerLimits, and for one that does not fit the outer context.
    bool setSampleRateMultiplier(double multiplier);

    bool isRateMode() const { return rateMode_ != 0; }
    // The multiplier asked for (saved with the layout).
    double getSampleRateMultiplier() const { return multiplier_; }
    // The multiplier in use: the one asked for, or 1 while it does not fit.
    double getEffectiveMultiplier() const { return effective_; }
    std::int32_t getResamplerQuality() const { return quality_; }
    const DSPInfo* getInnerInfo() const { return innerInfo_.get(); }
    std::uint64_t getInnerTime() const { return innerTime_; }
    // Outer samples by which the rate path delays audio.
    std::size_t getLatency() const;
    MutexOLD& adapterLock() { return lock_; }

private:
    void countGroupPorts();
    void recordInsideLinks();
    void relinkInsideLinks();
    static std::int32_t readResamplerQuality();
    // GUI thread. The inner rate and block for the outer context (setting
    // the multiplier in use, logging one that does not fit).
    void chooseInner(std::int32_t& rate, std::int32_t& block);
    // GUI thread. A new inner context, the group moved to it, and (rate
    // mode) resamplers and buffers; innerTime starts again.
    void rebuildInner(std::int32_t rate, std::int32_t block);
    void moveGroupTo(DSPInfo* info);
    // Inner blocks of one sample at the outer rate (one-sample mode, or a
    // multiplier of 1 at outer blocks of one); the inner and outer contexts exist.
    bool runsSampleBySample() const;
    void allocateBuffers();
    void releaseBuffers();

    // Render thread; in rate mode with "DSPA" held.
    void processSamples();
    void processRate();
    void runInnerBlock();
    // The outer block's events into innerMIDI_ at the inner offsets of
    // their samples, for an inner block of inner frames that starts at
    // inner sample floor(phase x multiplier), phase being the outer samples
    // before the block since the inner blocks were last in step. Events
    // whose inner sample lies past that block wait for the next, at its
    // start.
    void scaleEventsIn(std::size_t phase, std::size_t inner);
    // The inner block's events (as scaleEventsIn placed it) into into, at
    // the outer offsets of their samples.
    void scaleEventsOut(std::vector<MIDIEvent>* into, std::size_t phase);
    // The inner samples of an outer block of frames that starts phase outer
    // samples after the inner blocks were last in step.
    std::size_t innerFramesFor(std::size_t phase, std::size_t frames) const;
    // Render thread, before the outer block: the inner context shows the
    // frames of the inner block it will run, so that sources inside, which
    // publish before it runs, count that block (a transport inside advances
    // by it).
    void clockTick(std::uint64_t sampleTime, bool preBlock) override;
    void silence(std::uint32_t frames);
    void keepNoteEnds();
    void handOnNoteEnds();

    VorbelGroup* innerGroup_ = nullptr;  // owned
    std::unique_ptr<DSPInfo> innerInfo_;
    RateConverter inputConverter_;
    RateConverter outputConverter_;
    std::uint64_t innerTime_ = 0;
    // Rate path: outer samples since an outer and an inner block last began
    // together, below the outer block size (short outer blocks run shorter
    // inner blocks). Render thread; 0 with every rebuild.
    std::size_t outerPhase_ = 0;
    std::uint8_t rateMode_ = 0;
    double multiplier_ = 1.0;
    double effective_ = 1.0;
    MutexOLD lock_{"DSPA"};
    std::int32_t quality_ = 4;
    std::uint8_t sampleModeLocked_ = 0;
    std::vector<RecordedLink> recordedLinks_;

    // The group's port counts that the adapter carries.
    std::uint32_t audioIns_ = 0;
    std::uint32_t audioOuts_ = 0;
    std::uint32_t midiIns_ = 0;
    std::uint32_t midiOuts_ = 0;
    std::uint32_t discreteIns_ = 0;

    // Rate path: the inner input blocks, the output connector's audio and
    // events, the scaled input events.
    std::vector<Sample> innerInput_;
    std::vector<Sample*> innerInputBlocks_;
    std::vector<Sample> innerOutput_;
    std::vector<Sample*> innerOutputBlocks_;
    std::unique_ptr<std::vector<MIDIEvent>[]> innerMIDI_;
    std::unique_ptr<std::vector<MIDIEvent>[]> outputMIDI_;
    // Rate path: input events whose inner sample comes in a later inner block.
    std::unique_ptr<std::vector<MIDIEvent>[]> laterMIDI_;
#if VORBEL_HAS_DISCRETE
    // The discrete inputs of the inner group receive nothing.
    std::unique_ptr<std::vector<DiscreteEvent>[]> noDiscrete_;
#endif
    // Rate mode: the note ends of blocks that found "DSPA" busy, for the
    // first block that runs (made with the adapter, kept by every rebuild).
    std::unique_ptr<std::vector<MIDIEvent>[]> unheardEnds_;
    std::uint8_t endsPending_ = 0;
    // Per-sample path: one value per port and the events of one sample.
    std::vector<Sample> inputValues_;
    std::vector<Sample> outputValues_;
    std::unique_ptr<std::vector<MIDIEvent>[]> sampleMIDI_;
    std::vector<std::size_t> midiCursor_;
    // One a MIDI output: the inner events leave within its room, those of
    // every sample of a block together.
    std::unique_ptr<MIDINoteRoom[]> outputRooms_;
    // The rate path's walk of the inner group (made with the adapter).
    std::unique_ptr<RenderPlan> innerPlan_;
    // Rate mode: the outer context's pre-block tick (clockTick).
    ClockRegistration blockStart_{*this, *this, true};
};

} // namespace kestro
