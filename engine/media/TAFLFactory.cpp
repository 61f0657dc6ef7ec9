/*
 * Opens, seeks, reads and closes audio files through one of two back ends: libsndfile, or a bundle
 * bound at run time with dlopen. load binds them, open picks one and records it in the handle's
 * kind, and the free functions dispatch on that kind. Those functions take no Factory, so they
 * reach the bundle through file-scope pointers and libsndfile through its attached instance.
 * Handles have to be closed before the Factory is destroyed, because its destructor drops both
 * bindings and a later close would only free the handle's memory.
 */
#include "engine/media/TAFLFactory.h"

#include "engine/media/Sndfile.h"
#include "platform/au/BundleLocator.h"
#include "platform/log/TraceLog.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <new>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <vector>

namespace kestro::TAFL {

namespace {
// Process-wide like the bundle they come from.
OpenFunction taflOpen = nullptr;
CloseFunction taflClose = nullptr;
SeekFunction taflSeek = nullptr;
ReadsFunction taflReads = nullptr;
ReadfFunction taflReadf = nullptr;
GetFormatInfoFunction taflGetFormatInfo = nullptr;

// With these null, the functions that dispatch on a TAFL handle skip the back end and return their
// defaults: -1 for a seek, 0 for a read.
void clearEntryPoints() {
    taflOpen = nullptr;
    taflClose = nullptr;
    taflSeek = nullptr;
    taflReads = nullptr;
    taflReadf = nullptr;
    taflGetFormatInfo = nullptr;
}

// A mode libsndfile does not name keeps the value the caller passes in, here the one already in
// the loop entry.
std::int8_t loopModeOf(int mode, std::int8_t unchanged) {
    switch (mode) {
    case SF_LOOP_NONE: return 0;
    case SF_LOOP_FORWARD: return 1;
    case SF_LOOP_BACKWARD: return 2;
    case SF_LOOP_ALTERNATING: return 3;
    default: return unchanged;
    }
}

// Leaves info untouched when the file carries no instrument data, so values set before the open
// survive.
void copyInstrument(Sndfile& sf, SNDFILE* file, AudioFileInfo& info) {
    SF_INSTRUMENT instrument;
    std::memset(&instrument, 0, sizeof instrument);
    if (sf.sf_command(file, SFC_GET_INSTRUMENT, &instrument, sizeof instrument) != SF_TRUE)
        return;
    info.gain = instrument.gain;
    info.baseNote = static_cast<std::int8_t>(instrument.basenote);
    info.detune = static_cast<std::int8_t>(instrument.detune);
    info.lowVelocity = static_cast<std::int8_t>(instrument.velocity_lo);
    info.highVelocity = static_cast<std::int8_t>(instrument.velocity_hi);
    info.lowKey = static_cast<std::int8_t>(instrument.key_lo);
    info.highKey = static_cast<std::int8_t>(instrument.key_hi);
    // Clamped to the 16 loops SF_INSTRUMENT has room for: a count of 20 from a damaged file
    // becomes 16 and -1 becomes 0, which keeps the loop below inside the array.
    const int count = instrument.loop_count < 0 ? 0 : (instrument.loop_count > 16 ? 16 : instrument.loop_count);
    info.loopCount = static_cast<std::uint8_t>(count);
    for (int i = 0; i < count; ++i) {
        info.loops[i].start = instrument.loops[i].start;
        info.loops[i].end = instrument.loops[i].end;
        info.loops[i].playCount = instrument.loops[i].count;
        info.loops[i].mode = loopModeOf(instrument.loops[i].mode, info.loops[i].mode);
    }
}
} // namespace

void logFromTAFL(const char* text, int level) {
    const std::string line = std::string("TAFL:") + (text ? text : "");
    if (level == 0)
        TraceLog::info(line);
    else if (level == 3)
        TraceLog::error(line);
}

Factory::~Factory() {
    // The binding goes with the factory; a later start-up binds afresh.
    Sndfile::release();
    // Cleared before dlclose, which may unmap the code these pointers lead to.
    clearEntryPoints();
    if (bundle_)
        ::dlclose(bundle_);
}

// A missing bundle does not stop the start-up: its result is only combined with libsndfile's at
// the end.
bool Factory::load(const std::string& resourcesFolder) {
    loadBundle(resourcesFolder);
    sndfileAttached_ = Sndfile::instance().attach() && Sndfile::instance().isAttached();
    return taflLoaded_ || sndfileAttached_;
}

void Factory::loadBundle(const std::string& resourcesFolder) {
    taflLoaded_ = false;
    const std::string path = resourcesFolder.empty() ? std::string() : resourcesFolder + "/TAFL.bundle";
    struct stat status{};
    if (path.empty() || ::stat(path.c_str(), &status) != 0) {
        TraceLog::error("bundleURL failed for TAFL mainBundle");
        return;
    }
    // A bundle already open is kept on a repeated call and its symbols are looked up again. A
    // plain file at that path is not opened and ends in the error below.
    if (!bundle_ && S_ISDIR(status.st_mode))
        bundle_ = ::dlopen(au::BundleLocator::executableOfBundle(path).c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!bundle_) {
        TraceLog::error("CFBundleCreate failed for TAFL");
        return;
    }
    TraceLog::info("TAFL loaded");
    taflLoaded_ = true;
    // One missing name makes the whole bundle unusable for open, but the loop runs on so that each
    // missing name is logged.
    for (int i = 0; i < 9; ++i) {
        entryPoints_[i] = ::dlsym(bundle_, kEntryPointNames[i]);
        if (!entryPoints_[i]) {
            TraceLog::error(std::string("CFBundleGetFunctionPointerForName failed for ") + kEntryPointNames[i]);
            taflLoaded_ = false;
        }
    }
    // The indexes follow kEntryPointNames, so reordering that table breaks these casts. Readi (4)
    // and Readd (6) are looked up, and so required, but get no pointer here.
    taflOpen = reinterpret_cast<OpenFunction>(entryPoints_[0]);
    taflClose = reinterpret_cast<CloseFunction>(entryPoints_[1]);
    taflSeek = reinterpret_cast<SeekFunction>(entryPoints_[2]);
    taflReads = reinterpret_cast<ReadsFunction>(entryPoints_[3]);
    taflReadf = reinterpret_cast<ReadfFunction>(entryPoints_[5]);
    taflGetFormatInfo = reinterpret_cast<GetFormatInfoFunction>(entryPoints_[7]);
    if (entryPoints_[8])
        reinterpret_cast<SetLogCallbackFunction>(entryPoints_[8])(&logFromTAFL);
}

// The caller owns the returned handle and gives it back through closeAudioFileHandle or
// closeWrittenAudioFile.
AudioFileHandle* Factory::open(const std::string& path, AudioFileInfo& info, std::int32_t mode) {
    auto* handle = new (std::nothrow) AudioFileHandle();
    if (!handle)
        return nullptr;
    Sndfile* sf = sndfileAttached_ ? Sndfile::attachedInstance() : nullptr;
    if (sf) {
        // Whatever is neither kWrite nor kReadWrite opens for reading, including kRead with
        // kReaderFlag (0x10001).
        const int sfMode = mode == kWrite ? SFM_WRITE : (mode == kReadWrite ? SFM_RDWR : SFM_READ);
        // The cast needs AudioFileInfo to begin with the same layout as SF_INFO, since the library
        // reads and fills it in place.
        if (SNDFILE* file = sf->sf_open(path.c_str(), sfMode, reinterpret_cast<SF_INFO*>(&info))) {
            handle->kind = kBackEndSndfile;
            handle->backEnd = file;
            // The mask drops the lowest bit, so subtypes 6 and 7, libsndfile's float and double,
            // both compare as 6 and skip this. For 16-bit PCM (2) float reads are scaled to -1..1.
            if ((info.format & 0xFFFE) != 6)
                sf->sf_command(file, SFC_SET_NORM_FLOAT, nullptr, SF_TRUE);
            copyInstrument(*sf, file, info);
            return handle;
        }
    }
    // Modes 1, 3 and 0x10001 have the low bit set and may go to the bundle. kWrite (2) does not,
    // and falls to the error branch.
    if (taflLoaded_ && taflOpen && (mode == kRead || (mode & 1))) {
        const std::int32_t flags = mode == kRead ? (mode | kReaderFlag) : mode;
        if (const std::intptr_t file = taflOpen(path.c_str(), &info, flags)) {
            handle->kind = kBackEndTAFL;
            handle->backEnd = reinterpret_cast<void*>(file);
            if (taflGetFormatInfo)
                taflGetFormatInfo(file, info.formatDescription());
            return handle;
        }
    } else if (mode == kWrite) {
        if (sf) {
            char text[128] = {};
            sf->sf_error_str(nullptr, text, sizeof text);
            const int number = sf->sf_perror(nullptr);
            TraceLog::error("::OpenHeader() TAFL::Factory::instance().open_read *" + path +
                            "* failed with error: " + std::to_string(number) + " (" + text + ")");
        } else {
            TraceLog::error("libsndfile is not there, currently cannot write through TAFL");
        }
    }
    // With a null file the library gives the log of the latest failed open. The buffer starts
    // zeroed, so an empty log shows as a zero first byte.
    if (sf) {
        std::vector<char> log(1024, '\0');
        sf->sf_command(nullptr, SFC_GET_LOG_INFO, log.data(), static_cast<int>(log.size()));
        if (log[0] != '\0') {
            TraceLog::info("trying to extract some juice out of it from parsing log:");
            TraceLog::info(log.data());
            TraceLog::info(std::string(79, '-'));
        }
    }
    delete handle;
    return nullptr;
}

} // namespace kestro::TAFL

