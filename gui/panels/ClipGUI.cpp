/*
 * Supplies the number handling for the two bound boxes: shown formats a parameter's value as text,
 * and commit parses typed text and stores it. The base class calls both, and a true result from
 * commit makes it apply the parameter.
 */
#include "gui/panels/ClipGUI.h"

#include "engine/parameters/Parameter.h"
#include "engine/util/StringUtils.h"
#include "modules/basic/Clip.h"

#include <cmath>

namespace kestro {

namespace clip_gui {

double valueOf(Parameter* p) {
    double value = 0.0;
    if (p)
        p->getValue(value);
    return value;
}

} // namespace clip_gui

ClipGUI::ClipGUI(wxWindow* parent, Clip& clip, int firstId) : BoundBoxesPanel(parent, clip, firstId) {
    refreshFromModule({});
}

std::string ClipGUI::shown(int which) {
    std::string text;
    KDoubleToString(text, false, clip_gui::valueOf(module_.getParameter(which)));
    return text;
}

bool ClipGUI::commit(int which, const std::string& text) {
    Parameter* p = module_.getParameter(which);
    const double other = clip_gui::valueOf(module_.getParameter(1 - which));
    double typed = 0.0;
    if (!p || !KStringToDouble(text.c_str(), typed) || !std::isfinite(typed))
        return false;
    // Equal bounds are refused too: with an upper bound of 1, typing 1 as the lower one fails.
    if (which == 0 ? !(typed < other) : !(typed > other))
        return false;
    p->setValue(static_cast<float>(typed));
    return true;
}

} // namespace kestro
