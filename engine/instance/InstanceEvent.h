#pragma once

#include <cstdint>
#include <cstring>
#include <string_view>

namespace kestro {

// What an instance event asks the engine instance to do on its GUI thread.
enum InstanceEventKind : std::int32_t {
    RedrawRequest = 0,
    LayoutModified = 1,
    AudioCrash = 2,
    StopRequest = 3,
    DSPChange = 4,
    ErrorMessage = 5,
    MediaPoolAdd = 6,
    OpenUI = 7,
    CloseUI = 8,
    Rename = 9,
    LoadChunk = 10,
    ReplaceModule = 11,
    ModuleCommand = 12,
    HostedIOChanged = 13,
    EnterGroup = 14,
    LeaveGroup = 15,
    ConfigChanged = 16,
    StartRequest = 17,
    AddMIDIDevice = 18,
    RemoveMIDIDevice = 19,
    RenameMIDIDevice = 20,
    DevicePinsChanged = 21,
    LogError = 22,
};

// The fixed record posted to an engine instance and copied whole into its
// queues: a kind, the UID of the module it is about (or empty) and a
// payload whose reading depends on the kind. Posters start from a cleared
// record (value-initialise it) and use the setters, which cut texts to
// their room and keep them NUL-terminated.
struct InstanceEvent {
    static constexpr std::size_t kUIDSize = 64;
    static constexpr std::size_t kTextSize = 512;
    static constexpr std::size_t kHalfTextSize = 256;

    std::int32_t kind = 0;
    char uid[kUIDSize] = {};
    union Payload {
        char text[kTextSize];                  // one text
        struct {
            char first[kHalfTextSize];
            char second[kHalfTextSize];
        } texts;                               // two texts: command and argument, key and value
        struct {
            std::int32_t sampleRate;
            std::int32_t blockSize;
        } dsp;                                 // DSPChange
        std::int32_t ints[4];                  // HostedIOChanged, DevicePinsChanged
        struct {
            std::int32_t value;
            char text[kHalfTextSize];
        } indexed;                             // MIDI device index, with its new name for RenameMIDIDevice
        struct {
            const std::uint8_t* bytes;         // owned by the poster
            std::uint64_t count;
        } chunk;                               // LoadChunk
    } payload = {};

    void setUID(std::string_view text) { copyText(uid, kUIDSize, text); }
    void setText(std::string_view text) { copyText(payload.text, kTextSize, text); }
    void setTexts(std::string_view first, std::string_view second) {
        copyText(payload.texts.first, kHalfTextSize, first);
        copyText(payload.texts.second, kHalfTextSize, second);
    }

    static bool isContinuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

    // Copies at most size - 1 bytes and terminates. A cut text ends before
    // a UTF-8 character it would split: half a letter makes the whole name
    // unreadable as UTF-8.
    static void copyText(char* out, std::size_t size, std::string_view text) {
        std::size_t n = text.size() < size ? text.size() : size - 1;
        // A character has at most three bytes after its first; more
        // continuation bytes in a row are no UTF-8 and are cut as they come.
        for (std::size_t back = 1; back <= 3 && back <= n && n < text.size(); ++back) {
            if (!isContinuation(text[n - back + 1]))
                break;
            if (!isContinuation(text[n - back])) {
                if (static_cast<unsigned char>(text[n - back]) >= 0xC0)
                    n -= back;
                break;
            }
        }
        std::memcpy(out, text.data(), n);
        out[n] = '\0';
    }
};

static_assert(sizeof(InstanceEvent) == 584, "InstanceEvent is a fixed 584-byte record");

} // namespace kestro
