#pragma once

#include "engine/clock/ClockListener.h"
#include "engine/module/KitModule.h"
#include "engine/module/ClockRegistration.h"

#include <string>
#include <vector>

namespace kestro {

// The frame of the MIDI-to-parameter modules: the plain variant decodes its
// MIDI input from a post-block tick (it has no output anybody pulls), the
// passthrough variant when its MIDI output is pulled, passing every event
// on. Module::decode(events) does the module's own work on the render
// thread. Base is KitModule or one of the learn sources.
template <class Base>
class MIDIParamsModule : public Base, public ClockListener {
public:
    ~MIDIParamsModule() override {
        if (!passthrough_)
            clock_.detach();
    }

    void initDSP() override {
        Base::initDSP();
        if (!passthrough_)
            clock_.attach();
    }
    void preDSPInfoChanged() override {
        Base::preDSPInfoChanged();
        if (!passthrough_)
            clock_.beforeContextChange();
    }
    void dspInfoChanged() override {
        Base::dspInfoChanged();
        if (!passthrough_)
            clock_.afterContextChange();
    }

    // Render thread.
    void clockTick(std::uint64_t sampleTime, bool preBlock) override {
        if (preBlock || passthrough_ || this->getRequestedMode() != ModeProcess)
            return;
        if (!hasTickInput())
            return;
        this->gatherInputs(sampleTime, true);
        decode(this->midiIn[0]);
    }
    void process() override {
        decode(this->midiIn[0]);
        if (passthrough_)
            this->midiOut[0].insert(this->midiOut[0].end(), this->midiIn[0].begin(), this->midiIn[0].end());
    }

    bool isPassthrough() const { return passthrough_; }

protected:
    // GUI thread. The passthrough variant has a MIDI output and the type id
    // with "1" appended.
    MIDIParamsModule(ModuleShape shape, bool passthrough, bool keepPresets = false)
        : Base(variant(shape, passthrough, keepPresets)), passthrough_(passthrough) {}

    // Render thread.
    virtual void decode(const std::vector<MIDIEvent>& events) = 0;
    // Whether the tick has input to decode: by default, a cable on input 0.
    virtual bool hasTickInput() const { return !this->inputs.empty() && this->inputs[0].connectionCount > 0; }

    // Render thread: sets parameter p and propagates it over its links.
    void setAndFire(Parameter* p, double value) {
        if (!p)
            return;
        this->setParameter(p, value);
        this->fireParameterUpdate(p, true);
    }
    void setAndFire(Parameter* p, float value) {
        if (!p)
            return;
        this->setParameter(p, value);
        this->fireParameterUpdate(p, true);
    }

private:
    static ModuleShape variant(ModuleShape shape, bool passthrough, bool keepPresets) {
        static thread_local std::string id;
        id = shape.typeId;
        if (passthrough) {
            id += '1';
            shape.ports.midiOut = 1;
        }
        shape.typeId = id.c_str();
        shape.capabilitiesOff |= CapMIDIControl | CapRandomize | (keepPresets ? 0 : CapPresets);
        return shape;
    }

    const bool passthrough_;
    ClockRegistration clock_{*this, *this, false};
};

} // namespace kestro
