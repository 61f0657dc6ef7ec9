/*
 * Records interleaved float samples to a sound file through libsndfile, either at once on the
 * calling thread or by way of the Streamer's queue. In the buffered path, write fills the current
 * request and queues it when the next block no longer fits; the disk thread later hands it back to
 * executeRequest, which stores it. Integer files get their samples scaled and clamped before
 * either path reaches the library. Results go through checkWritten, whose total gives the
 * destructor its frame count. The owner has to flush before the close, because the destructor
 * frees the current buffer without writing it.
 */
#include "engine/media/StreamedAudioFileWrite.h"

#include "engine/media/IORequest.h"
#include "engine/media/Sndfile.h"
#include "engine/media/Streamer.h"
#include "engine/media/TAFLFactory.h"
#include "engine/media/WavFmtExtension.h"
#include "platform/log/TraceLog.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace kestro {

namespace {
// 2^(bits - 1) for the integer encodings written scaled, 0 for the others.
float integerScaleOf(std::int32_t format) {
    // The mask drops the container bits, so a 16-bit WAV and a 16-bit AIFF both give 32768.
    switch (format & SF_FORMAT_SUBMASK) {
    case SF_FORMAT_PCM_S8:
    case SF_FORMAT_PCM_U8: return 128.0f;
    case SF_FORMAT_PCM_16: return 32768.0f;
    case SF_FORMAT_PCM_24: return 8388608.0f;
    default: return 0.0f;
    }
}
} // namespace

std::int32_t StreamedAudioFileWrite::formatFor(std::int32_t container, std::int32_t wavVariant, std::int32_t& bits,
                                               std::int32_t channels) {
    // With wavVariant 1, 16-bit stereo stays plain WAV, while 24-bit stereo or 16-bit with six
    // channels becomes WAVEX.
    std::int32_t format = SF_FORMAT_WAV;
    switch (container) {
    case kAIFF: format = SF_FORMAT_AIFF; break;
    case kFLAC:
        format = SF_FORMAT_FLAC;
        if (bits == 32)
            bits = 24;
        // bits is a reference, so the caller also sees 24 and treats the file as an integer one
        // from here on.
        break;
    case kW64: format = SF_FORMAT_W64; break;
    default:
        if (wavVariant == 2 || (wavVariant == 1 && (bits > 23 || channels > 2)))
            format = SF_FORMAT_WAVEX;
    }
    switch (bits) {
    case 16: return format | SF_FORMAT_PCM_16;
    case 24: return format | SF_FORMAT_PCM_24;
    case 32: return format | SF_FORMAT_FLOAT;
    // An unsupported depth gives a word without an encoding; the constructor does not try to open
    // such a file.
    default: return format;
    }
}

