#pragma once

#include "engine/module/Vorbel.h"

#include <cstdint>
#include <vector>

namespace kestro {

class VorbelGroup;

// The buffers of one side of a group, port by port within each kind: what
// the group feeds its input connector with, or where the output connector
// copies to. Pointers into the group's own port buffers; not owned.
struct GroupPortBuffers {
    Sample* const* samples = nullptr;  // [k]: one block
    Sample* values = nullptr;          // [k]: one value (sample mode)
    std::vector<MIDIEvent>* midi = nullptr;
#if VORBEL_HAS_DISCRETE
    std::vector<DiscreteEvent>* discrete = nullptr;
#endif
    float* const* const* magnitude = nullptr;  // [k][frame]: one plane of bins
    float* const* const* frequency = nullptr;
};

// The inner end of a group's ports. The input connector's outputs mirror
// the group's inputs kind by kind and index by index, and hand the group's
// input data of the block (or sample) to the modules inside; the output
// connector's inputs mirror the group's outputs, and the group gathers
// them and copies them to its outputs. Cables inside the group that start
// at a group input start at the input connector; cables that end at a
// group output end at the output connector.
//
// Created, given ports and deleted only by its group (setChannels). It is
// not among the group's children and is never saved.
//
// Threads: feeding, copying and gathering run on the render thread inside
// the group's processing, without locks or (after the first blocks)
// allocation; port building on the GUI thread while the graph lock is held.
class GroupConnector : public Vorbel {
public:
    enum Side : std::uint8_t { OutputSide = 0, InputSide = 1 };

    GroupConnector(std::uint8_t side, VorbelGroup* group);
    ~GroupConnector() override;

    // Input connector, render thread: copies the group's input of this
    // block to the outputs. Pulled before its group processed the block,
    // it first has the group gather and process.
    void process() override;
    // Both reset the position inside a block-fed block.
    void beginSampleMode() override;
    // Input connector, render thread: delivers one sample of the feed.
    void processSample() override;
    void endSampleMode() override;
    // Stores the context and the DSP context only; the group builds the
    // ports with mirrorPorts.
    bool init(VorbelContext* context, DSPInfo* dspInfo) override;
    // The base rebuild; remembers whether the buffers exist.
    bool resetDSPInfo(DSPInfo* dspInfo) override;

    // GUI thread, graph lock held. Gives the connector, on its side (the
    // input connector outputs, the output connector inputs), these port
    // counts and builds the ports; false when the buffers could not be
    // allocated.
    bool mirrorPorts(std::uint32_t sample, std::uint32_t midi, std::uint32_t frequency, std::uint32_t magnitude,
                     std::uint32_t discrete);

    // --- input connector, render thread ------------------------------------------------
    // Block feed: samples, midi, discrete, magnitude and frequency of the
    // group's inputs; nothing is copied until process().
    void feed(const GroupPortBuffers& inputs);
    // Sample-mode feed: values, midi and discrete.
    void feedSingle(const GroupPortBuffers& inputs);
    // Block feed copied to the outputs at once.
    void feedAndCopy(const GroupPortBuffers& inputs);

    // --- output connector, render thread ------------------------------------------------
    // One sample of every input for time, pulled through the sources'
    // pullSample (spectral inputs get nothing).
    void gatherSample(std::uint64_t time);
    // Copies the gathered inputs to the group's outputs: whole blocks,
    // event vectors and planes (copyInputsTo) or single values and event
    // vectors (copySingleInputsTo).
    void copyInputsTo(const GroupPortBuffers& outputs);
    void copySingleInputsTo(const GroupPortBuffers& outputs);
    // After a block: mix flags of summing inputs cleared, event inputs
    // emptied. After a sample: sums restart from 0, event inputs emptied.
    void clearInputs();
    void clearSampleInputs();
    // Output connector: the notes input k holds that the group's output k
    // no longer holds open (the group's mode ended them there) are
    // forgotten here and by the modules inside that sent them, through
    // nested groups too.
    void forgetNotesEndedPast(std::uint32_t k, const MIDINoteRoom& groupOutput);

    // Input connector, render thread, for a render plan: whether the
    // group fed it for time, and process() without the sample outputs of
    // the mask (0 to 31), whose readers the plan points at the feed itself.
    bool isFedFor(std::uint64_t time) const { return fed_ && fedTime_ == time; }
    void takeFeed(std::uint32_t passedOutputs);

    std::uint8_t getSide() const { return side_; }
    VorbelGroup* getGroup() const { return group_; }
    bool isFed() const { return fed_ != 0; }
    std::uint32_t getSampleIndex() const { return sampleIndex_; }

private:
    void storeBlockFeed(const GroupPortBuffers& inputs);
    void copyFeeds(std::uint32_t passedOutputs = 0);
    void deliverSample();
    void gatherSampleConnections(std::uint64_t time);
    bool fedForCurrentTime() const { return fed_ && fedTime_ == currentTime; }

    std::uint8_t side_;
    Sample* const* sampleFeed_ = nullptr;
    Sample* singleValueFeed_ = nullptr;
    std::vector<MIDIEvent>* midiFeed_ = nullptr;
#if VORBEL_HAS_DISCRETE
    std::vector<DiscreteEvent>* discreteFeed_ = nullptr;
#endif
    float* const* const* magnitudeFeed_ = nullptr;
    float* const* const* frequencyFeed_ = nullptr;
    std::uint8_t fed_ = 0;
    // The block the feed belongs to: a feed left over from an earlier block
    // (the connector was not pulled then) is not used again.
    std::uint64_t fedTime_ = kNeverProcessed;
    VorbelGroup* group_;
    std::uint32_t sampleIndex_ = 0;
    std::uint8_t singleValueMode_ = 0;
    bool portsReady_ = false;
};

} // namespace kestro
