#pragma once

#include <wx/bitmap.h>

namespace kestro {

// GUI thread. A GIF of the bundle's images folder (the transport buttons the
// players and the transport share); an empty bitmap and an error line when
// it cannot be read.
wxBitmap loadBundleGif(const char* name);

} // namespace kestro