namespace kestro {

// Ends the handle's life, including the scratch buffers it owns: scratchPointer leads to a
// separately allocated pointer, so the array goes first and its holder after.
void closeAudioFileHandle(AudioFileHandle* handle) {
    if (!handle)
        return;
    if (handle->kind == kBackEndTAFL && TAFL::taflClose) {
        TAFL::taflClose(reinterpret_cast<std::intptr_t>(handle->backEnd));
    } else if (handle->kind == kBackEndSndfile) {
        if (Sndfile* sf = Sndfile::attachedInstance())
            sf->sf_close(static_cast<SNDFILE*>(handle->backEnd));
    }
    delete[] handle->scratchArray;
    if (handle->scratchPointer) {
        delete[] *handle->scratchPointer;
        delete handle->scratchPointer;
    }
    delete handle;
}

bool closeWrittenAudioFile(AudioFileHandle* handle, const std::string& systemPath, std::int32_t format,
                           std::int64_t frames) {
    // Taken before the close, which frees the handle.
    const bool encoded = handle && handle->kind == kBackEndSndfile && (format & SF_FORMAT_TYPEMASK) == SF_FORMAT_FLAC;
    closeAudioFileHandle(handle);
    Sndfile* sf = encoded ? Sndfile::attachedInstance() : nullptr;
    if (!sf)
        return true;
    // Read back only from the regular file written: opening a FIFO put in
    // its place would wait for a writer for good (on the disk thread, for
    // a recorder's take).
    const int descriptor = ::open(systemPath.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (descriptor < 0)
        return false;
    struct stat status {};
    if (::fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(descriptor);
        TraceLog::error("Cannot read back " + systemPath + ": no longer a regular file");
        return false;
    }
    // Zeroed because libsndfile wants format 0 when it opens a file for reading.
    SF_INFO info{};
    // SF_TRUE hands the descriptor to the library, so sf_close closes it too.
    SNDFILE* file = sf->sf_open_fd(descriptor, SFM_READ, &info, SF_TRUE);
    if (!file)
        return false;
    sf->sf_close(file);
    // If 48000 frames were expected and the file reports 44000, the final flush failed and the
    // result is false.
    return info.frames == frames;
}

std::int64_t seekAudioFile(AudioFileHandle* handle, std::int64_t frame) {
    if (!handle)
        return -1;
    if (handle->kind == kBackEndTAFL && TAFL::taflSeek)
        return TAFL::taflSeek(reinterpret_cast<std::intptr_t>(handle->backEnd), frame, 0);
    if (handle->kind == kBackEndSndfile)
        if (Sndfile* sf = Sndfile::attachedInstance())
            return sf->sf_seek(static_cast<SNDFILE*>(handle->backEnd), frame, SEEK_SET);
    return -1;
}

// Counts are in frames, not samples: 512 stereo frames need room for 1024 floats.
std::int64_t readAudioFrames(AudioFileHandle* handle, float* interleaved, std::int64_t frames) {
    if (!handle)
        return 0;
    if (handle->kind == kBackEndTAFL && TAFL::taflReadf)
        return TAFL::taflReadf(reinterpret_cast<std::intptr_t>(handle->backEnd), interleaved, frames);
    if (handle->kind == kBackEndSndfile)
        if (Sndfile* sf = Sndfile::attachedInstance())
            return sf->sf_readf_float(static_cast<SNDFILE*>(handle->backEnd), interleaved, frames);
    return 0;
}

// A TAFL handle gives 0 here, which a caller cannot tell from the end of the file.
std::int64_t readAudioFrames(AudioFileHandle* handle, double* interleaved, std::int64_t frames) {
    if (!handle || handle->kind != kBackEndSndfile)
        return 0;
    if (Sndfile* sf = Sndfile::attachedInstance())
        return sf->sf_readf_double(static_cast<SNDFILE*>(handle->backEnd), interleaved, frames);
    return 0;
}

} // namespace kestro

namespace kestro {

// The one integer read that both back ends serve.
std::int64_t readAudioFrames(AudioFileHandle* handle, std::int16_t* interleaved, std::int64_t frames) {
    if (!handle)
        return 0;
    if (handle->kind == kBackEndTAFL && TAFL::taflReads)
        return TAFL::taflReads(reinterpret_cast<std::intptr_t>(handle->backEnd), interleaved, frames);
    if (handle->kind == kBackEndSndfile)
        if (Sndfile* sf = Sndfile::attachedInstance())
            return sf->sf_readf_short(static_cast<SNDFILE*>(handle->backEnd), interleaved, frames);
    return 0;
}

} // namespace kestro
