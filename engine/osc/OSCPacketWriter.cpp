/*
 * Writes a packet front to back and fills in sizes afterwards. Inside a bundle each element starts
 * with a placeholder word, which closeOpenMessage or endBundle overwrites once the element's end
 * is known. `state_` decides which calls are accepted: a finished packet takes nothing more, and
 * after an overflow every write is refused until reset.
 */
#include "engine/osc/OSCPacketWriter.h"

#include <cstring>

namespace kestro {

namespace {

constexpr char kWriterBundleTag[8] = {'#', 'b', 'u', 'n', 'd', 'l', 'e', '\0'};
// Marks the outermost bundle, which has no size word in front of it.
constexpr std::size_t kNoSize = static_cast<std::size_t>(-1);

void storeWord(std::uint8_t* at, std::uint32_t word) {
    at[0] = static_cast<std::uint8_t>(word >> 24);
    at[1] = static_cast<std::uint8_t>(word >> 16);
    at[2] = static_cast<std::uint8_t>(word >> 8);
    at[3] = static_cast<std::uint8_t>(word);
}

// Every kind but Float and Text is tagged as an int, in step with the last branch of the value
// chain in writeMessage.
char tagOf(OSCSendArgument::Kind kind) {
    switch (kind) {
    case OSCSendArgument::Float:
        return 'f';
    case OSCSendArgument::Text:
        return 's';
    default:
        return 'i';
    }
}

} // namespace

void OSCPacketWriter::reset() {
    // Old bytes stay in the buffer; length() covers only what is written from here on.
    position_ = 0;
    state_ = State::Empty;
    messageSizeAt_ = 0;
    messageHasSize_ = false;
    depth_ = 0;
}

bool OSCPacketWriter::put(const void* bytes, std::size_t n) {
    // Compared with the room left, so a huge `n` cannot overflow a sum. `position_` never passes
    // kCapacity, so the subtraction cannot wrap.
    if (n > kCapacity - position_) {
        state_ = State::Failed;
        return false;
    }
    std::memcpy(buffer_.data() + position_, bytes, n);
    position_ += n;
    return true;
}

bool OSCPacketWriter::putWord(std::uint32_t word) {
    std::uint8_t b[4];
    storeWord(b, word);
    return put(b, 4);
}

bool OSCPacketWriter::putString(const char* text) {
    const std::size_t length = std::strlen(text);
    const std::size_t padded = (length + 4) & ~std::size_t(3);
    // Checked for text and padding together, so a string is written whole or not at all.
    if (padded > kCapacity - position_) {
        state_ = State::Failed;
        return false;
    }
    std::memcpy(buffer_.data() + position_, text, length);
    std::memset(buffer_.data() + position_ + length, 0, padded - length);
    position_ += padded;
    return true;
}

bool OSCPacketWriter::closeOpenMessage() {
    if (state_ != State::InMessage)
        return true;
    // The size leaves out its own four bytes: a size word at 16 and an end at 40 give 20.
    if (messageHasSize_)
        storeWord(buffer_.data() + messageSizeAt_, static_cast<std::uint32_t>(position_ - messageSizeAt_ - 4));
    state_ = State::InBundle;
    return true;
}

bool OSCPacketWriter::openBundle(std::uint64_t timeTag) {
    if (state_ == State::BareMessage || state_ == State::Done || state_ == State::Failed || depth_ + 1 >= kMaxDepth)
        return false;
    closeOpenMessage();
    std::size_t sizeAt = kNoSize;
    // Bare and finished packets were refused above, so a position past 0 means an enclosing
    // bundle, whose elements need a size word.
    if (position_ > 0) {
        sizeAt = position_;
        if (!putWord(0xAAAAAAAAu))
            return false;
    }
    if (!put(kWriterBundleTag, sizeof kWriterBundleTag) || !putWord(static_cast<std::uint32_t>(timeTag >> 32)) ||
        !putWord(static_cast<std::uint32_t>(timeTag)))
        return false;
    // Pushed only after the header is written, so each entry belongs to a bundle that endBundle
    // can close.
    bundleSizeAt_[depth_++] = sizeAt;
    state_ = State::InBundle;
    return true;
}

bool OSCPacketWriter::writeMessage(const char* address, std::span<const OSCSendArgument> arguments) {
    // A call refused here leaves `state_` alone, so the writer can go on, whereas running out of
    // room sets Failed.
    if (!address || arguments.size() > kMaxArguments || state_ == State::BareMessage || state_ == State::Done ||
        state_ == State::Failed)
        return false;
    const bool inBundle = depth_ > 0;
    closeOpenMessage();
    // Room for the comma, 206 tags and the zero. Without arguments the string "," is still
    // written.
    char tags[kMaxArguments + 2] = {','};
    for (std::size_t i = 0; i < arguments.size(); ++i)
        tags[i + 1] = tagOf(arguments[i].kind);
    tags[arguments.size() + 1] = '\0';

    // Set only after closeOpenMessage, which still needs the previous message's value.
    messageHasSize_ = inBundle;
    if (inBundle) {
        messageSizeAt_ = position_;
        if (!putWord(0xBBBBBBBBu))
            return false;
    }
    if (!putString(address) || !putString(tags))
        return false;
    for (const OSCSendArgument& a : arguments) {
        // A null text is sent as an empty string, four zero bytes.
        const bool ok = a.kind == OSCSendArgument::Text ? putString(a.text ? a.text : "")
                        : a.kind == OSCSendArgument::Float
                            ? putWord([&] {
                                  std::uint32_t w = 0;
                                  std::memcpy(&w, &a.floatValue, 4);
                                  return w;
                              }())
                            : putWord(static_cast<std::uint32_t>(a.intValue));
        if (!ok)
            return false;
    }
    state_ = inBundle ? State::InMessage : State::BareMessage;
    return true;
}

bool OSCPacketWriter::endBundle() {
    if (depth_ == 0 || state_ == State::Failed)
        return false;
    // Must run before the bundle's own size is stored, while `position_` still marks the end of
    // the last message.
    closeOpenMessage();
    const std::size_t sizeAt = bundleSizeAt_[--depth_];
    if (sizeAt != kNoSize)
        storeWord(buffer_.data() + sizeAt, static_cast<std::uint32_t>(position_ - sizeAt - 4));
    state_ = depth_ == 0 ? State::Done : State::InBundle;
    return true;
}

bool OSCPacketWriter::isComplete() const { return state_ == State::Done || state_ == State::BareMessage; }

bool OSCPacketWriter::buildSingleMessageBundle(bool alternateTimeTag, const char* address,
                                               std::span<const OSCSendArgument> arguments) {
    reset();
    // The chain stops at the first failure. Address "/a" with one int makes a 12-byte message and
    // a packet of 16 + 4 + 12 = 32 bytes.
    return openBundle(alternateTimeTag ? kTimeTagImmediately : kTimeTagZero) && writeMessage(address, arguments) &&
           endBundle() && isComplete();
}

} // namespace kestro
