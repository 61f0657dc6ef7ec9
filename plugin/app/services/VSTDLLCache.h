#pragma once

// The cache of loaded VST libraries lives with the hosting code; shutdown
// releases it here.
#include "hosting/vst2/VSTDLLCache.h"
