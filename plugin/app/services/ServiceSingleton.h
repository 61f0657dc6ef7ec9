#pragma once

// The pattern moved to the engine so that services below the plug-in shell
// (the media pool, the disk streamer) can use it too.
#include "engine/core/ServiceSingleton.h"
