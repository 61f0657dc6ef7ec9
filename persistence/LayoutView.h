#pragma once

namespace kestro {

class VorbelGroup;

// What the layout document asks of the patchbay that shows its layout. The
// patchbay implements it beside PatchbayInterface; the document finds it
// there with dynamic_cast, so a patchbay without it is not told.
//
// GUI thread only.
class LayoutView {
public:
    virtual ~LayoutView() = default;

    // A new layout: show top, and once the drawing surface exists lay the
    // patchbay out and fit its scene to it; then redraw.
    virtual void showLayout(VorbelGroup* top) = 0;
    // Every box takes its colour from its module again; called after the
    // layout's modules have finished loading.
    virtual void refreshBoxColours() = 0;
};

} // namespace kestro
