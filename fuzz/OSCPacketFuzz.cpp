// Feeds arbitrary datagrams to the OSC receive structures over a small
// address tree; every handler parses the arguments both ways. Afterwards
// every pool must be full again.
#include "engine/osc/OSCPacketReader.h"
#include "engine/osc/OSCReceiver.h"

#include <cstdlib>
#include <cstring>

namespace {

// Runs the full parse and the first-argument shortcut over the same bytes. The results are
// dropped: only the reading is under test, and no length comes with the arguments to stop a parser
// that runs too far.
void parseBoth(const char*, void*, std::int32_t count, const std::uint8_t* arguments, std::uint64_t,
               const kestro::UdpAddress*) {
    std::vector<kestro::OSCArgument> all;
    kestro::OSCPacketReader::parseArguments(count, arguments, all);
    kestro::OSCArgument first;
    kestro::OSCPacketReader::readFirstArgument(count, arguments, first);
}

// Parses as well, so that arguments which end up in the hook instead of a method are also read to
// their end.
void nonProcessed(const char*, std::int32_t count, const std::uint8_t* arguments, const kestro::UdpAddress*) {
    std::vector<kestro::OSCArgument> all;
    kestro::OSCPacketReader::parseArguments(count, arguments, all);
}

struct Tree {
    Tree() {
        using kestro::OSCContainer;
        OSCContainer* group = OSCContainer::addChild("Group_1", &root);
        // Gives addresses such as /Group_1/Gain_1/Value, three modules with two methods each, so
        // patterns can match one, several or none.
        for (const char* name : {"Gain_1", "Gain_2", "Offset"}) {
            OSCContainer* module = OSCContainer::addChild(name, group);
            OSCContainer::addMethod("Value", module, &parseBoth, nullptr);
            OSCContainer::addMethod("name_set", module, &parseBoth, nullptr);
        }
        OSCContainer::addMethod("mediapool_load", &root, &parseBoth, nullptr);
        receiver.setRoot(&root);
        receiver.setNonProcessedHook(&nonProcessed);
    }
    // Declared before the receiver, which is given its address, so it is destroyed after it.
    kestro::OSCContainer root;
    kestro::OSCReceiver receiver;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // One tree and receiver serve all inputs, so a pool entry lost by one input would stay lost.
    static Tree tree;
    kestro::OSCReceiver& receiver = tree.receiver;
    kestro::OSCPacketBuffer* buffer = receiver.takeBuffer();
    if (!buffer)
        std::abort();
    // Copies no more than the buffer holds, while length below keeps the full size, so process()
    // also meets lengths above the capacity.
    std::memcpy(buffer->data.data(), data, std::min(size, buffer->data.size()));
    buffer->length = size;
    receiver.process(buffer);
    // Checked after each input, so the abort falls on the very datagram that kept an entry.
    if (receiver.freeBuffers() != kestro::OSCReceiver::kBufferCount ||
        receiver.freeItems() != kestro::OSCReceiver::kItemCount ||
        receiver.freeNodes() != kestro::OSCReceiver::kNodeCount)
        std::abort();
    return 0;
}
