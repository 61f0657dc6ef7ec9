#pragma once

#include <atomic>
#include <cstdint>
#include <utility>
#include <vector>

namespace kestro {

class Parameter;

// The outgoing links of one parameter source: a multimap from the id of one
// of its parameters to linked target parameters, equal ids in insertion
// order.
//
// Links change on the GUI thread while propagation walks them on the GUI,
// OSC receive or render thread. Changes therefore never touch a published
// table: a writer copies it, changes the copy and publishes the copy; a
// reader pins whatever table it loaded with a Reader. Replaced tables are
// freed by a later writer once no Reader is alive anywhere, so readers never
// block, never allocate and never free.
class ParameterLinks {
public:
    using Entry = std::pair<std::int32_t, Parameter*>;

    ParameterLinks() = default;
    ~ParameterLinks();
    ParameterLinks(const ParameterLinks&) = delete;
    ParameterLinks& operator=(const ParameterLinks&) = delete;

    // Writers: GUI thread (they serialise among themselves on a mutex).
    void add(std::int32_t id, Parameter* target);
    // Erases every entry of the id for which matches(target) is true;
    // answers how many went.
    template <class Match>
    std::size_t removeIf(std::int32_t id, Match matches);
    void clear();

    // Any thread. Keeps the table it read alive until destroyed; may nest.
    class Reader {
    public:
        explicit Reader(const ParameterLinks& links);
        ~Reader();
        Reader(const Reader&) = delete;
        Reader& operator=(const Reader&) = delete;

        // The entries of one id, in insertion order.
        std::pair<const Entry*, const Entry*> range(std::int32_t id) const;
        // Every entry, ids ascending.
        std::pair<const Entry*, const Entry*> all() const;

    private:
        const std::vector<Entry>* table_;
    };

    std::size_t size() const;

private:
    using Table = std::vector<Entry>;

    Table copyTable() const;
    void publish(Table* table);
    std::size_t removeMatching(std::int32_t id, bool (*matches)(const Parameter*, const void*),
                               const void* context);

    std::atomic<Table*> table_{nullptr};
};

template <class Match>
std::size_t ParameterLinks::removeIf(std::int32_t id, Match matches) {
    return removeMatching(
        id,
        [](const Parameter* target, const void* context) {
            return (*static_cast<const Match*>(context))(target);
        },
        &matches);
}

} // namespace kestro
