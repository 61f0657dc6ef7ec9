/*
 * Turns the text of two number boxes into a counter's lower and upper bound, and the stored bounds
 * back into text. shown reads a parameter for display. commit parses what was typed, compares it
 * with the other bound as the module holds it at that moment, and writes only if the two stay
 * strictly ordered.
 */
#include "gui/panels/CounterGUI.h"

#include "engine/parameters/Parameter.h"
#include "modules/basic/Counter.h"

#include <wx/textctrl.h>

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>

namespace kestro {

namespace counter_gui {

std::int32_t wholeValueOf(Parameter* p) {
    double value = 0.0;
    if (!p || !p->getValue(value) || !std::isfinite(value))
        return 0;
    // Clamping comes before the cast, because converting a double outside the int range is
    // undefined. 3e9 gives INT_MAX, and 2.9 is cut to 2.
    if (value <= INT_MIN)
        return INT_MIN;
    return value >= INT_MAX ? INT_MAX : static_cast<std::int32_t>(value);
}

// Base 10, the whole text, within int (leading blanks and a sign allowed).
bool parseWhole(const std::string& text, std::int32_t& out) {
    if (text.empty())
        return false;
    errno = 0;
    char* end = nullptr;
    const long long value = std::strtoll(text.c_str(), &end, 10);
    // end must reach the terminator, so "12a" and "12 " are refused.
    if (errno == ERANGE || end == text.c_str() || *end != '\0' || value < INT_MIN || value > INT_MAX)
        return false;
    out = static_cast<std::int32_t>(value);
    return true;
}

} // namespace counter_gui

CounterGUI::CounterGUI(wxWindow* parent, Counter& counter, int firstId) : BoundBoxesPanel(parent, counter, firstId) {
    refreshFromModule({});
}

CounterGUI::~CounterGUI() {
    // A box losing the focus while it goes would commit into a dying panel.
    if (box(0))
        box(0)->SetFocus();
}

std::string CounterGUI::shown(int which) {
    return std::to_string(counter_gui::wholeValueOf(module_.getParameter(which)));
}

bool CounterGUI::commit(int which, const std::string& text) {
    Parameter* p = module_.getParameter(which);
    const std::int32_t other = counter_gui::wholeValueOf(module_.getParameter(1 - which));
    std::int32_t typed = 0;
    if (!p || !counter_gui::parseWhole(text, typed))
        return false;
    // Index 0 is the lower bound: with the other at 10, 9 is accepted and 10 refused.
    if (which == 0 ? typed >= other : typed <= other)
        return false;
    p->setValue(typed);
    return true;
}

} // namespace kestro
