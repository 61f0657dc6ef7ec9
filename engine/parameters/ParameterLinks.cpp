/*
 * Implements a sorted link table that is replaced as a whole on each change, so readers on other
 * threads can walk it without a lock. A writer takes the shared mutex, builds a new table and
 * passes it to publish, which swaps the pointer and retires the old table. Retired tables are
 * freed when a writer finds the process-wide reader count at zero.
 */
#include "engine/parameters/ParameterLinks.h"

#include "engine/threads/MutexLocker.h"

#include <algorithm>
#include <memory>

namespace kestro {

namespace {

// Readers alive in the process. Any table replaced before a moment at which
// this is zero can no longer be seen by anybody.
std::atomic<long> activeReaders{0};

// Shared by all ParameterLinks objects: the mutex serialises their writers and guards the list of
// replaced tables. A table can therefore outlive its object until some later writer frees it.
struct Retired {
    MutexOLD mutex{"PSLinks"};
    std::vector<std::unique_ptr<std::vector<ParameterLinks::Entry>>> tables;
};

Retired& retired() {
    static Retired* r = new Retired(); // lives to the end of the process
    return *r;
}

bool lessId(const ParameterLinks::Entry& e, std::int32_t id) { return e.first < id; }
bool idLess(std::int32_t id, const ParameterLinks::Entry& e) { return id < e.first; }

} // namespace

ParameterLinks::~ParameterLinks() { clear(); }

ParameterLinks::Table ParameterLinks::copyTable() const {
    const Table* t = table_.load();
    return t ? *t : Table();
}

// Call with the retired mutex held. The exchange must come before the count is read; otherwise a
// reader could start in between, load the old table and have it freed under it.
void ParameterLinks::publish(Table* next) {
    Retired& r = retired();
    Table* old = table_.exchange(next);
    if (old)
        r.tables.emplace_back(old);
    if (activeReaders.load() == 0)
        r.tables.clear();
}

void ParameterLinks::add(std::int32_t id, Parameter* target) {
    MutexLocker lock(retired().mutex);
    auto next = std::make_unique<Table>(copyTable());
    // The upper bound lies behind equal ids, which keeps insertion order: adding id 3 to ids 1, 3,
    // 7 inserts at index 2.
    next->insert(std::upper_bound(next->begin(), next->end(), id, idLess), Entry(id, target));
    publish(next.release());
}

std::size_t ParameterLinks::removeMatching(std::int32_t id,
                                           bool (*matches)(const Parameter*, const void*),
                                           const void* context) {
    MutexLocker lock(retired().mutex);
    const Table* current = table_.load();
    if (!current)
        return 0;
    auto next = std::make_unique<Table>();
    next->reserve(current->size());
    std::size_t removed = 0;
    for (const Entry& e : *current) {
        if (e.first == id && matches(e.second, context))
            ++removed;
        else
            next->push_back(e);
    }
    if (removed == 0)
        return 0;
    // An empty result is stored as null, and the unused vector is freed by its unique_ptr.
    publish(next->empty() ? nullptr : next.release());
    return removed;
}

void ParameterLinks::clear() {
    MutexLocker lock(retired().mutex);
    if (table_.load())
        publish(nullptr);
}

std::size_t ParameterLinks::size() const {
    Reader reader(*this);
    const auto all = reader.all();
    return static_cast<std::size_t>(all.second - all.first);
}

ParameterLinks::Reader::Reader(const ParameterLinks& links) {
    // Counted before the table is read, so a writer that sees no reader
    // knows every later reader loads the newer table.
    activeReaders.fetch_add(1);
    table_ = links.table_.load();
}

ParameterLinks::Reader::~Reader() { activeReaders.fetch_sub(1); }

// For ids 1, 3, 3, 7, asking for 3 gives indices 1 up to but excluding 3; asking for 5 gives an
// empty range at index 3. The pointers hold only while this Reader lives.
std::pair<const ParameterLinks::Entry*, const ParameterLinks::Entry*>
ParameterLinks::Reader::range(std::int32_t id) const {
    if (!table_)
        return {nullptr, nullptr};
    const Entry* begin = table_->data();
    const Entry* end = begin + table_->size();
    const Entry* lo = std::lower_bound(begin, end, id, lessId);
    const Entry* hi = std::upper_bound(lo, end, id, idLess);
    return {lo, hi};
}

std::pair<const ParameterLinks::Entry*, const ParameterLinks::Entry*> ParameterLinks::Reader::all() const {
    if (!table_)
        return {nullptr, nullptr};
    return {table_->data(), table_->data() + table_->size()};
}

} // namespace kestro
