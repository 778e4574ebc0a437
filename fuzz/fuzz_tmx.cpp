// Tile maps: the TMX reader on arbitrary XML, with an empty resource folder, and the map's
// records walked the way a map node reads them (the cells' GIDs looked up in the tilesets).
#include "FuzzSupport.h"

#include "engine/tilemaps/TileMaps.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzzsupport::setUp();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string xml(reinterpret_cast<const char*>(data), size);
    cc::TMXMapInfo* info = cc::TMXMapInfo::createWithXML(xml, fuzzsupport::scratch() + "/");
    if (info) {
        volatile size_t touched = 0;
        // The map node asks each tileset about the cells' GIDs; a few cells per layer do.
        for (auto* layer : info->getLayers()) {
            const size_t cells = layer->_tiles.size() < 64 ? layer->_tiles.size() : 64;
            for (size_t i = 0; i < cells; ++i)
                for (auto* tileset : info->getTilesets())
                    if (tileset->holdsGID(layer->_tiles[i]))
                        touched = touched + size_t(tileset->getRectForGID(layer->_tiles[i]).size.width != 0);
        }
        for (auto* group : info->getObjectGroups()) touched = touched + group->getObjects().size();
        (void)touched;
    }
    fuzzsupport::endInput();
    return 0;
}
