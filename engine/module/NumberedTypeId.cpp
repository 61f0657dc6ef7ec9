/*
 * Joins prefix, stem and number unchecked: a negative number keeps its minus sign.
 */
#include "engine/module/NumberedTypeId.h"

namespace kestro {

std::string numberedTypeId(std::string_view stem, long number) {
    std::string id = "com.kestro.";
    id.append(stem);
    id += '_';
    id += std::to_string(number);
    return id;
}

} // namespace kestro
