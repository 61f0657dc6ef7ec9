/*
 * Turns text into phonemes and phonemes into float samples with espeak-ng, whose functions are
 * looked up at run time. The public calls that reach the library take the mutex, start it on first
 * use and select the voice where one is needed. Samples arrive through a C callback, which appends
 * them to the vector that speakPhoneme() has set as the current target.
 */
#include "platform/au/speech/EspeakEngine.h"

#include "platform/dl/EntryPoints.h"
#include "platform/log/TraceLog.h"

#include <espeak-ng/speak_lib.h>

namespace kestro::au::speech {

namespace {

// espeak-ng, opened when the first voice is asked for.
struct Espeak {
    decltype(&espeak_Initialize) initialize = nullptr;
    decltype(&espeak_SetSynthCallback) setSynthCallback = nullptr;
    decltype(&espeak_SetParameter) setParameter = nullptr;
    decltype(&espeak_SetVoiceByName) setVoiceByName = nullptr;
    decltype(&espeak_ListVoices) listVoices = nullptr;
    decltype(&espeak_TextToPhonemes) textToPhonemes = nullptr;
    decltype(&espeak_Synth) synth = nullptr;
    decltype(&espeak_Synchronize) synchronize = nullptr;

    // Fills the pointers above and returns an empty string on success, otherwise the reason. No
    // pointer may be called before that.
    std::string open() {
        const EntryPoint entries[] = {
            {"espeak_Initialize", reinterpret_cast<void**>(&initialize)},
            {"espeak_SetSynthCallback", reinterpret_cast<void**>(&setSynthCallback)},
            {"espeak_SetParameter", reinterpret_cast<void**>(&setParameter)},
            {"espeak_SetVoiceByName", reinterpret_cast<void**>(&setVoiceByName)},
            {"espeak_ListVoices", reinterpret_cast<void**>(&listVoices)},
            {"espeak_TextToPhonemes", reinterpret_cast<void**>(&textToPhonemes)},
            {"espeak_Synth", reinterpret_cast<void**>(&synth)},
            {"espeak_Synchronize", reinterpret_cast<void**>(&synchronize)},
        };
        return openEntryPoints("libespeak-ng.so.1", entries);
    }
};

Espeak espeak;  // under the engine's lock

// Where collect() puts samples: set for the length of one synthesis under the engine's lock, null
// otherwise, when audio is dropped.
std::vector<float>* collecting = nullptr;

int collect(short* wav, int count, espeak_EVENT*) {
    // espeak-ng passes a null wav to mark the end of synthesis. Samples are scaled from 16 bits to
    // -1..1: 16384 becomes 0.5 and -32768 becomes -1.0. Returning 0 lets synthesis go on.
    if (wav && collecting)
        for (int i = 0; i < count; ++i)
            collecting->push_back(static_cast<float>(wav[i]) / 32768.0f);
    return 0;
}

} // namespace

EspeakEngine& EspeakEngine::instance() {
    static EspeakEngine engine;
    return engine;
}

// The caller holds mutex_. Starting is tried once; later calls answer from rate_, which stays 0
// after a failure, so a missing library is logged a single time.
bool EspeakEngine::startLocked() {
    if (tried_)
        return rate_ > 0;
    tried_ = true;
    if (const std::string error = espeak.open(); !error.empty()) {
        TraceLog::error("speech: " + error);
        return false;
    }
    // Synchronous output hands the samples to the callback instead of a sound device. DONT_EXIT
    // makes missing data an error result rather than the end of the process. The result is the
    // sample rate in Hz, or negative on failure.
    rate_ = espeak.initialize(AUDIO_OUTPUT_SYNCHRONOUS, 0, nullptr, espeakINITIALIZE_DONT_EXIT);
    if (rate_ <= 0) {
        TraceLog::error("speech: espeak-ng could not start (no data?)");
        rate_ = 0;
        return false;
    }
    espeak.setSynthCallback(&collect);
    // Flat: the host sets every pitch itself.
    espeak.setParameter(espeakRANGE, 0, 0);
    espeak.setParameter(espeakPITCH, 40, 0);
    return true;
}

// The caller holds mutex_ and has started the engine. voice_ starts empty and wanted cannot be
// empty, so the first call does select a voice.
void EspeakEngine::voiceLocked(const std::string& voice) {
    const std::string wanted = voice.empty() ? std::string("en") : voice;
    if (wanted == voice_)
        return;
    if (espeak.setVoiceByName(wanted.c_str()) != EE_OK)
        espeak.setVoiceByName("en");
    // Set again after a voice change, so that the new voice is flat as well.
    espeak.setParameter(espeakRANGE, 0, 0);
    espeak.setParameter(espeakPITCH, 40, 0);
    // The requested name is kept even when English stood in for it, so asking again for an unknown
    // voice returns early instead of searching again.
    voice_ = wanted;
}

bool EspeakEngine::available() {
    std::lock_guard<std::mutex> lock(mutex_);
    return startLocked();
}

std::vector<std::string> EspeakEngine::voices() {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<std::string> out;
    if (!startLocked())
        return out;
    // The list ends with a null pointer. Names are copied, as the list itself belongs to
    // espeak-ng.
    for (const espeak_VOICE** v = espeak.listVoices(nullptr); v && *v; ++v)
        if ((*v)->name)
            out.emplace_back((*v)->name);
    return out;
}

std::string EspeakEngine::textToPhonemes(const std::string& voice, const std::string& text) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!startLocked())
        return {};
    voiceLocked(voice);
    std::string out;
    const void* at = text.c_str();
    // A clause at a time; each ends at punctuation.
    while (at) {
        // Moves at past the clause and sets it to null after the last one, which ends the loop.
        // The separator character sits from bit 8 up, so '|' gives 0x7C00. The returned text is in
        // espeak's own buffer and is copied before the next call.
        const char* clause = espeak.textToPhonemes(&at, espeakCHARS_UTF8, '|' << 8);
        if (!clause)
            break;
        if (!out.empty() && *clause)
            out += ' ';
        out += clause;
    }
    return out;
}

std::vector<float> EspeakEngine::speakPhoneme(const std::string& voice, const std::string& phoneme) {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<float> out;
    if (!startLocked() || phoneme.empty())
        return out;
    voiceLocked(voice);
    // Double brackets mark phoneme mnemonics, which espeakPHONEMES enables. A longer run of
    // phonemes works the same way.
    const std::string text = "[[" + phoneme + "]]";
    collecting = &out;
    // The size includes the terminating null, hence the + 1.
    espeak.synth(text.c_str(), text.size() + 1, 0, POS_CHARACTER, 0, espeakCHARS_UTF8 | espeakPHONEMES, nullptr,
                 nullptr);
    // Synthesis must be over before collecting is cleared and out is returned, or the callback
    // would lose samples or write to a vector that is gone.
    espeak.synchronize();
    collecting = nullptr;
    return out;
}

} // namespace kestro::au::speech
