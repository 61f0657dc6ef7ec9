// Streamed reading. A block's buffer is read on the disk thread (or the
// synchronous caller) without the block table's lock, under the back end's
// own mutex, and installed under the table lock, so a render thread asking
// for a block never waits for a disk read. Each buffer starts with a
// pre-roll: the frames before the block, copied from the previous block
// when it is in memory (for block 0 the last block, so loops pass the end
// without a gap), otherwise read from the file.
#include "engine/media/StreamedAudioFileRead.h"

#include "engine/files/FileUtils.h"
#include "engine/media/IORequest.h"
#include "engine/media/KxAudioFile.h"
#include "engine/media/Sndfile.h"
#include "engine/media/Streamer.h"
#include "engine/media/TAFLFactory.h"
#include "engine/util/StringUtils.h"
#include "platform/log/TraceLog.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <sys/stat.h>

namespace kestro {

std::atomic<std::uint64_t> StreamedAudioFileRead::underflows{0};

float StreamBuffer::sample(std::uint32_t channel, std::int64_t frame) const {
    const std::uint64_t regionFrames = preRollFrames + blockFrames;
    const std::uint64_t at = channel * regionFrames + static_cast<std::uint64_t>(frame + preRollFrames);
    if (bytesPerSample == 2) {
        std::int16_t value;
        std::memcpy(&value, data.get() + at * 2, 2);
        return static_cast<float>(value) / 32768.0f;
    }
    float value;
    std::memcpy(&value, data.get() + at * 4, 4);
    return value;
}

StreamedAudioFileRead::StreamedAudioFileRead(const std::string& filePath, std::uint32_t preRollFrames)
    : AudioFile(filePath) {
    Streamer& streamer = Streamer::instance();
    streamer_ = &streamer;
    if (streamer.isFileOpenedInWrite(path))
        throw AudioFileException("File: " + path + " is already opened for writing");
    std::string systemPath;
    toSystemEncoding(path, systemPath);
    if (!fileExists(systemPath))
        throw AudioFileException("File not found: " + systemPath);
    // A FIFO or a device would block the open or never end.
    struct stat status {};
    if (::stat(systemPath.c_str(), &status) != 0 || !S_ISREG(status.st_mode))
        throw AudioFileException("Not a regular file: " + systemPath);
    handle = TAFL::Factory::instance().open(systemPath, info, TAFL::Factory::kRead | TAFL::Factory::kReaderFlag);
    if (!handle)
        throw AudioFileException("Can not open file header: " + path);
    const std::int32_t subtype = info.format & 0xFFFF;
    sampleCode = subtype == SF_FORMAT_PCM_16 ? 2 : 6;
    bytesPerSample = sampleCode == 2 ? 2 : 4;
    if (handle->kind == kBackEndSndfile && subtype != SF_FORMAT_FLOAT && subtype != SF_FORMAT_DOUBLE)
        if (Sndfile* sf = Sndfile::attachedInstance())
            sf->sf_command(static_cast<SNDFILE*>(handle->backEnd), SFC_SET_NORM_FLOAT, nullptr, SF_TRUE);
    TraceLog::info("File opened: " + path);
    TraceLog::info("Sample Rate: " + std::to_string(info.sampleRate));
    TraceLog::info("Frames: " + std::to_string(info.frames));
    TraceLog::info("Channels: " + std::to_string(info.channels));
    TraceLog::info("Format: " + std::to_string(info.format));
    TraceLog::info("Sections: " + std::to_string(info.sections));
    TraceLog::info(std::string("Seekable: ") + (info.seekable ? "TRUE" : "FALSE"));
    // Blocks of one second; a file shorter than that is its only block, so
    // a header's rate (any 32-bit value) never sizes more than the file.
    size = info.sampleRate > 0 ? static_cast<std::uint32_t>(
                                     std::min<std::int64_t>(info.sampleRate, std::max<std::int64_t>(info.frames, 1)))
                               : 0;
    streamer.addFileToOpenReadList(path);
    inReadList_ = true;
    preRollFrames_ = preRollFrames;
    const std::uint64_t regionFrames = std::uint64_t{preRollFrames_} + size;
    // The pre-roll is sized by the block, not the file: a header's channel
    // count alone would make it any size. A player plays as many channels
    // as the pool keeps; the blocks hold those.
    keptChannels_ = static_cast<std::uint32_t>(std::clamp(info.channels, 0, KxAudioFile::kMaxChannels));
    if (info.channels > KxAudioFile::kMaxChannels)
        TraceLog::info("Streamer: " + path + " has " + std::to_string(info.channels) + " channels, the first " +
                       std::to_string(KxAudioFile::kMaxChannels) + " are streamed");
    const std::uint64_t bufferBytes = regionFrames * bytesPerSample * keptChannels_;
    const std::uint64_t readBytes =
        regionFrames * bytesPerSample * static_cast<std::uint64_t>(std::max(info.channels, 0));
    regionFrames_ = static_cast<std::uint32_t>(regionFrames);
    regionBytes_ = static_cast<std::uint32_t>(regionFrames * bytesPerSample);
    bufferBytes_ = static_cast<std::uint32_t>(bufferBytes);
    // A rate of 0 would make blocks of no frames. Streaming seeks by frame,
    // so a file of unknown length (no count, or one its size cannot hold)
    // cannot be streamed; nor one whose block read of every channel would
    // not fit the 32-bit sizes that address the buffers.
    if (info.frames <= 0 || size == 0 || info.channels <= 0 || readBytes > UINT32_MAX ||
        info.frames > KxAudioFile::plausibleFrames(info, static_cast<std::uint64_t>(status.st_size)) ||
        (info.frames - 1) / size >= INT32_MAX) {
        closeAudioFileHandle(handle);
        handle = nullptr;
        streamer.removeFileFromOpenReadList(path);
        throw AudioFileException("Error opening file header: " + path);
    }
    blockCount_ = static_cast<std::int32_t>((info.frames + size - 1) / size);
    blocks_.reset(new StreamBlock[static_cast<std::size_t>(blockCount_)]);
    for (std::int32_t i = 0; i < blockCount_; ++i)
        blocks_[i].index = static_cast<std::uint32_t>(i);
    // The last block first, so that block 0's pre-roll can come from it.
    if (blockCount_ > 1 && (flags & kReadLast))
        readBuffer(static_cast<std::uint64_t>(blockCount_ - 1) * size, true, true);
    if (flags & kReadFirst)
        readBuffer(0, true, true);
}

StreamedAudioFileRead::~StreamedAudioFileRead() {
    const std::uint64_t lost = underflows.exchange(0);
    if (lost > 0)
        TraceLog::error("StrmUnderFlow: " + std::to_string(lost));
    closeAudioFileHandle(handle);
    if (inReadList_)
        streamer_->removeFileFromOpenReadList(path);
}

void StreamedAudioFileRead::requestRead(std::uint32_t block) {
    Streamer* streamer = streamer_;
    IORequest* request = streamer->createReadRequest(this, block);
    if (!request) {
        blocks_[block].state.store(0);
        return;
    }
    if (!streamer->addToRequestQueue(request)) {
        blocks_[block].state.store(0);
        if (!IORequest::release(request))
            delete request;
    }
}

StreamBuffer* StreamedAudioFileRead::readBuffer(std::uint64_t frame, bool synchronous, bool keep) {
    const std::uint64_t n = frame / size;
    if (n >= static_cast<std::uint64_t>(blockCount_)) {
        TraceLog::error("StreamedAudioFileRead::readBuffer request out of bound!" + std::to_string(frame) +
                        " id:" + std::to_string(n));
        return nullptr;
    }
    std::unique_lock<std::mutex> lock(getMutex(), std::defer_lock);
    if (synchronous)
        lock.lock();
    else if (!lock.try_lock())
        return nullptr; // the table is being changed: an underflow, never a wait
    StreamBlock& block = blocks_[n];
    if (block.buffer) {
        block.useCount.fetch_add(1);
        if (!synchronous && n + 1 < static_cast<std::uint64_t>(blockCount_)) {
            StreamBlock& next = blocks_[n + 1];
            std::int32_t idle = 0;
            if (!next.buffer && next.state.compare_exchange_strong(idle, 1))
                requestRead(static_cast<std::uint32_t>(n + 1));
        }
        return block.buffer.get();
    }
    if (synchronous) {
        lock.unlock();
        return doAllocNewBuffer(static_cast<std::uint32_t>(n), keep, true);
    }
    std::int32_t idle = 0;
    if (block.state.compare_exchange_strong(idle, 1))
        requestRead(static_cast<std::uint32_t>(n));
    return nullptr;
}

StreamBuffer* StreamedAudioFileRead::doAllocNewBuffer(std::uint32_t n, bool keep, bool addUse) {
    auto buffer = std::unique_ptr<StreamBuffer>(new (std::nothrow) StreamBuffer());
    if (buffer)
        buffer->data.reset(new (std::nothrow) std::uint8_t[bufferBytes_]());
    if (!buffer || !buffer->data) {
        TraceLog::error("alloc buffer: out of virtual memory??");
        return nullptr;
    }
    buffer->size = bufferBytes_;
    buffer->blockFrames = size;
    buffer->bytesPerSample = bytesPerSample;
    buffer->channels = keptChannels_;
    buffer->preRollFrames = preRollFrames_;
    bool previousLoaded = true;
    if (n > 0) {
        std::lock_guard<std::mutex> table(getMutex());
        previousLoaded = blocks_[n - 1].buffer != nullptr;
    }
    const std::uint64_t blockStart = static_cast<std::uint64_t>(n) * size;
    // Before the file's start there is nothing to read: those frames stay zero.
    const std::uint64_t before = previousLoaded ? 0 : std::min<std::uint64_t>(preRollFrames_, blockStart);
    const std::uint64_t spanStart = blockStart - before;
    const std::uint64_t spanFrames = before + size;
    const std::uint32_t destination = preRollFrames_ - static_cast<std::uint32_t>(before);
    const std::uint32_t kept = buffer->channels;
    const auto channels = static_cast<std::uint32_t>(info.channels);
    std::int64_t got = 0;
    {
        std::lock_guard<std::mutex> io(ioMutex_);
        if (spanStart != filePosition_ && seekAudioFile(handle, static_cast<std::int64_t>(spanStart)) == -1)
            TraceLog::error("Streamer::doRead seek error");
        const std::size_t needed = static_cast<std::size_t>(spanFrames) * channels * bytesPerSample;
        if (deinterleave_.size() < needed) {
            if (deinterleave_.empty())
                TraceLog::info("Creating deint buffsize:" + std::to_string(needed / bytesPerSample));
            else
                TraceLog::info("Increassing deint buffsize from: " + std::to_string(deinterleave_.size() / 4) +
                               " to:" + std::to_string(needed / bytesPerSample));
            deinterleave_.assign(needed, 0);
        }
        const auto frames = static_cast<std::int64_t>(spanFrames);
        got = sampleCode == 2 ? readAudioFrames(handle, reinterpret_cast<std::int16_t*>(deinterleave_.data()), frames)
                              : readAudioFrames(handle, reinterpret_cast<float*>(deinterleave_.data()), frames);
        got = std::clamp<std::int64_t>(got, 0, frames);
        filePosition_ = spanStart + static_cast<std::uint64_t>(got);
        if (got <= static_cast<std::int64_t>(before) && !cutShortLogged_) {
            cutShortLogged_ = true;
            TraceLog::error("Streamer: " + path + " holds no frames from " + std::to_string(blockStart) +
                            " on, played as silence");
        }
        for (std::uint32_t k = 0; k < kept; ++k)
            for (std::int64_t f = 0; f < got; ++f)
                std::memcpy(buffer->data.get() + (k * regionFrames_ + destination + f) * bytesPerSample,
                            deinterleave_.data() + (f * channels + k) * bytesPerSample, bytesPerSample);
    }
    buffer->validFrames = static_cast<std::uint32_t>(std::max<std::int64_t>(got - static_cast<std::int64_t>(before), 0));
    buffer->firstFrame = blockStart;
    buffer->blockIndex = n;
    // A block the file no longer holds (cut short on disk since the open)
    // stays as silence: asked again and again, it would hold the player
    // at its start for good.
    std::lock_guard<std::mutex> table(getMutex());
    if (before == 0 && preRollFrames_ > 0)
        copyPreRoll(*buffer, n);
    StreamBlock& block = blocks_[n];
    if (!block.buffer) {
        block.keep = keep;
        block.buffer = std::move(buffer);
        block.state.store(2);
    }
    if (addUse)
        block.useCount.fetch_add(1);
    return block.buffer.get();
}

// Under the table lock. The frames played before block n: for block 0 the
// last block's last pre-roll frames of valid data, its region from index
// validFrames on (which reaches into its own pre-roll when it holds fewer
// valid frames than the pre-roll); for the others the previous block's
// last frames, silent where a file cut short on disk no longer held them.
void StreamedAudioFileRead::copyPreRoll(StreamBuffer& buffer, std::uint32_t n) {
    const std::uint32_t previous = n == 0 ? static_cast<std::uint32_t>(blockCount_ - 1) : n - 1;
    const StreamBuffer* source = previous == n ? &buffer : blocks_[previous].buffer.get();
    if (!source)
        return;
    const std::uint32_t from = n == 0 ? source->validFrames : source->blockFrames;
    for (std::uint32_t k = 0; k < buffer.channels; ++k)
        std::memmove(buffer.data.get() + static_cast<std::size_t>(k) * regionBytes_,
                     source->data.get() + (static_cast<std::size_t>(k) * regionFrames_ + from) * bytesPerSample,
                     static_cast<std::size_t>(preRollFrames_) * bytesPerSample);
}

void StreamedAudioFileRead::freeBlock(StreamBlock& block) {
    block.buffer.reset();
    block.state.store(0);
}

void StreamedAudioFileRead::executeRequest(IORequest& request) {
    if (request.block >= static_cast<std::uint32_t>(blockCount_))
        return;
    StreamBlock& block = blocks_[request.block];
    if (request.kind == IORequest::IO_FREE) {
        std::unique_ptr<StreamBuffer> doomed;
        {
            std::lock_guard<std::mutex> table(getMutex());
            if (block.useCount.load() <= 0 && !block.keep) {
                doomed = std::move(block.buffer);
                block.state.store(0);
            }
        }
        return;
    }
    if (request.kind != IORequest::IO_READ)
        return;
    {
        std::lock_guard<std::mutex> table(getMutex());
        if (block.buffer)
            return; // loaded meanwhile by a synchronous read
    }
    if (!doAllocNewBuffer(request.block, false, false)) {
        std::lock_guard<std::mutex> table(getMutex());
        if (!block.buffer)
            block.state.store(0);
    }
}

void StreamedAudioFileRead::freeBuffers() {
    for (std::int32_t i = 0; i < blockCount_; ++i)
        freeBlock(blocks_[i]);
}

IORequest* Streamer::createReadRequest(StreamedAudioFileRead* file, std::uint32_t block) {
    if (!file || file->isClosing())
        return nullptr;
    IORequest* request = IORequest::take(IORequest::IO_READ);
    if (request) {
        request->file = file;
        request->block = block;
    }
    return request;
}

void Streamer::returnBuffer(StreamedAudioFileRead* file, std::uint32_t index, bool immediate) {
    if (!file || index >= static_cast<std::uint32_t>(file->blockCount_))
        return;
    StreamBlock& block = file->blocks_[index];
    if (block.keep)
        return;
    const std::int32_t left = block.useCount.fetch_sub(1) - 1;
    if (!(file->flags & StreamedAudioFileRead::kFreeReturned) || left > 0)
        return;
    if (immediate) {
        std::lock_guard<std::mutex> table(file->getMutex());
        if (block.useCount.load() <= 0)
            file->freeBlock(block);
        return;
    }
    if (block.state.load() != 2 || file->isClosing())
        return;
    IORequest* request = IORequest::take(IORequest::IO_FREE);
    if (!request)
        return;
    request->file = file;
    request->block = index;
    if (!addToRequestQueue(request) && !IORequest::release(request))
        delete request;
}

} // namespace kestro
