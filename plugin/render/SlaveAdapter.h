#pragma once

#include "engine/module/MIDINoteRoom.h"
#include "plugin/render/HostMIDIRecord.h"
#include "plugin/render/HostTransportRecord.h"

#include <array>
#include <cstdint>
#include <vector>

namespace kestro {

class SlaveAdapterListener;

// Re-blocks host render calls of any frame count into internal blocks of a
// fixed size B for the layout. Each process() call appends the host's audio,
// MIDI and transport to ring buffers and queues, runs every whole internal
// block that is available through the listener, and hands the host exactly
// the frames it asked for, B samples late (the latency; 0 with the
// zero-latency start, which holds only while every host block is a whole
// multiple of B). Samples are 32-bit floats, as in the host's buffers.
//
// Every MIDI record keeps its place in the sample stream: an input record at
// offset k reaches the listener in the internal block holding that sample,
// an output record leaves for the host B samples after it was made. While
// the host plays, the adapter keeps its own musical position: it takes the
// host's position when the host starts (as it stands at the first sample of
// the internal block the start falls in, which may lie before the start),
// then advances by the tempo it measures over the host blocks each internal
// block covers; a host that moves while it plays is taken again at the
// first internal block after the move.
//
// One per plug-in instance. Built on the host's main thread; reset, leave,
// process and resetServerSize on the render thread; never two threads at
// once. process allocates only when an event list or the transport queue
// outgrows the room reserved at construction.
class SlaveAdapter {
public:
    // Channel counts, the internal block size B and the host's largest frame
    // count H (all in samples). The rings hold 3 x max(B, H) samples per
    // channel. The listener is not owned.
    SlaveAdapter(std::int32_t inputs, std::int32_t outputs, std::int32_t internalBlock, std::int32_t hostMaximum,
                 SlaveAdapterListener* listener);
    ~SlaveAdapter();

    SlaveAdapter(const SlaveAdapter&) = delete;
    SlaveAdapter& operator=(const SlaveAdapter&) = delete;

    // Host reset: empties the rings, event lists and transport queue; the
    // next process restarts the output offset. B, the zero-latency flag and
    // the adapter's own transport keep their values. The records that end a
    // note stay, at offset 0, as at a restart for the road.
    void reset();
    // Render thread, when the render switches from direct processing to the
    // adapter: a new B (nothing when it is the current one) with a restart
    // (reallocating the rings only beyond the largest internal block, 2048).
    // What waited in the rings is dropped with its MIDI and transport, except
    // the records that end a note (note-offs, pedal releases, all notes or
    // sound off, reset of the controllers): they reach the listener at the
    // start of the first block, and the host at the start of the next call.
    // The adapter's own position is given up: the next playing block takes
    // the host's.
    void resetServerSize(std::int32_t internalBlock);
    // Render thread, when the render leaves the adapter for direct
    // processing: the same drop and restart as resetServerSize, B kept; the
    // records that end a note go to the front of midiIn (the host MIDI of the
    // direct call) and to the end of midiOut, at offset 0.
    void leave(HostMIDIList& midiIn, HostMIDIList& midiOut);

    // One host render call of frames samples (at most the host maximum
    // given at construction). inputs: one pointer per input channel (ignored
    // without inputs; a null pointer reads as silence); outputs: one pointer
    // per output channel (null ones are skipped). midiIn is read, not
    // emptied; the MIDI due in this call is appended to midiOut. hostSync is
    // the host's record completed for this call by dumpSyncInfo.
    void process(const float* const* inputs, float* const* outputs, std::int32_t frames, const HostMIDIList& midiIn,
                 HostMIDIList& midiOut, const HostTransportRecord& hostSync);

    // Samples by which the output trails the input: B, or 0 with the
    // zero-latency start (before the first call after a restart: what that
    // call will choose).
    std::int32_t getLatency() const;
    std::int32_t getInternalBlock() const { return block_; }
    std::int32_t getRingLength() const { return ringLength_; }
    // Samples waiting in the input rings, and ready at the front of the
    // output rings, between calls.
    std::int32_t getInputFill() const { return fill_; }
    std::int32_t getOutputOffset() const { return outputOffset_; }
    // The transport handed to the listener for the last internal block.
    const HostTransportRecord& getTransport() const { return sync_; }

    // Chooses the output offset at the next restart: 0 instead of B. Set by
    // the render for host blocks that are powers of two above 2048.
    bool zeroLatency = false;

private:
    struct QueuedTransport {
        HostTransportRecord record;
        std::int32_t start = 0;      // input ring position of the host block's first sample
        std::int32_t length = 0;     // samples of that host block
        std::int32_t remaining = 0;  // of them not yet run through an internal block
        double advancePerSample = 0; // quarter notes
    };

    // length: L; capacity: samples per channel actually made (at least L).
    bool allocateRings(std::int32_t length, std::int32_t capacity);
    void pointChannels();
    void dropWaiting();
    void restartIfDue();
    void refuse(float* const* outputs, std::int32_t frames);
    void takeAudio(const float* const* inputs, std::int32_t frames);
    void takeMIDI(const HostMIDIList& midiIn, std::int32_t frames);
    void takeTransport(const HostTransportRecord& hostSync, std::int32_t frames);
    void runBlock(std::int32_t inputStart, std::int32_t outputStart, const HostTransportRecord& hostSync);
    void takeBlockEvents(std::int32_t inputStart);
    void followHost(std::int32_t inputStart, const HostTransportRecord& hostSync);
    void advanceTransport();
    void dropProcessedInput(std::int32_t processed, std::int32_t total);
    void padOutputFor(std::int32_t frames);
    void deliver(float* const* outputs, std::int32_t frames, HostMIDIList& midiOut);

    std::int32_t inputCount_;
    std::int32_t outputCount_;
    std::int32_t block_;        // B
    std::int32_t hostMaximum_;  // H
    std::int32_t ringLength_ = 0;  // L, samples per ring channel
    std::int32_t ringCapacity_ = 0; // samples made per ring channel, at least L
    std::vector<float> inputRing_;   // channel k at k x L
    std::vector<float> outputRing_;
    std::vector<float*> inputChannels_;
    std::vector<float*> outputChannels_;
    std::vector<const float*> blockInputs_;
    std::vector<float*> blockOutputs_;
    std::int32_t fill_ = 0;          // F
    std::int32_t outputOffset_ = 0;  // O
    std::int32_t latency_ = 0;
    bool restart_ = true;
    HostMIDIList pendingInput_;   // offsets from input ring position 0
    HostMIDIList pendingOutput_;  // offsets from output ring position 0
    HostMIDIList blockInput_;
    HostMIDIList blockOutput_;
    std::array<MIDINoteRoom, 16> outputRooms_;  // pendingOutput_'s, by port
    std::vector<QueuedTransport> transportQueue_;
    HostTransportRecord sync_;  // S
    SlaveAdapterListener* listener_;
};

} // namespace kestro
