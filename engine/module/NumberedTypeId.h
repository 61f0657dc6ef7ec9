#pragma once

#include <string>
#include <string_view>

namespace kestro {

// The type identifier of a module made in several sizes:
// "com.kestro.<stem>_<number>", for example numberedTypeId("MIDIMatrix2", 4)
// is "com.kestro.MIDIMatrix2_4". Any thread; allocates.
std::string numberedTypeId(std::string_view stem, long number);

} // namespace kestro
