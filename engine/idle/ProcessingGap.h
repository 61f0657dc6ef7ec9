#pragma once

#include <cstdint>

namespace kestro {

class Vorbel;

// True when the module's engine instance has gone on by more than one block
// since lastProcessed (the sample time of the module's last processed
// block), or when the module sits in no engine instance, where nothing else
// would process it. The idle side may then make a change the render thread
// otherwise makes at a block start. Not the render thread.
bool notProcessedForABlock(Vorbel& module, std::uint64_t lastProcessed);

} // namespace kestro
