#pragma once

#include "engine/core/Sample.h"

#include <cstdint>

namespace kestro::audiofile {

// The readers of a streamed block: channel samples in the file's storage
// (16-bit integers or 32-bit floats) into an output block. Plain readers
// copy count samples from index start; interpolating ones render count
// samples from position x with the given increment, through the 4-point
// Hermite (Catmull-Rom) polynomial on s[i-1] .. s[i+2].
void readPlain16(const void* samples, Sample* out, std::uint32_t count, std::uint64_t start);
void readPlainFloat(const void* samples, Sample* out, std::uint32_t count, std::uint64_t start);
void readHermite16(const void* samples, Sample* out, std::uint32_t count, double x, float ratio);
void readHermiteFloat(const void* samples, Sample* out, std::uint32_t count, double x, float ratio);

} // namespace kestro::audiofile
