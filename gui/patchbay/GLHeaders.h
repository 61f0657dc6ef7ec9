#pragma once

// Fixed-function OpenGL (compatibility profile) as the patchbay draws.
#include <GL/gl.h>
