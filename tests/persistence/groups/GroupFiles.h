#pragma once

#include <fstream>
#include <string>

namespace kestro::test {

// A group file as the editor saves one, with the group element's
// attributes the test chooses (each given as ' name="value"').
inline std::string groupFileText(const std::string& attributes) {
    return "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<BoardLayout>\n"
           "\t<VorbelGroup id=\"UID_100\"" +
           attributes +
           " processingMode=\"process\">\n"
           "\t\t<Geometry x=\"-1\" y=\"-1\" w=\"0\" h=\"0\"/>\n"
           "\t\t<Channel index=\"0\" name=\"In\" direction=\"input\" type=\"samples\"/>\n"
           "\t\t<Channel index=\"0\" name=\"Out\" direction=\"output\" type=\"samples\"/>\n"
           "\t</VorbelGroup>\n</BoardLayout>\n";
}

inline void writeText(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

inline std::string readText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

} // namespace kestro::test
