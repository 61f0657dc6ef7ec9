#pragma once

#include "engine/group/GroupConnector.h"
#include "engine/module/MIDINoteRoom.h"
#include "engine/module/RenderPlan.h"
#include "engine/poly/GroupWrapper.h"
#include "engine/poly/VoiceAllocator.h"
#include "engine/threads/MutexOLD.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace kestro {

class VoiceCloner;
class VorbelContext;
class VorbelGroup;

// Turns one group into a polyphonic instrument: it takes the group's place
// in the layout and runs polyphony + 1 copies of it, the voices. The MIDI
// of the first MIDI input is split note by note over the voices
// (VoiceAllocator); audio and discrete input reach every running voice
// unchanged; the running voices' audio outputs are summed and their event
// outputs merged. The group's last audio output is not an output of the
// container but each voice's activity signal: a released voice whose
// activity ends a block at zero is free again.
//
// Voice 0 is the wrapped group itself and stands for the container outside
// processing (window, parameters, presets, geometry; see GroupWrapper).
// The other voices are copies made by a VoiceCloner; a change of a
// parameter of voice 0 reaches the same parameter of every copy over links
// kept on voice 0's parameter source (not listed by the parameter pool).
//
// Threads: construction, init, setPolyphony, takeOriginalGroup and
// destruction on the GUI thread; process on the render thread, which only
// try-locks "POLY" and outputs silence while setPolyphony holds it.
class PolyphonicVorbel : public GroupWrapper, private VoiceSinkSwitch {
public:
    static constexpr const char* kTypeId = "com.kestro.PolyphonicVorbel";

    // GUI thread. Wraps group (which holds its modules and cables and is
    // owned by the container from now on) and makes polyphony copies of it
    // with cloner (the installed one when null). The group's parameter
    // links that survive the move are made again on the container; links
    // between modules inside the group stay, and every copy has them; links
    // from them across the group's edge go (droppedLinks names them). A
    // polyphony outside ContainerLimits is corrected with a log line; fewer
    // copies than asked, when cloning fails, lower the polyphony to match.
    PolyphonicVorbel(VorbelContext* instance, VorbelGroup* group, std::uint32_t polyphony,
                     VoiceCloner* cloner = nullptr);
    // Deletes every voice, voice 0 included.
    ~PolyphonicVorbel() override;

    // GUI thread. Builds the voice table and the ports (named after voice
    // 0's); the voices keep the context they were made with.
    bool init(VorbelContext* context, DSPInfo* dspInfo) override;
    // Render thread: routes the block's notes and runs the voices.
    void process() override;
    // Render thread, inside a one-sample adapter: the same, one sample at a
    // time. beginSampleMode try-locks "POLY" for the adapter's whole block
    // (a block that finds it busy is silent) and passes the call on to
    // every voice, as endSampleMode does before it unlocks.
    void beginSampleMode() override;
    void processSample() override;
    void endSampleMode() override;
    void dspInfoChanged() override;
    void updateChannelNames() override;
    void setParentGroup(VorbelGroup* group) override;
    void setUID(const std::string& uid) override;
    void start() override;
    // GUI thread, no block running; takes "POLY" blocking. Stops every
    // voice and leaves every voice idle, with the pedal up.
    void stop() override;
    void setOffline() override;
    void preDSPInfoChanged() override;
    bool resetDSPInfo(DSPInfo* dspInfo) override;
    // Voice 0's links without those of the container's own ids and without
    // the links that drive the copies, then the container's own.
    void getLinks(ParameterLinkList& out) override;

    VorbelGroup* wrappedGroup() const override { return voices_.empty() ? nullptr : voices_.front(); }

    // GUI thread, takes "POLY" blocking: removes voices from the end or
    // makes new copies, then rebuilds the voice table (every voice idle; a
    // kept voice that sounded is sent All Notes Off and a note-off of its
    // note ahead of its next note). The notes the voices sent out of the
    // MIDI outputs end at the start of the next block. Corrected like the
    // constructor's polyphony.
    void setPolyphony(std::uint32_t polyphony);
    // GUI thread, takes "POLY" blocking: makes every copy again from voice 0
    // as it is now (a relation the layout reader gave voice 0 after the
    // copies were made), then rebuilds the voice table.
    void remakeCopies();
    // GUI thread. Deletes the copies, unlinks voice 0 from them, clears its
    // container marks and hands it back to the caller; the container holds
    // no voice afterwards.
    VorbelGroup* takeOriginalGroup();

