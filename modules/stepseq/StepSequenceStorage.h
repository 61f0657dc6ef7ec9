#pragma once

#include <string>

namespace kestro {

class PlayList;
class StepGrid;
class Vorbel;

// The step sequencer's data as module attributes of the layout: the 64 user
// sequences zlib-compressed and base64-encoded with their size and checksum,
// the channel choices base64-encoded with their checksum, the play list's
// range, size, defaults and one text line per event.
//
// Loading checks what it reads: a decoded block that does not fit its
// destination (262144 grid bytes, 64 index bytes, the stated compressed
// size) or that zlib refuses is left out with an error line and the data
// keeps what it held; sequence indexes outside 0..64 read as 64 (silence),
// step counts are put within 1..32, a play-list size below 1 or above
// PlayList::kMaxEvents and lines beyond the size are refused with a log line.
// Not the render thread.
class StepSequenceStorage {
public:
    static void save(const StepGrid& grid, const PlayList& playList, Vorbel& module);
    // Every step only when its attribute is present. False when there is no
    // "playList": the module then drops its attributes (written anew at the
    // next save).
    static bool load(StepGrid& grid, PlayList& playList, Vorbel& module);

    // One play-list line: 16 sequences, the tempo and the step count, each
    // but the last followed by ','.
    static std::string playListLine(const PlayList& playList, unsigned index);

private:
    static void loadSequences(StepGrid& grid, Vorbel& module);
    static void loadSeqsPlaying(StepGrid& grid, Vorbel& module);
    static void loadPlayListFields(PlayList& playList, Vorbel& module);
    static void loadPlayListLines(PlayList& playList, const std::string& text);
};

} // namespace kestro
