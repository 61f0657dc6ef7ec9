#pragma once

#include <wx/cmdproc.h>

namespace kestro {

class TLLayerGraph;

// A command on a curve layer; does nothing by itself.
class GraphCommandBase : public wxCommand {
public:
    GraphCommandBase(bool canUndo, const wxString& name, TLLayerGraph* graph) : wxCommand(canUndo, name), graph(graph) {}
    bool Do() override { return true; }
    bool Undo() override { return true; }

protected:
    TLLayerGraph* graph;
};

// "Delete Point": removes the layer's selected points (telling the owner of
// each) and empties the selection. Run at once by the layer, not undoable.
// GUI thread.
class DeletePointsCommand : public GraphCommandBase {
public:
    explicit DeletePointsCommand(TLLayerGraph* graph) : GraphCommandBase(false, "Delete Point", graph) {}
    bool Do() override;
};

} // namespace kestro
