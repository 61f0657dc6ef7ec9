#pragma once

#include <string_view>

namespace kestro {

// Error lines caused by input from outside the process (OSC datagrams, the
// paths they carry). A sender can repeat a message thousands of times a
// second, so a line equal to the one before it is only counted; the count
// is written as "<line> (repeated N times)" when a different line comes.
// Callers write one line per message and shorten outside text first. Any
// thread but a render thread.
class OutsideInputLog {
public:
    static void error(std::string_view line);
    // The count held back, written now.
    static void flush();
};

} // namespace kestro
