/*
 * Carries a changed value from one parameter over its links to parameters that may belong to other
 * sources, and keeps the maps this needs. A walk starts in one of the fire methods, which takes a
 * list from the calling thread's pool. copyOverLinks or stepOverLinks then updates each target and
 * calls the queued method of that target's owner, which lists the target and follows its links in
 * turn. Owners and the OSC sender hear from the list once the walk is over, so they meet linked
 * values already updated. The walk keeps no record of visited parameters to stop at, so it ends
 * only because links form no loop.
 */
#include "engine/parameters/ParameterSource.h"

#include "engine/osc/OSCSender.h"
#include "engine/parameters/Parameter.h"
#include "engine/parameters/VirtualParameter.h"
#include "platform/log/TraceLog.h"

#include <cmath>
#include <cstdio>

namespace kestro {

namespace {

// The reached list of a propagation. Propagations nest (a proxy starts a
// propagation of its target from inside another one), so each thread keeps
// a stack of lists that keep their capacity: after the first few changes a
// propagation allocates nothing, also on the render thread.
class ReachedList {
public:
    ReachedList() {
        Pool& pool = threadPool();
        // depth is the index of the next unused list. The first use on a thread creates list 0 and
        // raises depth to 1, a nested use takes list 1, and once both are gone the next use gets
        // list 0 again.
        if (pool.depth == pool.lists.size())
            pool.lists.push_back(std::make_unique<ParameterList>());
        list_ = pool.lists[pool.depth++].get();
        // The destructor leaves the old entries in place, so they are dropped here. clear keeps
        // the capacity, which is what makes reuse free of allocations.
        list_->clear();
    }
    // Lists are handed back in reverse order of taking, on the thread that took them. Keep
    // ReachedList a local variable; one that outlived its scope or changed threads would free the
    // wrong slot.
    ~ReachedList() { --threadPool().depth; }
    // A copy would lower depth a second time for a single slot.
    ReachedList(const ReachedList&) = delete;
    ReachedList& operator=(const ReachedList&) = delete;

    ParameterList& items() { return *list_; }

private:
    struct Pool {
        // The lists sit behind pointers because a nested use may grow this vector. Growth moves
        // only the pointers, so the references held by outer walks stay valid.
        std::vector<std::unique_ptr<ParameterList>> lists;
        std::size_t depth = 0;
    };
    static Pool& threadPool() {
        thread_local Pool pool;
        return pool;
    }

