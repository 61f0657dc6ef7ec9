/*
 * Translates between espeak's phoneme mnemonics and lines of phoneme text, and shapes spoken
 * phonemes to a pitch and a length. Two tables drive the naming in both directions: tuneFromEspeak
 * turns mnemonics into lines through them, and parseTune reads such lines back as symbol, duration
 * and pitch. On the audio side, fundamentalOf measures the pitch of a recording, with 0 for
 * unvoiced, and fitPhoneme takes such a figure to resample the recording and then cut or extend
 * it. The functions share no state that changes.
 */
#include "platform/au/speech/TuneText.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <locale>
#include <map>
#include <sstream>

namespace kestro::au::speech {

namespace {

struct Pair {
    const char* symbol;
    const char* espeak;
};

// How each symbol is spoken.
const Pair kSpoken[] = {
    {"%", ""},     {"@", ""},     {"AE", "a"},   {"EY", "eI"},  {"AO", "O:"},  {"AX", "@"},   {"IY", "i:"},
    {"EH", "E"},   {"IH", "I"},   {"AY", "aI"},  {"IX", "I2"},  {"AA", "A:"},  {"UW", "u:"},  {"UH", "U"},
    {"UX", "V"},   {"OW", "oU"},  {"AW", "aU"},  {"OY", "OI"},  {"b", "b"},    {"C", "tS"},   {"d", "d"},
    {"D", "D"},    {"f", "f"},    {"g", "g"},    {"h", "h"},    {"j", "dZ"},   {"k", "k"},    {"l", "l"},
    {"m", "m"},    {"n", "n"},    {"N", "N"},    {"p", "p"},    {"r", "r"},    {"s", "s"},    {"S", "S"},
    {"t", "t"},    {"T", "T"},    {"v", "v"},    {"w", "w"},    {"y", "j"},    {"z", "z"},    {"Z", "Z"},
};

// espeak's further mnemonics (English voices) and their nearest symbol.
const Pair kHeard[] = {
    {"AA", "A@"}, {"AE", "aa"}, {"AX", "3:"}, {"AX", "3"},  {"AX", "@2"}, {"AX", "@5"}, {"AX", "@L"},
    {"AX", "a#"}, {"IY", "i"},  {"IY", "i@"}, {"IX", "I#"}, {"AA", "0"},  {"AO", "O"},  {"AO", "O@"},
    {"EH", "e@"}, {"IH", "I@"}, {"UH", "U@"}, {"UW", "u"},  {"h", "x"},   {"t", "?"},   {"t", "t#"},
    {"d", "d#"},  {"r", "r-"},  {"l", "l/"},  {"EY", "e"},  {"OW", "o"},
};

// Works because the vowels in kSpoken have two characters with a capital second, while its
// consonants have one. A two-letter consonant added there would get a vowel's duration.
bool isVowelSymbol(const std::string& s) { return s.size() == 2 && std::isupper(static_cast<unsigned char>(s[1])); }

// The classic locale keeps the decimal point a '.' whatever the program's global locale is.
std::string number(double v) {
    std::ostringstream out;
    out.imbue(std::locale::classic());
    out << v;
    return out.str();
}

// Reads the number at the position and ignores what follows it, so "110:0 110:100" gives 110. Text
// that holds no number there gives 0.
double leadingNumber(const std::string& text, std::size_t at) {
    while (at < text.size() && text[at] == ' ')
        ++at;
    std::istringstream in(text.substr(at));
    in.imbue(std::locale::classic());
    double v = 0;
    in >> v;
    return in.fail() ? 0.0 : v;
}

} // namespace

const std::vector<std::string>& phonemeSymbols() {
    static const std::vector<std::string> symbols = [] {
        std::vector<std::string> out;
        for (const Pair& p : kSpoken)
            out.emplace_back(p.symbol);
        return out;
    }();
    return symbols;
}

// The match is exact and case-sensitive. An unknown symbol gives the same empty string as the
// silent "%" and "@", so callers cannot tell them apart.
std::string espeakOfSymbol(const std::string& symbol) {
    for (const Pair& p : kSpoken)
        if (symbol == p.symbol)
            return p.espeak;
    return {};
}

// kSpoken is searched first and kHeard covers the variants: the mnemonic "@" gives AX from the
// first table, "i" gives IY from the second.
std::string symbolOfEspeak(const std::string& phoneme) {
    for (const Pair& p : kSpoken)
        if (*p.espeak && phoneme == p.espeak)
            return p.symbol;
    for (const Pair& p : kHeard)
        if (phoneme == p.espeak)
            return p.symbol;
    return "%";
}

// The word h|@|l|'oU gives h for 70 ms, AX for 130, l for 70 and OW for 180, since its vowel
// carries the stress mark.
std::string tuneFromEspeak(const std::string& phonemes) {
    constexpr double kPitch = 110.0;
    std::string out;
    std::istringstream words(phonemes);
    std::string word;
    while (words >> word) {
        out += "{W " + word + "}\n";
        std::size_t at = 0;
        while (at <= word.size()) {
            const std::size_t bar = word.find('|', at);
            std::string phoneme = word.substr(at, bar == std::string::npos ? std::string::npos : bar - at);
            at = bar == std::string::npos ? word.size() + 1 : bar + 1;
            // Stress marks and word joins are not phonemes.
            const bool stressed = phoneme.find('\'') != std::string::npos;
            // The stress test has to come before this, which erases the mark it looks for. A piece
            // made of marks alone ends up empty and gives no line.
            phoneme.erase(std::remove_if(phoneme.begin(), phoneme.end(),
                                         [](char c) { return c == '\'' || c == ',' || c == '_' || c == '-'; }),
                          phoneme.end());
            if (phoneme.empty())
                continue;
            const std::string symbol = symbolOfEspeak(phoneme);
            const double duration = isVowelSymbol(symbol) ? (stressed ? 180.0 : 130.0) : 70.0;
            out += symbol + " {D " + number(duration) + "; P " + number(kPitch) + ":0 " + number(kPitch) + ":100}\n";
        }
    }
    return out;
}

std::vector<TuneLine> parseTune(const std::string& text) {
    std::vector<TuneLine> out;
    std::string rest = text;
    const std::string tune = "[[inpt TUNE]]";
    if (rest.rfind(tune, 0) == 0)
        rest.erase(0, tune.size());
    std::istringstream lines(rest);
    std::string line;
    while (std::getline(lines, line)) {
        // Both markers must be present in this order. Each is four characters long, hence d + 4
        // and p + 4 below: "OW {D 180; P 110:0 110:100}" gives OW, 180 and 110.
        const std::size_t d = line.find(" {D ");
        const std::size_t p = line.find("; P ");
        if (d == std::string::npos || p == std::string::npos || p < d)
            continue;
        TuneLine l;
        l.symbol = line.substr(0, d);
        l.symbol.erase(0, l.symbol.find_first_not_of(" \t"));
        // Negative durations become 0 and long ones stop at a minute; fitPhoneme allocates as many
        // samples as the duration asks for.
        l.durationMs = std::clamp(leadingNumber(line, d + 4), 0.0, 60000.0);
        l.pitch = std::clamp(leadingNumber(line, p + 4), 0.0, 20000.0);
        out.push_back(l);
    }
    return out;
}

double fundamentalOf(const std::vector<float>& x, double rate) {
    if (x.size() < 64 || rate <= 0)
        return 0;
    // The middle, where a phoneme is steady; the cumulative mean normalised
    // difference (as YIN has it): its first dip below the threshold is the
    // period, where multiples and formants would fool a plain correlation.
    const std::size_t n = std::min<std::size_t>(x.size() / 2, static_cast<std::size_t>(rate * 0.08));
    const std::size_t from = (x.size() - n) / 2;
    // At 22050 Hz the lags run from 22 to 367. Fewer than 1468 input samples make n / 2 the
    // smaller limit, which raises the lowest pitch that can be found.
    const auto minLag = static_cast<std::size_t>(std::max(2.0, rate / 1000.0));
    const auto maxLag = std::min(static_cast<std::size_t>(rate / 60.0), n / 2);
    double energy = 0;
    for (std::size_t i = 0; i < n; ++i)
        energy += static_cast<double>(x[from + i]) * x[from + i];
    if (energy < 1e-6 || maxLag <= minLag + 2)
        return 0;
    // With w samples compared at each lag, the furthest read, from + w - 1 + maxLag, is the
    // window's last sample.
    const std::size_t w = n - maxLag;
    std::vector<double> d(maxLag + 1, 0.0);
    double running = 0;
    // Starts at 1 although the search starts at minLag, because the running mean needs the short
    // lags too.
    for (std::size_t lag = 1; lag <= maxLag; ++lag) {
        double sum = 0;
        for (std::size_t i = 0; i < w; ++i) {
            const double diff = static_cast<double>(x[from + i]) - x[from + i + lag];
            sum += diff * diff;
        }
        running += sum;
        d[lag] = running > 0 ? sum * static_cast<double>(lag) / running : 1.0;
    }
    // The first dip below 0.15, else the deepest one when it is clear enough
    // (a voice with some jitter).
    std::size_t found = 0;
    for (std::size_t lag = minLag; lag + 1 <= maxLag && !found; ++lag)
        if (d[lag] < 0.15) {
            // The first lag under the threshold lies on the slope of the dip, so walk down to its
            // bottom.
            while (lag + 1 <= maxLag && d[lag + 1] < d[lag])
                ++lag;
            found = lag;
        }
    if (!found) {
        std::size_t deepest = minLag;
        for (std::size_t lag = minLag; lag + 1 <= maxLag; ++lag)
            if (d[lag] < d[deepest])
                deepest = lag;
        if (d[deepest] >= 0.35)
            return 0.0;
        found = deepest;
    }
    // Between samples: the parabola through the dip and its neighbours.
    const double a = d[found - 1], v = d[found], c = found + 1 <= maxLag ? d[found + 1] : d[found];
    // With a = 0.3, v = 0.1 and c = 0.2 at lag 100, bend is 0.3 and shift about 0.167, so a rate
    // of 22050 gives about 220.1 Hz.
    const double bend = a - 2 * v + c;
    const double shift = bend != 0 ? 0.5 * (a - c) / bend : 0.0;
    return rate / (static_cast<double>(found) + std::clamp(shift, -0.5, 0.5));
}

std::vector<float> fitPhoneme(const std::vector<float>& spoken, double sourceRate, double sourcePitch, double pitch,
                              double durationMs, double rate) {
    std::vector<float> out;
    if (spoken.empty() || sourceRate <= 0 || rate <= 0)
        return out;
    // From 110 to 220 Hz the shift is 2: at equal rates every other source sample is read, which
    // also halves the length. That is why the duration is fitted after resampling.
    const double shift = sourcePitch > 0 && pitch > 0 ? pitch / sourcePitch : 1.0;
    // Source samples per output sample: the pitch shift and the rates.
    const double step = shift * sourceRate / rate;
    std::vector<float> moved;
    // Stops while spoken[i + 1] still exists, since the interpolation reads it.
    for (double t = 0; t + 1 < static_cast<double>(spoken.size()); t += step) {
        const std::size_t i = static_cast<std::size_t>(t);
        const double f = t - static_cast<double>(i);
        moved.push_back(static_cast<float>(spoken[i] * (1.0 - f) + spoken[i + 1] * f));
    }
    const auto wanted = static_cast<std::size_t>(std::max(0.0, durationMs) * rate / 1000.0);
    if (moved.size() >= wanted) {
        moved.resize(wanted);
        return moved;
    }
    // Repeat a whole period of the middle (or its middle third when unvoiced).
    const double period = pitch > 0 && sourcePitch > 0 ? rate / pitch : 0.0;
    // One period: the held note is exactly periodic at its pitch (the
    // voice's jitter would blur a longer stretch).
    std::size_t loop = moved.size() / 3;
    if (period > 0)
        loop = static_cast<std::size_t>(std::max(1.0, std::round(period)));
    // Kept at one or more, or the filling loop below would never lengthen out.
    loop = std::clamp<std::size_t>(loop, 1, std::max<std::size_t>(moved.size(), 1));
    const std::size_t start = moved.size() > loop ? (moved.size() - loop) / 2 : 0;
    out.assign(moved.begin(), moved.begin() + static_cast<std::ptrdiff_t>(start + loop));
    // Leaves room for the tail, so the phoneme keeps its ending. With 1000 samples moved, a loop
    // of 200 and 1500 wanted, out grows from 600 to 1200 and then takes 300 of the tail's 400.
    while (out.size() + (moved.size() - start - loop) < wanted)
        for (std::size_t k = 0; k < loop && out.size() < wanted; ++k)
            out.push_back(moved[start + k]);
    for (std::size_t k = start + loop; k < moved.size() && out.size() < wanted; ++k)
        out.push_back(moved[k]);
    out.resize(wanted, 0.0f);
    return out;
}

} // namespace kestro::au::speech
