// Character-map property files: a plist naming the image of a fixed-cell character map,
// the cell size and the character of the first cell (docs/formats/character-map.md).
#pragma once
#include <cstddef>
#include <string>

namespace cc {

class Texture2D;

struct CharMapProperties {
    std::string image;  // as the file names it
    int cellWidth = 0, cellHeight = 0;
    int firstCharacter = 0;
};

struct CharMapFile {
    static constexpr int kVersion = 1;
    static constexpr int kMaxCellSide = 4096;
    static constexpr size_t kMaxFileBytes = 64 * 1024;

    // Reads the properties from the bytes of a file; on a fault false, with `place` the key
    // at fault ("file" for the document itself) and `what` the fault.
    static bool parse(const char* data, size_t size, CharMapProperties& out, std::string& place, std::string& what);

    // Reads the file (found through the search paths) and loads its image, found beside the
    // file first, then through the search paths. On any fault: false and one log line
    // "<reader>: '<file>': <place>: <what>" (an image that is there but does not decode is
    // told by the image reader's own line).
    static bool load(const char* reader, const std::string& file, CharMapProperties& out, Texture2D*& texture);
};

} // namespace cc
