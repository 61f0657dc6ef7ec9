#pragma once

#include <cstdint>

namespace kestro {

// One argument of an outgoing OSC message, numbered like the parameter
// types: 0 float ('f'), 1 text ('s'), 2 bool and 3 int (both 'i'). The
// text must stay valid until the message has been written.
struct OSCSendArgument {
    enum Kind : std::int32_t { Float = 0, Text = 1, Bool = 2, Int = 3 };
    Kind kind = Float;
    float floatValue = 0.0f;
    std::int32_t intValue = 0;
    const char* text = "";

    static OSCSendArgument ofFloat(float v) { return {Float, v, 0, ""}; }
    static OSCSendArgument ofInt(std::int32_t v) { return {Int, 0.0f, v, ""}; }
    static OSCSendArgument ofBool(bool v) { return {Bool, 0.0f, v ? 1 : 0, ""}; }
    static OSCSendArgument ofText(const char* v) { return {Text, 0.0f, 0, v ? v : ""}; }
};

} // namespace kestro
