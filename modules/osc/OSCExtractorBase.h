#pragma once

#include "modules/osc/OSCValueModule.h"
#include "modules/osc/OSCValueRecord.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace kestro {

// What the two OSC extractors share: listening at the address typed into
// "OSC Address" (registered with the OSC server on the GUI thread, by the
// module command "OSCE_setAddress"), a bounded queue of received messages
// (full: dropped and counted; the render thread only try-locks it), and
// emitting the queued values on the outputs: one message per sample with a
// trigger in the audio-rate variants, one group of events per message in
// the discrete ones. The classes differ only in how arguments become
// values (extract).
class OSCExtractorBase : public OSCValueModule {
public:
    enum ParameterIds : std::int32_t { AddressId = kAddressId, ForceDistinctId = 1 };
    static constexpr std::size_t kQueueCapacity = 64;

    ~OSCExtractorBase() override;

    void process() override;
    void start() override;
    void initDSP() override;
    void parameterChanged(std::int32_t id, Parameter* parameter) override;
    bool executeCommand(const std::string& name, const std::string& argument) override;
    // OSC receive thread: a message to the value address is queued for the
    // next block; "address_set" sets the address.
    void handleOSCMessage(const std::string& address, const std::vector<OSCArgument>& arguments) override;
    void handleOSCMethod(std::int32_t id, const std::vector<OSCArgument>& arguments) override;
    void registerOSCAddresses() override;

    std::uint64_t droppedMessages() const { return dropped_.load(); }

protected:
    // typeId: "com.kestro.OSCExtractor" or "...2"; maxValues bounds V.
    OSCExtractorBase(const char* typeId, const char* discreteTypeId, std::uint32_t values, int discrete,
                     std::uint32_t maxValues);

    // GUI thread: leaves the registered path. Each extractor's destructor
    // calls it first: removing the path waits for a message being run,
    // which must still find the whole module and its extract.
    void stopListening();

    // OSC receive thread, with settingsLock_ held: the record of a message.
    // At most `limit` values (V, or 8 for the discrete variants).
    virtual void extract(const std::vector<OSCArgument>& arguments, std::uint32_t limit, OSCValueRecord& record) = 0;

    // Guards what extract and the address comparison read against the
    // thread that replaces it; never taken by the render thread.
    std::mutex settingsLock_;

private:
    void setAddress();
    void runAudio() override;
#if VORBEL_HAS_DISCRETE
    void runDiscrete() override;
#endif

    std::string storedAddress_; // GUI thread
    // GUI thread: storedAddress_ is registered. "/" alone registers the
    // empty path, which must be removed as any other.
    bool listening_ = false;
    std::string fullAddress_;   // under settingsLock_

    std::mutex queueLock_; // "OSCE"
    std::array<OSCValueRecord, kQueueCapacity> queue_;
    std::size_t head_ = 0;
    std::size_t queued_ = 0;
    std::atomic<std::uint64_t> dropped_{0};

    // Render thread. A new address asks it to zero what it holds: the
    // GUI thread writing them would race the block that reads them.
    std::array<double, OSCValueRecord::kMaxValues> held_{};
    std::atomic<bool> clearHeld_{false};
    bool refresh_ = true;
    bool pendingGap_ = false;
    std::atomic<bool> forceDistinct_{false};
};

} // namespace kestro