StreamedAudioFileWrite::StreamedAudioFileWrite(const std::string& filePath, std::int32_t container,
                                               std::int32_t wavVariant, std::int32_t sampleRate, std::int32_t bits,
                                               std::int32_t channels, bool append)
    : AudioFile(filePath) {
    bytesPerSample = 4;
    info.sampleRate = sampleRate;
    info.channels = channels;
    info.format = formatFor(container, wavVariant, bits, channels);
    if (container != kAIFF && container != kFLAC && container != kW64)
        TraceLog::info(path + ((info.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_WAVEX ? " writing WAVEFORMATEXTENSIBLE"
                                                                                       : " writing WAVEFORMATEX"));
    const bool validBits = bits == 16 || bits == 24 || bits == 32;
    if (validBits && sampleRate > 0 && channels > 0)
        handle = TAFL::Factory::instance().open(path, info, append ? TAFL::Factory::kReadWrite : TAFL::Factory::kWrite);
    // Thrown before the path is registered with the Streamer, so a failed open leaves no entry in
    // the write list.
    if (!handle)
        throw AudioFileException("Can not open file for writing : " + path);
    if (handle->kind == kBackEndSndfile)
        if (Sndfile* sf = Sndfile::attachedInstance()) {
            auto* file = static_cast<SNDFILE*>(handle->backEnd);
            // The library's own scale for writing integers is 2^15 - 1 (2^23 - 1),
            // one step below its scale for reading them: a file read and recorded
            // again would lose a step on every sample above half scale, and -1
            // would not reach the lowest integer. The samples come scaled instead,
            // by the file's own encoding (a continued file keeps its own).
            integerScale_ = integerScaleOf(info.format);
            // With normalisation off the library takes each float as the integer value itself,
            // which is what toStored delivers.
            if (integerScale_ > 0.0f)
                sf->sf_command(file, SFC_SET_NORM_FLOAT, nullptr, SF_FALSE);
            else if (bits != 32)
                sf->sf_command(file, SFC_SET_NORM_FLOAT, nullptr, SF_TRUE);
            // The header is brought up to date after each write, so a recording cut off before its
            // close still has a usable length.
            sf->sf_command(file, SFC_SET_UPDATE_HEADER_AUTO, nullptr, SF_TRUE);
            // A continued file has the room already, in the library's PAD chunk.
            if (!append)
                WavFmtExtension::reserve(file, info.format);
        }
    // Counted in samples, not frames or bytes: 48000 Hz stereo gives 192000, which is two seconds.
    size = static_cast<std::uint32_t>(sampleRate) * static_cast<std::uint32_t>(channels) * 2;
    streamer_ = &Streamer::instance();
    streamer_->addFileToOpenWriteList(path);
    used_ = 0;
    current_ = IORequest::getWriteRequest(this, size);
    spare_ = IORequest::getWriteRequest(this, size);
    framesBefore_ = append ? info.frames : 0;
    if (integerScale_ > 0.0f) {
        // The library accepts only whole frames per call, hence a multiple of the channel count:
        // 512 samples for stereo.
        directRun_ = 256u * static_cast<std::uint32_t>(std::max(info.channels, 1));
        directRoom_.reset(new float[directRun_]);
    }
    if (append && seekAudioFile(handle, info.frames) == -1)
        TraceLog::error("Streamer: cannot continue " + path + " at its end");
}

// Queued writes must have run by now, since samplesWritten_ has to be final for the frame count.
// For a stereo file continued at 1000 frames, 4000 written samples give 1000 + 4000 / 2 = 3000
// frames.
StreamedAudioFileWrite::~StreamedAudioFileWrite() {
    const std::int64_t frames = framesBefore_ + samplesWritten_ / std::max(info.channels, 1);
    if (!closeWrittenAudioFile(handle, path, info.format, frames))
        fail("the frames the encoder held at the close were not written");
    if (handle && (info.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_WAV)
        WavFmtExtension::complete(path);
    // Set after the last possible fail, so whoever sees closed as true reads a final failed. The
    // outcome is shared and survives this object.
    outcome_->closed.store(true);
    // Removed only after the close and the header work, so isFileOpenedInWrite stays true while
    // the file is still being changed.
    streamer_->removeFileFromOpenWriteList(path);
    delete current_;
    delete spare_;
}

// Callers that lose samples pass 0 as written. That reports the loss without touching
// samplesWritten_, so in buffered recording only the disk thread changes the total.
void StreamedAudioFileWrite::checkWritten(std::int64_t written, std::int64_t wanted) {
    if (written > 0)
        samplesWritten_ += written;
    if (written != wanted)
        fail(std::to_string(written) + " of " + std::to_string(wanted) + " samples written");
}

void StreamedAudioFileWrite::fail(const std::string& what) {
    // Once per file: a full disk would otherwise leave a recording that looks complete.
    if (!outcome_->failed.exchange(true))
        TraceLog::error("Error while writing " + path + ": " + what);
}

// The spare serves the first change of buffer and is not refilled; later ones come from the pool,
// to which the disk thread releases finished requests. The result may be null, which write checks.
IORequest* StreamedAudioFileWrite::nextRequest() {
    if (spare_) {
        IORequest* request = spare_;
        spare_ = nullptr;
        return request;
    }
    return IORequest::getWriteRequest(this, size);
}

// For 16 bits, 0.5 becomes 16384 and -1.0 becomes -32768, while 1.0 would be 32768 and is held at
// 32767.
void StreamedAudioFileWrite::toStored(const float* samples, float* out, std::uint32_t count) const {
    const float low = -integerScale_;
    const float high = integerScale_ - 1.0f;
    for (std::uint32_t k = 0; k < count; ++k) {
        const float v = samples[k] * integerScale_;
        // The library rounds to the nearest integer; NaN is silence.
        out[k] = std::isnan(v) ? 0.0f : std::clamp(v, low, high);
    }
}

void StreamedAudioFileWrite::write(const float* samples, std::uint32_t count, bool direct) {
    if (direct) {
        Sndfile* sf = handle && handle->kind == kBackEndSndfile ? Sndfile::attachedInstance() : nullptr;
        if (!sf)
            return;
        auto* file = static_cast<SNDFILE*>(handle->backEnd);
        if (integerScale_ == 0.0f) {
            checkWritten(sf->sf_write_float(file, samples, count), count);
            return;
        }
        // With runs of 512 samples, a count of 1200 is written as 512, 512 and 176.
        for (std::uint32_t at = 0; at < count; at += directRun_) {
            const std::uint32_t n = std::min(directRun_, count - at);
            toStored(samples + at, directRoom_.get(), n);
            checkWritten(sf->sf_write_float(file, directRoom_.get(), n), n);
        }
        return;
    }
    // A block is never split over two buffers. With size 192000 and used_ 191500, a block of 1024
    // does not fit, so the request goes out with a count of 191500 and the block starts the next
    // one.
    if (current_ && used_ + count > size) {
        current_->count = static_cast<std::uint32_t>(used_);
        if (!streamer_->addToRequestQueue(current_))
            checkWritten(0, static_cast<std::int64_t>(used_));
        current_ = nextRequest();
        used_ = 0;
    }
    // Tested again because a block larger than a whole buffer does not fit an empty one either.
    if (!current_ || used_ + count > size) {
        // No buffer could be had: the samples are lost, and said so once.
        checkWritten(0, count);
        return;
    }
    // Scaling happens here, so the disk thread can pass the buffer on as it is.
    if (integerScale_ > 0.0f)
        toStored(samples, current_->buffer + used_, count);
    else
        std::memcpy(current_->buffer + used_, samples, count * sizeof(float));
    used_ += count;
}

// Sends off the partly filled buffer at the end of a recording. No new one is fetched, and write
// does not fetch one without a current buffer, so buffered samples given after a flush count as
// lost.
void StreamedAudioFileWrite::flush() {
    if (used_ == 0 || !current_)
        return;
    current_->count = static_cast<std::uint32_t>(used_);
    // A refused request still belongs to this object, so it is freed here and its samples are
    // reported.
    if (!streamer_->addToRequestQueue(current_)) {
        checkWritten(0, static_cast<std::int64_t>(used_));
        delete current_;
    }
    // An accepted request belongs to the Streamer; keeping the pointer would make the destructor
    // free it a second time.
    current_ = nullptr;
    used_ = 0;
}

// Called by Streamer::execute on the disk thread. The request is only read here, as execute
// releases it afterwards.
void StreamedAudioFileWrite::executeRequest(IORequest& request) {
    if (request.kind != IORequest::IO_WRITE || !handle || handle->kind != kBackEndSndfile)
        return;
    if (Sndfile* sf = Sndfile::attachedInstance())
        checkWritten(sf->sf_write_float(static_cast<SNDFILE*>(handle->backEnd), request.buffer, request.count),
                     request.count);
    // The writer takes its next spare from the pool (this one, once released).
}

} // namespace kestro
