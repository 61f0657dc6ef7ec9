/*
 * Reads a regular file of limited size into a string or a byte vector, all or nothing. Both public
 * overloads go through readWhole, which hands the work to readInto and turns its reason for
 * failure into a log line, the optional error text and an emptied buffer. readInto measures the
 * open file, reads exactly that many bytes and then checks that the file ends there.
 */
#include "platform/files/WholeFile.h"

#include "platform/log/TraceLog.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <sys/stat.h>
#include <unistd.h>

namespace kestro {

namespace {

// Closes the descriptor on every way out.
class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    // A copy would close the same descriptor a second time.
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }

private:
    // Negative when open failed; the destructor then closes nothing.
    int fd_;
};

template <typename Bytes>
bool readInto(const std::string& path, Bytes& bytes, std::uint64_t maxSize, std::string& why) {
    // Non-blocking, so that opening a FIFO without a writer returns at once;
    // it is refused below like every other file that is not regular.
    Descriptor fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (fd.get() < 0) {
        why = std::strerror(errno);
        return false;
    }
    struct stat info {};
    // Measured through the descriptor, not the path, so the checks and the reads concern the same
    // file even if the path is replaced meanwhile.
    if (::fstat(fd.get(), &info) != 0) {
        why = std::strerror(errno);
        return false;
    }
    if (!S_ISREG(info.st_mode)) {
        why = S_ISDIR(info.st_mode) ? "is a folder" : "is no regular file";
        return false;
    }
    const auto size = static_cast<std::uint64_t>(info.st_size);
    // Tested before the buffer is sized, so an oversized file costs no memory; exactly maxSize
    // bytes still pass.
    if (size > maxSize) {
        why = "holds " + std::to_string(size) + " bytes, more than the " + std::to_string(maxSize) + " allowed";
        return false;
    }
    try {
        bytes.resize(static_cast<std::size_t>(size));
    } catch (const std::bad_alloc&) {
        why = "no memory for " + std::to_string(size) + " bytes";
        return false;
    }
    std::size_t filled = 0;
    while (filled < bytes.size()) {
        // read may deliver less than asked for: if the first call brings 4 of 10 bytes, the next
        // asks for 6 at offset 4.
        const ssize_t got = ::read(fd.get(), bytes.data() + filled, bytes.size() - filled);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            why = std::strerror(errno);
            return false;
        }
        if (got == 0) {
            why = "shrank while it was read";
            return false;
        }
        filled += static_cast<std::size_t>(got);
    }
    // A file that grew meanwhile is not the file that was measured.
    char extra = 0;
    ssize_t more = 0;
    while ((more = ::read(fd.get(), &extra, 1)) < 0 && errno == EINTR) {
    }
    if (more != 0) {
        why = "grew while it was read";
        return false;
    }
    return true;
}

template <typename Bytes>
bool readWhole(const std::string& path, Bytes& bytes, std::uint64_t maxSize, std::string* error) {
    bytes.clear();
    std::string why;
    if (readInto(path, bytes, maxSize, why))
        return true;
    // A failed read can leave a partly filled buffer, so the contents go and the memory is offered
    // back.
    bytes.clear();
    bytes.shrink_to_fit();
    TraceLog::errorf("cannot read %s: %s", path.c_str(), why.c_str());
    if (error)
        *error = why;
    return false;
}

} // namespace

bool readWholeFile(const std::string& path, std::string& bytes, std::uint64_t maxSize, std::string* error) {
    return readWhole(path, bytes, maxSize, error);
}

bool readWholeFile(const std::string& path, std::vector<std::uint8_t>& bytes, std::uint64_t maxSize,
                   std::string* error) {
    return readWhole(path, bytes, maxSize, error);
}

} // namespace kestro
