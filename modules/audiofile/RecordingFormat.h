#pragma once

#include "engine/core/Sample.h"

#include <cstdint>
#include <string>

namespace kestro {
class StreamedAudioFileWrite;
class Streamer;
}

namespace kestro::recording_format {

// What the recorder and the audio buffer offer alike for the files they
// write: the "Bit depth" choice and the container an extension names.

inline constexpr const char* kBitDepths[] = {"16 bits", "24 bits", "32 bits float"};

// The bits of a "Bit depth" choice; otherwise for an index the list lacks.
std::int32_t bitsOfChoice(std::int32_t choice, std::int32_t otherwise);

// The writer's container (StreamedAudioFileWrite::kWAV, ...) for a file
// extension in any case; -1 for one that names none.
std::int32_t containerOfExtension(std::string extension);

// A sample as a file of integer samples takes it: within [-1, 1], NaN as 0.
float integerSample(Sample v);

// Render thread: count interleaved samples of channels channels into file,
// in runs of whole frames that fit its buffers (a block can be longer
// than two seconds at a low rate).
void writeSamples(StreamedAudioFileWrite& file, const float* samples, std::uint32_t count, std::uint32_t channels,
                  bool direct);

// Owning thread: a stopped take's file is closed on the disk thread after
// its last buffers. The next take of that name waits for it, so it neither
// continues a header that misses them nor has them written over its own
// frames. False after five seconds when the file stays open (another
// writer has it).
bool waitForEarlierWriter(Streamer& streamer, const std::string& systemPath);

} // namespace kestro::recording_format
