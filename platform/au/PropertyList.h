#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kestro::au {

// One value in property-list form: a boolean, an integer, a real number, a
// string, a block of bytes, an array or a dictionary with string keys.
// Units hand these out as their class information (saved state), names and
// arrays of names. A plain value type: copies are deep. Reading a value as
// the wrong kind gives the empty value of the asked kind (false, 0, "").
class PropertyList {
public:
    enum class Kind { Boolean, Integer, Real, String, Data, Array, Dictionary };
    using Bytes = std::vector<std::uint8_t>;
    using Entry = std::pair<std::string, PropertyList>;

    PropertyList(); // an empty dictionary

    static PropertyList boolean(bool value);
    static PropertyList integer(std::int64_t value);
    static PropertyList real(double value);
    static PropertyList string(std::string value);
    static PropertyList data(Bytes value);
    static PropertyList data(const void* bytes, std::size_t size);
    static PropertyList array();
    static PropertyList dictionary();

    Kind kind() const { return kind_; }
    bool is(Kind k) const { return kind_ == k; }

    bool asBoolean() const;
    std::int64_t asInteger() const; // a real is truncated toward zero
    double asReal() const;          // an integer is converted
    const std::string& asString() const;
    const Bytes& asData() const;

    // Arrays.
    std::size_t size() const; // items of an array or entries of a dictionary
    const PropertyList& item(std::size_t index) const;
    void append(PropertyList value); // ignored unless this is an array

    // Dictionaries, kept sorted by key.
    const PropertyList* find(std::string_view key) const;
    void set(std::string key, PropertyList value); // ignored unless this is a dictionary
    bool remove(std::string_view key);
    const std::vector<Entry>& entries() const { return entries_; }

    bool operator==(const PropertyList& other) const;

private:
    Kind kind_ = Kind::Dictionary;
    bool boolean_ = false;
    std::int64_t integer_ = 0;
    double real_ = 0.0;
    std::string string_;
    Bytes data_;
    std::vector<PropertyList> items_;
    std::vector<Entry> entries_;
};

} // namespace kestro::au
