#pragma once

#include "gui/windows/ControlListener.h"
#include "modules/midiconv/MIDIParamsSourceLifeListener.h"

#include <cstdint>
#include <functional>
#include <string>

class wxWindow;

namespace kestro {

class MIDIParamsSource;
class Parameter;
class Vorbel;

// MIDI learn for one module window: while on, the parameter the user last
// touched in the panel is the target, and the first controller that moves
// on the chosen MIDI source is linked to it. Sources come from the
// window's own plug-in instance only. GUI thread.
class WindowLearn : public ParameterUpdateCallback, public MIDIParamsSourceLifeListener {
public:
    // status: shows a text in the window's status line.
    WindowLearn(Vorbel& module, std::function<void(const std::string&)> status);
    ~WindowLearn() override;

    // Switches learning on (a source chosen, parent for the choice) or
    // tells why it cannot; true when learning is on afterwards.
    bool start(wxWindow* parent);
    void stop();
    bool isLearning() const { return learning_; }
    // The idle tick's learn step.
    void step();

    // ParameterUpdateCallback.
    void parameterUpdated(Parameter* parameter) override;
    // MIDIParamsSourceLifeListener.
    void sourceDestroyed() override;

    // The message shown when the instance has no MIDI source.
    static const char* const kNoSourceMessage;

private:
    Vorbel& module_;
    std::function<void(const std::string&)> status_;
    bool learning_ = false;
    MIDIParamsSource* source_ = nullptr;
    Parameter* target_ = nullptr;
    std::int32_t ccType_ = 0;
};

} // namespace kestro
