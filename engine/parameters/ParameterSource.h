#pragma once

#include "engine/names/NamedObject.h"
#include "engine/parameters/ParameterLinks.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace kestro {

class Parameter;
class Vorbel;

using ParameterList = std::vector<Parameter*>;
// A link as handed out: (source parameter, target parameter).
using ParameterLinkPair = std::pair<Parameter*, Parameter*>;
using ParameterLinkList = std::vector<ParameterLinkPair>;

// The part of every module that owns its parameters and carries the links
// that start at them. When a value changes, the source propagates it over
// every outgoing link (absolute changes through the normalised form, step
// changes as steps), then tells the owner of every parameter reached
// (parameterChanged) and hands every reached parameter to the OSC sender.
// Links are made, and refused when they would duplicate a link or close a
// loop, by the ParameterPool, which calls addLink and removeLink here.
//
// Implementing a source (a module does this through Vorbel):
//   - getUID: a text that names the owner uniquely; it must not change while
//     the source is registered with the ParameterPool;
//   - parameterChanged: the owner's reaction to a changed parameter;
//   - asModule: the owner seen as a module (Vorbel answers this);
//   - the value setters may be overridden to refresh a window; propagation
//     always goes through them, so overrides run for values that arrive
//     over links. A subclass that overrides one setParameter should bring
//     the others in with `using ParameterSource::setParameter;`.
// Create parameters with this source as owner and hand them to
// addParameter, which takes ownership.
//
// Threads: propagation (the value setters and the fire operations) runs on
// the thread that changed the value, the render thread included, and never
// locks; after warm-up it does not allocate beyond what the targets'
// setters allocate. Everything that changes the maps (parameters, links,
// proxies, choice watchers) belongs to the GUI thread. Link changes are
// safe against propagation running at the same time; adding and deleting
// parameters is not, and happens while the layout is not being processed.
class ParameterSource : public virtual NamedObject {
public:
    ParameterSource();
    // Drops the links and proxies, deletes every parameter, drops the choice
    // watchers. Unregister from the ParameterPool before.
    ~ParameterSource() override;

    // --- owner ------------------------------------------------------------------
    virtual const std::string& getUID() const = 0;
    virtual void parameterChanged(std::int32_t id, Parameter* parameter) = 0;
    virtual Vorbel* asModule() { return nullptr; }

    // Display text with unit; the decibel form for gain curves. False for
    // no parameter or an unknown type.
    virtual bool getValueText(Parameter* parameter, std::string& out);

    // --- value setters: true as soon as a parameter was reached -------------------
    virtual bool setParameter(std::int32_t id, const std::string& text);
    virtual bool setParameter(Parameter* parameter, float value);
    virtual bool setParameter(Parameter* parameter, std::int32_t value);
    virtual bool setParameter(Parameter* parameter, double value);
    virtual bool setParameter(Parameter* parameter, const std::string& value);
    virtual bool setParameter(Parameter* parameter, bool value);
    // Copies the other's value through the normalised form.
    virtual bool setParameter(Parameter* parameter, Parameter* other);
    // Keep literals from turning into bool or a null parameter.
    bool setParameter(std::int32_t id, const char* text) { return setParameter(id, std::string(text ? text : "")); }
    bool setParameter(Parameter* parameter, const char* value) {
        return setParameter(parameter, std::string(value ? value : ""));
    }
    virtual bool incrementParameter(Parameter* parameter, std::int32_t steps, double value);
    virtual bool decrementParameter(Parameter* parameter, std::int32_t steps, double value);
    // Also sets the editable flag of every proxy of the parameter.
    virtual void setParameterEditable(Parameter* parameter, bool editable);
    // Tells the choice watchers of the parameter; the owner refreshes.
    virtual void choicesChanged(Parameter* parameter);

    // --- parameters --------------------------------------------------------------
    // Takes ownership. An id already present is not replaced: the new
    // parameter is deleted, an error line logged and null answered.
    Parameter* addParameter(std::unique_ptr<Parameter> parameter);
    // Deletes the parameter of the id and its entry; false when absent.
    bool deleteParameter(std::int32_t id);
    // Takes the parameter of the id out of the map without deleting it; the
    // caller owns it afterwards. Null when absent.
    Parameter* releaseParameter(std::int32_t id);
    virtual Parameter* getParameter(std::int32_t id);
    // Append, in id order.
    virtual void getExportedParameters(ParameterList& out);
    virtual void getParametersFlagB(ParameterList& out);
    virtual void getParameters(ParameterList& out);

    // --- links, proxies, choice watchers (GUI thread) -------------------------------
    virtual void addLink(std::int32_t id, Parameter* target);
    // The remove operations erase every entry of the id whose parameter has
    // p's id and p's owner, whatever object it is.
    virtual void removeLink(std::int32_t id, Parameter* target);
    virtual void addProxy(std::int32_t id, Parameter* proxy);
    virtual void removeProxy(std::int32_t id, Parameter* proxy);
    virtual void getProxies(std::int32_t id, ParameterList& out);
    virtual void addChoiceWatcher(std::int32_t id, Parameter* watcher);
    virtual void removeChoiceWatcher(std::int32_t id, Parameter* watcher);
    // (getParameter(id), target) for every link, ids ascending.
    virtual void getLinks(ParameterLinkList& out);
    virtual void getLinksOf(std::int32_t id, ParameterLinkList& out);

    // --- propagation (any thread, after the value was set) ------------------------
    // Carries p's value over its links, then tells the owners (p's own only
    // when includeSelf) and sends every reached parameter, p included.
    virtual void fireParameterUpdate(Parameter* p, bool includeSelf);
    // The same for a value that came in over OSC: all owners are told, p is
    // not sent back.
    virtual void fireParameterUpdateFromRemote(Parameter* p);
    // p itself was stepped already; its links step by the same count.
    virtual void fireIncrement(Parameter* p, std::int32_t steps);
    virtual void fireDecrement(Parameter* p, std::int32_t steps);
    // One level of the walks above: appends t to reached and follows t's links.
    virtual void fireParameterUpdateQueued(Parameter* t, ParameterList& reached);
    virtual void incrementQueued(Parameter* t, std::int32_t steps, ParameterList& reached);
    virtual void decrementQueued(Parameter* t, std::int32_t steps, ParameterList& reached);

    std::size_t linkCount() const { return links_.size(); }

private:
    enum class Direction { Up, Down };

    void copyOverLinks(Parameter* p, ParameterList& reached);
    void stepOverLinks(Parameter* p, std::int32_t steps, Direction direction, ParameterList& reached,
                       bool top);
    static void removeByIdentity(std::multimap<std::int32_t, Parameter*>& map, std::int32_t id,
                                 const Parameter* p);

    ParameterLinks links_;
    std::map<std::int32_t, Parameter*> parameters_;
    std::multimap<std::int32_t, Parameter*> proxies_;
    std::multimap<std::int32_t, Parameter*> choiceWatchers_;
};

} // namespace kestro
