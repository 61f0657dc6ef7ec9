#pragma once

#include <cstdint>
#include <string>

typedef struct sf_private_tag SNDFILE;

namespace kestro {

// The fmt chunk of a WAV file of float samples ends with its extension
// size (cbSize), as it must for any format but PCM; libsndfile writes the
// 16 bytes of PCM's instead. Two bytes are kept for it in a JUNK chunk
// before the data while the file is written, and moved into the fmt chunk
// once the library has closed the file, so no sample moves.
class WavFmtExtension {
public:
    // Right after the open for writing, before the first frame: keeps the
    // room in a WAV file of float samples (format as written). No-op for
    // others, or when the library cannot add chunks.
    static void reserve(SNDFILE* file, std::int32_t format);

    // After the close: a WAV file whose non-PCM fmt chunk lacks the
    // extension size gets it, taken from a JUNK or PAD chunk of at least two
    // bytes before the data (a continued file has libsndfile's PAD there).
    // False when the file could not be read or written; a file with no such
    // room, or that needs nothing, is left as it is.
    static bool complete(const std::string& systemPath);
};

} // namespace kestro
