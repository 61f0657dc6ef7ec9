/*
 * Pops and pushes sample values on triggers, with block and single-sample processing sharing one
 * step. Both adopt any larger room before stepping, so pushes can use it at once.
 */
#include "modules/values/SampleStack.h"

#include "engine/dsp/DSPInfo.h"

namespace kestro {

namespace {
namespace sample_stack {
constexpr const char* kInputNames[] = {"Value Input", "Pop Trigger Input", "Push Trigger Input"};
constexpr const char* kOutputNames[] = {"Value Output", "Empty Stack Trigger Output"};
} // namespace sample_stack
} // namespace

SampleStack::SampleStack()
    : StackModule({.typeId = "com.kestro.SampleStack", .typeName = "Stack", .ports = {.sampleIn = 3, .sampleOut = 2},
                   .capabilitiesOn = CapSampleMode, .inputNames = sample_stack::kInputNames,
                   .outputNames = sample_stack::kOutputNames}) {}

// The pop comes before the push, so with both triggers on one sample the output is an earlier
// value, not the arriving one. Inputs are passed by value, so writing out cannot change the value
// still to be pushed.
void SampleStack::step(Sample value, Sample pop, Sample push, bool lifo, Sample& out, Sample& empty) {
    Sample popped = 0;
    bool emptied = false;
    out = this->pop(pop == 1.0, popped, emptied) ? popped : Sample(0);
    empty = emptied ? Sample(1) : Sample(0);
    if (push == 1.0)
        this->push(value, lifo);
}

void SampleStack::process() {
    store_.adoptRoom();
    // Read once, so one order holds for the whole block; it affects pushes only, as pop is not
    // given it.
    const bool atFront = lifo();
    const std::int32_t frames = dspInfo->bufferSize;
    for (std::int32_t s = 0; s < frames; ++s)
        step(sampleIn[ValueIn][s], sampleIn[PopIn][s], sampleIn[PushIn][s], atFront, sampleOut[ValueOut][s],
             sampleOut[EmptyOut][s]);
}

void SampleStack::processSample() {
    store_.adoptRoom();
    step(sampleInValues[ValueIn], sampleInValues[PopIn], sampleInValues[PushIn], lifo(), sampleOutValues[ValueOut],
         sampleOutValues[EmptyOut]);
}

} // namespace kestro
