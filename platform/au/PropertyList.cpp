/*
 * Builds, reads and edits one tagged value. The factories set the kind and fill the member that
 * belongs to it, and the readers check the kind before they touch that member. Dictionary entries
 * live in a vector sorted by key; find, set and remove use the same binary search, so an insertion
 * that broke the order would make them miss keys.
 */
#include "platform/au/PropertyList.h"

#include <algorithm>

namespace kestro::au {

namespace {
// The readers return references, so a read of the wrong kind needs an object that outlives the
// call; these two serve for that.
const std::string kEmptyString;
const PropertyList::Bytes kEmptyBytes;
} // namespace

PropertyList::PropertyList() = default;

PropertyList PropertyList::boolean(bool value) {
    PropertyList p;
    p.kind_ = Kind::Boolean;
    p.boolean_ = value;
    return p;
}

PropertyList PropertyList::integer(std::int64_t value) {
    PropertyList p;
    p.kind_ = Kind::Integer;
    p.integer_ = value;
    return p;
}

PropertyList PropertyList::real(double value) {
    PropertyList p;
    p.kind_ = Kind::Real;
    p.real_ = value;
    return p;
}

PropertyList PropertyList::string(std::string value) {
    PropertyList p;
    p.kind_ = Kind::String;
    p.string_ = std::move(value);
    return p;
}

PropertyList PropertyList::data(Bytes value) {
    PropertyList p;
    p.kind_ = Kind::Data;
    p.data_ = std::move(value);
    return p;
}

PropertyList PropertyList::data(const void* bytes, std::size_t size) {
    const auto* b = static_cast<const std::uint8_t*>(bytes);
    return data(Bytes(b, b + size));
}

PropertyList PropertyList::array() {
    PropertyList p;
    p.kind_ = Kind::Array;
    return p;
}

// The default kind is already Dictionary, so nothing needs setting.
PropertyList PropertyList::dictionary() { return PropertyList(); }

bool PropertyList::asBoolean() const { return kind_ == Kind::Boolean && boolean_; }

std::int64_t PropertyList::asInteger() const {
    if (kind_ == Kind::Integer)
        return integer_;
    // The bounds stay just inside the 64-bit range, since casting a double beyond it is undefined.
    // 1e19 gives 0, -2.9 gives -2, and NaN fails both comparisons and gives 0.
    if (kind_ == Kind::Real && real_ > -9.2e18 && real_ < 9.2e18)
        return static_cast<std::int64_t>(real_);
    return 0;
}

double PropertyList::asReal() const {
    if (kind_ == Kind::Real)
        return real_;
    if (kind_ == Kind::Integer)
        return static_cast<double>(integer_);
    return 0.0;
}

const std::string& PropertyList::asString() const { return kind_ == Kind::String ? string_ : kEmptyString; }

const PropertyList::Bytes& PropertyList::asData() const { return kind_ == Kind::Data ? data_ : kEmptyBytes; }

std::size_t PropertyList::size() const {
    if (kind_ == Kind::Array)
        return items_.size();
    if (kind_ == Kind::Dictionary)
        return entries_.size();
    return 0;
}

const PropertyList& PropertyList::item(std::size_t index) const {
    // Past the end, or on another kind, the caller gets this shared empty dictionary.
    static const PropertyList empty;
    return (kind_ == Kind::Array && index < items_.size()) ? items_[index] : empty;
}

void PropertyList::append(PropertyList value) {
    if (kind_ == Kind::Array)
        items_.push_back(std::move(value));
}

// The pointer goes into the entry vector, so a later set or remove may leave it dangling or on
// another entry.
const PropertyList* PropertyList::find(std::string_view key) const {
    if (kind_ != Kind::Dictionary)
        return nullptr;
    auto it = std::lower_bound(entries_.begin(), entries_.end(), key,
                               [](const Entry& e, std::string_view k) { return e.first < k; });
    return (it != entries_.end() && it->first == key) ? &it->second : nullptr;
}

void PropertyList::set(std::string key, PropertyList value) {
    if (kind_ != Kind::Dictionary)
        return;
    // Finds the first entry whose key is not less than the new one. With keys "a" and "c", setting
    // "b" stops at "c" and inserts before it; setting "c" replaces the value there.
    auto it = std::lower_bound(entries_.begin(), entries_.end(), key,
                               [](const Entry& e, const std::string& k) { return e.first < k; });
    if (it != entries_.end() && it->first == key)
        it->second = std::move(value);
    else
        entries_.emplace(it, std::move(key), std::move(value));
}

bool PropertyList::remove(std::string_view key) {
    if (kind_ != Kind::Dictionary)
        return false;
    auto it = std::lower_bound(entries_.begin(), entries_.end(), key,
                               [](const Entry& e, std::string_view k) { return e.first < k; });
    if (it == entries_.end() || it->first != key)
        return false;
    entries_.erase(it);
    return true;
}

bool PropertyList::operator==(const PropertyList& other) const {
    if (kind_ != other.kind_)
        return false;
    switch (kind_) {
    case Kind::Boolean: return boolean_ == other.boolean_;
    case Kind::Integer: return integer_ == other.integer_;
    // NaN differs from itself, so a value holding one is unequal to its own copy.
    case Kind::Real: return real_ == other.real_;
    case Kind::String: return string_ == other.string_;
    case Kind::Data: return data_ == other.data_;
    case Kind::Array: return items_ == other.items_;
    // Both sides are sorted, so the order in which keys were set makes no difference.
    case Kind::Dictionary: return entries_ == other.entries_;
    }
    return false;
}

} // namespace kestro::au
