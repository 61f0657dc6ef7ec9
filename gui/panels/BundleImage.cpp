/*
 * Resolves the image's path, makes sure wxImage can decode GIF and loads through a stream, with a
 * failure ending in one trace line.
 */
#include "gui/panels/BundleImage.h"

#include "gui/windows/ContainedGUI.h"
#include "platform/log/TraceLog.h"

#include <wx/image.h>
#include <wx/log.h>
#include <wx/wfstream.h>

#include <string>

namespace kestro {

wxBitmap loadBundleGif(const char* name) {
    std::string path = name;
    getImagePath(name, path);
    if (!wxImage::FindHandler(wxBITMAP_TYPE_GIF))
        wxImage::AddHandler(new wxGIFHandler);
    // Mutes wxWidgets' own log messages until the function returns.
    wxLogNull quiet;
    wxFileInputStream stream(wxString::FromUTF8(path));
    wxImage image;
    if (stream.IsOk() && image.LoadFile(stream, wxBITMAP_TYPE_GIF) && image.IsOk())
        return wxBitmap(image);
    TraceLog::error("loading through stream failed! for: " + path);
    return wxBitmap();
}

} // namespace kestro
