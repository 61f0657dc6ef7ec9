/*
 * Evaluates five four-harmonic series, one per speaker, from cosines and sines the caller has
 * already computed, so no trigonometry runs here.
 */
#include "modules/spatial/SurroundLaw.h"

namespace kestro {

namespace {
namespace surround_law {

double series(double constant, const double (&c)[4], const double (&s)[4], const std::array<double, 4>& cosines,
              const std::array<double, 4>& sines) {
    double v = constant;
    for (int k = 0; k < 4; ++k)
        v += c[k] * cosines[static_cast<std::size_t>(k)] + s[k] * sines[static_cast<std::size_t>(k)];
    return v;
}

} // namespace surround_law
} // namespace

std::array<double, 5> surroundGains(const std::array<double, 4>& co, const std::array<double, 4>& si) {
    using surround_law::series;
    const double surroundC[4] = {-0.35965, -0.06361, 0.00012, 0.02722};
    const double surroundS[4] = {0.42548, -0.11778, -0.04692, -0.06146};
    const double frontC[4] = {0.24162, -0.05322, -0.08418, -0.06994};
    const double frontS[4] = {0.27215, 0.22189, 0.05939, 0.08435};
    const double centreC[4] = {0.33223, 0.26500, 0.16902, 0.05978};
    const double none[4] = {0, 0, 0, 0};
    // Left speakers mirror the right ones: negated sine terms give Ls(phi) = Rs(-phi) and Lf(phi)
    // = Rf(-phi), so a changed coefficient keeps the law symmetric.
    const double negSurroundS[4] = {-surroundS[0], -surroundS[1], -surroundS[2], -surroundS[3]};
    const double negFrontS[4] = {-frontS[0], -frontS[1], -frontS[2], -frontS[3]};
    // At phi = 0 the cosines are 1 and the sines 0: C = 0.93095, Lf = Rf = 0.20084, Ls = Rs =
    // -0.04013.
    return {series(0.35579, surroundC, negSurroundS, co, si), series(0.16656, frontC, negFrontS, co, si),
            series(0.10492, centreC, none, co, si), series(0.16656, frontC, frontS, co, si),
            series(0.35579, surroundC, surroundS, co, si)};
}

} // namespace kestro
