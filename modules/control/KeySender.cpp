/*
 * Turns per-sample triggers into key events in three stages. clockTick gathers the inputs,
 * queueTriggers appends one byte per trigger to scratch_ and moves the list into queue_ when the
 * lock is free, and OnIdle empties queue_ through post. Triggers that find no room in either list
 * are counted in dropped_. Names and codes are matched by position, so the tables must change
 * together.
 */
#include "modules/control/KeySender.h"

#include "engine/dsp/DSPInfo.h"
#include "modules/maths/IntegerConversion.h"
#include "platform/keys/KeyPoster.h"

#include <algorithm>

namespace kestro {

namespace {
namespace keysender {

constexpr const char* kInputs[] = {"Key Down Trigger", "Key Up Trigger"};
constexpr const char* kModifiers[] = {"None", "ALT", "CTRL", "SHIFT", "COMMAND"};
constexpr const char* kKeys[] = {
    "None", "a", "b", "c", "d", "e", "f", "g", "h", "i", "j", "k", "l", "m", "n", "o", "p", "q", "r", "s", "t",
    "u", "v", "w", "x", "y", "z", "0", "1", "2", "3", "4", "5", "6", "7", "8", "9", "ARROW-LEFT", "ARROW-RIGHT",
    "ARROW-DOWN", "ARROW-UP", "BACKSPACE", "DELETE", "END", "ENTER", "ESCAPE", "HOME", "INSERT", "PAGE-DOWN",
    "PAGE-UP", "RETURN", "SPACE", "TAB", "NUM-0", "NUM-1", "NUM-2", "NUM-3", "NUM-4", "NUM-5", "NUM-6", "NUM-7",
    "NUM-8", "NUM-9", "NUM-/", "NUM-*", "NUM--", "NUM-+", "NUM-ENTER", "F1", "F2", "F3", "F4", "F5", "F6", "F7",
    "F8", "F9", "F10", "F11", "F12", "F13"};
// None, 26 letters, 10 digits and 44 other keys; the Key parameter's max of 80 and the ranges in
// keyCode rest on this count and order.
static_assert(sizeof kKeys / sizeof kKeys[0] == 81);

// Code 0 is a real key (a), which is why the lookups give -1 for no key and post tests for >= 0.
constexpr std::uint16_t kLetters[26] = {0, 11, 8, 2, 14, 3, 5, 4, 34, 38, 40, 37, 46,
                                        45, 31, 35, 12, 15, 1, 17, 32, 9, 13, 7, 16, 6};
constexpr std::uint16_t kDigits[10] = {29, 18, 19, 20, 21, 23, 22, 26, 28, 25};
constexpr std::uint16_t kOthers[44] = {123, 124, 125, 126, 51, 117, 119, 76, 53, 115, 114,
                                       121, 116, 36, 49, 48, 82, 83, 84, 85, 86, 87,
                                       88, 89, 91, 92, 75, 67, 78, 69, 76, 122, 120,
                                       99, 118, 96, 97, 98, 100, 101, 109, 103, 111, 105};
constexpr std::uint16_t kModifierCodes[4] = {58, 59, 56, 55};

} // namespace keysender
} // namespace

KeySender::KeySender()
    : KitModule({.typeId = "com.kestro.KeySender", .typeName = "Key Sender", .ports = {.sampleIn = 2},
                 .inputNames = keysender::kInputs}),
      registration_(*this, *this, false),
      idle_(this) {
    Parameter* modifier = declare(ModifierId, NumberDecl{.name = "Modifier", .value = 0.0, .min = 0.0, .max = 4.0,
                                                         .step = 1.0, .precision = 0, .gui = GuiChoice, .flagB = true});
    Parameter* key = declare(KeyId, NumberDecl{.name = "Key", .value = 0.0, .min = 0.0, .max = 80.0, .step = 1.0,
                                               .precision = 0, .gui = GuiChoice, .flagB = true});
    if (modifier)
        modifier->addChoices(ChoiceList(std::begin(keysender::kModifiers), std::end(keysender::kModifiers)));
    if (key)
        key->addChoices(ChoiceList(std::begin(keysender::kKeys), std::end(keysender::kKeys)));
}

KeySender::~KeySender() {
    registration_.detach();
    idle_.leave(getContext());
}

// Choice 1 (a) reads kLetters[0] and gives 0, choice 37 (ARROW-LEFT) reads kOthers[0] and gives
// 123, and choice 80 (F13) reads kOthers[43] and gives 105.
std::int32_t KeySender::keyCode(std::int32_t choice) {
    if (choice >= 1 && choice <= 26)
        return keysender::kLetters[choice - 1];
    if (choice >= 27 && choice <= 36)
        return keysender::kDigits[choice - 27];
    if (choice >= 37 && choice <= 80)
        return keysender::kOthers[choice - 37];
    return -1;
}

std::int32_t KeySender::modifierCode(std::int32_t choice) {
    return choice >= 1 && choice <= 4 ? keysender::kModifierCodes[choice - 1] : -1;
}

// Asks for two triggers per sample plus kQueueRoom: 5120 entries for a buffer of 512. std::max
// keeps a negative size from becoming a huge unsigned one.
void KeySender::reserveScratch() {
    if (dspInfo)
        scratch_.reserve(static_cast<std::size_t>(std::max(1, dspInfo->bufferSize)) * 2 + kQueueRoom);
}

void KeySender::initDSP() {
    // Comes before attach: with no capacity, queueTriggers would count each trigger as dropped.
    reserveScratch();
    registration_.attach();
    idle_.follow(getContext());
}

void KeySender::preDSPInfoChanged() { registration_.beforeContextChange(); }

void KeySender::dspInfoChanged() {
    reserveScratch();
    registration_.afterContextChange();
}

void KeySender::parameterChanged(std::int32_t id, Parameter* parameter) {
    Vorbel::parameterChanged(id, parameter);
    if (id == ParamAllChanged || id == ModifierId || id == KeyId) {
        modifier_ = saturatedInt32(value(ModifierId, 0.0));
        key_ = saturatedInt32(value(KeyId, 0.0));
    }
}

void KeySender::clockTick(std::uint64_t sampleTime, bool) {
    if (getRequestedMode() != ModeProcess)
        return;
    gatherInputs(sampleTime, true);
    queueTriggers();
}

void KeySender::queueTriggers() {
    const std::int32_t n = dspInfo->bufferSize;
    for (std::int32_t i = 0; i < n; ++i) {
        // Down is read before up, so a sample with 1.0 on both inputs queues a press and then a
        // release. A value held at 1.0 queues an entry for each sample it lasts.
        for (std::uint32_t input : {KeyDownIn, KeyUpIn}) {
            if (static_cast<double>(sampleIn[input][i]) != 1.0)
                continue;
            // Adding only below capacity keeps push_back from reallocating on the render thread.
            if (scratch_.size() < scratch_.capacity())
                scratch_.push_back(input == KeyDownIn ? 1 : 0);
            else
                ++dropped_;
        }
    }
    // An empty list returns before tryLock is called, so this return never leaves the mutex held.
    if (scratch_.empty() || !mutex_.tryLock())
        return;  // busy: the triggers wait for the next block
    for (std::uint8_t entry : scratch_) {
        if (queued_ < queue_.size())
            queue_[queued_++] = entry;
        else
            ++dropped_;
    }
    mutex_.unlock();
    scratch_.clear();
}

// The choices are read here, at posting; a code of -1 skips its half of the pair.
void KeySender::post(bool down) {
    const std::int32_t modifier = modifierCode(modifier_);
    const std::int32_t key = keyCode(key_);
    KeyPoster& poster = KeyPoster::current();
    if (down) {
        if (modifier >= 0)
            poster.postKey(static_cast<std::uint16_t>(modifier), true);
        if (key >= 0)
            poster.postKey(static_cast<std::uint16_t>(key), true);
    } else {
        if (key >= 0)
            poster.postKey(static_cast<std::uint16_t>(key), false);
        if (modifier >= 0)
            poster.postKey(static_cast<std::uint16_t>(modifier), false);
    }
}

// Copies the entries and resets queued_ under one lock, so none is lost or posted twice. Posting
// comes after the unlock, so that it doesn't make the render thread's tryLock fail.
void KeySender::OnIdle(double) {
    std::array<std::uint8_t, kQueueRoom> taken;
    mutex_.lock();
    const std::size_t count = queued_;
    std::copy_n(queue_.begin(), count, taken.begin());
    queued_ = 0;
    mutex_.unlock();
    for (std::size_t i = 0; i < count; ++i)
        post(taken[i] == 1);
}

} // namespace kestro
