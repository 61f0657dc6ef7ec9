#pragma once

namespace kestro {

class Parameter;
class ParameterSource;

// A parameter-pool window as the pool sees it: two trees of parameters (the
// sources and the targets of links) and a list of links. Windows register
// with ParameterPool::addGUI and leave with removeGUI. GUI thread.
class ParameterPoolWindow {
public:
    enum class Tree { Source, Target };

    virtual ~ParameterPoolWindow() = default;
    // singleAddition is true when one parameter is added by itself, false
    // when a whole module is.
    virtual void addParameterItem(Tree tree, Parameter* parameter, bool singleAddition) = 0;
    // Drops the parameter's links and, when asked, its items.
    virtual void removeParameter(Parameter* parameter, bool removeItems) = 0;
    // The parameters of this module (null when it is gone) left the pool.
    virtual void removeSource(ParameterSource* source) = 0;
    virtual void linkAdded(Parameter* source, Parameter* target) = 0;
    virtual void linkRemoved(Parameter* source, Parameter* target) = 0;
};

} // namespace kestro
