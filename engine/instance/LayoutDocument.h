#pragma once

#include "engine/module/Geometry.h"

#include <cstdint>
#include <string>

namespace kestro {

class LayoutGroup;

// The open layout of one engine instance (the layout document): it holds
// the top group and the layout's file name, and deleting it deletes the
// layout with every module and window. The layout-file side implements it
// and InstanceServices creates it for the instance.
//
// GUI thread only. While a layout opens the document sets the instance's
// `loading` to 1 and back to 0 at the end.
class LayoutDocument {
public:
    virtual ~LayoutDocument() = default;

    // Opens the default layout; afterwards there is a top group (an empty
    // one when the file was missing; the document logs that).
    virtual void openDefaultDocument() = 0;
    // Replaces the layout by the one in the file, built with the instance's
    // current DSP context.
    virtual bool openDocument(const std::string& path, const std::string& documentName) = 0;
    // Writes the layout to path; windowGeometry is the editor's, or null.
    virtual bool saveDocument(const std::string& path, const Geometry* windowGeometry) = 0;
    // Replaces the layout by the one in a plug-in state chunk; the bytes
    // belong to the caller and are read during the call only. False when
    // the chunk was refused (the layout that was open stays).
    virtual bool openDocumentChunk(const std::uint8_t* bytes, std::uint64_t count) = 0;
    virtual std::string getFileName() = 0;
    // Null while no layout is built.
    virtual LayoutGroup* getTopGroup() = 0;
    // Opens the module windows that the last layout read had open, once a
    // main window is there to hold them.
    virtual void reopenWindows() {}
};

} // namespace kestro
