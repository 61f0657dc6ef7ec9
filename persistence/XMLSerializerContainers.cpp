// The polyphonic container and the DSP adapter are written and read here.
// Until those module classes exist, no layout can hold them: the writer
// finds none and the readers log the elements they cannot build yet.

#include "persistence/XMLSerializer.h"

#include "persistence/LayoutText.h"

#include <tinyxml.h>

namespace kestro {

bool XMLSerializer::saveContainer(std::ostream&, Vorbel*, int) { return false; }

Vorbel* XMLSerializer::buildPolyphonyAdapter(const TiXmlElement* element, VorbelGroup*) {
    problem("XMLSerializer: polyphonic containers cannot be read yet; " +
            layout_text::attributeText(element, "id") + " is left out");
    return nullptr;
}

Vorbel* XMLSerializer::buildDSPAdapter(const TiXmlElement* element, VorbelGroup*) {
    problem("XMLSerializer: DSP adapters cannot be read yet; " + layout_text::attributeText(element, "id") +
            " is left out");
    return nullptr;
}

} // namespace kestro
