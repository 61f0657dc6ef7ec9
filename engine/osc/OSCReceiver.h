#pragma once

#include "engine/osc/OSCContainer.h"
#include "engine/osc/OSCPacketReader.h"
#include "platform/net/UdpAddress.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace kestro {

// One received datagram. `length` is the datagram's real length, which may
// exceed the 10000 bytes kept (such a datagram is refused).
struct OSCPacketBuffer {
    std::array<std::uint8_t, OSCPacketReader::kMaxDatagram> data{};
    std::size_t length = 0;
    std::int32_t references = 0;
    UdpAddress sender;
    OSCPacketBuffer* nextFree = nullptr;
};

// One queued message or bundle inside a buffer.
struct OSCQueuedItem {
    OSCPacketBuffer* buffer = nullptr;
    OSCPacketKind kind = OSCPacketKind::Message;
    std::uint8_t* bytes = nullptr;
    std::size_t length = 0;
    OSCQueuedItem* nextFree = nullptr;
};

// One handler matched by a message.
struct OSCCallbackNode {
    OSCMethodCallback callback = nullptr;
    void* context = nullptr;
    OSCCallbackNode* next = nullptr;
};

// The receive structures and the work done for every datagram: check it,
// unpack bundles through a bounded queue, search the address tree and call
// the matched handlers. Every pool is allocated at construction and never
// grows; between two datagrams all items, buffers and nodes are free again.
//
// OSC receive thread, with the server's tree lock held (tests call it
// directly).
class OSCReceiver {
public:
    static constexpr std::size_t kBufferCount = 100;
    static constexpr std::size_t kItemCount = 200;
    static constexpr std::size_t kQueueCapacity = 1000;
    static constexpr std::size_t kNodeCount = 100;
    // Handlers receive this time tag: seconds 0, fraction 1.
    static constexpr std::uint64_t kImmediately = 1;

    // Called for a message that reached no method.
    using NonProcessedHook = void (*)(const char* address, std::int32_t argumentCount,
                                      const std::uint8_t* arguments, const UdpAddress* sender);

    OSCReceiver();
    ~OSCReceiver();
    OSCReceiver(const OSCReceiver&) = delete;
    OSCReceiver& operator=(const OSCReceiver&) = delete;

    void setRoot(OSCContainer* root) { root_ = root; }
    OSCContainer* root() const { return root_; }
    void setNonProcessedHook(NonProcessedHook hook) { nonProcessed_ = hook; }

    // A free buffer, or null.
    OSCPacketBuffer* takeBuffer();
    void giveBack(OSCPacketBuffer* buffer);
    // Runs the datagram held in buffer and gives the buffer back.
    void process(OSCPacketBuffer* buffer);

    // The handlers matched by the address (after its leading '/'), later
    // finds first; at most kNodeCount. Hand each node back with freeNode.
    OSCCallbackNode* dispatch(char* address);
    void freeNode(OSCCallbackNode* node);

    std::size_t freeBuffers() const { return freeBuffers_; }
    std::size_t freeItems() const { return freeItems_; }
    std::size_t freeNodes() const { return freeNodes_; }

private:
    OSCQueuedItem* takeItem();
    void releaseItem(OSCQueuedItem* item);
    bool push(OSCQueuedItem* item);
    void unpackBundle(OSCQueuedItem* bundle, std::size_t& dropped);
    void runMessage(OSCQueuedItem* message);
    void dispatchLevel(char* text, const OSCContainer* container, OSCCallbackNode*& head);

    std::unique_ptr<OSCPacketBuffer[]> buffers_;
    std::unique_ptr<OSCQueuedItem[]> items_;
    std::unique_ptr<OSCCallbackNode[]> nodes_;
    std::unique_ptr<OSCQueuedItem*[]> queue_;
    OSCPacketBuffer* firstFreeBuffer_ = nullptr;
    OSCQueuedItem* firstFreeItem_ = nullptr;
    OSCCallbackNode* firstFreeNode_ = nullptr;
    std::size_t freeBuffers_ = 0;
    std::size_t freeItems_ = 0;
    std::size_t freeNodes_ = 0;
    std::size_t queueHead_ = 0;
    std::size_t queueCount_ = 0;
    OSCContainer* root_ = nullptr;
    NonProcessedHook nonProcessed_ = nullptr;
};

} // namespace kestro
