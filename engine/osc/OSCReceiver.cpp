// The search of an address walks the tree one address part at a time and
// recurses only into children whose names match, so its depth is the
// tree's, never the number of '/' in a datagram. Every handler found is put
// at the front of the result, which therefore runs in the reverse order of
// the search: the later-registered module first.
#include "engine/osc/OSCReceiver.h"

#include "engine/osc/OSCPatternMatch.h"
#include "platform/log/TraceLog.h"

#include <cstring>

namespace kestro {

// Fills the three free lists through the same functions that later return entries, so each free
// counter climbs from 0 to its pool size. The arrays own the memory; the lists only link entries
// inside them. A fresh item has a null buffer, so releaseItem skips its reference step here.
OSCReceiver::OSCReceiver()
    : buffers_(new OSCPacketBuffer[kBufferCount]), items_(new OSCQueuedItem[kItemCount]),
      nodes_(new OSCCallbackNode[kNodeCount]), queue_(new OSCQueuedItem*[kQueueCapacity]) {
    for (std::size_t i = 0; i < kBufferCount; ++i)
        giveBack(&buffers_[i]);
    for (std::size_t i = 0; i < kItemCount; ++i)
        releaseItem(&items_[i]);
    for (std::size_t i = 0; i < kNodeCount; ++i)
        freeNode(&nodes_[i]);
}

OSCReceiver::~OSCReceiver() = default;

// Unlinks the front of the free list and resets the bookkeeping. The data bytes are not cleared,
// so anything past the new length is left over from an earlier datagram and must not be read.
OSCPacketBuffer* OSCReceiver::takeBuffer() {
    OSCPacketBuffer* b = firstFreeBuffer_;
    if (!b)
        return nullptr;
    firstFreeBuffer_ = b->nextFree;
    --freeBuffers_;
    b->references = 0;
    b->length = 0;
    b->sender = UdpAddress{};
    return b;
}

void OSCReceiver::giveBack(OSCPacketBuffer* buffer) {
    buffer->nextFree = firstFreeBuffer_;
    firstFreeBuffer_ = buffer;
    ++freeBuffers_;
}

OSCQueuedItem* OSCReceiver::takeItem() {
    OSCQueuedItem* item = firstFreeItem_;
    if (!item)
        return nullptr;
    firstFreeItem_ = item->nextFree;
    --freeItems_;
    return item;
}

// Drops the item's hold on its buffer, and the last holder gives the buffer back. A bundle of
// three messages raises the count from 1 to 4; releasing the bundle leaves 3, and the third
// message brings it to 0.
void OSCReceiver::releaseItem(OSCQueuedItem* item) {
    if (OSCPacketBuffer* b = item->buffer) {
        if (--b->references == 0)
            giveBack(b);
    }
    *item = OSCQueuedItem{};
    // Linked after the reset above, which would otherwise wipe the link and cut the free list.
    item->nextFree = firstFreeItem_;
    firstFreeItem_ = item;
    ++freeItems_;
}

void OSCReceiver::freeNode(OSCCallbackNode* node) {
    node->next = firstFreeNode_;
    firstFreeNode_ = node;
    ++freeNodes_;
}

// Ring insert at the tail: with head 998 and 5 queued, the slot is (998 + 5) % 1000 = 3. On false
// the caller still owns the item.
bool OSCReceiver::push(OSCQueuedItem* item) {
    if (queueCount_ == kQueueCapacity)
        return false;
    queue_[(queueHead_ + queueCount_) % kQueueCapacity] = item;
    ++queueCount_;
    return true;
}

// Takes over the buffer on every path: the early returns give it back directly, the normal path
// through the last releaseItem. The caller must not touch it afterwards.
void OSCReceiver::process(OSCPacketBuffer* buffer) {
    if (buffer->length > OSCPacketReader::kMaxDatagram) {
        // Cutting would run the front of a message that was never sent.
        TraceLog::errorf("OSCThread refused a datagram of %zu bytes (at most %zu)", buffer->length,
                         OSCPacketReader::kMaxDatagram);
        giveBack(buffer);
        return;
    }
    const OSCPacketKind kind = OSCPacketReader::check(buffer->data.data(), buffer->length);
    // An item is taken only for an accepted datagram, so a null here means either rejected or no
    // free item.
    OSCQueuedItem* first = kind == OSCPacketKind::Rejected ? nullptr : takeItem();
    if (!first) {
        giveBack(buffer);
        return;
    }
    first->buffer = buffer;
    first->kind = kind;
    first->bytes = buffer->data.data();
    first->length = buffer->length;
    buffer->references = 1;
    push(first);

    std::size_t dropped = 0;
    // Elements join the tail, so the walk is breadth-first: a bundle holding A, a nested bundle
    // with B, and C runs A, C, B. Nesting costs queue items, not stack depth.
    while (queueCount_ > 0) {
        OSCQueuedItem* item = queue_[queueHead_];
        queueHead_ = (queueHead_ + 1) % kQueueCapacity;
        --queueCount_;
        if (item->kind == OSCPacketKind::Bundle)
            unpackBundle(item, dropped);
        else
            runMessage(item);
        // Released only after unpacking, when the elements already hold their own references;
        // earlier, the buffer could go back while they still point into it.
        releaseItem(item);
    }
    if (dropped > 0)
        TraceLog::errorf("OSCThread dropped %zu bundle elements: no free queue items", dropped);
}

// Queues the elements without copying: their bytes point into the datagram's buffer. With 200
// items and one held by the bundle itself, a flat bundle of 250 messages queues 199 and counts 51
// as dropped.
void OSCReceiver::unpackBundle(OSCQueuedItem* bundle, std::size_t& dropped) {
    OSCPacketReader::BundleCursor cursor(bundle->bytes, bundle->length);
    std::uint8_t* element = nullptr;
    std::size_t size = 0;
    while (cursor.next(element, size)) {
        const bool nested = OSCPacketReader::startsBundle(element, size);
        // A nested bundle too short for its header is skipped and not counted as dropped.
        if (nested && size < OSCPacketReader::kBundleHeader)
            continue;
        OSCQueuedItem* item = takeItem();
        if (!item) {
            ++dropped;
            continue;
        }
        item->buffer = bundle->buffer;
        item->kind = nested ? OSCPacketKind::Bundle : OSCPacketKind::Message;
        item->bytes = element;
        item->length = size;
        // Counted before push, because releaseItem on the failure path takes this reference off
        // again.
        ++bundle->buffer->references;
        if (!push(item)) {
            releaseItem(item);
            ++dropped;
        }
    }
}

void OSCReceiver::runMessage(OSCQueuedItem* message) {
    char* address = nullptr;
    std::uint8_t* arguments = nullptr;
    std::int32_t count = 0;
    if (!OSCPacketReader::splitMessage(message->bytes, message->length, address, arguments, count))
        return;
    const UdpAddress* sender = message->buffer->sender.valid ? &message->buffer->sender : nullptr;
    // An address without a leading '/' or a receiver without a root skips the search and goes to
    // the hook, like an address that matched nothing.
    OSCCallbackNode* head = (address[0] == '/' && root_) ? dispatch(address + 1) : nullptr;
    if (!head) {
        if (nonProcessed_)
            nonProcessed_(address, count, arguments, sender);
        return;
    }
    while (head) {
        OSCCallbackNode* node = head;
        // The next link is read first because freeNode overwrites it.
        head = node->next;
        node->callback(address, node->context, count, arguments, kImmediately, sender);
        freeNode(node);
    }
}

OSCCallbackNode* OSCReceiver::dispatch(char* address) {
    OSCCallbackNode* head = nullptr;
    if (root_ && address)
        dispatchLevel(address, root_, head);
    return head;
}

// For "mod/gain" the first level matches "mod" against child containers and the next matches
// "gain" against methods. The '/' is cut only during the loop and then restored, so the handlers
// receive the whole address.
void OSCReceiver::dispatchLevel(char* text, const OSCContainer* container, OSCCallbackNode*& head) {
    if (char* slash = std::strchr(text, '/')) {
        *slash = '\0';
        for (const auto& [name, child] : container->children()) {
            if (!firstFreeNode_)
                break;
            if (oscPatternMatch(text, name.c_str()))
                dispatchLevel(slash + 1, child.get(), head);
        }
        *slash = '/';
        return;
    }
    for (const auto& [name, method] : container->methods()) {
        if (!oscPatternMatch(text, name.c_str()))
            continue;
        for (const OSCMethodHandler& h : method.handlers) {
            OSCCallbackNode* node = firstFreeNode_;
            // With the nodes used up the search ends; the handlers already linked still run, the
            // remaining ones are not called for this message.
            if (!node)
                return;
            firstFreeNode_ = node->next;
            --freeNodes_;
            node->callback = h.callback;
            node->context = h.context;
            node->next = head;
            head = node;
        }
    }
}

} // namespace kestro
