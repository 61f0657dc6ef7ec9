#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

// HTTP and HTTPS GET requests over libcurl's easy interface: into memory
// (catalogues, the version check) or into an open file (group files).
// Every transfer connects within a bound, ends when nothing arrives for a
// while, refuses replies over its cap and fails on any status outside
// 2xx; redirects are not followed, certificates are checked, and no other
// protocol is spoken. The proxy comes from the environment, as libcurl
// reads it; the log names only its host and port.
//
// Synchronous: the calling thread (the GUI thread) waits for the end.
// Never the render thread.

namespace kestro {

// Where a memory transfer puts the reply: a malloc'ed block holding every
// byte received so far followed by one NUL the count leaves out. Starts
// null and 0; the caller frees the block with free().
struct ReceiveBuffer {
    char* data = nullptr;
    std::size_t size = 0;
    // Bytes taken at most; one more ends the transfer.
    std::size_t cap = 0;
    // Set when the cap or the memory ran out (the block is freed then).
    bool overflow = false;
    bool outOfMemory = false;
};

struct TransferLimits {
    long connectSeconds = 5;
    // A transfer that receives nothing for this long ends.
    long idleSeconds = 15;
    // The whole transfer; 0: no bound beyond the idle one.
    long totalSeconds = 0;
    std::uint64_t maxBytes = 8u << 20;
};

// What a transfer gives back: libcurl's result code (0 only for a complete
// 2xx reply within the cap), the HTTP status (0 without one) and, on
// failure, the error text.
struct TransferResult {
    int code = 0;
    long status = 0;
    std::string error;
    bool ok() const { return code == 0; }
};

// The file transfer's progress box: percent of the reply (0 while the size
// is unknown); false asks to stop.
class TransferProgress {
public:
    virtual ~TransferProgress() = default;
    virtual bool update(int percent) = 0;
};

// libcurl's result for a reply with a status outside 2xx.
inline constexpr int kTransferHttpStatusCode = 22;

// The user agent of the catalogue and group transfers.
std::string catalogUserAgent();

// The proxy libcurl takes for url from the environment, as host:port
// (user and password left out); empty when it goes direct.
std::string getSystemProxy(const std::string& url);
// host:port of a proxy variable's value ("http://u:p@host:port/").
std::string proxyHostPort(const std::string& proxyVariable);

// The memory transfer. buffer.cap is set from limits.maxBytes.
TransferResult memoryTransfer(const std::string& url, const std::string& userAgent, ReceiveBuffer& buffer,
                              const TransferLimits& limits);
// The file transfer into file (open for writing); progress may be null.
TransferResult fileTransfer(const std::string& url, const std::string& userAgent, std::FILE* file,
                            TransferProgress* progress, const TransferLimits& limits);

// The memory transfer's write callback: appends to the ReceiveBuffer
// behind buffer and answers the bytes taken; 0 (which ends the transfer,
// the block freed) past the cap or when the block cannot grow.
std::size_t appendToBuffer(char* bytes, std::size_t size, std::size_t count, void* buffer);
// Percent of downloaded in total, 0 when the total is not known.
int downloadPercent(double total, double downloaded);

} // namespace kestro
