/*
 * Fills the note and wave tables that the rest of the program reads, once per process.
 * buildSharedTables() is the entry point and gTablesBuilt turns later calls into no-ops. Note
 * frequencies come first, because each note's colour is worked out from its frequency through
 * wavelengthToRGB(). The wave tables depend on neither, but their noise entries consume numbers
 * from std::rand(), so their content follows from the generator's state at the time of the call.
 */
#include "plugin/app/SharedTables.h"

#include "modules/oscillators/BasicWaveTables.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <numbers>

namespace kestro {

float noteFrequencies[kNoteCount];
float noteColours[kNoteCount][3];

namespace {

bool gTablesBuilt = false;

// Works in double and steps base by a major third (2^(1/3)) every four notes, so rounding builds
// up over a quarter as many multiplications. Note 69 is k = 68 plus 1: base has reached about
// 415.30 and times 1.05946 gives 440. Each pass writes four entries, so kNoteCount must be a
// multiple of four.
void buildNoteFrequencies() {
    double base = 8.175798915643709;
    for (int k = 0; k < kNoteCount; k += 4) {
        noteFrequencies[k] = static_cast<float>(base);
        noteFrequencies[k + 1] = static_cast<float>(base * 1.0594630943592953);
        noteFrequencies[k + 2] = static_cast<float>(base * 1.122462048309373);
        noteFrequencies[k + 3] = static_cast<float>(base * 1.1892071150027212);
        base *= 1.2599210498948734;
    }
}

// Notes 66 to 77 get the colour of light 40 octaves above them; every other
// note copies its pitch class's colour from there.
void buildNoteColours() {
    // The constant is the speed of light in nm/s divided by 2^40. Note 69 gives 272659.65 / 440,
    // about 619.7 nm, an orange; the twelve notes run from about 737 down to 390 nm, all visible.
    for (int n = 66; n <= 77; ++n)
        wavelengthToRGB(272659.6521824831 / noteFrequencies[n], noteColours[n]);
    auto copyFrom = [](int n, int from) { std::memcpy(noteColours[n], noteColours[from], sizeof noteColours[n]); };
    for (int n = 78; n < kNoteCount; ++n)
        copyFrom(n, 66 + (n - 78) % 12);
    for (int n = 6; n <= 65; ++n)
        copyFrom(n, 66 + (n - 6) % 12);
    // Must follow the loop above, which fills the notes 12 to 17 read here.
    for (int n = 0; n <= 5; ++n)
        copyFrom(n, n + 12);
}

// With a RAND_MAX of 2^31 - 1 this spans -1 to 1: a draw of 0 gives -1 and 2^30 gives 0.
float noiseValue() { return static_cast<float>(static_cast<double>(std::rand()) * std::ldexp(1.0, -30) - 1.0); }

void fillSlopes(WaveTablePoint* table) {
    for (std::size_t k = 0; k + 1 < kInterpolatedTableSize; ++k)
        table[k].slope = table[k + 1].value - table[k].value;
    // The last point slopes back to the first, so interpolation runs on smoothly where the cycle
    // repeats.
    table[kInterpolatedTableSize - 1].slope = table[0].value - table[kInterpolatedTableSize - 1].value;
}

void buildWaveTables() {
    for (int shape : {kSineShape, kTriangleShape, kSawShape, kSquareShape, kRampShape}) {
        for (std::size_t k = 0; k < kInterpolatedTableSize; ++k)
            interpolatedWaveTables[shape][k].value = BasicWaveTables::shapeValue(shape, k, kInterpolatedTableSize);
        fillSlopes(interpolatedWaveTables[shape]);
        for (std::size_t k = 0; k < kFineTableSize; ++k)
            fineWaveTables[shape][k] = BasicWaveTables::shapeValue(shape, k, kFineTableSize);
    }
    // A zero slope makes interpolated noise hold each value instead of gliding to the next.
    for (WaveTablePoint& point : interpolatedWaveTables[kNoiseShape])
        point = {noiseValue(), 0.0f};
    for (float& value : fineWaveTables[kNoiseShape])
        value = noiseValue();
}

} // namespace

bool sharedTablesBuilt() { return gTablesBuilt; }

void resetSharedTablesForTests() { gTablesBuilt = false; }

void buildSharedTables() {
    if (gTablesBuilt)
        return;
    gTablesBuilt = true;
    buildNoteNameTable();
    buildNoteFrequencies();
    buildNoteColours();
    buildWaveTables();
    BasicWaveTables::fill();
}

void wavelengthToRGB(double wavelength, float rgb[3]) {
    const double w = wavelength;
    double r = 0.0, g = 0.0, b = 0.0;
    if (w >= 380.0 && w < 440.0) {
        r = (440.0 - w) / 60.0;
        b = 1.0;
    } else if (w >= 440.0 && w < 490.0) {
        g = (w - 440.0) / 50.0;
        b = 1.0;
    } else if (w >= 490.0 && w < 510.0) {
        g = 1.0;
        b = (510.0 - w) / 20.0;
    } else if (w >= 510.0 && w < 580.0) {
        r = (w - 510.0) / 70.0;
        g = 1.0;
    } else if (w >= 580.0 && w < 645.0) {
        r = 1.0;
        g = (645.0 - w) / 65.0;
    } else if (w >= 645.0 && w <= 780.0) {
        r = 1.0;
    }
    // Brightness falls to 0.3 at both ends of the visible range. At 400 nm red is 0.667 and
    // intensity 0.65, so red ends as 0.433^0.8, about 0.51.
    double intensity = 0.0;
    if (w >= 380.0 && w < 420.0)
        intensity = 0.3 + 0.7 * (w - 380.0) / 40.0;
    else if (w >= 420.0 && w <= 650.0)
        intensity = 1.0;
    else if (w > 650.0 && w <= 780.0)
        intensity = 0.3 + 0.7 * (780.0 - w) / 130.0;
    auto adjust = [&](double x) { return x == 0.0 ? 0.0f : static_cast<float>(std::pow(intensity * x, 0.8)); };
    rgb[0] = adjust(r);
    rgb[1] = adjust(g);
    rgb[2] = adjust(b);
}

} // namespace kestro