    // Settings; any thread, seen by the next block.
    std::int32_t getNoteProtection() const { return allocator_.noteProtection(); }
    void setNoteProtection(std::int32_t value) { allocator_.setNoteProtection(value); }
    std::int32_t getStealingPriority() const { return allocator_.stealingPriority(); }
    void setStealingPriority(std::int32_t value) { allocator_.setStealingPriority(value); }
    bool getRetrigger() const { return allocator_.retrigger(); }
    void setRetrigger(bool on) { allocator_.setRetrigger(on); }

    std::uint64_t getPolyphony() const { return polyphony_; }
    std::uint64_t getVoiceCount() const { return voiceCount_; }
    const std::vector<VorbelGroup*>& getVoices() const { return voices_; }
    const VoiceAllocator& allocator() const { return allocator_; }
    MutexOLD& polyLock() { return lock_; }

protected:
    // "Set As Current" of voice 0 is fired here as well.
    bool firesOwn(std::int32_t id) const override;

private:
    void wakeVoice(std::size_t voice) override;
    void sleepVoice(std::size_t voice) override;

    // GUI thread. Appends up to count copies of voice 0 and links voice 0's
    // parameters to them; answers how many were made.
    std::size_t createVoices(std::size_t count);
    // Unlinks source from the last voice (unless it is the last voice) and
    // deletes that voice.
    void removeLastVoice(VorbelGroup* source);
    // setPolyphony's work; anew: every copy is made again.
    void changeVoices(std::uint32_t wanted, bool anew);
    void linkToCopy(VorbelGroup* copy);
    void collectVoiceParameters(VorbelGroup* voice, ParameterList& out);
    void buildVoiceTable();
    void allocateVoiceScratch();
    // GUI thread: a render plan for every voice, all sharing the first's
    // shared blocks (the voices run one after the other).
    void makeVoicePlans();
    // Render thread, under "POLY": the notes of a block of frames routed
    // to the voices, and the ends of what changed voices sent out.
    void routeNotes(std::uint32_t frames);
    void endNotesOfChangedVoices();
    // Render thread: a voice's feed of events (its notes, the discrete
    // inputs), and what it gave out appended to the container's outputs.
    GroupPortBuffers voiceFeed(std::size_t v);
    void appendVoiceEvents();
    void runVoice(std::size_t v, std::uint32_t frames);
    void runVoiceSample(std::size_t v);
    void recordGroupLinks(VorbelGroup* group);
    void restoreGroupLinks(const std::string& groupUID);

    VoiceAllocator allocator_;
    std::uint64_t polyphony_ = 0;
    std::uint64_t voiceCount_ = 0;
    std::vector<VorbelGroup*> voices_;  // owned; voice 0 first
    VoiceCloner* cloner_ = nullptr;
    MutexOLD lock_{"POLY"};
    std::vector<RecordedLink> recordedLinks_;

    // The group's port layout (the container has one audio output fewer).
    std::uint32_t groupAudioOuts_ = 0;
    std::uint32_t groupMidiOuts_ = 0;
    std::uint32_t groupDiscreteOuts_ = 0;
    std::uint32_t groupMidiIns_ = 0;

    // What a voice's output connector hands over each block, before it is
    // added into the container's outputs.
    std::vector<Sample> voiceAudio_;
    std::vector<Sample*> voiceAudioBlocks_;
    std::vector<Sample> voiceValues_;  // sample mode: one value per audio output
    std::unique_ptr<std::vector<MIDIEvent>[]> voiceMIDI_;
#if VORBEL_HAS_DISCRETE
    std::unique_ptr<std::vector<DiscreteEvent>[]> voiceDiscrete_;
#endif
    GroupPortBuffers voiceOutputs_;
    // One a MIDI output: the voices' events merge within its room.
    std::unique_ptr<MIDINoteRoom[]> outputRooms_;
    // The voices were changed: what they sent out has no end coming, so
    // the next block ends it. Under "POLY".
    bool outputNotesToEnd_ = false;
    // Where the next block starts when none goes by unrouted; render thread.
    std::uint64_t nextRoutedTime_ = 0;
    // beginSampleMode took "POLY"; render thread.
    std::uint8_t sampleModeLocked_ = 0;
    // One a voice: the voice's inside, walked after its feed; render
    // thread, under "POLY".
    std::vector<std::unique_ptr<RenderPlan>> voicePlans_;
};

} // namespace kestro
