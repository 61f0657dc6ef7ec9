#pragma once

#include "engine/factory/BuiltinCatalogue.h"
#include "engine/factory/Factory.h"
#include "engine/factory/Generator.h"
#include "engine/module/Vorbel.h"
#include "engine/parameters/Parameter.h"
#include "engine/parameters/ParameterProperties.h"
#include "platform/log/TraceLog.h"
#include "tests/fixtures/FakeEngineContext.h"

#include <memory>

// What the layout and preset fuzzers build modules with: a module with
// ports of every kind and parameters of every type, bound to a catalogue
// class, and a quiet engine.

namespace kestro::fuzz {

class FuzzModule : public Vorbel {
public:
    FuzzModule() {
        typeId = "com.kestro.Gain";
        sampleInCount = sampleOutCount = 2;
        midiInCount = midiOutCount = magnitudeInCount = frequencyOutCount = 1;
#if VORBEL_HAS_DISCRETE
        discreteInCount = discreteOutCount = 1;
#endif
        addParameter(std::make_unique<Parameter>(this, 0, "Level", GuiSlider, true, 0.5, 0.0, 10.0, 0.01, "", 2));
        addParameter(std::make_unique<Parameter>(this, 1, "Label", "x", GuiTextBox, true));
        addParameter(std::make_unique<Parameter>(this, 2, "On", true, GuiCheckbox, true));
        addParameter(std::make_unique<Parameter>(this, 3, "Steps", 7, GuiSlider, true, "", 0, 100));
        auto file = std::make_unique<Parameter>(this, 4, "File", "", GuiTextBox, true);
        file->setProperty(ParameterProperty::IsFilename, "1");
        file->setProperty(ParameterProperty::FileOperation, "save");
        addParameter(std::move(file));
        auto disabled = std::make_unique<Parameter>(this, 5, "Off", 0.0 < 1.0, GuiCheckbox, true);
        disabled->setProperty(ParameterProperty::IsDisabled, "1");
        addParameter(std::move(disabled));
    }
    void process() override {}
};

class NullSink : public LogSink {
public:
    void writeLine(LogLevel, std::string_view) override {}
};

// The engine every input is built for; set up once per process.
inline test::FakeEngineContext& fuzzEngine() {
    static test::FakeEngineContext* engine = [] {
        static NullSink sink;
        TraceLog::setSink(&sink);
        BuiltinCatalogue::bindMaker("Gain", &makeBuiltin<FuzzModule>);
        Factory::get();
        return new test::FakeEngineContext();
    }();
    return *engine;
}

} // namespace kestro::fuzz
