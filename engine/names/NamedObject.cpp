#include "engine/names/NamedObject.h"

#include "engine/names/NameChangeBroadcaster.h"

#include <cstring>

namespace kestro {

namespace {

constexpr char kNoName[] = "";

const char* copyOf(const std::string& name) {
    if (name.empty())
        return kNoName;
    auto* text = new char[name.size() + 1];
    std::memcpy(text, name.c_str(), name.size() + 1);
    return text;
}

void freeText(const char* text) {
    if (text != kNoName)
        delete[] text;
}

} // namespace

NamedObject::NamedObject() : published_(kNoName) {}

NamedObject::NamedObject(std::string name) : name_(std::move(name)), published_(copyOf(name_)) {}

NamedObject::~NamedObject() {
    // Readers hold the object itself alive while they read.
    freeText(published_.load());
}

const std::string& NamedObject::getName() const { return name_; }

void NamedObject::publish() {
    const char* before = published_.exchange(copyOf(name_));
    if (before != kNoName)
        replaced_.emplace_back(before);
    // A read that began before the exchange may still hold a replaced text;
    // one that begins after it sees the new one.
    if (readsInProgress_.load() == 0)
        replaced_.clear();
}

void NamedObject::setName(const std::string& name) {
    if (name == name_)
        return;
    const std::string oldName = name_;
    name_ = name;
    publish();
    NameChangeBroadcaster::instance().broadcast(this, oldName, name_);
}

} // namespace kestro
