#pragma once

#include "modules/routing/AudioMatrix2.h"

namespace kestro {

// The fixed 8 x 8 mono audio matrix.
class AudioMatrix : public AudioMatrix2 {
public:
    AudioMatrix();
};

} // namespace kestro
