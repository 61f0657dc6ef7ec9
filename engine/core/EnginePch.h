// Headers most of the engine and the libraries above it parse: precompiled
// once by vorbel_engine and reused by the libraries built on it.
#pragma once

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "engine/group/VorbelGroup.h"
#include "engine/module/Vorbel.h"
#include "engine/parameters/Parameter.h"
