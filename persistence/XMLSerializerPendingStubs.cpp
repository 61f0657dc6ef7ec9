// Stand-ins for the layout serializer until its own implementation arrives:
// save writes a layout with an empty top group, load gives an empty top
// group for any layout file. The real serializer replaces this file.
#include "engine/group/VorbelGroup.h"
#include "persistence/XMLSerializer.h"
#include "platform/log/TraceLog.h"

#include <tinyxml.h>

#include <fstream>

// Tests that need real layouts skip while this is linked.
extern "C" int vorbelSerializerStandIn() { return 1; }

namespace kestro {

SerializerBase::~SerializerBase() = default;
PresetSerializer::~PresetSerializer() = default;
XMLSerializer::~XMLSerializer() = default;

VorbelGroup* XMLSerializer::load(const std::string& path, VorbelContext* instance, std::vector<Vorbel*>* windows) {
    serializerInstance = instance;
    windowsToReopen = windows;
    TiXmlDocument document;
    if (!document.LoadFile(path.c_str()))
        return nullptr;
    const TiXmlElement* root = document.FirstChildElement();
    if (!root || root->ValueStr() != "BoardLayout" || !root->FirstChildElement("VorbelGroup"))
        return nullptr;
    return new VorbelGroup(nullptr);
}

bool XMLSerializer::save(VorbelGroup* top, const std::string& path, VorbelContext* instance, bool writeMediaPool) {
    std::ofstream out(path, std::ios::out | std::ios::trunc);
    if (!out.good()) {
        TraceLog::errorf("XMLSerializer::save failed, filestream is not good: %s", path.c_str());
        return false;
    }
    out << "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n"
        << "<BoardLayout xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
           "xsi:noNamespaceSchemaLocation='Vorbel.xsd' scaleFactor=\"-1\">\n";
    if (writeMediaPool)
        out << "\t<MediaPool>\n\t</MediaPool>\n";
    out << "\t<VorbelGroup/>\n\t<Automation id=\"Automation\"/>\n</BoardLayout>\n";
    out.close();
    return !out.fail();
}

} // namespace kestro
