/*
 * Turns load fractions into display text and averages four of them with equal weight: 0.1, 0.2,
 * 0.3 and 0.4 give about 0.25, shown as "25.00 %".
 */
#include "gui/mainwindow/StatusTexts.h"

#include <cstdio>

namespace kestro {

std::string loadText(const std::string& label, float load) {
    char number[64];
    std::snprintf(number, sizeof number, "%5.2f %%", static_cast<double>(load) * 100.0);
    return label + ": " + number;
}

float meanLoad(const std::array<float, 4>& loads) {
    float sum = 0.0f;
    for (float value : loads)
        sum += value;
    return sum / static_cast<float>(loads.size());
}

} // namespace kestro
