/*
 * Streams interleaved float samples into a RIFF file whose lengths are known only at the end. open
 * picks the target, writes a header with the announced count and sets up the buffer; append fills
 * that buffer and flush empties it to the file; finish writes the header again with the real
 * count, and close renames the temporary file over the target. The calls must come in that order.
 * Write errors do not stop the sequence: they are kept in failed_ and failure_, and finish or
 * close reports them.
 */
#include "tools/auhost/lib/WavWriter.h"

#include "platform/files/SafeFiles.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstring>

namespace kestro::auhost {

namespace {

// RIFF and WAVE take 12 bytes, the fmt chunk 8 + 18, the fact chunk 8 + 4 and the data head 8,
// which makes 58. The offsets in header() end there: the last word starts at 54.
constexpr long kHeaderBytes = 12 + (8 + 18) + (8 + 4) + 8;

// Lowest byte first whatever the machine's byte order: 58 gives 3A 00 00 00.
void putWord(unsigned char* at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        at[i] = static_cast<unsigned char>((v >> (8 * i)) & 0xFF);
}

void putHalf(unsigned char* at, std::uint16_t v) {
    at[0] = static_cast<unsigned char>(v & 0xFF);
    at[1] = static_cast<unsigned char>(v >> 8);
}

// RIFF, an 18-byte fmt chunk of IEEE float, the fact chunk and the data
// chunk's head, for frames frames.
void header(unsigned char* h, double sampleRate, std::uint32_t channels, std::uint64_t frames) {
    // The product is cut to 32 bits here, so callers must keep frames within the limit that open
    // and append compute.
    const auto dataBytes = static_cast<std::uint32_t>(frames * channels * 4);
    const auto rate = static_cast<std::uint32_t>(sampleRate);
    std::memcpy(h, "RIFF", 4);
    // The RIFF length leaves out its own 8-byte head: 50 plus the data. For 100 stereo frames the
    // data is 100 * 2 * 4 = 800 bytes and this word is 850.
    putWord(h + 4, static_cast<std::uint32_t>(kHeaderBytes - 8) + dataBytes);
    std::memcpy(h + 8, "WAVEfmt ", 8);
    putWord(h + 16, 18);
    putHalf(h + 20, 3);  // IEEE float
    putHalf(h + 22, static_cast<std::uint16_t>(channels));
    putWord(h + 24, rate);
    putWord(h + 28, rate * channels * 4);
    putHalf(h + 32, static_cast<std::uint16_t>(channels * 4));
    putHalf(h + 34, 32);
    putHalf(h + 36, 0);  // no extension
    std::memcpy(h + 38, "fact", 4);
    putWord(h + 42, 4);
    putWord(h + 46, static_cast<std::uint32_t>(frames));
    std::memcpy(h + 50, "data", 4);
    putWord(h + 54, dataBytes);
}

} // namespace

// Covers a writer that is still open and one that finished but was never closed; in both cases the
// temporary file would otherwise be left behind.
WavWriter::~WavWriter() {
    // Never closed: the render failed, and the file there before stays.
    if (file_)
        std::fclose(file_);
    if (file_ || finished_)
        removeFile(temporary_);
}

bool WavWriter::open(const std::string& path, double sampleRate, std::uint32_t channels, std::string& error,
                     std::uint64_t frames) {
    if (channels == 0) {
        error = "nothing to write to " + path + ": no channels";
        return false;
    }
    // Said before the render, not after it has run for hours into a file
    // that could never hold it.
    const std::uint64_t fits = largestData_ / (std::uint64_t{channels} * 4);
    if (frames > fits) {
        error = "cannot write " + path + ": " + std::to_string(frames) + " frames of " + std::to_string(channels) +
                " channels are too long for a WAV file (it holds " + std::to_string(fits) + ")";
        return false;
    }
    path_ = path;
    channels_ = channels;
    target_ = resolveSaveTarget(path);
    // A device or a pipe keeps nothing to lose, and its reader takes the
    // samples as they come.
    temporary_ = isWrittenInPlace(target_) ? std::string() : createFileBeside(target_, this);
    if (temporary_.empty() && !isWrittenInPlace(target_)) {
        error = "cannot write " + path + ": " + std::strerror(errno ? errno : EIO);
        return false;
    }
    // An empty temporary_ means the target is written in place; the later steps test the same
    // thing to decide whether there is anything to sync, rename or remove.
    file_ = std::fopen(temporary_.empty() ? target_.c_str() : temporary_.c_str(), "wb");
    if (!file_) {
        error = "cannot write " + path + ": " + std::strerror(errno);
        removeFile(temporary_);
        temporary_.clear();
        return false;
    }
    buffer_.assign(kBufferFrames * channels, 0.0f);
    buffered_ = 0;
    frames_ = 0;
    announced_ = frames;
    unsigned char h[kHeaderBytes];
    header(h, sampleRate, channels, announced_);
    sampleRate_ = sampleRate;
    failed_ = false;
    failure_ = 0;
    // A header that cannot be written does not make open fail. The failure is kept, flush then
    // writes nothing more, and finish reports it.
    noteFailure(std::fwrite(h, 1, sizeof h, file_) != sizeof h);
    return true;
}

// Without an open file this does nothing. Input is split where the buffer fills: with 32000 frames
// buffered, a call with 2000 copies 768, flushes, then copies the other 1232.
void WavWriter::append(const float* const* channels, std::size_t frames) {
    if (!file_)
        return;
    std::size_t done = 0;
    // Whole frames only, and never past what the header can announce: a
    // last piece that only began below the limit would wrap its lengths.
    const std::uint64_t fits = largestData_ / (std::uint64_t{channels_} * 4);
    while (done < frames && !tooLong_) {
        if (frames_ >= fits) {
            tooLong_ = true;
            break;
        }
        // The smallest of what the caller has left, the room in the buffer and the room in the
        // file. The checks above keep all three above zero, so the loop always advances.
        const std::size_t n = static_cast<std::size_t>(
            std::min<std::uint64_t>({frames - done, kBufferFrames - buffered_, fits - frames_}));
        float* to = buffer_.data() + buffered_ * channels_;
        if (channels_ == 2 && channels[0] && channels[1]) {
            // Stereo, the common case, interleaved in one pass.
            const float* left = channels[0] + done;
            const float* right = channels[1] + done;
            for (std::size_t f = 0; f < n; ++f) {
                to[2 * f] = left[f];
                to[2 * f + 1] = right[f];
            }
        } else
            for (std::uint32_t c = 0; c < channels_; ++c) {
                if (const float* from = channels[c]) {
                    from += done;
                    for (std::size_t f = 0; f < n; ++f)
                        to[f * channels_ + c] = from[f];
                } else {
                    for (std::size_t f = 0; f < n; ++f)
                        to[f * channels_ + c] = 0.0f;
                }
            }
        buffered_ += n;
        frames_ += n;
        done += n;
        if (buffered_ == kBufferFrames && !flush())
            return;
    }
}

// Empties the buffer even after a failure, dropping the samples, so that append can go on without
// running past its end.
bool WavWriter::flush() {
    // The swap is done in place and may include old samples behind buffered_. That does no harm,
    // as append overwrites them before they are written.
    if constexpr (std::endian::native == std::endian::big)
        for (float& v : buffer_) {
            std::uint32_t bits = 0;
            std::memcpy(&bits, &v, 4);
            bits = (bits >> 24) | ((bits >> 8) & 0xFF00u) | ((bits << 8) & 0xFF0000u) | (bits << 24);
            std::memcpy(&v, &bits, 4);
        }
    if (buffered_ && !failed_)
        noteFailure(std::fwrite(buffer_.data(), sizeof(float) * channels_, buffered_, file_) != buffered_);
    buffered_ = 0;
    return !failed_;
}

void WavWriter::noteFailure(bool failed) {
    if (!failed || failed_)
        return;
    failed_ = true;
    // errno is read at once, before another call can change it. It may be 0, which the messages
    // turn into EIO.
    failure_ = errno;
}

bool WavWriter::close(std::string& error) {
    if (!finished_ && !finish(error))
        return false;
    finished_ = false;
    if (!temporary_.empty()) {
        // The rename comes last, after finish has synced and closed the file, so the target is
        // replaced only by complete data.
        noteFailure(!replaceFile(temporary_, target_));
        if (failed_)
            removeFile(temporary_);
        temporary_.clear();
    }
    if (failed_) {
        error = "cannot write " + path_ + ": " + std::strerror(failure_ ? failure_ : EIO);
        return false;
    }
    return true;
}

bool WavWriter::finish(std::string& error) {
    if (!file_) {
        error = "cannot write " + path_ + ": not open";
        return false;
    }
    // The result is not needed here: a failure is already in failed_, and the steps below test
    // that.
    flush();
    unsigned char h[kHeaderBytes];
    header(h, sampleRate_, channels_, frames_);
    // A pipe keeps the header written at open, right when the frames came
    // as announced.
    const bool unseekable = !failed_ && std::fflush(file_) == 0 && std::fseek(file_, 0, SEEK_SET) != 0 &&
                            errno == ESPIPE;
    if (unseekable)
        noteFailure(frames_ != announced_);
    else if (!failed_)
        noteFailure(std::fseek(file_, 0, SEEK_SET) != 0 || std::fwrite(h, 1, sizeof h, file_) != sizeof h);
    // Closed even after a failure. fclose may still have bytes to write, so its result counts as a
    // write result too.
    const bool closed = std::fclose(file_) == 0;
    if (!closed)
        noteFailure(true);
    file_ = nullptr;
    if (!temporary_.empty()) {
        // Synced before close renames it, so that the new name does not point to data that has not
        // reached the disk.
        if (!failed_ && !tooLong_)
            noteFailure(!syncFile(temporary_));
        if (failed_ || tooLong_) {
            removeFile(temporary_);
            temporary_.clear();
        }
    }
    if (tooLong_) {
        error = "cannot write " + path_ + ": too long for a WAV file";
        return false;
    }
    if (failed_) {
        error = "cannot write " + path_ + ": " + std::strerror(failure_ ? failure_ : EIO);
        return false;
    }
    finished_ = true;
    return true;
}

} // namespace kestro::auhost
