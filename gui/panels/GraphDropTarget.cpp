/*
 * Takes a dropped spectrum, a text list of numbers each closed by a semicolon, and writes it into
 * a module's bins from bin 0 upwards. OnData fetches the data and checks its format, then
 * OnDropText splits and stores it. The drop position plays no part, and bins beyond the end of the
 * list keep their values.
 */
#include "gui/panels/GraphDropTarget.h"

#include "engine/util/StringUtils.h"
#include "modules/spectral/SpectralUsingGraph.h"
#include "platform/log/TraceLog.h"

#include <wx/dataobj.h>

#include <algorithm>
#include <cmath>

namespace kestro {

// The base class takes ownership of the data object, so it is not deleted here.
GraphDropTarget::GraphDropTarget(SpectralUsingGraph& module)
    : wxDropTarget(new wxCustomDataObject(spectrumFormat())), module_(module) {}

const wxDataFormat& GraphDropTarget::spectrumFormat() {
    static const wxDataFormat format("application/x-kestro-spectrum");
    return format;
}

wxDragResult GraphDropTarget::OnData(wxCoord x, wxCoord y, wxDragResult suggested) {
    if (!GetData())
        return wxDragNone;
    auto* data = dynamic_cast<wxCustomDataObject*>(GetDataObject());
    if (!data || data->GetFormat() != spectrumFormat() || data->GetSize() == 0)
        return wxDragNone;
    // The size is given explicitly because the raw data need not end in a zero byte.
    const std::string text(static_cast<const char*>(data->GetData()), data->GetSize());
    return OnDropText(x, y, text) ? suggested : wxDragNone;
}

bool GraphDropTarget::OnDropText(wxCoord, wxCoord, const std::string& text) {
    const float low = module_.getMinimumValue();
    const float high = module_.getMaximumValue();
    std::int32_t bin = 0;
    std::size_t start = 0;
    // A value counts only once its semicolon is found: "0.5;0.7;0.9" fills bins 0 and 1 and
    // ignores 0.9. The loop header advances bin even after a continue, so a skipped value does not
    // shift the ones behind it.
    for (std::size_t end = text.find(';'); end != std::string::npos; end = text.find(';', start), ++bin) {
        const std::string piece = text.substr(start, end - start);
        start = end + 1;
        if (bin >= module_.binCount())
            break;
        double v = 0.0;
        if (!KStringToDouble(piece.c_str(), v))
            TraceLog::error("GraphCanvas::OnDropText");
        // A list from outside may hold anything; the curve takes only what
        // its parameters could.
        if (!std::isfinite(v))
            continue;
        // Clamped as a double before narrowing, so a huge number cannot overflow the float; with
        // limits 0 and 1, 1.7 is stored as 1.
        module_.setBinValue(bin, static_cast<float>(std::clamp(v, static_cast<double>(low), static_cast<double>(high))));
    }
    return true;
}

} // namespace kestro
