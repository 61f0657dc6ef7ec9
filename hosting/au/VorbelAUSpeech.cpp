// The speech unit ('ttsp') as an instrument that sings: a text becomes
// phoneme lines with a duration and pitch each (TUNE), cut into phrases (a
// line, or in word mode the lines of a word joined with "|||"); every
// note-on sings the next phrase, or the chosen phoneme, at the note's
// pitch bent by the wheel. The work is the module's WorkUnit job on the
// worker thread; the render thread only sets flags and numbers. The phrase
// list is built by the job alone, under the speech lock.

#include "hosting/au/VorbelAU.h"

#include "engine/parameters/Parameter.h"
#include "engine/workers/DSPWorkerThreadPool.h"
#include "engine/workers/WorkerThread.h"
#include "hosting/au/AUInfo.h"
#include "platform/au/AUConstants.h"
#include "platform/au/host/AudioUnitCalls.h"
#include "platform/au/speech/SpeechChannel.h"
#include "platform/au/speech/TuneText.h"

#include <locale>
#include <sstream>

namespace kestro {

using namespace au;

namespace {
namespace auspeech {

// The classic locale keeps the decimal point a '.' whatever the program's locale, as the phoneme
// commands need. The stream's default precision leaves six significant digits, so 261.6256 becomes
// "261.626".
std::string number(double v) {
    std::ostringstream out;
    out.imbue(std::locale::classic());
    out << v;
    return out.str();
}

// Looser than the search in singLine, which also wants the spaces around the marks. A line can
// therefore pass here, become a phrase and still be sung there unchanged.
bool isPhonemeLine(const std::string& line) {
    return line.find("{D") != std::string::npos && line.find("; P") != std::string::npos;
}

std::string textOf(Parameter* p) { return p ? p->getStringValue() : std::string(); }

} // namespace auspeech
} // namespace

void VorbelAU::makeSpeechParameters() {
    SInt16 count = 0;
    speech::CountVoices(&count);
    voiceNames_.clear();
    // Speech voices are numbered from 1, the choices of the Voice parameter from 0; speakText adds
    // the 1 back.
    for (SInt16 i = 1; i <= count; ++i) {
        speech::VoiceSpec voice;
        if (speech::GetIndVoice(i, &voice) == 0)
            voiceNames_.push_back(voice.name.substr(0, 63));
    }
    auto* voice = addParameter(std::make_unique<Parameter>(this, ParamVoice, "Voice", 0, GuiChoice, true, "", 0,
                                                           static_cast<std::int32_t>(voiceNames_.size()) - 1));
    voice->addChoices(voiceNames_);
    auto* phoneme = addParameter(std::make_unique<Parameter>(this, ParamPhoneme, "Phoneme", 0, GuiChoice, true, "",
                                                             0, 41));
    phoneme->addChoices(au::speech::phonemeSymbols());
    addParameter(std::make_unique<Parameter>(this, ParamPhonemeDuration, "Phoneme Duration", GuiSlider, true, 1.0,
                                             1.0, 10000.0, 0.01, "ms", 3));
    addParameter(std::make_unique<Parameter>(this, ParamSinglePhonemeMode, "Single Phoneme Mode", true, GuiCheckbox,
                                             true));
    addParameter(std::make_unique<Parameter>(this, ParamText, "Text: ", std::string(), GuiTextArea, true));
    addParameter(std::make_unique<Parameter>(this, ParamPhonemeText, "Text (phonemes): ", std::string(), GuiTextArea,
                                             true));
    addParameter(std::make_unique<Parameter>(this, ParamDurationScale, "Text Mode Duration Scale", GuiSlider, true,
                                             1.0, 0.01, 5.0, 0.01, "x", 3));
    addParameter(std::make_unique<Parameter>(this, ParamOverridePitch, "Text Mode Override Pitch", true, GuiCheckbox,
                                             true));
    addParameter(std::make_unique<Parameter>(this, ParamWordMode, "Text Mode Word Mode", false, GuiCheckbox, true));
}

// Without a worker nothing is queued. The flags the caller raised stay set, so a later job still
// finds them.
void VorbelAU::postSpeechJob() {
    if (WorkerThread* worker = DSPWorkerThreadPool::instance().worker())
        worker->postWorkUnit(this);
}

void VorbelAU::preparePhrases() {
    // The -1 reaction: every setting read again; the job rebuilds the phrases.
    bool single = true, override = true, word = false;
    // These defaults hold when a parameter does not exist. The values are read into locals first,
    // so the lock the job needs is held only for the four assignments.
    double scale = 1;
    if (Parameter* p = getParameter(ParamSinglePhonemeMode))
        p->getValue(single);
    if (Parameter* p = getParameter(ParamDurationScale))
        p->getValue(scale);
    if (Parameter* p = getParameter(ParamOverridePitch))
        p->getValue(override);
    if (Parameter* p = getParameter(ParamWordMode))
        p->getValue(word);
    {
        std::lock_guard<std::mutex> lock(speechMutex_);
        singlePhonemeMode_ = single;
        durationScale_ = scale;
        overridePitch_ = override;
        wordMode_ = word;
    }
    // Both flags go up before the job is posted, so that it finds them. textChanged_ is left
    // alone: the phoneme text is cut into phrases again but not generated anew from the text,
    // which would overwrite it.
    voiceChanged_ = true;
    phonemeTextChanged_ = true;
    postSpeechJob();
}

// Rewrites one phoneme line for the note. With scale 1.5, override on and pitch 220, "AA {D 120; P
// 100:0 90:100}" becomes "AA {D 180; P 220:0 220:100}". It reads settings that speechMutex_
// guards, so the caller must hold that lock, as speakText does.
std::string VorbelAU::singLine(const std::string& line, const std::string& pitch) const {
    const std::size_t d = line.find(" {D ");
    const std::size_t p = line.find("; P ");
    // A line of another form is spoken as it is.
    if (d == std::string::npos || p == std::string::npos || p < d)
        return line;
    std::string out;
    if (durationScale_ != 1.0) {
        // The number starts four characters after d, past " {D ", and ends at the "; P ". The
        // scaled value is cut to a whole number: 85 at scale 0.5 gives 42.
        const unsigned long duration = std::strtoul(line.substr(d + 4, p - d - 4).c_str(), nullptr, 10);
        out = line.substr(0, d + 4) + std::to_string(static_cast<unsigned long>(duration * durationScale_));
    } else if (!overridePitch_) {
        // Neither setting asks for a change, so the line keeps its own duration and pitch curve.
        return line;
    } else {
        out = line.substr(0, p);
    }
    // The whole pitch curve gives way to a flat one, the same pitch at 0 and at 100 percent of the
    // phoneme. Otherwise the line's own points follow the scaled duration.
    if (overridePitch_)
        out += "; P " + pitch + ":0 " + pitch + ":100}";
    else
        out += line.substr(p);
    return out;
}

// Runs under speechMutex_, taken by speakText. The index returns to 0 with the new list, so the
// next note starts at the first phrase.
void VorbelAU::buildPhrases() {
    phrases_.clear();
    phraseIndex_ = 0;
    std::string current;
    for (const std::string& line : auLines(auspeech::textOf(getParameter(ParamPhonemeText)))) {
        if (!wordMode_) {
            if (auspeech::isPhonemeLine(line))
                phrases_.push_back(line);
            continue;
        }
        // A "{W " line only marks the start of a word: it closes the word collected so far and is
        // not sung itself. Two phoneme lines A and B after it become the one phrase "A|||B".
        if (line.size() > 2 && line.find("{W ") != std::string::npos) {
            if (!current.empty())
                phrases_.push_back(current);
            current.clear();
        } else if (auspeech::isPhonemeLine(line)) {
            current += (current.empty() ? "" : "|||") + line;
        }
    }
    // No further marker follows the last word, so it is added here.
    if (wordMode_ && !current.empty())
        phrases_.push_back(current);
}

// One run of the worker job. The steps build on each other: the voice is set before the text is
// turned into phonemes with it, the phonemes are stored before they are cut into phrases, and the
// phrases are ready before a note is sung. A note-on that arrives together with a new text thus
// sings the new text.
void VorbelAU::speakText() {
    if (!au_)
        return;
    speech::SpeechChannel channel = nullptr;
    UInt32 size = sizeof channel;
    // A unit that gives no channel ends the run before any flag is taken, so the pending changes
    // wait for a later run.
    if (AudioUnitGetProperty(au_, kAudioUnitProperty_SpeechChannel, kAudioUnitScope_Global, 0, &channel, &size) !=
            noErr ||
        !channel)
        return;
    std::lock_guard<std::mutex> lock(speechMutex_);
    // exchange reads and clears the flag in one step. A change that arrives while this run works
    // raises it again and is not lost.
    if (voiceChanged_.exchange(false)) {
        std::int32_t v = 0;
        if (Parameter* p = getParameter(ParamVoice))
            p->getValue(v);
        speech::VoiceSpec voice;
        speech::GetIndVoice(static_cast<SInt16>(v + 1), &voice);
        speech::StopSpeech(channel);
        speech::SetSpeechInfo(channel, speech::soCurrentVoice, &voice);
    }
    if (textChanged_.exchange(false)) {
        speech::StopSpeech(channel);
        const long tune = speech::kSpeechGenerateTune;
        speech::SetSpeechInfo(channel, speech::soPhonemeOptions, &tune);
        // An earlier note may have left the channel in phoneme mode, so text mode is set again
        // before the conversion. The tune option makes the phonemes carry the durations and
        // pitches that buildPhrases looks for.
        speech::SetSpeechProperty(channel, speech::kSpeechInputModeProperty, speech::kSpeechModeText);
        std::string phonemes;
        speech::CopyPhonemesFromText(channel, auspeech::textOf(getParameter(ParamText)), phonemes);
        if (Parameter* p = getParameter(ParamPhonemeText)) {
            p->setValue(phonemes);
            queueOnWindows(ParamPhonemeText);
            fireParameterUpdate(p, false);
        }
        // Raised here so that the check just below rebuilds the phrases in this same run.
        phonemeTextChanged_ = true;
    }
    if (phonemeTextChanged_.exchange(false))
        buildPhrases();
    if (noteOffPending_ && speaking_) {
        noteOffPending_ = false;
        speaking_ = false;
        return;
    }
    if (!noteOnPending_)
        return;
    speech::SetSpeechProperty(channel, speech::kSpeechInputModeProperty, speech::kSpeechModePhoneme);
    const OSType phonemeMode = speech::modePhonemes;
    speech::SetSpeechInfo(channel, speech::soInputMode, &phonemeMode);
    // Computed once, so every line of the command gets the same pitch: a factor of 1.5 on a 220 Hz
    // note gives "330".
    const std::string pitch = auspeech::number(pitchBendFactor_.load() * noteFrequency_.load());
    std::string command = "[[inpt TUNE]]";
    if (singlePhonemeMode_) {
        std::string symbol;
        if (Parameter* p = getParameter(ParamPhoneme))
            p->getValueText(symbol);
        double duration = 1;
        if (Parameter* p = getParameter(ParamPhonemeDuration))
            p->getValue(duration);
        // For phoneme AA, 250.7 ms and pitch 220 this adds "AA {D 250; P 220:0 220:100}"; the
        // fraction of the duration is dropped.
        command += symbol + " {D " + std::to_string(static_cast<long>(duration)) + "; P " + pitch + ":0 " + pitch +
                   ":100}";
    } else {
        if (phrases_.empty())
            return;
        // After the last phrase the list starts over: with three phrases, four notes sing 0, 1, 2
        // and 0.
        if (phraseIndex_ >= phrases_.size())
            phraseIndex_ = 0;
        const std::string& phrase = phrases_[phraseIndex_];
        if (phrase.empty())
            return;
        // Takes the phrase apart at each "|||", so that singLine sees one phoneme line at a time,
        // and ends each with a line break. The piece after the last separator runs to the end of
        // the phrase.
        if (wordMode_) {
            std::size_t at = 0;
            for (;;) {
                const std::size_t cut = phrase.find("|||", at);
                command += singLine(phrase.substr(at, cut == std::string::npos ? std::string::npos : cut - at), pitch) +
                           "\n";
                if (cut == std::string::npos)
                    break;
                at = cut + 3;
            }
        } else {
            command += singLine(phrase, pitch);
        }
        // Moves on only when a phrase is sung; single phoneme mode leaves the position as it was.
        ++phraseIndex_;
    }
    speech::SpeakCFString(channel, command);
    lastSpoken_ = command;
    speaking_ = true;
    noteOnPending_ = false;
}

} // namespace kestro
