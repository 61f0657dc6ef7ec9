/*
 * Carries speech from the host's calls to the render thread. SpeakCFString() synthesizes on the
 * caller's thread, fits the sound to the channel's rate and queues it in a ring, from which read()
 * fills the render buffers without a lock. The host side writes write_ and flushTo_, the render
 * side writes read_, and release and acquire pairs order the samples between them. The remaining
 * calls list voices, change the channel's settings or convert text to phonemes.
 */
#include "platform/au/speech/SpeechChannel.h"

#include "platform/au/speech/EspeakEngine.h"
#include "platform/au/speech/TuneText.h"
#include "platform/log/TraceLog.h"

#include <algorithm>

namespace kestro::au::speech {

namespace {
constexpr OSErr kNoErr = 0;
constexpr OSErr kParamErr = -50;
constexpr OSErr kVoiceNotFound = -244;
}

// A rate of zero or below becomes 44100. The ring is allocated in full here, so neither side
// allocates later; its 2097152 samples last about 47 seconds at 44100.
SpeechChannelRecord::SpeechChannelRecord(double rate) : ring_(kRoom, 0.0f), rate_(rate > 0 ? rate : 44100.0) {}

void SpeechChannelRecord::read(float* out, UInt32 frames) {
    // What was queued before the last stop is skipped, nothing queued after.
    std::size_t r = std::max(read_.load(std::memory_order_relaxed), flushTo_.load(std::memory_order_acquire));
    // Loaded after flushTo_, so w is at least the position that stop() took from write_. Hence r
    // cannot start beyond w, and the r != w test below ends the copy. Both count upward and are
    // reduced by kRoom on access.
    const std::size_t w = write_.load(std::memory_order_acquire);
    UInt32 i = 0;
    for (; i < frames && r != w; ++i, ++r)
        out[i] = ring_[r % kRoom];
    for (; i < frames; ++i)
        out[i] = 0.0f;
    // Stored after the copy: it tells queue() that these slots may be overwritten.
    read_.store(r, std::memory_order_release);
}

// Marks a position instead of moving read_, which belongs to the render thread. With read_ at 1000
// and write_ at 5000, the next read() starts at 5000.
void SpeechChannelRecord::stop() { flushTo_.store(write_.load(std::memory_order_relaxed), std::memory_order_release); }

void SpeechChannelRecord::queue(const std::vector<float>& samples) {
    std::size_t w = write_.load(std::memory_order_relaxed);
    const std::size_t r = read_.load(std::memory_order_acquire);
    for (float v : samples) {
        // w - r is the number of samples still held. Those skipped by stop() count until the next
        // read() moves read_.
        if (w - r >= kRoom)
            break;
        ring_[w % kRoom] = v;
        ++w;
    }
    // Published once, after the samples are in place, so read() cannot see a position whose sample
    // is not written yet.
    write_.store(w, std::memory_order_release);
}

// Capped at 32767, the largest value an SInt16 holds. The count is 0 when the engine cannot start.
OSErr CountVoices(SInt16* count) {
    if (!count)
        return kParamErr;
    *count = static_cast<SInt16>(std::min<std::size_t>(EspeakEngine::instance().voices().size(), 32767));
    return kNoErr;
}

OSErr GetIndVoice(SInt16 index, VoiceSpec* voice) {
    if (!voice)
        return kParamErr;
    const std::vector<std::string> voices = EspeakEngine::instance().voices();
    // Zero, negative and too large indexes all end here, before the subtraction below; index 1 is
    // element 0.
    if (index < 1 || static_cast<std::size_t>(index) > voices.size())
        return kVoiceNotFound;
    voice->name = voices[static_cast<std::size_t>(index - 1)];
    return kNoErr;
}

OSErr StopSpeech(SpeechChannel channel) {
    if (!channel)
        return kParamErr;
    channel->stop();
    return kNoErr;
}

OSErr SetSpeechInfo(SpeechChannel channel, OSType selector, const void* info) {
    if (!channel || !info)
        return kParamErr;
    // The selector decides what info must point to: a VoiceSpec, a long or an OSType. Nothing here
    // can check that the caller passed the right one.
    switch (selector) {
    case soCurrentVoice: channel->setVoice(static_cast<const VoiceSpec*>(info)->name); return kNoErr;
    // Tests one bit: 1 and 3 turn the tune form on, 0 and 2 turn it off.
    case soPhonemeOptions: channel->setTune((*static_cast<const long*>(info) & kSpeechGenerateTune) != 0); return kNoErr;
    case soInputMode: channel->setInputMode(*static_cast<const OSType*>(info)); return kNoErr;
    default: return kParamErr;
    }
}

OSErr SetSpeechProperty(SpeechChannel channel, const std::string& property, const std::string& value) {
    if (!channel)
        return kParamErr;
    // Any value but "PHON" selects text mode. Other properties are ignored and still answer
    // kNoErr.
    if (property == kSpeechInputModeProperty)
        channel->setInputMode(value == kSpeechModePhoneme ? modePhonemes : modeText);
    return kNoErr;
}

OSErr CopyPhonemesFromText(SpeechChannel channel, const std::string& text, std::string& phonemes) {
    if (!channel)
        return kParamErr;
    const std::string own = EspeakEngine::instance().textToPhonemes(channel->voice(), text);
    phonemes = channel->tune() ? tuneFromEspeak(own) : own;
    return kNoErr;
}

OSErr SpeakCFString(SpeechChannel channel, const std::string& text) {
    if (!channel)
        return kParamErr;
    TraceLog::info("speech: " + text);
    EspeakEngine& engine = EspeakEngine::instance();
    std::vector<float> sung;
    const std::vector<TuneLine> lines = parseTune(text);
    // rfind from position 0 matches at the very start or not at all, so the marker further inside
    // a text does not make it a tune.
    if (text.rfind("[[inpt TUNE]]", 0) == 0) {
        for (const TuneLine& line : lines) {
            const std::string phoneme = espeakOfSymbol(line.symbol);
            std::vector<float> spoken = phoneme.empty() ? std::vector<float>() : engine.speakPhoneme(channel->voice(), phoneme);
            std::vector<float> fitted;
            // A symbol without an espeak phoneme, or one that gave no sound, becomes silence of
            // the same length, which keeps later notes in time: 250 ms at 44100 is 11025 zeros.
            if (spoken.empty())
                fitted.assign(static_cast<std::size_t>(line.durationMs * channel->rate() / 1000.0), 0.0f);
            else
                fitted = fitPhoneme(spoken, engine.rate(), fundamentalOf(spoken, engine.rate()), line.pitch,
                                    line.durationMs, channel->rate());
            sung.insert(sung.end(), fitted.begin(), fitted.end());
        }
    } else {
        // Plain text: spoken as it comes, at the voice's own pitch.
        std::string phonemes = engine.textToPhonemes(channel->voice(), text);
        // The separators are dropped so that the whole text goes to speakPhoneme() as one run of
        // mnemonics.
        phonemes.erase(std::remove(phonemes.begin(), phonemes.end(), '|'), phonemes.end());
        std::vector<float> spoken = engine.speakPhoneme(channel->voice(), phonemes);
        // Asks for the sound's own length: 22050 samples at 22050 Hz are 1000 ms. The lower bound
        // of 1 avoids dividing by zero when the engine did not start and its rate is 0.
        sung = fitPhoneme(spoken, engine.rate(), 0, 0, 1000.0 * static_cast<double>(spoken.size()) / std::max(engine.rate(), 1),
                          channel->rate());
    }
    channel->queue(sung);
    // Counted even when no samples came out or some found no room.
    channel->countSpoken();
    return kNoErr;
}

} // namespace kestro::au::speech
