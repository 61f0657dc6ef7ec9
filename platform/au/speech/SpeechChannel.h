#pragma once

// The speech channel of the speech unit and the calls a host makes on it,
// in the form of the Speech Synthesis Manager: voices by index, stopping,
// voice and input-mode settings, text to phonemes, and speaking. Speaking
// synthesises at once (on the caller's thread, never the render thread)
// and hands the samples to the unit, which plays them from its render.

#include "platform/au/AUTypes.h"

#include <atomic>
#include <string>
#include <vector>

namespace kestro::au::speech {

using OSErr = SInt16;

struct VoiceSpec {
    std::string name;
};

// Info and property selectors.
constexpr OSType soCurrentVoice = 0x63766F78;   // 'cvox'
constexpr OSType soPhonemeOptions = 0x70686F70; // 'phop'
constexpr OSType soInputMode = 0x696E7074;      // 'inpt'
constexpr OSType modePhonemes = 0x50484F4E;     // 'PHON'
constexpr OSType modeText = 0x54455854;         // 'TEXT'
constexpr int kSpeechGenerateTune = 1;
constexpr const char* kSpeechInputModeProperty = "inpt";
constexpr const char* kSpeechModeText = "TEXT";
constexpr const char* kSpeechModePhoneme = "PHON";

class SpeechChannelRecord {
public:
    explicit SpeechChannelRecord(double rate);

    // Render thread: the next frames of what was spoken (silence when none).
    void read(float* out, UInt32 frames);
    void setRate(double rate) { rate_ = rate; }
    double rate() const { return rate_; }

    // Host side (one thread at a time: the speaking job).
    void stop();
    void setVoice(const std::string& voice) { voice_ = voice; }
    const std::string& voice() const { return voice_; }
    void setInputMode(OSType mode) { inputMode_ = mode; }
    void setTune(bool on) { tune_ = on; }
    bool tune() const { return tune_; }
    // The spoken samples queued; those that find no room are dropped.
    void queue(const std::vector<float>& samples);
    // Texts spoken so far (tests).
    std::size_t spokenCount() const { return spoken_.load(); }
    void countSpoken() { spoken_.fetch_add(1); }

private:
    static constexpr std::size_t kRoom = 1u << 21;
    std::vector<float> ring_;
    std::atomic<std::size_t> write_{0}, read_{0};
    std::atomic<std::size_t> flushTo_{0};
    std::atomic<std::size_t> spoken_{0};
    double rate_;
    std::string voice_;
    OSType inputMode_ = modeText;
    bool tune_ = false;
};
using SpeechChannel = SpeechChannelRecord*;

OSErr CountVoices(SInt16* count);
// index from 1.
OSErr GetIndVoice(SInt16 index, VoiceSpec* voice);
OSErr StopSpeech(SpeechChannel channel);
OSErr SetSpeechInfo(SpeechChannel channel, OSType selector, const void* info);
OSErr SetSpeechProperty(SpeechChannel channel, const std::string& property, const std::string& value);
// With the tune option set: TUNE lines, a "{W word}" line before each word.
OSErr CopyPhonemesFromText(SpeechChannel channel, const std::string& text, std::string& phonemes);
// "[[inpt TUNE]]" and TUNE lines are sung; any other text is spoken. The
// text is written to the log.
OSErr SpeakCFString(SpeechChannel channel, const std::string& text);

} // namespace kestro::au::speech
