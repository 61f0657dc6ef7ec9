#pragma once

#include <mutex>
#include <string>
#include <vector>

namespace kestro::au::speech {

// The speech synthesizer behind the speech unit: espeak-ng, which keeps
// process-wide state, so every call takes one lock. Any thread but the
// render thread (a call may take a while).
class EspeakEngine {
public:
    static EspeakEngine& instance();

    // False when espeak-ng or its data cannot be used (then nothing speaks).
    bool available();
    // The installed voices' names, in espeak's order.
    std::vector<std::string> voices();
    // The text's phonemes in espeak's own mnemonics: words separated by a
    // space, the phonemes of a word by '|', stress marks in front.
    std::string textToPhonemes(const std::string& voice, const std::string& text);
    // One phoneme (espeak mnemonic) spoken on a flat pitch, at rate().
    std::vector<float> speakPhoneme(const std::string& voice, const std::string& phoneme);
    int rate() const { return rate_; }

private:
    EspeakEngine() = default;
    bool startLocked();
    void voiceLocked(const std::string& voice);

    std::mutex mutex_;
    bool tried_ = false;
    int rate_ = 0;
    std::string voice_;
};

} // namespace kestro::au::speech
