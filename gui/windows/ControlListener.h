#pragma once

namespace kestro {

class Parameter;

// How a control (choice, check box, slider, knob) finds the parameter it
// stands for: its owner answers by the control's id. Not owned by the
// control.
class ControlListener {
public:
    virtual ~ControlListener() = default;
    // Null when the control stands for no parameter.
    virtual Parameter* getParameter(int controlId) = 0;
};

// A parameter the user has just set through a panel (MIDI learn), or null
// to end the current learn target.
class ParameterUpdateCallback {
public:
    virtual ~ParameterUpdateCallback() = default;
    virtual void parameterUpdated(Parameter* parameter) = 0;
};

} // namespace kestro
