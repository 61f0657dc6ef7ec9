// The polyphonic container and the DSP adapter: their elements are written
// and read by ContainerXml.

#include "persistence/XMLSerializer.h"

#include "engine/poly/DSPAdapter.h"
#include "engine/poly/PolyphonicVorbel.h"
#include "persistence/ContainerXml.h"

namespace kestro {

// Keeps polyphonic containers and DSP adapters out of the plain module path. saveContainer tests
// the module's dynamic type and passes it to the matching save method; its false answer tells the
// caller that nothing was written. The save and build methods each make a ContainerXml from this
// serializer for the one call, which does the reading or writing.
bool XMLSerializer::saveContainer(std::ostream& out, Vorbel* module, int depth) {
    // A null module fails this cast and the next, so it ends in false too.
    if (auto* container = dynamic_cast<PolyphonicVorbel*>(module)) {
        savePolyphonyAdapter(out, container, depth);
        return true;
    }
    if (auto* adapter = dynamic_cast<DSPAdapter*>(module)) {
        saveDSPAdapter(out, adapter, depth);
        return true;
    }
    return false;
}

void XMLSerializer::savePolyphonyAdapter(std::ostream& out, PolyphonicVorbel* container, int depth) {
    ContainerXml(*this).savePolyphonyAdapter(out, container, depth);
}

void XMLSerializer::saveDSPAdapter(std::ostream& out, DSPAdapter* adapter, int depth) {
    ContainerXml(*this).saveDSPAdapter(out, adapter, depth);
}

Vorbel* XMLSerializer::buildPolyphonyAdapter(const TiXmlElement* element, VorbelGroup* parent) {
    return ContainerXml(*this).buildPolyphonyAdapter(element, parent);
}

Vorbel* XMLSerializer::buildDSPAdapter(const TiXmlElement* element, VorbelGroup* parent) {
    return ContainerXml(*this).buildDSPAdapter(element, parent);
}

} // namespace kestro