    ParameterList* list_;
};

// Both parameters are dereferenced, so an entry must still be alive when it is compared. A null
// entry matches nothing, and p must not be null.
bool sameIdentity(const Parameter* entry, const Parameter* p) {
    return entry && entry->getId() == p->getId() && entry->getOwner() == p->getOwner();
}

// Callers loop over this copy because the calls they make may add or erase entries of the same
// map. The copy does not keep the parameters themselves alive.
ParameterList collect(const std::multimap<std::int32_t, Parameter*>& map, std::int32_t id) {
    ParameterList out;
    const auto range = map.equal_range(id);
    for (auto it = range.first; it != range.second; ++it)
        out.push_back(it->second);
    return out;
}

void tellOwner(Parameter* r) {
    if (ParameterSource* owner = r->getOwner())
        owner->parameterChanged(r->getId(), r);
}

} // namespace

ParameterSource::ParameterSource() = default;

// Links and proxies go first, so that a callback during the deletions finds none of them to
// follow. proxies_ and choiceWatchers_ hold bare pointers, and clearing them deletes no parameter.
ParameterSource::~ParameterSource() {
    links_.clear();
    proxies_.clear();
    // Taken out of the map first: a proxy that goes may call back into its
    // target's owner, which must not find half-deleted parameters here.
    std::map<std::int32_t, Parameter*> doomed;
    doomed.swap(parameters_);
    for (auto& entry : doomed)
        delete entry.second;
    choiceWatchers_.clear();
}

// --- display text ------------------------------------------------------------------------

bool ParameterSource::getValueText(Parameter* parameter, std::string& out) {
    if (!parameter)
        return false;
    const ParameterCurve curve = parameter->getCurve();
    if (curve == CurveCubeGain || curve == CurveDecibel) {
        float v = 0.0f;
        if (!parameter->getValue(v))
            return false;
        // Zero and negative gains have no logarithm and share the text for silence.
        if (v <= 0.0f) {
            out = "-oo dB";
            return true;
        }
        char buffer[64];
        const double d = 20.0 * std::log10(static_cast<double>(v));
        // The plus sign starts only above 1.0001, so a gain that lies a rounding error over 1 does
        // not read "+0.000 dB". A gain of 2.0 gives "+6.021 dB", 0.5 gives "-6.021 dB" and 1.0
        // gives "0.000 dB".
        std::snprintf(buffer, sizeof buffer, v > 1.0001f ? "+%.3f dB" : "%.3f dB", d);
        out = buffer;
        return true;
    }
    std::string text;
    if (!parameter->getValueText(text))
        return false;
    out = text + " " + parameter->getUnit();
    return true;
}

// --- value setters ------------------------------------------------------------------------

bool ParameterSource::setParameter(std::int32_t id, const std::string& text) {
    // True means only that the id was found: a text the parameter rejects still answers true.
    Parameter* p = getParameter(id);
    if (!p)
        return false;
    p->setValue(text);
    return true;
}

bool ParameterSource::setParameter(Parameter* parameter, float value) {
    if (!parameter)
        return false;
    parameter->setValue(value);
    return true;
}

bool ParameterSource::setParameter(Parameter* parameter, std::int32_t value) {
    if (!parameter)
        return false;
    parameter->setValue(value);
    return true;
}

bool ParameterSource::setParameter(Parameter* parameter, double value) {
    if (!parameter)
        return false;
    parameter->setValue(value);
    return true;
}

bool ParameterSource::setParameter(Parameter* parameter, const std::string& value) {
    if (!parameter)
        return false;
    parameter->setValue(value);
    return true;
}

bool ParameterSource::setParameter(Parameter* parameter, bool value) {
    if (!parameter)
        return false;
    parameter->setValue(value);
    return true;
}

bool ParameterSource::setParameter(Parameter* parameter, Parameter* other) {
    if (!parameter)
        return false;
    parameter->copyValueFrom(other);
    return true;
}

// When stepOverLinks calls this, the parameter has already been stepped and value is the number
// read back from it.
bool ParameterSource::incrementParameter(Parameter* parameter, std::int32_t steps, double value) {
    if (!parameter)
        return false;
    parameter->setIncrementedValue(steps, value);
    return true;
}

bool ParameterSource::decrementParameter(Parameter* parameter, std::int32_t steps, double value) {
    if (!parameter)
        return false;
    parameter->setDecrementedValue(steps, value);
    return true;
}

void ParameterSource::setParameterEditable(Parameter* parameter, bool editable) {
    if (!parameter)
        return;
    parameter->setEditable(editable);
    // The call goes to the proxy's own owner, which does the same for proxies of the proxy, so the
    // flag travels down a whole chain.
    for (Parameter* proxy : collect(proxies_, parameter->getId()))
        if (proxy && proxy->getOwner())
            proxy->getOwner()->setParameterEditable(proxy, editable);
}

void ParameterSource::choicesChanged(Parameter* parameter) {
    if (!parameter)
        return;
    // This base form only passes the news on, watcher by watcher and then to their watchers. An
    // override that reacts to the news must call it as well if watchers further along are to hear.
    for (Parameter* watcher : collect(choiceWatchers_, parameter->getId()))
        if (watcher && watcher->getOwner())
            watcher->getOwner()->choicesChanged(watcher);
}

// --- parameters ----------------------------------------------------------------------------

Parameter* ParameterSource::addParameter(std::unique_ptr<Parameter> parameter) {
    if (!parameter)
        return nullptr;
    const std::int32_t id = parameter->getId();
    // The unique_ptr keeps ownership until the id is known to be free. A refused parameter is
    // therefore deleted on return, after its name went into the log, and a raw pointer the caller
    // kept to it dangles.
    if (parameters_.count(id)) {
        TraceLog::errorf("ParameterSource::addParameter id %d is taken, parameter %s dropped", id,
                         parameter->getName().c_str());
        return nullptr;
    }
    Parameter* p = parameter.release();
    parameters_.emplace(id, p);
    return p;
}

bool ParameterSource::deleteParameter(std::int32_t id) {
    const auto it = parameters_.find(id);
    if (it == parameters_.end())
        return false;
    Parameter* p = it->second;
    // The entry goes before the object, so a callback from the parameter's destructor cannot find
    // it by id. Only parameters_ is touched here, not the other maps.
    parameters_.erase(it);
    delete p;
    return true;
}

Parameter* ParameterSource::releaseParameter(std::int32_t id) {
    const auto it = parameters_.find(id);
    if (it == parameters_.end())
        return nullptr;
    Parameter* p = it->second;
    // The parameter's owner is not changed here, so getOwner answers as before.
    parameters_.erase(it);
    return p;
}

Parameter* ParameterSource::getParameter(std::int32_t id) {
    // operator[] would add a null entry for an unknown id, and the listing methods below
    // dereference every entry unchecked.
    const auto it = parameters_.find(id);
    return it == parameters_.end() ? nullptr : it->second;
}

void ParameterSource::getExportedParameters(ParameterList& out) {
    for (const auto& entry : parameters_)
        if (entry.second->isExported())
            out.push_back(entry.second);
}

void ParameterSource::getParametersFlagB(ParameterList& out) {
    for (const auto& entry : parameters_)
        if (entry.second->getFlagB())
            out.push_back(entry.second);
}

void ParameterSource::getParameters(ParameterList& out) {
    for (const auto& entry : parameters_)
        out.push_back(entry.second);
}

// --- links, proxies, choice watchers -------------------------------------------------------

void ParameterSource::addLink(std::int32_t id, Parameter* target) { links_.add(id, target); }

void ParameterSource::removeLink(std::int32_t id, Parameter* target) {
    if (!target)
        return;
    links_.removeIf(id, [target](const Parameter* entry) { return sameIdentity(entry, target); });
}

// Erases all matching entries, not just the first. Erasing from a multimap leaves other iterators
// valid, so range.second still marks the end.
void ParameterSource::removeByIdentity(std::multimap<std::int32_t, Parameter*>& map, std::int32_t id,
                                       const Parameter* p) {
    if (!p)
        return;
    auto range = map.equal_range(id);
    for (auto it = range.first; it != range.second;) {
        if (sameIdentity(it->second, p))
            it = map.erase(it);
        else
            ++it;
    }
}

// There is no check for duplicates: a proxy added twice is told twice, and one removeProxy takes
// out both entries.
void ParameterSource::addProxy(std::int32_t id, Parameter* proxy) { proxies_.emplace(id, proxy); }

void ParameterSource::removeProxy(std::int32_t id, Parameter* proxy) { removeByIdentity(proxies_, id, proxy); }

void ParameterSource::getProxies(std::int32_t id, ParameterList& out) {
    const auto range = proxies_.equal_range(id);
    for (auto it = range.first; it != range.second; ++it)
        out.push_back(it->second);
}

void ParameterSource::addChoiceWatcher(std::int32_t id, Parameter* watcher) { choiceWatchers_.emplace(id, watcher); }

void ParameterSource::removeChoiceWatcher(std::int32_t id, Parameter* watcher) {
    removeByIdentity(choiceWatchers_, id, watcher);
}

void ParameterSource::getLinks(ParameterLinkList& out) {
    ParameterLinks::Reader reader(links_);
    const auto all = reader.all();
    // The first half of a pair is null when the link's id has no parameter here.
    for (auto it = all.first; it != all.second; ++it)
        out.emplace_back(getParameter(it->first), it->second);
}

void ParameterSource::getLinksOf(std::int32_t id, ParameterLinkList& out) {
    ParameterLinks::Reader reader(links_);
    const auto range = reader.range(id);
    for (auto it = range.first; it != range.second; ++it)
        out.emplace_back(getParameter(it->first), it->second);
}

// --- absolute propagation ----------------------------------------------------------------

void ParameterSource::copyOverLinks(Parameter* p, ParameterList& reached) {
    ParameterLinks::Reader reader(links_);
    const auto range = reader.range(p->getId());
    for (auto it = range.first; it != range.second; ++it) {
        Parameter* t = it->second;
        ParameterSource* owner = t ? t->getOwner() : nullptr;
        // A target without an owner is skipped and does not enter the reached list; the remaining
        // links are still followed.
        if (!owner) {
            TraceLog::error("fireParameterUpdateQueued failed!");
            continue;
        }
        // The value must be stored before the next call, which reads it from t to pass it on. The
        // walk goes depth first: with links p to a, p to b and a to c, the list reads p, a, c, b
        // if a's link comes first.
        owner->setParameter(t, p);
        owner->fireParameterUpdateQueued(t, reached);
    }
}

void ParameterSource::fireParameterUpdate(Parameter* p, bool includeSelf) {
    if (!p)
        return;
    ReachedList list;
    ParameterList& reached = list.items();
    reached.push_back(p);
    copyOverLinks(p, reached);
    OSCSender& osc = OSCSender::get();
    // parameterChanged may start another propagation. That one takes its own list, so this loop's
    // iterators stay valid.
    for (Parameter* r : reached) {
        if (r != p || includeSelf)
            tellOwner(r);
        osc.sendParameter(r);
    }
}

void ParameterSource::fireParameterUpdateFromRemote(Parameter* p) {
    if (!p)
        return;
    ReachedList list;
    ParameterList& reached = list.items();
    reached.push_back(p);
    copyOverLinks(p, reached);
    OSCSender& osc = OSCSender::get();
    for (Parameter* r : reached) {
        tellOwner(r);
        if (r != p)
            osc.sendParameter(r);
    }
}

// Must be called on the owner of t, because copyOverLinks looks only into this source's links.
// There is no duplicate check: a target reached by two paths is listed, told and sent twice.
void ParameterSource::fireParameterUpdateQueued(Parameter* t, ParameterList& reached) {
    if (!t)
        return;
    reached.push_back(t);
    copyOverLinks(t, reached);
}

// --- step propagation -----------------------------------------------------------------------

// The targets of p's links take the same number of steps in their own step
// size. A proxy that mirrors p itself only takes p's value. At the top
// level a stepped target is stored with its owner's step setter; deeper
// down with the plain double setter.
void ParameterSource::stepOverLinks(Parameter* p, std::int32_t steps, Direction direction,
                                    ParameterList& reached, bool top) {
    const bool up = direction == Direction::Up;
    ParameterLinks::Reader reader(links_);
    const auto range = reader.range(p->getId());
    for (auto it = range.first; it != range.second; ++it) {
        Parameter* t = it->second;
        ParameterSource* owner = t ? t->getOwner() : nullptr;
        if (!owner) {
            TraceLog::error(up ? "incrementQueued failed!" : "decrementQueued failed!");
            continue;
        }
        const auto* proxy = dynamic_cast<const VirtualParameter*>(t);
        if (proxy && proxy->getTarget() == p) {
            owner->setParameter(t, p);
            // fireIncrement and fireDecrement do not list p, so its owner is told here, in the
            // middle of the walk, before p's later links have moved.
            tellOwner(p);
        } else if (up ? t->increment(steps) : t->decrement(steps)) {
            double value = 0.0;
            t->getValue(value);
            if (!top)
                owner->setParameter(t, value);
            else if (up)
                owner->incrementParameter(t, steps, value);
            else
                owner->decrementParameter(t, steps, value);
        }
        // Queued in all cases, the mirroring proxy included, so that links starting at t are
        // followed too.
        if (up)
            owner->incrementQueued(t, steps, reached);
        else
            owner->decrementQueued(t, steps, reached);
    }
}

void ParameterSource::fireIncrement(Parameter* p, std::int32_t steps) {
    if (!p)
        return;
    OSCSender& osc = OSCSender::get();
    ReachedList list;
    ParameterList& reached = list.items();
    // Unlike in fireParameterUpdate, p is not put on the list, so the loop below neither tells its
    // owner nor sends it unless the walk reaches p.
    stepOverLinks(p, steps, Direction::Up, reached, true);
    for (Parameter* r : reached) {
        tellOwner(r);
        osc.sendParameter(r);
    }
}

void ParameterSource::fireDecrement(Parameter* p, std::int32_t steps) {
    if (!p)
        return;
    OSCSender& osc = OSCSender::get();
    ReachedList list;
    ParameterList& reached = list.items();
    // The count is passed on unchanged and the direction travels separately, so callers do not
    // negate steps.
    stepOverLinks(p, steps, Direction::Down, reached, true);
    for (Parameter* r : reached) {
        tellOwner(r);
        osc.sendParameter(r);
    }
}

void ParameterSource::incrementQueued(Parameter* t, std::int32_t steps, ParameterList& reached) {
    if (!t)
        return;
    reached.push_back(t);
    // Passing false for top makes every level below the first store with the plain double setter.
    stepOverLinks(t, steps, Direction::Up, reached, false);
}

void ParameterSource::decrementQueued(Parameter* t, std::int32_t steps, ParameterList& reached) {
    if (!t)
        return;
    reached.push_back(t);
    stepOverLinks(t, steps, Direction::Down, reached, false);
}

} // namespace kestro
