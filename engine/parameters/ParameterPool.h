#pragma once

#include "engine/parameters/ParameterSource.h"
#include "engine/threads/MutexOLD.h"

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace kestro {

class ParameterPoolGroup;
class ParameterPoolWindow;

// The process-wide registry of every parameter that can be linked, of every
// parameter link and of the open parameter-pool windows. It makes links,
// refusing duplicates and loops, removes them, keeps the list the windows
// show and registers parameters and module methods with OSC.
//
// A link exists twice: as the entry (source id, target) in the source
// parameter's owner, which drives propagation, and as the pair in the
// pool's list, which the windows show.
//
// GUI thread. Only addGroup and removeGroup take the recursive mutex
// "PPMutex", and only when asked; the layout document holds it while it
// deletes a layout, so that the module destructors unregister under it.
// Propagation never reads the pool: it walks the owners' links.
class ParameterPool {
public:
    // Created on first use; release() at shutdown (and in tests) frees the
    // registry and the list without unlinking anything.
    static ParameterPool& instance();
    static bool exists();
    static void release();

    // Finds a module's source by UID; the module registry installs one.
    // Without it, a UID names the source being removed, if it is that one.
    using SourceFinder = ParameterSource* (*)(const std::string& uid);
    static void setSourceFinder(SourceFinder finder);

    ParameterPool(const ParameterPool&) = delete;
    ParameterPool& operator=(const ParameterPool&) = delete;

    MutexOLD& mutex() { return mutex_; }

    // Registers the group's own proxies (not for a top group) and every
    // module inside it, nested groups included.
    void addGroup(ParameterPoolGroup* group, bool lock);
    // The same walk removing; the group's own source also goes when
    // removeSelf (otherwise only when it has a parent group).
    void removeGroup(ParameterPoolGroup* group, bool removeSelf, bool lock);

    void addSource(ParameterSource* source);
    // Drops every link from or to the source, unregisters its parameters and
    // its OSC methods and container.
    void removeSource(ParameterSource* source);
    void addParameter(Parameter* parameter);
    void removeParameter(Parameter* parameter);
    bool isSourceRegistered(ParameterSource* source);
    bool isRegistered(const Parameter* parameter) const;
    // Appends every registered parameter.
    void getRegisteredParameters(ParameterList& out) const;

    // Refused, with an error message unless quiet, when the pair exists
    // already or when the source can be reached from the target (which also
    // refuses a parameter linked to itself). Making a link copies no value.
    bool linkParameters(Parameter* source, Parameter* target, ParameterPoolWindow* skipWindow, bool quiet);
    void unlinkParameters(Parameter* source, Parameter* target, ParameterPoolWindow* skipWindow);
    // Whether `to` can be reached from `from` over links (or is `from`).
    bool isLinkedTo(Parameter* from, Parameter* to);
    // Append the links whose either end belongs to the source (by UID) or is
    // the parameter (by owner UID and id), in the order they were made.
    void getLinksOfSource(ParameterSource* source, ParameterLinkList& out);
    void getLinksOfParameter(Parameter* parameter, ParameterLinkList& out);
    const ParameterLinkList& getLinks() const { return links_; }

    // Answers the id given to the window (1, 2, ...) and shows it every link.
    std::int32_t addGUI(ParameterPoolWindow* window);
    void removeGUI(ParameterPoolWindow* window);

private:
    ParameterPool();
    ~ParameterPool();

    // Owners' UIDs, then ids: parameters of equal-UID owners with equal ids
    // are the same entry.
    struct Order {
        bool operator()(const Parameter* a, const Parameter* b) const;
    };

    void addGroupUnlocked(ParameterPoolGroup* group);
    void removeGroupUnlocked(ParameterPoolGroup* group, bool removeSelf);
    bool eraseRegistered(Parameter* parameter);
    void eraseFirstLink(Parameter* source, Parameter* target);
    ParameterSource* findSource(const std::string& uid, ParameterSource* leaving) const;

    std::set<Parameter*, Order> registered_;
    std::map<std::int32_t, ParameterPoolWindow*> windows_;
    std::int32_t lastWindowId_ = 0;
    ParameterLinkList links_;
    MutexOLD mutex_;
};

} // namespace kestro
