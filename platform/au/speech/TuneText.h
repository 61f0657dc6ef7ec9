#pragma once

// The speech unit's phoneme text in the TUNE form: one line per phoneme,
// "SYMBOL {D duration-ms; P pitch:0 pitch:100}" with the 42 phoneme
// symbols of the unit's "Phoneme" choice, and a "{W word}" line before
// every word. Text becomes such lines (from espeak's own phonemes), and
// such lines become sung audio: each phoneme spoken on a flat pitch,
// resampled to the line's pitch and fitted to its duration.

#include <string>
#include <vector>

namespace kestro::au::speech {

// "%", "@", "AE", ... "Z": the unit's phoneme symbols, in their order.
const std::vector<std::string>& phonemeSymbols();
// The espeak mnemonic a symbol is spoken with; empty for silence.
std::string espeakOfSymbol(const std::string& symbol);
// The symbol standing for an espeak phoneme ("%" when none does).
std::string symbolOfEspeak(const std::string& phoneme);

// espeak's phonemes of a text (words by spaces, phonemes by '|') as TUNE
// lines, each ended by "\n".
std::string tuneFromEspeak(const std::string& phonemes);

struct TuneLine {
    std::string symbol;
    double durationMs = 0;
    double pitch = 0;  // Hz; the first point of the line's contour
};

// The phoneme lines of a text to speak ("[[inpt TUNE]]" and lines); lines
// of other kinds ("{W ...}", "~") carry nothing and are left out.
std::vector<TuneLine> parseTune(const std::string& text);

// The fundamental of a voiced stretch (autocorrelation, 60 to 1000 Hz);
// 0 for an unvoiced or silent one.
double fundamentalOf(const std::vector<float>& samples, double rate);

// A spoken phoneme (at sourceRate, pitch sourcePitch or 0 when unvoiced)
// resampled to pitch and rate and fitted to durationMs: shortened by
// cutting, lengthened by repeating a period of its middle.
std::vector<float> fitPhoneme(const std::vector<float>& spoken, double sourceRate, double sourcePitch, double pitch,
                              double durationMs, double rate);

} // namespace kestro::au::speech
