#pragma once

#include "platform/vst3/VST3ABI.h"

#include <atomic>
#include <cstdint>
#include <vector>

namespace kestro {

// The timed values of one plug-in parameter in one block, sorted by sample
// offset with one point per offset.
class VorbelVST3ParameterValueQueue : public vst3::IParamValueQueue {
public:
    explicit VorbelVST3ParameterValueQueue(vst3::ParamID id);
    virtual ~VorbelVST3ParameterValueQueue() = default;

    vst3::tresult queryInterface(const vst3::TUID iid, void** obj) override;
    std::uint32_t addRef() override;
    std::uint32_t release() override;
    vst3::ParamID getParameterId() override { return id_; }
    std::int32_t getPointCount() override { return static_cast<std::int32_t>(points_.size()); }
    vst3::tresult getPoint(std::int32_t index, std::int32_t& sampleOffset, vst3::ParamValue& value) override;
    vst3::tresult addPoint(std::int32_t sampleOffset, vst3::ParamValue value, std::int32_t& index) override;

    // Reuse for another parameter; the points keep their storage.
    void reset(vst3::ParamID id);

private:
    struct Point {
        double value;
        std::int32_t offset;
    };
    vst3::ParamID id_;
    std::vector<Point> points_;
    std::atomic<std::int32_t> refCount_{1};
};

// The parameter changes of one block. Queues are recycled by position and
// only grow; clear() starts the next block. reserve() makes room ahead so
// that the render thread does not allocate.
class VorbelVST3ParameterChanges : public vst3::IParameterChanges {
public:
    VorbelVST3ParameterChanges() = default;
    virtual ~VorbelVST3ParameterChanges();

    vst3::tresult queryInterface(const vst3::TUID iid, void** obj) override;
    std::uint32_t addRef() override { return 1; }
    std::uint32_t release() override { return 1; }
    std::int32_t getParameterCount() override { return count_; }
    vst3::IParamValueQueue* getParameterData(std::int32_t index) override;
    vst3::IParamValueQueue* addParameterData(const vst3::ParamID& id, std::int32_t& index) override;

    void clear() { count_ = 0; }
    // Queues (each with room for pointsEach points) made ahead of use.
    void reserve(std::size_t queues, std::size_t pointsEach);

private:
    std::vector<VorbelVST3ParameterValueQueue*> queues_;
    std::int32_t count_ = 0;
};

// The events of one block: a fixed buffer of kCapacity events.
class VorbelVST3EventList : public vst3::IEventList {
public:
    static constexpr std::int32_t kCapacity = 256;

    VorbelVST3EventList();
    virtual ~VorbelVST3EventList();

    vst3::tresult queryInterface(const vst3::TUID iid, void** obj) override;
    std::uint32_t addRef() override;
    std::uint32_t release() override;
    std::int32_t getEventCount() override { return count_; }
    vst3::tresult getEvent(std::int32_t index, vst3::Event& e) override;
    vst3::tresult addEvent(vst3::Event& e) override;

    void clear() { count_ = 0; }

private:
    vst3::Event* events_;
    std::int32_t count_ = 0;
    std::atomic<std::int32_t> refCount_{1};
};

} // namespace kestro
