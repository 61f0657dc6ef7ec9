/*
 * Holds parameter changes and events in the containers that VST3 interfaces read and write. A
 * change list owns one queue per parameter id, and each queue keeps its points sorted by sample
 * offset. Queues past the list's count are spares: reserve makes them with point storage ahead of
 * time, and addParameterData takes them before it allocates. Events go into a fixed array that
 * refuses more once full.
 */
#include "hosting/vst3/VorbelVST3ParameterChanges.h"

namespace kestro {

using namespace vst3;

// --- queue -----------------------------------------------------------------------------------

VorbelVST3ParameterValueQueue::VorbelVST3ParameterValueQueue(ParamID id) : id_(id) { points_.reserve(4); }

tresult VorbelVST3ParameterValueQueue::queryInterface(const TUID iid, void** obj) {
    if (FUnknown_iid.matches(iid) || IParamValueQueue_iid.matches(iid)) {
        addRef();
        *obj = static_cast<IParamValueQueue*>(this);
        return kResultOk;
    }
    *obj = nullptr;
    return kNoInterface;
}

std::uint32_t VorbelVST3ParameterValueQueue::addRef() { return static_cast<std::uint32_t>(++refCount_); }

std::uint32_t VorbelVST3ParameterValueQueue::release() {
    // The new count is kept in a local because the object may already be deleted when the return
    // value is formed.
    const std::int32_t left = --refCount_;
    if (left == 0)
        delete this;
    return static_cast<std::uint32_t>(left);
}

tresult VorbelVST3ParameterValueQueue::getPoint(std::int32_t index, std::int32_t& sampleOffset, ParamValue& value) {
    if (index < 0 || index >= static_cast<std::int32_t>(points_.size()))
        return kResultFalse;
    sampleOffset = points_[static_cast<std::size_t>(index)].offset;
    value = points_[static_cast<std::size_t>(index)].value;
    return kResultOk;
}

// Keeps offsets ascending and unique: an equal offset has its value replaced, a smaller one is
// inserted before the first larger. With points at 0 and 64, adding 32 stops at i = 1, stores it
// there and moves 64 to index 2, so an index handed out earlier can go stale.
tresult VorbelVST3ParameterValueQueue::addPoint(std::int32_t sampleOffset, ParamValue value, std::int32_t& index) {
    for (std::size_t i = 0; i < points_.size(); ++i) {
        if (points_[i].offset == sampleOffset) {
            points_[i].value = value;
            index = static_cast<std::int32_t>(i);
            return kResultOk;
        }
        if (points_[i].offset > sampleOffset) {
            points_.insert(points_.begin() + static_cast<std::ptrdiff_t>(i), Point{value, sampleOffset});
            index = static_cast<std::int32_t>(i);
            return kResultOk;
        }
    }
    points_.push_back(Point{value, sampleOffset});
    index = static_cast<std::int32_t>(points_.size() - 1);
    return kResultOk;
}

// Clearing leaves the vector's capacity in place, so a reused queue refills without allocating up
// to its earlier size.
void VorbelVST3ParameterValueQueue::reset(ParamID id) {
    id_ = id;
    points_.clear();
}

// --- changes -----------------------------------------------------------------------------------

VorbelVST3ParameterChanges::~VorbelVST3ParameterChanges() {
    // Spare queues past count_ are released too, since the list holds a reference to every entry.
    for (auto it = queues_.rbegin(); it != queues_.rend(); ++it)
        (*it)->release();
}

tresult VorbelVST3ParameterChanges::queryInterface(const TUID iid, void** obj) {
    if (FUnknown_iid.matches(iid) || IParameterChanges_iid.matches(iid)) {
        addRef();
        *obj = static_cast<IParameterChanges*>(this);
        return kResultOk;
    }
    *obj = nullptr;
    return kResultFalse;
}

// The pointer is lent without an added reference; the list keeps ownership.
IParamValueQueue* VorbelVST3ParameterChanges::getParameterData(std::int32_t index) {
    if (index < 0 || index >= count_)
        return nullptr;
    return queues_[static_cast<std::size_t>(index)];
}

IParamValueQueue* VorbelVST3ParameterChanges::addParameterData(const ParamID& id, std::int32_t& index) {
    // The search stops at count_ because spares carry ids as well: those from reserve have id 0
    // and would falsely match a parameter 0.
    for (std::int32_t i = 0; i < count_; ++i)
        if (queues_[static_cast<std::size_t>(i)]->getParameterId() == id) {
            index = i;
            return queues_[static_cast<std::size_t>(i)];
        }
    // With three queues and count_ at 1, a new id takes over slot 1 and count_ becomes 2; only
    // when no spare is left is a queue allocated.
    if (count_ < static_cast<std::int32_t>(queues_.size()))
        queues_[static_cast<std::size_t>(count_)]->reset(id);
    else
        queues_.push_back(new VorbelVST3ParameterValueQueue(id));
    index = count_++;
    return queues_[static_cast<std::size_t>(index)];
}

void VorbelVST3ParameterChanges::reserve(std::size_t queues, std::size_t pointsEach) {
    while (queues_.size() < queues)
        queues_.push_back(new VorbelVST3ParameterValueQueue(0));
    // Fill each queue to pointsEach once, so that its storage is there.
    for (auto* q : queues_) {
        // Offsets must differ here, as a repeated one would overwrite its point instead of growing
        // the storage. The reset then empties the queue, including one already in use.
        std::int32_t index = 0;
        for (std::size_t p = 0; p < pointsEach; ++p)
            q->addPoint(static_cast<std::int32_t>(p), 0.0, index);
        q->reset(q->getParameterId());
    }
}

// --- events ------------------------------------------------------------------------------------

VorbelVST3EventList::VorbelVST3EventList() : events_(new Event[kCapacity]) {}

VorbelVST3EventList::~VorbelVST3EventList() { delete[] events_; }

tresult VorbelVST3EventList::queryInterface(const TUID iid, void** obj) {
    if (FUnknown_iid.matches(iid) || IEventList_iid.matches(iid)) {
        addRef();
        *obj = static_cast<IEventList*>(this);
        return kResultOk;
    }
    *obj = nullptr;
    return kNoInterface;
}

std::uint32_t VorbelVST3EventList::addRef() { return static_cast<std::uint32_t>(++refCount_); }

std::uint32_t VorbelVST3EventList::release() {
    const std::int32_t left = --refCount_;
    if (left == 0)
        delete this;
    return static_cast<std::uint32_t>(left);
}

tresult VorbelVST3EventList::getEvent(std::int32_t index, Event& e) {
    if (index < 0 || index >= count_)
        return kResultFalse;
    e = events_[index];
    return kResultOk;
}

tresult VorbelVST3EventList::addEvent(Event& e) {
    // A full list drops the new event and reports it through the result, leaving the stored ones
    // untouched.
    if (count_ >= kCapacity)
        return kResultFalse;
    events_[count_++] = e;
    return kResultOk;
}

} // namespace kestro
