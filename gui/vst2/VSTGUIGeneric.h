#pragma once

#include "gui/vst2/VSTWindowFrame.h"

#include <map>

class wxScrolledWindow;

namespace kestro {

// The window of a hosted VST2 plug-in without an editor of its own: the
// tool bars, then one row per plug-in parameter (name, slider 0 to 255,
// value text box, the plug-in's display of the value) and a status line.
class VSTGUIGeneric : public VSTWindowFrame {
public:
    static constexpr int kFirstRowId = 11000;

    VSTGUIGeneric(VorbelVST& module, wxWindow* parent);

    Parameter* getParameter(int controlId) override;
    int rowCount() const { return static_cast<int>(sliderToParameter_.size()); }

protected:
    void refreshParameter(std::int32_t id, Parameter* parameter) override;

private:
    void buildRows(wxScrolledWindow* table);
    void onSlider(wxCommandEvent& event);
    void onText(wxCommandEvent& event);
    void showRow(int sliderId, Parameter* parameter, bool moveSlider, bool setText);

    std::map<int, std::int32_t> sliderToParameter_;
    std::map<std::int32_t, int> parameterToSlider_;
};

} // namespace kestro
