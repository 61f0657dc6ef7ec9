#pragma once

#include "engine/core/Sample.h"
#include "tests/fixtures/ModuleHarness.h"
#include "tests/fixtures/ModuleTestTools.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

// Runs a one-input maths module over a list of inputs in each of its forms
// and gives one output value per input, so the case tables of its tests
// can be checked the same way in every form.

namespace kestro::maths_forms {

enum class Form { Blocks, OneSample, Events, EventsOneSample };

inline const char* formName(Form form) {
    switch (form) {
    case Form::Blocks: return "blocks";
    case Form::OneSample: return "one sample at a time";
    case Form::Events: return "events";
    case Form::EventsOneSample: return "events one sample at a time";
    }
    return "?";
}

// The forms this build has.
inline std::vector<Form> forms() {
    if (kHasDiscrete)
        return {Form::Blocks, Form::OneSample, Form::Events, Form::EventsOneSample};
    return {Form::Blocks, Form::OneSample};
}

inline bool isEvents(Form form) { return form == Form::Events || form == Form::EventsOneSample; }

// M(int discrete) with the choice parameter 0 set to `choice`. Inputs on
// the audio forms go through the build's sample type; events carry doubles.
// An event form must answer every value event with one event at its time.
template <class M>
std::vector<double> runForm(Form form, std::int32_t choice, const std::vector<double>& inputs,
                            std::int32_t sampleRate = 48000, std::int32_t blockSize = 16) {
    M module(isEvents(form) ? 1 : 0);
    std::vector<double> out;
#if VORBEL_HAS_DISCRETE
    std::vector<test::TimedEvent> events;
    for (std::size_t i = 0; i < inputs.size(); ++i)
        events.push_back({i, inputs[i], 0});
    test::EventPlayer player(form == Form::EventsOneSample ? events : std::vector<test::TimedEvent>{});
#endif
    test::ModuleHarness harness(module, blockSize, sampleRate);
    test::changeParameter(module, 0, choice);
    switch (form) {
    case Form::Blocks:
        harness.setInput(0, inputs);
        out = harness.runBlocks(inputs.size()).samples[0];
        break;
    case Form::OneSample:
        harness.setInput(0, inputs);
        out = harness.runSamples(inputs.size()).samples[0];
        break;
#if VORBEL_HAS_DISCRETE
    case Form::Events:
    case Form::EventsOneSample: {
        std::vector<test::TimedEvent> got;
        if (form == Form::Events) {
            harness.setDiscreteInput(0, events);
            got = harness.runBlocks(inputs.size()).events[0];
        } else {
            player.playInto(harness.context(), module, 0);
            got = test::pullEventSamples(module, 0, 0, inputs.size());
        }
        EXPECT_EQ(got.size(), inputs.size());
        for (std::size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].time, i);
            out.push_back(got[i].value);
        }
        break;
    }
#else
    default:
        break;
#endif
    }
    out.resize(inputs.size());
    return out;
}

// The value the form should give for an expected double result: the audio
// forms store it in the build's sample type.
inline double stored(Form form, double expected) {
    return isEvents(form) ? expected : static_cast<double>(static_cast<Sample>(expected));
}

} // namespace kestro::maths_forms
