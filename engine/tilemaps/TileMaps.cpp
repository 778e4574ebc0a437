// Tile maps: the TMX reader, the layers' tiles and coordinate math, the map nodes and the
// image tile map.
#include "engine/tilemaps/TileMaps.h"
#include "engine/nodes/NodeDrawing.h"
#include "engine/render/GLProgram.h"
#include "engine/render/GLProgramCache.h"
#include "engine/render/GLState.h"
#include "engine/base/Base64.h"
#include "engine/scene/Director.h"
#include "engine/scene/Camera.h"
#include "engine/files/FileUtils.h"
#include "engine/base/Log.h"
#include "engine/render/Texture2D.h"
#include "engine/base/internal/Making.h"
#include "engine/render/TextureCache.h"
#include <tinyxml2.h>
#include "engine/files/ZipUtils.h"
#include <algorithm>
#include <atomic>
#include <cctype>
#include <cmath>
#include <type_traits>
#include <cstdlib>
#include <cstring>
#include <sstream>

namespace cc {

using making::autoreleasedIf;

// ---- What maps hold ---------------------------------------------------------------

namespace {

// Running total of the cells that TileCells objects have taken across the process. It is atomic
// because maps may be read on several threads at once.
std::atomic<long long> s_heldCells{0};
// The top of a per-thread stack of loads, linked through _outer. Null means that no load is in
// progress on this thread, in which case charge() checks just the process's room.
thread_local TileMapLoad* s_innermostLoad = nullptr;

std::string heldTooMany() {
    return "the tile maps of the process would hold more than " + std::to_string(TileCells::kMaxHeldCells) + " cells";
}

} // namespace

long long TileCells::held() { return s_heldCells.load(); }

// Asks without taking anything, so the answer can be out of date by the time the caller acts on
// it; resize() is the call that checks and takes together. The comparison subtracts from the limit
// rather than adding to the total, so a very large request cannot overflow the sum. The reason is
// written to why if one is given.
bool TileCells::fits(long long cells, std::string* why) {
    if (cells <= kMaxHeldCells - s_heldCells.load()) return true;
    if (why) *why = heldTooMany();
    return false;
}

// Moves the total by the difference without looking at the limit, so it suits giving cells up, as
// moveTo() does with set(0). Growth that must respect the limit goes through resize().
void TileCells::set(long long cells) {
    s_heldCells += cells - _cells;
    _cells = cells;
}

bool TileCells::resize(long long cells, std::string* why) {
    cells = std::max(0LL, cells);
    // The total changes by the difference, not by the new size: going from 100 to 160 cells asks
    // for 60 more, and going from 100 to 40 adds -60. Shrinking skips the limit check and
    // therefore succeeds even when the process is already full.
    const long long more = cells - _cells;
    long long held = s_heldCells.load();
    // Taken in one step, so that two threads reading maps never pass the total between them.
    do {
        // A failed exchange loads the current total into held, so this test runs again on the
        // fresh number before the next attempt. On refusal neither the total nor _cells has
        // changed, and the owner keeps what it had.
        if (more > 0 && held + more > kMaxHeldCells) {
            if (why) *why = heldTooMany();
            return false;
        }
    } while (!s_heldCells.compare_exchange_weak(held, held + more));
    _cells = cells;
    return true;
}

void TileCells::moveTo(TileCells& to) {
    if (&to == this) return;
    // The receiver first gives back what it held itself; otherwise those cells would stay in the
    // process's total with no owner left to return them.
    to.set(0);
    to._cells = _cells;  // the process's count stays as it is: the cells change hands
    _cells = 0;
}

// Construction pushes the load on this thread's stack and destruction pops it. Loads must
// therefore end in the reverse order of their start, on the thread that began them, which scoped
// local objects do naturally.
TileMapLoad::TileMapLoad(long long maxCells) : _maxCells(maxCells), _outer(s_innermostLoad) { s_innermostLoad = this; }

TileMapLoad::~TileMapLoad() { s_innermostLoad = _outer; }

// Works in two passes: first the limits of the nested loads and of the process are checked, and
// the cells are added only once they have passed. A refused map thus leaves the counts of cells as
// they were. The process's room is just checked here; the layers take it later through their own
// TileCells.
bool TileMapLoad::charge(long long cells, std::string* why) {
    std::string refusal;
    // A map read inside nested loads counts against each of them, from the innermost outwards.
    // With a limit of 100 and 70 cells already charged, 30 are left, so a map of 40 is refused.
    // The walk stops at the first load that refuses.
    for (const TileMapLoad* load = s_innermostLoad; load && refusal.empty(); load = load->_outer)
        if (cells > load->_maxCells - load->_cells)
            refusal = "the maps one load names would have more than " + std::to_string(load->_maxCells) +
                      " cells together";
    if (refusal.empty()) TileCells::fits(cells, &refusal);
    if (!refusal.empty()) {
        // The refusal is noted in the enclosing loads too, so an outer load can tell that
        // something inside it was turned away even if the code in between ignored the failure.
        for (TileMapLoad* load = s_innermostLoad; load; load = load->_outer) ++load->_refusals;
        if (why) *why = refusal;
        return false;
    }
    for (TileMapLoad* load = s_innermostLoad; load; load = load->_outer) load->_cells += cells;
    return true;
}

// ---- Records ----------------------------------------------------------------------

Rect TMXTilesetInfo::getRectForGID(uint32_t gid) const {
    // The flip bits share the number with the GID and must go before any arithmetic. As an
    // example, take an image 136 wide with tiles of 32, spacing 2 and margin 1: (136 - 2 + 2) / 34
    // gives 4 columns. With a first GID of 1, GID 6 is local tile 5, in column 1 and row 1, so its
    // rectangle starts at (35, 35).
    gid &= kTMXFlippedMask;
    // A GID below the tileset's first falls back to tile 0; the unsigned subtraction would
    // otherwise wrap to a huge tile number.
    gid = gid >= _firstGid ? gid - _firstGid : 0;
    const double step = static_cast<double>(_tileSize.width) + _spacing;
    // In doubles, held to 1 .. 2^32 columns: a huge image width must not overflow a conversion.
    double across = step > 0 ? std::floor((static_cast<double>(_imageSize.width) - _margin * 2.0 + _spacing) / step) : 1;
    // Written as a negation so that NaN is caught as well. At least one column is needed because
    // the column count is a divisor below.
    if (!(across >= 1)) across = 1;
    const uint64_t columns = static_cast<uint64_t>(std::min(across, 4294967296.0));
    return Rect(static_cast<float>((gid % columns) * step + _margin),
                static_cast<float>((gid / columns) * (static_cast<double>(_tileSize.height) + _spacing) + _margin),
                _tileSize.width, _tileSize.height);
}

bool TMXTilesetInfo::holdsGID(uint32_t gid) const {
    // A GID belongs here when it lies from _firstGid up to the number of whole tiles the image has
    // room for. The upper tilesets are not consulted, so the answer concerns this tileset's own
    // range alone.
    gid &= kTMXFlippedMask;
    if (gid < _firstGid) return false;
    const double stepX = static_cast<double>(_tileSize.width) + _spacing;
    const double stepY = static_cast<double>(_tileSize.height) + _spacing;
    // Without a usable image size or tile step the end of the range cannot be worked out, so a GID
    // at or above the first is accepted.
    if (_imageSize.width <= 0 || _imageSize.height <= 0 || stepX <= 0 || stepY <= 0) return true;
    // In doubles: the product of a huge image's columns and rows has no integer type.
    const double columns = std::floor((static_cast<double>(_imageSize.width) - _margin * 2.0 + _spacing) / stepX);
    const double rows = std::floor((static_cast<double>(_imageSize.height) - _margin * 2.0 + _spacing) / stepY);
    return columns > 0 && rows > 0 && static_cast<double>(gid - _firstGid) < columns * rows;
}

Value TMXObjectGroup::getProperty(const std::string& name) const {
    auto it = _properties.find(name);
    return it == _properties.end() ? Value() : it->second;
}

ValueMap TMXObjectGroup::getObject(const std::string& name) const {
    // Returns a copy of the first object with that name, so changing the result does not change
    // the group. Names need not be unique, and an empty map stands for no match.
    for (const Value& object : _objects) {
        if (object.getType() != Value::Type::MAP) continue;
        const ValueMap& map = object.asValueMap();
        auto it = map.find("name");
        if (it != map.end() && it->second.asString() == name) return map;
    }
    return ValueMap();
}

// ---- The reader -------------------------------------------------------------------

namespace {

using tinyxml2::XMLElement;

std::string attribute(const XMLElement* e, const char* name, const char* fallback = "") {
    // Attribute() gives null for a missing attribute, and building a std::string from null is
    // undefined, hence the fallback. An attribute that is present but empty stays empty and does
    // not take the fallback.
    const char* value = e->Attribute(name);
    return value ? value : fallback;
}
float floatAttribute(const XMLElement* e, const char* name, float fallback = 0) {
    return e->FloatAttribute(name, fallback);
}

bool finite(const Size& size) { return std::isfinite(size.width) && std::isfinite(size.height); }

std::string directoryOf(const std::string& path) {
    // The slash is kept so that a relative name can simply be appended: "maps/a/level.tmx" gives
    // "maps/a/", and a bare "level.tmx" gives an empty string.
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// The <properties> of an element, each as its text.
void readProperties(const XMLElement* owner, ValueMap& into) {
    // Entries are written into the caller's map, so a property replaces an entry of the same name
    // that is already there, and of two properties with one name the later wins. An absent
    // <properties> leaves the map as it was.
    const XMLElement* properties = owner->FirstChildElement("properties");
    if (!properties) return;
    for (const XMLElement* p = properties->FirstChildElement("property"); p; p = p->NextSiblingElement("property")) {
        std::string value = attribute(p, "value");
        // A value may be given as the element's text instead of an attribute. The text is used
        // only when the attribute is missing, so an explicit empty value stays empty.
        if (!p->Attribute("value") && p->GetText()) value = p->GetText();
        into[attribute(p, "name")] = Value(value);
    }
}

std::string trimmed(const char* text) {
    // Null text, which tinyxml2 returns for an element without any, is treated as empty.
    std::string s = text ? text : "";
    const size_t first = s.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) return std::string();
    return s.substr(first, s.find_last_not_of(" \t\r\n") - first + 1);
}

} // namespace

// Reads a whole map into a fresh record; the caller swaps it in on success.
struct TMXReader {
    // The record being filled. parseXMLString() passes a temporary one, which is why the methods
    // below may return halfway and leave it incomplete.
    TMXMapInfo& info;
    std::string error;
    static constexpr long long kMaxMapCells = TileCells::kMaxMapCells;
    size_t pointsRead = 0;  // of the map's polygons and polylines so far
    // Keeps the message about the map's total of points to one line per map, however many objects
    // are past it.
    bool toldPoints = false;
    // The external tileset files of a map hold at most 16 MiB together (a map may name one file
    // many times: each naming reads it again).
    static constexpr size_t kMaxTilesetFileBytes = size_t(16) << 20;
    // Bytes of external tileset files read so far. What is left of the limit is the most that the
    // next file may have.
    size_t tilesetFileBytes = 0;

    bool fail(const std::string& why) {
        // The first reason is kept, since later ones would usually be its consequences. Returning
        // false lets a caller write "return fail(...)" in one step.
        if (error.empty()) error = why;
        return false;
    }

    bool readTileset(const XMLElement* e, const std::string& baseDir, uint32_t firstGid, int depth) {
        // A tileset is either written in place or names a file. For a file the method calls itself
        // on that file's root element, with the file's directory as the base for image paths.
        // firstGid is handed through from the map's element, because the numbering belongs to the
        // map and not to the shared file.
        const std::string source = attribute(e, "source");
        if (!source.empty()) {
            // One level of reference is the limit, which also ends the case of files that name
            // each other in a circle.
            if (depth > 0) return fail("an external tileset names another one");
            std::string refusal;
            const std::string found = FileUtils::getInstance()->resolveReferencedPath(
                baseDir, source, FileUtils::ReferenceLookup::BesideOnly, &refusal);
            if (!refusal.empty()) return fail("the tileset " + source + " " + refusal);
            if (found.empty()) return fail("the tileset " + source + " is not there as a regular file");
            const std::string& path = found;
            info._externalTilesetFilename = path;
            std::string text, why;
            if (!readRegularFile(path, kMaxTilesetFileBytes - tilesetFileBytes, text, &why))
                return fail("the tileset " + source + " is not read: " + why +
                            (tilesetFileBytes ? " (with the tileset files read before it)" : ""));
            tilesetFileBytes += text.size();
            tinyxml2::XMLDocument doc;
            if (text.empty() || doc.Parse(text.data(), text.size()) != tinyxml2::XML_SUCCESS)
                return fail("the tileset " + source + " does not read");
            const XMLElement* root = doc.FirstChildElement("tileset");
            if (!root) return fail("the tileset " + source + " holds no tileset");
            return readTileset(root, directoryOf(path), firstGid, depth + 1);
        }
        // The list keeps its own reference from pushBack, so the one from new is released at once
        // and the list alone owns the record. The pointer stays valid below because the list holds
        // it. The layers and object groups are made the same way.
        auto* tileset = new TMXTilesetInfo();
        info._tilesets.pushBack(tileset);
        tileset->release();
        tileset->_name = attribute(e, "name");
        tileset->_firstGid = firstGid;
        tileset->_spacing = e->IntAttribute("spacing");
        tileset->_margin = e->IntAttribute("margin");
        tileset->_tileSize = Size(floatAttribute(e, "tilewidth"), floatAttribute(e, "tileheight"));
        // The y offset changes sign because the file measures downwards and nodes measure upwards:
        // an offset of 8 in the file becomes -8 here.
        if (const XMLElement* offset = e->FirstChildElement("tileoffset"))
            tileset->_tileOffset = Vec2(floatAttribute(offset, "x"), -floatAttribute(offset, "y"));
        if (const XMLElement* image = e->FirstChildElement("image")) {
            tileset->_originSourceImage = attribute(image, "source");
            // The name as the map gives it (the texture cache finds the same file), once it is
            // known not to lead out of the game folders.
            std::string refusal;
            // The path found is not used, just the refusal. An image that is merely absent does
            // not fail the map at this point; TileLayer::tilesetTexture() logs it when the image
            // does not load.
            FileUtils::getInstance()->resolveReferencedPath(baseDir, tileset->_originSourceImage,
                                                            FileUtils::ReferenceLookup::BesideOnly, &refusal);
            if (!refusal.empty()) return fail("the tileset image " + tileset->_originSourceImage + " " + refusal);
            tileset->_sourceImage = baseDir + tileset->_originSourceImage;
            tileset->_imageSize = Size(floatAttribute(image, "width"), floatAttribute(image, "height"));
        }
        // Sizes and offsets feed the divisions and the float-to-integer conversions of the layers,
        // so infinity and NaN are turned away here, once, and not at each later use.
        if (!finite(tileset->_tileSize) || !finite(tileset->_imageSize) || !std::isfinite(tileset->_tileOffset.x) ||
            !std::isfinite(tileset->_tileOffset.y))
            return fail("the tileset " + tileset->_name + " has a size or offset that is not a finite number");
        for (const XMLElement* tile = e->FirstChildElement("tile"); tile; tile = tile->NextSiblingElement("tile")) {
            ValueMap properties;
            readProperties(tile, properties);
            // Tile ids in a tileset count from 0, whereas properties are looked up by the map's
            // GID. With a first GID of 65, tile 3 is stored under 68. The "id" entry is written
            // after the tile's own properties and so replaces one of that name.
            const int gid = static_cast<int>(firstGid + tile->UnsignedAttribute("id"));
            properties["id"] = Value(gid);
            info._tileProperties[gid] = Value(properties);
            info._parentGID = gid;
        }
        return true;
    }

    bool readLayerData(const XMLElement* data, TMXLayerInfo* layer) {
        // The cell count is the measure for the encodings below: it limits how much is decoded,
        // and the final check requires exactly that many tiles. readLayer() has already refused
        // negative and oversized dimensions, so the product is usable here.
        const size_t count = static_cast<size_t>(layer->_layerSize.width) * static_cast<size_t>(layer->_layerSize.height);
        const std::string encoding = attribute(data, "encoding");
        const std::string compression = attribute(data, "compression");
        std::vector<uint32_t>& tiles = layer->_tiles;
        const std::string tooMany = "layer " + layer->_name + " holds more tiles than its " + std::to_string(count) + " cells";
        if (encoding.empty()) {
            info._layerAttribs = TMXLayerAttribNone;
            for (const XMLElement* t = data->FirstChildElement("tile"); t; t = t->NextSiblingElement("tile")) {
                // Checked before the tile is added, so data that is too long stops at the layer's
                // size and does not fill memory first.
                if (tiles.size() == count) return fail(tooMany);
                // A <tile> without a gid counts as 0, which is an empty cell; it still takes up
                // its place in the row.
                tiles.push_back(t->UnsignedAttribute("gid"));
            }
        } else if (encoding == "csv") {
            info._layerAttribs = TMXLayerAttribCSV;
            std::stringstream cells(trimmed(data->GetText()));
            std::string cell;
            // Cells are separated by commas and trimmed, so line breaks between rows do no harm. A
            // comma after the last number is accepted, because getline finds nothing more to read,
            // but an empty cell in the middle is refused.
            while (std::getline(cells, cell, ',')) {
                cell = trimmed(cell.c_str());
                char* end = nullptr;
                // Parsed in 64 bits so that a number too large for a tile is seen and refused
                // instead of being cut down. A nonzero *end means that something other than digits
                // followed the number.
                const unsigned long long value = std::strtoull(cell.c_str(), &end, 10);
                if (cell.empty() || *end || value > 0xFFFFFFFFull) return fail("a CSV cell is no tile number");
                if (tiles.size() == count) return fail(tooMany);
                tiles.push_back(static_cast<uint32_t>(value));
            }
        } else if (encoding == "base64") {
            std::string text;
            // The text of a TMX file is usually indented and wrapped, so white space is taken out
            // before decoding.
            for (char c : std::string(data->GetText() ? data->GetText() : ""))
                if (!std::isspace(static_cast<unsigned char>(c))) text += c;
            std::string bytes;
            if (!base64::decode(text, bytes)) return fail("the layer data is no base64");
            info._layerAttribs = TMXLayerAttribBase64;
            if (compression == "zlib" || compression == "gzip") {
                info._layerAttribs |= compression == "zlib" ? TMXLayerAttribZlib : TMXLayerAttribGzip;
                // The layer's cells say how much the data may inflate to.
                std::string inflated, why;
                // Four bytes per cell is the most that a valid layer needs: 100 x 100 cells allow
                // 40000 bytes. The limit stops a small compressed block from expanding without
                // end.
                if (!ZipUtils::inflateBounded(bytes, inflated, count * 4, &why))
                    return fail("the data of layer " + layer->_name + " does not decompress: " + why);
                bytes.swap(inflated);
            } else if (!compression.empty()) {
                return fail("the layer compression " + compression + " is not read");
            }
            // Checked before the loop below, which reads four bytes at a time and would run past
            // the end of an odd remainder.
            if (bytes.size() % 4) return fail("the layer data is not a whole number of tiles");
            if (bytes.size() / 4 > count) return fail(tooMany);
            tiles.reserve(bytes.size() / 4);
            // Tiles are stored with the lowest byte first and are put together byte by byte, so
            // the result does not depend on the machine's byte order. The bytes 05 00 00 80 give
            // 0x80000005: GID 5 with the highest flip bit set. The last byte is made unsigned
            // before the shift, since it could reach the sign bit of an int.
            for (size_t i = 0; i < bytes.size(); i += 4) {
                const auto* b = reinterpret_cast<const unsigned char*>(bytes.data() + i);
                tiles.push_back(b[0] | (b[1] << 8) | (b[2] << 16) | (static_cast<uint32_t>(b[3]) << 24));
            }
        } else {
            return fail("the layer encoding " + encoding + " is not read");
        }
        // Too few tiles are refused as well as too many. The drawing code and the cell lookups can
        // then rely on one entry per cell of a layer just read.
        if (tiles.size() != count)
            return fail("layer " + layer->_name + " holds " + std::to_string(tiles.size()) + " tiles for " +
                        std::to_string(count) + " cells");
        return true;
    }

    bool readLayer(const XMLElement* e) {
        auto* layer = new TMXLayerInfo();
        info._layers.pushBack(layer);
        layer->release();
        layer->_name = attribute(e, "name");
        // The size is read as integers and multiplied in 64 bits, so two large dimensions cannot
        // overflow into a small product that would pass the limit.
        const int width = e->IntAttribute("width"), height = e->IntAttribute("height");
        if (width < 0 || height < 0 || static_cast<long long>(width) * height > kMaxMapCells)
            return fail("layer " + layer->_name + " has an unusable size");

        layer->_layerSize = Size(static_cast<float>(width), static_cast<float>(height));
        // A layer is hidden only by the exact text "0"; a missing attribute or another value
        // leaves it visible.
        layer->_visible = attribute(e, "visible", "1") != "0";
        const float opacity = floatAttribute(e, "opacity", 1.0f);
        // Opacity is held to 0 .. 1 before the conversion, because a float outside the range of a
        // byte has no defined result there. Given the number as the second argument, fmax also
        // turns NaN into 0. An opacity of 0.5 becomes 127, since the fraction is dropped.
        layer->_opacity = static_cast<unsigned char>(255 * std::fmin(1.0f, std::fmax(0.0f, opacity)));
        layer->_offset = Vec2(floatAttribute(e, "offsetx"), floatAttribute(e, "offsety"));
        readProperties(e, layer->_properties);
        const XMLElement* data = e->FirstChildElement("data");
        if (!data) return fail("layer " + layer->_name + " has no data");
        std::string refusal;
        // The cells are taken from the process's room before the data is decoded, so the memory is
        // accounted for before it is used. The charge lives in the layer's record and moves to the
        // node when the node takes the tiles.
        if (!layer->_charge.resize(static_cast<long long>(width) * height, &refusal)) return fail(refusal);
        return readLayerData(data, layer);
    }

    // Counts the points of a polygon or polyline before any is made; false (one line, and one for
    // the map's total) when the object is to be kept without them.
    bool roomForPoints(const char* text, const char* kind, const std::string& object) {
        // A point is one run of characters between white space, the same split that
        // readObjectGroup() makes with its string stream. The text "0,0 32,0 32,32" counts as 3.
        // Missing text counts as 0 and is allowed.
        size_t count = 0;
        for (const char* p = text ? text : ""; *p;) {
            while (*p && std::isspace(static_cast<unsigned char>(*p))) ++p;
            if (!*p) break;
            ++count;
            while (*p && !std::isspace(static_cast<unsigned char>(*p))) ++p;
        }
        if (count > TMXMapInfo::kMaxPolygonPoints) {
            log("TMXMapInfo: the %s of object '%s' in %s has %zu points, more than %zu: the object is kept without them",
                kind, object.c_str(), mapName().c_str(), count, TMXMapInfo::kMaxPolygonPoints);
            return false;
        }
        // pointsRead never passes the limit, because it grows only after this test, so the
        // unsigned subtraction cannot wrap.
        if (count > TMXMapInfo::kMaxMapPoints - pointsRead) {
            if (!toldPoints)
                log("TMXMapInfo: the polygons and polylines of %s have more than %zu points: objects past them are "
                    "kept without their points",
                    mapName().c_str(), TMXMapInfo::kMaxMapPoints);
            toldPoints = true;
            return false;
        }
        // Shapes that were turned away are not added, so a later, smaller shape may still fit into
        // what remains.
        pointsRead += count;
        return true;
    }

    std::string mapName() const { return info._TMXFileName.empty() ? "(text)" : info._TMXFileName; }

    void readObjectGroup(const XMLElement* e) {
        auto* group = new TMXObjectGroup();
        info._objectGroups.pushBack(group);
        group->release();
        group->setGroupName(attribute(e, "name"));
        group->setPositionOffset(Vec2(floatAttribute(e, "offsetx"), floatAttribute(e, "offsety")));
        readProperties(e, group->getProperties());
        // The height of the map in pixels, used to turn y around. It needs the map's size and tile
        // size, which read() fills in before any group. For 10 rows of 32 the height is 320, and
        // an object at y 64 with height 32 gets 320 - 64 - 32 = 224, its bottom edge.
        const float mapHeight = info._mapSize.height * info._tileSize.height;
        for (const XMLElement* o = e->FirstChildElement("object"); o; o = o->NextSiblingElement("object")) {
            ValueMap object;
            object["name"] = Value(attribute(o, "name"));
            object["type"] = Value(attribute(o, "type"));
            object["id"] = Value(o->IntAttribute("id"));
            const float width = floatAttribute(o, "width"), height = floatAttribute(o, "height");
            object["x"] = Value(floatAttribute(o, "x"));
            // The file's y grows downwards from the map's top; the node's grows upwards.
            object["y"] = Value(mapHeight - floatAttribute(o, "y") - height);
            object["width"] = Value(width);
            object["height"] = Value(height);
            object["rotation"] = Value(floatAttribute(o, "rotation"));
            object["visible"] = Value(attribute(o, "visible", "1") != "0");
            // The key is present just for objects that show a tile, so callers can test for it.
            // The flip bits stay in the number, and with the highest one set the int is negative.
            if (o->Attribute("gid")) object["gid"] = Value(static_cast<int>(o->UnsignedAttribute("gid")));
            if (o->FirstChildElement("ellipse")) object["ellipse"] = Value(true);
            // The points are stored under "polygonPoints" or "polylinePoints". They keep the
            // numbers of the file, so their y still grows downwards, unlike the object's own y
            // above.
            for (const char* kind : {"polygon", "polyline"}) {
                const XMLElement* shape = o->FirstChildElement(kind);
                if (!shape) continue;
                if (!roomForPoints(shape->Attribute("points"), kind, attribute(o, "name"))) continue;
                ValueVector points;
                std::stringstream pairs(attribute(shape, "points"));
                std::string pair;
                while (pairs >> pair) {
                    const size_t comma = pair.find(',');
                    // A word without a comma is skipped, so the list can be shorter than the count
                    // that roomForPoints() charged.
                    if (comma == std::string::npos) continue;
                    ValueMap point;
                    point["x"] = Value(std::strtof(pair.substr(0, comma).c_str(), nullptr));
                    point["y"] = Value(std::strtof(pair.substr(comma + 1).c_str(), nullptr));
                    points.push_back(Value(point));
                }
                object[std::string(kind) + "Points"] = Value(points);
            }
            // Read last on purpose or not, this order matters to callers: a custom property
            // called, say, "type" or "x" replaces the built-in entry of that name, and its value
            // is then text.
            readProperties(o, object);
            group->getObjects().push_back(Value(object));
        }
    }

    bool read(const std::string& xml) {
        tinyxml2::XMLDocument doc;
        // The order of the steps below matters. The map's own attributes come first because object
        // groups need the map's height; then parts, objects and cells are counted; and only after
        // those limits hold are the parts read, in the order of the file.
        if (doc.Parse(xml.data(), xml.size()) != tinyxml2::XML_SUCCESS) return fail("the map is no XML");
        const XMLElement* map = doc.FirstChildElement("map");
        if (!map) return fail("the file holds no map");
        const std::string orientation = attribute(map, "orientation", "orthogonal");
        if (orientation == "orthogonal") info._orientation = TMXOrientationOrtho;
        else if (orientation == "isometric") info._orientation = TMXOrientationIso;
        else if (orientation == "hexagonal") info._orientation = TMXOrientationHex;
        else if (orientation == "staggered") info._orientation = TMXOrientationStaggered;
        else return fail("the orientation " + orientation + " is not known");
        // Missing or unknown values fall back to the y axis and the odd index, so a map that is
        // not staggered needs neither attribute.
        info._staggerAxis = attribute(map, "staggeraxis", "y") == "x" ? TMXStaggerAxis_X : TMXStaggerAxis_Y;
        info._staggerIndex = attribute(map, "staggerindex", "odd") == "even" ? TMXStaggerIndex_Even : TMXStaggerIndex_Odd;
        info._hexSideLength = map->IntAttribute("hexsidelength");
        info._mapSize = Size(floatAttribute(map, "width"), floatAttribute(map, "height"));
        info._tileSize = Size(floatAttribute(map, "tilewidth"), floatAttribute(map, "tileheight"));
        if (!finite(info._mapSize) || !finite(info._tileSize)) return fail("a map or tile size is not a finite number");
        readProperties(map, info._properties);
        // What the map's parts and objects will cost is counted before any is made.
        size_t parts = 0, objects = 0;
        // This looks at the direct children of <map>, as the reading loop at the end does.
        // Elements of other names are passed over together with whatever they contain, and they do
        // not count towards the limit.
        for (const XMLElement* e = map->FirstChildElement(); e; e = e->NextSiblingElement()) {
            const std::string name = e->Name();
            if (name != "tileset" && name != "layer" && name != "objectgroup") continue;
            if (++parts > TMXMapInfo::kMaxMapParts)
                return fail("the map has more than " + std::to_string(TMXMapInfo::kMaxMapParts) +
                            " layers, tilesets and object groups");
            if (name != "objectgroup") continue;
            for (const XMLElement* o = e->FirstChildElement("object"); o; o = o->NextSiblingElement("object"))
                if (++objects > TMXMapInfo::kMaxMapObjects)
                    return fail("the map has more than " + std::to_string(TMXMapInfo::kMaxMapObjects) + " objects");
        }
        // The layers' sizes together are checked before any layer's data is decoded.
        long long cells = 0;
        // Hidden layers count too, since their data is decoded like the others'. The sum is tested
        // after each layer, so it stops soon after passing the limit and cannot overflow.
        for (const XMLElement* e = map->FirstChildElement("layer"); e; e = e->NextSiblingElement("layer")) {
            const int width = e->IntAttribute("width"), height = e->IntAttribute("height");
            if (width < 0 || height < 0) continue;  // refused with its name when read
            cells += static_cast<long long>(width) * height;
            if (cells > kMaxMapCells)
                return fail("the layers have more than " + std::to_string(kMaxMapCells) + " cells together");
        }
        // Charged to the load that names the map (and checked against the process's room) before
        // any layer is decoded.
        std::string refusal;
        // Once per map and for the sum of its layers, so a map that will not fit is refused as a
        // whole and not after some of its layers have been decoded.
        if (!TileMapLoad::charge(cells, &refusal)) return fail(refusal);
        for (const XMLElement* e = map->FirstChildElement(); e; e = e->NextSiblingElement()) {
            const std::string name = e->Name();
            if (name == "tileset") {
                // A missing firstgid counts as 1, because 0 is the number of an empty cell. The
                // final 0 is the depth: an element in the map may name a file, an element in that
                // file may not.
                if (!readTileset(e, info._resources, e->UnsignedAttribute("firstgid", 1), 0)) return false;
            } else if (name == "layer") {
                if (!readLayer(e)) return false;
            } else if (name == "objectgroup") {
                readObjectGroup(e);
            }
        }
        return true;
    }
};

TMXMapInfo* TMXMapInfo::create(const std::string& tmxFile) {
    auto* info = new TMXMapInfo();
    return autoreleasedIf(info, info->initWithTMXFile(tmxFile));
}

TMXMapInfo* TMXMapInfo::createWithXML(const std::string& tmxString, const std::string& resourcePath) {
    auto* info = new TMXMapInfo();
    return autoreleasedIf(info, info->initWithXML(tmxString, resourcePath));
}

bool TMXMapInfo::initWithTMXFile(const std::string& tmxFile) {
    // When the file cannot be found, the name as given is kept, so that the message from
    // parseXMLFile() says what was asked for.
    const std::string fullPath = FileUtils::getInstance()->fullPathForFilename(tmxFile);
    _TMXFileName = fullPath.empty() ? tmxFile : fullPath;
    _resources = directoryOf(_TMXFileName);
    return parseXMLFile(_TMXFileName);
}

bool TMXMapInfo::initWithXML(const std::string& tmxString, const std::string& resourcePath) {
    _resources = resourcePath;
    // readTileset() joins directory and file name by plain appending, so a given directory must
    // end in a slash. An empty path stays empty; a slash added to it would turn relative names
    // into absolute ones.
    if (!_resources.empty() && _resources.back() != '/') _resources += '/';
    return parseXMLString(tmxString);
}

bool TMXMapInfo::parseXMLFile(const std::string& xmlFilename) {
    FileUtils* files = FileUtils::getInstance();
    if (!files->isFileExist(xmlFilename)) {
        log("TMXMapInfo: the map %s does not exist", xmlFilename.c_str());
        return false;
    }
    // A directory that was set beforehand stays in force, and an empty one is taken from the
    // file's path. If the map does not read, the old value is put back, so a failed call leaves
    // the record as it was.
    const std::string saved = _resources;
    if (_resources.empty()) _resources = directoryOf(files->fullPathForFilename(xmlFilename));
    const bool ok = parseXMLString(files->getStringFromFile(xmlFilename));
    if (!ok) _resources = saved;
    return ok;
}

bool TMXMapInfo::parseXMLString(const std::string& xmlString) {
    // The map is read into a separate record, and the fields are carried over only after the whole
    // text was accepted. A failure on the last layer therefore leaves the earlier contents intact.
    // The directory and file name are copied in first, because the reader resolves tilesets and
    // words its messages with them.
    TMXMapInfo fresh;
    fresh._resources = _resources;
    fresh._TMXFileName = _TMXFileName;
    TMXReader reader{fresh, {}};
    if (!reader.read(xmlString)) {
        log("TMXMapInfo: the map %s is not read: %s", _TMXFileName.empty() ? "(text)" : _TMXFileName.c_str(),
            reader.error.c_str());
        return false;
    }
    // A field added to the record and filled by the reader must be added to this list too, or it
    // is lost with the temporary. The lists pass on the same layer, tileset and group records, not
    // copies of their contents.
    _orientation = fresh._orientation;
    _staggerAxis = fresh._staggerAxis;
    _staggerIndex = fresh._staggerIndex;
    _hexSideLength = fresh._hexSideLength;
    _mapSize = fresh._mapSize;
    _tileSize = fresh._tileSize;
    _layers = fresh._layers;
    _tilesets = fresh._tilesets;
    _objectGroups = fresh._objectGroups;
    _parentElement = TMXPropertyNone;
    _parentGID = fresh._parentGID;
    _layerAttribs = fresh._layerAttribs;
    _properties = fresh._properties;
    _tileProperties = fresh._tileProperties;
    _externalTilesetFilename = fresh._externalTilesetFilename;
    return true;
}

// ---- Tile grid --------------------------------------------------------------------

bool TileGrid::contains(const Vec2& pos) const {
    // A position is a cell only if both coordinates are whole numbers within the layer. (3, 2)
    // qualifies in a layer of 10 x 10; (3.5, 2) and (10, 0) do not. NaN fails the first
    // comparison.
    return pos.x >= 0 && pos.y >= 0 && pos.x < _layerSize.width && pos.y < _layerSize.height &&
           std::floor(pos.x) == pos.x && std::floor(pos.y) == pos.y;
}

long TileGrid::indexOf(const Vec2& pos, const char* what) const {
    if (!contains(pos)) {
        log("TMXLayer: %s: the tile (%g, %g) is outside the layer of %g x %g tiles", what, pos.x, pos.y,
            _layerSize.width, _layerSize.height);
        return -1;
    }
    // Rows follow one another from the top: in a layer 10 wide, (3, 2) is index 2 * 10 + 3 = 23.
    // The second test covers a grid with fewer tiles than its size says; callers treat -1 as no
    // cell in both cases.
    const long index = static_cast<long>(pos.x + pos.y * _layerSize.width);
    return index < static_cast<long>(_tiles.size()) ? index : -1;
}

Size TileGrid::drawnSize() const {
    const float w = _layerSize.width, h = _layerSize.height, tw = _mapTileSize.width, th = _mapTileSize.height;
    if (w <= 0 || h <= 0) return Size(0, 0);
    if (_orientation != TMXOrientationHex && _orientation != TMXOrientationStaggered) return Size(w * tw, h * th);
    // The area the tiles cover: rows (or columns) overlap by half, less the hexagons' sides,
    // and the staggered ones stick out by half a tile.
    const float side = _orientation == TMXOrientationHex ? static_cast<float>(_hexSideLength) : 0;
    // With rows staggered, 10 x 10 tiles of 64 x 32 and no hexagon side, the width is 640 + 32 =
    // 672 and the height 9 * 16 + 32 = 176. The last row counts in full, as nothing overlaps it.
    if (_staggerAxis == TMXStaggerAxis_Y)
        return Size(w * tw + tw / 2, (h - 1) * (th + side) / 2 + th);
    return Size((w - 1) * (tw + side) / 2 + tw, h * th + th / 2);
}

Vec2 TileGrid::positionAt(const Vec2& pos) const {
    // Gives the lower left corner of a cell in the layer's space. Cell rows count downwards from
    // the top while y grows upwards, so row 0 has the largest y: with 10 rows of 32, cell (0, 0)
    // is at y 288 and cell (0, 9) at y 0. cellRange() and visibleCells() invert these formulas, so
    // a change here must be made there too.
    const float tw = _mapTileSize.width, th = _mapTileSize.height;
    switch (_orientation) {
    // x - y moves a tile sideways and x + y moves it down. For 10 x 10 cells of 64 x 32, cell (0,
    // 0) is at (288, 288), the top of the diamond, and cell (9, 9) at (288, 0), its bottom.
    case TMXOrientationIso:
        return Vec2(tw / 2 * (_layerSize.width + pos.x - pos.y - 1), th / 2 * ((_layerSize.height * 2 - pos.x - pos.y) - 2));
    case TMXOrientationHex:
    case TMXOrientationStaggered: {
        // Staggered maps are hexagonal maps whose sides have no length.
        const float side = _orientation == TMXOrientationHex ? static_cast<float>(_hexSideLength) : 0;
        // The staggered rows (or columns), odd or even ones as the index says, move half a
        // tile right (or down); the others stay at the node's edge.
        const int shifted = _staggerIndex == TMXStaggerIndex_Odd ? 1 : 0;
        if (_staggerAxis == TMXStaggerAxis_Y) {
            const float diffX = static_cast<int>(pos.y) % 2 == shifted ? tw / 2 : 0;
            return Vec2(pos.x * tw + diffX, (_layerSize.height - pos.y - 1) * (th + side) / 2);
        }
        // The shifted columns sit half a tile lower, and the added th / 2 keeps them from going
        // below 0. In the last row with tiles 32 high, shifted columns are at y 0 and the others
        // at 16.
        const float diffY = static_cast<int>(pos.x) % 2 == shifted ? -th / 2 : 0;
        return Vec2(pos.x * (tw + side) / 2, (_layerSize.height - pos.y - 1) * th + diffY + th / 2);
    }
    default:
        return Vec2(pos.x * tw, (_layerSize.height - pos.y - 1) * th);
    }
}

// ---- Layers -----------------------------------------------------------------------

template <class Base>
TileLayer<Base>::~TileLayer() {
    // The layer holds its tile sprites besides having them as children.
    for (auto& entry : _sprites) entry.second->release();
    // The lists hold the plain pointers just released, so they are emptied at once. The tile set
    // and the texture below were retained by setTileSet() and initFrom().
    _sprites.clear();
    _spriteCells.clear();
    if (_tileSet) _tileSet->release();
    if (_texture) _texture->release();
}

namespace {

// The cells [x0, x1) x [y0, y1) whose tiles may show in `region` (the layer's space), for a
// grid of the layer's orientation; a tile may reach `reach` beyond its cell.
void cellRange(const TileGrid& grid, Rect region, const Size& reach, long width, long height, long* x0, long* x1,
               long* y0, long* y1) {
    // Turns the four corners of the region into cell coordinates with the inverse of positionAt()
    // and takes the box around them. The region is first grown by the reach on each side, since a
    // tile larger than its cell, or moved by an offset, may show although its cell does not.
    region.origin.x -= reach.width;
    region.origin.y -= reach.height;
    region.size.width += 2 * reach.width;
    region.size.height += 2 * reach.height;
    // A tile size below 1 is raised to 1, so the divisions below stay finite.
    const float tw = std::max(grid._mapTileSize.width, 1.0f), th = std::max(grid._mapTileSize.height, 1.0f);
    const float H = static_cast<float>(height), W = static_cast<float>(width);
    float minX = 1e30f, maxX = -1e30f, minY = 1e30f, maxY = -1e30f;
    const Vec2 corners[4] = {region.origin, Vec2(region.getMaxX(), region.getMinY()),
                             Vec2(region.getMinX(), region.getMaxY()), Vec2(region.getMaxX(), region.getMaxY())};
    for (const Vec2& p : corners) {
        float cx, cy;
        if (grid._orientation == TMXOrientationIso) {
            // With a = x - y and b = x + y in cells, half the sum is the column and half the
            // difference the row. For 10 x 10 cells of 64 x 32, the point (288, 288) gives a = 9 -
            // 10 + 1 = 0 and b = 20 - 2 - 18 = 0, so cell (0, 0).
            const float a = p.x / (tw / 2) - W + 1, b = 2 * H - 2 - p.y / (th / 2);
            cx = (a + b) / 2;
            cy = (b - a) / 2;
        } else if (grid._orientation == TMXOrientationHex || grid._orientation == TMXOrientationStaggered) {
            const float side = grid._orientation == TMXOrientationHex ? static_cast<float>(grid._hexSideLength) : 0;
            if (grid._staggerAxis == TMXStaggerAxis_Y) {
                cx = p.x / tw;
                cy = H - 1 - p.y / std::max((th + side) / 2, 1.0f);
            } else {
                cx = p.x / std::max((tw + side) / 2, 1.0f);
                cy = H - 1 - p.y / th;
            }
        } else {
            cx = p.x / tw;
            cy = H - 1 - p.y / th;
        }
        minX = std::min(minX, cx), maxX = std::max(maxX, cx), minY = std::min(minY, cy), maxY = std::max(maxY, cy);
    }
    // Compares before converting, because a float outside the range of long has no defined
    // conversion; NaN becomes 0. The box is then widened by two cells at its start and three at
    // its end, which covers the half-tile shifts and rounding, and the ends are one past the last
    // cell.
    auto clampTo = [](float v, long limit) {
        if (!(v > 0)) return 0L;
        return v >= static_cast<float>(limit) ? limit : static_cast<long>(v);
    };
    *x0 = clampTo(std::floor(minX) - 2, width);
    *x1 = clampTo(std::ceil(maxX) + 3, width);
    *y0 = clampTo(std::floor(minY) - 2, height);
    *y1 = clampTo(std::ceil(maxY) + 3, height);
}

// The part of the plane z = 0 of a node (its model-view `transform`) that `viewProjection`
// shows, as a rectangle in the node's space; false when it cannot be told (the plane seen
// edge-on or reaching behind the eye).
bool visibleRegion(const Mat4& viewProjection, const Mat4& transform, Rect* out) {
    const Mat4 m = viewProjection * transform;
    // Local (x, y, 0, 1) to clip (X, Y, W): a 3 x 3 homography of columns 0, 1 and 3.
    const double h[3][3] = {{m.m[0], m.m[4], m.m[12]}, {m.m[1], m.m[5], m.m[13]}, {m.m[3], m.m[7], m.m[15]}};
    const double det = h[0][0] * (h[1][1] * h[2][2] - h[1][2] * h[2][1]) -
                       h[0][1] * (h[1][0] * h[2][2] - h[1][2] * h[2][0]) +
                       h[0][2] * (h[1][0] * h[2][1] - h[1][1] * h[2][0]);
    // A determinant near zero means that the plane is seen edge-on and has no inverse. The negated
    // test also turns away NaN. The caller then draws without a region, which costs time but
    // leaves nothing out.
    if (!(std::fabs(det) > 1e-12)) return false;
    // The inverse is the matrix of cofactors divided by the determinant. It leads from a point on
    // the screen back to the point of the node's plane that is shown there.
    double inv[3][3];
    inv[0][0] = (h[1][1] * h[2][2] - h[1][2] * h[2][1]) / det;
    inv[0][1] = (h[0][2] * h[2][1] - h[0][1] * h[2][2]) / det;
    inv[0][2] = (h[0][1] * h[1][2] - h[0][2] * h[1][1]) / det;
    inv[1][0] = (h[1][2] * h[2][0] - h[1][0] * h[2][2]) / det;
    inv[1][1] = (h[0][0] * h[2][2] - h[0][2] * h[2][0]) / det;
    inv[1][2] = (h[0][2] * h[1][0] - h[0][0] * h[1][2]) / det;
    inv[2][0] = (h[1][0] * h[2][1] - h[1][1] * h[2][0]) / det;
    inv[2][1] = (h[0][1] * h[2][0] - h[0][0] * h[2][1]) / det;
    inv[2][2] = (h[0][0] * h[1][1] - h[0][1] * h[1][0]) / det;
    double minX = 1e300, maxX = -1e300, minY = 1e300, maxY = -1e300;
    // The visible area is the square from -1 to 1 in both directions after the division by w. Its
    // four corners are taken back to the node's plane, and the box around them holds what can be
    // seen, also under rotation.
    for (const double nx : {-1.0, 1.0})
        for (const double ny : {-1.0, 1.0}) {
            const double x = inv[0][0] * nx + inv[0][1] * ny + inv[0][2];
            const double y = inv[1][0] * nx + inv[1][1] * ny + inv[1][2];
            const double w = inv[2][0] * nx + inv[2][1] * ny + inv[2][2];
            if (!(std::fabs(w) > 1e-12)) return false;
            // The clip w of that local point must be positive (in front of the eye).
            const double lx = x / w, ly = y / w;
            // Dividing by w loses its sign, so a point behind the eye can land on the same screen
            // position as one in front. Sending the local point forward again tells the two apart.
            if (!(h[2][0] * lx + h[2][1] * ly + h[2][2] > 0)) return false;
            minX = std::min(minX, lx), maxX = std::max(maxX, lx), minY = std::min(minY, ly), maxY = std::max(maxY, ly);
        }
    // An extent this large, as with a plane that runs almost to the horizon, is of no use for
    // choosing cells and is given up as well. NaN fails the comparison too.
    if (!(maxX - minX < 1e12) || !(maxY - minY < 1e12)) return false;
    *out = Rect(static_cast<float>(minX), static_cast<float>(minY), static_cast<float>(maxX - minX),
                static_cast<float>(maxY - minY));
    return true;
}

} // namespace

template <class Base>
Texture2D* TileLayer<Base>::layerTexture() const {
    // A sprite batch layer asks its base, which owns the texture the batch is using; the plain
    // node layer has its own pointer and no base to ask.
    if constexpr (std::is_base_of<SpriteBatchNode, Base>::value) return Base::getTexture();
    return _texture;
}

template <class Base>
bool TileLayer<Base>::imageSize(Texture2D* texture, float* width, float* height) const {
    // The loaded texture's pixel size goes before the size written in the tileset, because texture
    // coordinates are fractions of the real image. The tileset's size serves until there is a
    // texture. False means that coordinates cannot be worked out, and callers then draw nothing.
    if (!_tileSet) return false;
    *width = _tileSet->_imageSize.width;
    *height = _tileSet->_imageSize.height;
    if (texture && texture->getPixelsWide() > 0 && texture->getPixelsHigh() > 0) {
        *width = static_cast<float>(texture->getPixelsWide());
        *height = static_cast<float>(texture->getPixelsHigh());
    }
    return *width > 0 && *height > 0;
}

template <class Base>
bool TileLayer<Base>::tileCorners(size_t index, long width, float iw, float ih, TileVertex c[4]) const {
    const uint32_t tile = _grid._tiles[index];
    // Tested without the flip bits: a cell with flip bits but GID 0 is still empty.
    if ((tile & kTMXFlippedMask) == 0) return false;
    if (_sprites.count(static_cast<long>(index))) return false;  // the tile's sprite draws it
    const Rect r = _tileSet->getRectForGID(tile);
    if (!(r.size.width > 0) || !(r.size.height > 0)) return false;
    // The reverse of TileGrid::indexOf(): with 10 columns, index 23 is column 3, row 2.
    const Vec2 pos(static_cast<float>(static_cast<long>(index) % width), static_cast<float>(static_cast<long>(index) / width));
    const Vec2 at = _grid.positionAt(pos) + _tileSet->_tileOffset;
    // Corners' texture coordinates (image rows run downwards).
    Tex2F bl{r.origin.x / iw, (r.origin.y + r.size.height) / ih};
    Tex2F br{(r.origin.x + r.size.width) / iw, bl.v};
    Tex2F tl{bl.u, r.origin.y / ih};
    Tex2F tr{br.u, tl.v};
    // A diagonal flip swaps the image's axes; the other two flips mirror it after that.
    if (tile & kTMXTileDiagonalFlag) std::swap(tr, bl);
    // The order is part of the format. With the diagonal and horizontal flags together, the first
    // swap puts the image's top right at the lower left corner, and this one moves it to the lower
    // right while the image's top left ends at the upper right: a quarter turn clockwise.
    // Mirroring first would give a different turn.
    if (tile & kTMXTileHorizontalFlag) {
        std::swap(bl, br);
        std::swap(tl, tr);
    }
    if (tile & kTMXTileVerticalFlag) {
        std::swap(bl, tl);
        std::swap(br, tr);
    }
    // The order is lower left, upper left, lower right, upper right. buildTileQuads() reads the
    // corners by these places. Flips change just the texture coordinates, so the tile covers the
    // same area either way.
    c[0] = {at.x, at.y, bl.u, bl.v};
    c[1] = {at.x, at.y + r.size.height, tl.u, tl.v};
    c[2] = {at.x + r.size.width, at.y, br.u, br.v};
    c[3] = {at.x + r.size.width, at.y + r.size.height, tr.u, tr.v};
    return true;
}

template <class Base>
TileRange TileLayer<Base>::visibleCells(const Rect& region, long width, long height) const {
    TileRange range;
    const double tw = _grid._mapTileSize.width, th = _grid._mapTileSize.height;
    // A cell draws its tile's w x h from its position plus the tile set's offset.
    const double ox = _tileSet->_tileOffset.x, oy = _tileSet->_tileOffset.y;
    // Negative tile sizes count as 0, so they cannot make the search area smaller than the cells'
    // positions.
    const double w = std::max(0.0f, _tileSet->_tileSize.width), h = std::max(0.0f, _tileSet->_tileSize.height);
    const double W = static_cast<double>(width), H = static_cast<double>(height);
    const double minX = region.getMinX(), maxX = region.getMaxX(), minY = region.getMinY(), maxY = region.getMaxY();
    const int orientation = _grid._orientation;
    const double side = orientation == TMXOrientationHex ? _grid._hexSideLength : 0;
    const bool rows = _grid._staggerAxis == TMXStaggerAxis_Y;
    const bool staggered = orientation == TMXOrientationHex || orientation == TMXOrientationStaggered;
    // The steps between columns and rows (staggered ones overlap by half).
    const double stepX = staggered && !rows ? (tw + side) / 2 : tw;
    const double stepY = staggered && rows ? (th + side) / 2 : th;
    // The exact bounds below divide by the steps. When a step is not positive, the region is not
    // finite or the orientation is unknown, the coarser cellRange() is used, which keeps its
    // divisors at 1 or more.
    if (!(tw > 0) || !(th > 0) || !(stepX > 0) || !(stepY > 0) || !std::isfinite(minX + maxX + minY + maxY) ||
        (orientation != TMXOrientationOrtho && orientation != TMXOrientationIso && !staggered)) {
        const Size reach(std::max(_tileSet->_tileSize.width, _grid._mapTileSize.width) + std::fabs(_tileSet->_tileOffset.x),
                         std::max(_tileSet->_tileSize.height, _grid._mapTileSize.height) + std::fabs(_tileSet->_tileOffset.y));
        cellRange(_grid, region, reach, width, height, &range.x0, &range.x1, &range.y0, &range.y1);
        return range;
    }
    auto clampTo = [](double v, long limit) {
        if (!(v > 0)) return 0L;
        return v >= static_cast<double>(limit) ? limit : static_cast<long>(v);
    };
    // The integers strictly above `low` start at firstAbove(low); those strictly below `high`
    // end (one past) at endBelow(high).
    auto firstAbove = [](double low) { return std::floor(low) + 1; };
    // Both ends are strict, so a tile that merely touches the region's edge is left out: low 2.0
    // starts at 3 and high 5.0 ends at 5, which means the cells 3 and 4. With 2.3 and 5.2 the
    // cells are 3, 4 and 5.
    auto endBelow = [](double high) { return std::ceil(high); };
    if (orientation == TMXOrientationIso) {
        // The box from cellRange() is right but wasteful here: a screen rectangle is a diamond in
        // cell coordinates, so the corners of the box hold cells that are not seen. The limits on
        // d and s below cut those away row by row.
        const Size reach(static_cast<float>(std::max(w, tw) + std::fabs(ox)), static_cast<float>(std::max(h, th) + std::fabs(oy)));
        cellRange(_grid, region, reach, width, height, &range.x0, &range.x1, &range.y0, &range.y1);
        // x - y = d and x + y = s place the tile at tw/2 (W - 1 + d) + ox, th/2 (2H - 2 - s) + oy.
        range.diagonal = true;
        // Solves for the tiles whose right edge lies beyond minX and whose left edge lies before
        // maxX. In the next pair the limits change places, because s grows downwards while y grows
        // upwards: the top of the region gives the smallest s.
        range.dLow = 2 * (minX - ox - w) / tw - (W - 1);
        range.dHigh = 2 * (maxX - ox) / tw - (W - 1);
        range.sLow = 2 * H - 2 - 2 * (maxY - oy) / th;
        range.sHigh = 2 * H - 2 - 2 * (minY - oy - h) / th;
        return range;
    }
    // Column x starts at x stepX + ox (+ tw / 2 on shifted rows); row y's tiles start at
    // (H - 1 - y) stepY + oy, on shifted columns th / 2 lower (taken for every column: at
    // most a row more).
    const double raisedY = staggered && !rows ? th / 2 : 0;
    const double xLow = (minX - ox - w) / stepX, xHigh = (maxX - ox) / stepX;
    const double kLow = (minY - oy - raisedY - h) / stepY, kHigh = (maxY - oy) / stepY;
    // Rows count from the top and k from the bottom, with k = H - 1 - y, so the two ends swap.
    // With 10 rows, kLow 2.5 and kHigh 5.2, the rows k = 3 to 5 show, which are y = 4 to 6: y0 is
    // 10 - 6 = 4 and y1 is 10 - 3 = 7.
    range.y0 = clampTo(H - endBelow(kHigh), height);
    range.y1 = clampTo(H - firstAbove(kLow), height);
    if (staggered && rows) {
        // The columns differ between shifted and unshifted rows, so the box keeps the full width
        // and the bounds are passed on for columns() to apply to each row. The shift is 0.5
        // because it is measured in column steps.
        range.x0 = 0;
        range.x1 = width;
        range.staggered = true;
        range.xLow = xLow;
        range.xHigh = xHigh;
        range.shift = 0.5;
        range.shiftedParity = _grid._staggerIndex == TMXStaggerIndex_Odd ? 1 : 0;
    } else {
        range.x0 = clampTo(firstAbove(xLow), width);
        range.x1 = clampTo(endBelow(xHigh), width);
    }
    return range;
}

template <class Base>
const std::vector<V3F_C4B_T2F_Quad>& TileLayer<Base>::buildTileQuads(const Rect* region) {
    // Makes the quads on the CPU and returns the layer's own list, which the next call clears;
    // keep a copy if it must last. A null region means the whole layer.
    _tileQuads.clear();
    if (!_tileSet) return _tileQuads;
    float iw = 0, ih = 0;
    if (!imageSize(layerTexture(), &iw, &ih)) return _tileQuads;
    const long width = static_cast<long>(_grid._layerSize.width);
    if (width <= 0) return _tileQuads;
    const Color4B color(255, 255, 255, 255);
    // Rounded up, so a last row that is not full is still visited: 25 tiles in rows of 10 give 3
    // rows. The index test in the loop ends that row where the tiles end.
    const long height = static_cast<long>((_grid._tiles.size() + static_cast<size_t>(width) - 1) / static_cast<size_t>(width));
    const TileRange range = region ? visibleCells(*region, width, height) : TileRange::whole(width, height);
    TileVertex c[4];
    auto vertex = [&color](const TileVertex& t) {
        V3F_C4B_T2F v;
        v.vertices = Vec3(t.x, t.y, 0);
        v.colors = color;
        v.texCoords = Tex2F{t.u, t.v};
        return v;
    };
    for (long cy = range.y0; cy < range.y1; ++cy) {
        long x0 = 0, x1 = 0;
        range.columns(cy, width, &x0, &x1);
        for (long cx = x0; cx < x1; ++cx) {
            const size_t index = static_cast<size_t>(cy) * static_cast<size_t>(width) + static_cast<size_t>(cx);
            if (index >= _grid._tiles.size()) break;
            if (!tileCorners(index, width, iw, ih, c)) continue;
            // Counted after tileCorners(), so empty cells and cells shown by a sprite do not use
            // up the limit.
            if (_tileQuads.size() >= kMaxDrawnTiles) {
                static bool told = false;
                if (!told)
                    log("TMXLayer: %s shows more than %zu tiles at once; the rest are left out", _layerName.c_str(),
                        kMaxDrawnTiles);
                told = true;
                return _tileQuads;
            }
            V3F_C4B_T2F_Quad q;
            q.bl = vertex(c[0]);
            q.tl = vertex(c[1]);
            q.br = vertex(c[2]);
            q.tr = vertex(c[3]);
            _tileQuads.push_back(q);
        }
    }
    return _tileQuads;
}

template <class Base>
bool TileLayer<Base>::GeometryKey::operator==(const GeometryKey& o) const {
    if (texture != o.texture || tileset != o.tileset) return false;
    // Written as a negation so that NaN counts as different. The tiles are then rebuilt, where
    // reusing old ones could be wrong.
    for (size_t i = 0; i < sizeof values / sizeof values[0]; ++i)
        if (!(values[i] == o.values[i])) return false;
    return true;
}

template <class Base>
typename TileLayer<Base>::GeometryKey TileLayer<Base>::geometryKey(Texture2D* texture, float iw, float ih) const {
    // Gathers the values that positions and texture coordinates are computed from, so that
    // drawTiles() notices when a field was changed directly, without a call to the layer. The
    // tiles' numbers are not among them, only how many there are: a method that changes a tile
    // must mark its cell. A new input to tileCorners() or positionAt() needs a place here as well.
    GeometryKey key;
    key.texture = texture;
    key.tileset = _tileSet;
    const TMXTilesetInfo& t = *_tileSet;
    const double values[] = {iw, ih, static_cast<double>(t._firstGid), t._tileSize.width, t._tileSize.height,
                             static_cast<double>(t._spacing), static_cast<double>(t._margin), t._tileOffset.x,
                             t._tileOffset.y, t._imageSize.width, t._imageSize.height, _grid._mapTileSize.width,
                             _grid._mapTileSize.height, static_cast<double>(_grid._orientation),
                             static_cast<double>(_grid._staggerAxis), static_cast<double>(_grid._staggerIndex),
                             static_cast<double>(_grid._hexSideLength), _grid._layerSize.width, _grid._layerSize.height,
                             static_cast<double>(_grid._tiles.size())};
    static_assert(sizeof values == sizeof key.values, "every value has its place in the key");
    std::copy(std::begin(values), std::end(values), key.values);
    return key;
}

template <class Base>
void TileLayer<Base>::drawTiles(TileDraw& d) {
    // Runs when the renderer executes the command that draw() queued, not within draw() itself.
    // The statistics are cleared first, so a draw that returns early reports zeros and not the
    // numbers of the frame before.
    _lastTileDraw = TileBuffers::Stats();
    if (!GL::hasContext() || !_tileSet || !d.texture || !d.renderer) return;
    float iw = 0, ih = 0;
    if (!imageSize(d.texture, &iw, &ih)) return;
    const long width = static_cast<long>(_grid._layerSize.width);
    if (width <= 0 || _grid._tiles.empty()) return;
    const long height = static_cast<long>((_grid._tiles.size() + static_cast<size_t>(width) - 1) / static_cast<size_t>(width));
    // The buffers work on a full rectangle of cells. A grid whose tiles do not fill its rows is
    // not drawn, as a cell past the end would read outside the list.
    if (static_cast<size_t>(width) * static_cast<size_t>(height) != _grid._tiles.size()) return;
    const GeometryKey key = geometryKey(d.texture, iw, ih);
    if (!(key == _builtKey)) {
        // A changed key makes the corners already in the buffers out of date, so they are marked
        // to be made anew before this draw uses them.
        _buffers.markAll();
        _builtKey = key;
    }
    // The cells the projection in force now shows: the window's, a camera's, a render
    // texture's or a grid's, whichever the queue is drawing into.
    const Mat4& projection = d.renderer->getProjection();
    Rect region;
    // When the visible part cannot be told, the whole layer is the range: slower, but no tile goes
    // missing. The limit on drawn tiles still holds in that case.
    const TileRange range =
        visibleRegion(projection, d.transform, &region) ? visibleCells(region, width, height) : TileRange::whole(width, height);
    TileBuffers::Material material;
    material.texture = d.texture;
    material.state = d.state;
    material.blend = d.blend;
    material.tint = d.tint;
    material.alphaBlending = d.renderer->isAlphaBlending();
    material.modelViewProjection = projection * d.transform;
    // Gives the buffers a way to ask for the corners of one cell. It captures this layer and the
    // image size, and false tells them that the cell has nothing to draw.
    const TileQuadBuilder build = [this, width, iw, ih](size_t cell, TileVertex corners[4]) {
        return tileCorners(cell, width, iw, ih, corners);
    };
    _lastTileDraw = _buffers.draw(width, height, build, range, kMaxDrawnTiles, material);
    d.renderer->addDrawnBatches(_lastTileDraw.drawCalls, _lastTileDraw.quads * 4);
    GL::countUploadedBytes(_lastTileDraw.bytesUploaded);
}

template <class Base>
void TileLayer<Base>::draw(Renderer* renderer, const Mat4& transform) {
    if (!renderer) return;
    Texture2D* texture = layerTexture();
    if (texture && _tileSet && !_grid._tiles.empty()) {
        // Each queued draw has a record of its own, since the layer can be drawn more than once
        // before the queue runs, for instance through several cameras. The command refers to the
        // record by address, so it has to stay in place until then.
        TileDraw& d = _tileDraws.next(renderer);
        d.renderer = renderer;
        d.transform = transform;
        d.texture = texture;
        d.state = drawStateOf(this, GLProgramCache::POSITION_TEXTURE_COLOR);
        const Color4B tint = displayedColorOf(this);
        // The tint has to match the texture: if the colours of the texels are already multiplied
        // by their alpha, the tint's are as well, or a fading layer would come out too bright.
        const Color4B c = texture->hasPremultipliedAlpha() ? premultiplied(tint) : tint;
        d.tint = Color4F(c.r / 255.0f, c.g / 255.0f, c.b / 255.0f, c.a / 255.0f);
        BlendFunc blend;
        if constexpr (std::is_base_of<SpriteBatchNode, Base>::value) blend = Base::getBlendFunc();
        // The default blend function is replaced for textures with straight alpha; a function that
        // was set to something else is respected.
        if (!texture->hasPremultipliedAlpha() && blend == BlendFunc())
            blend = BlendFunc{0x0302, 0x0303};  // source alpha, one minus source alpha
        d.blend = blend;
        d.command.init(this->getGlobalZOrder());
        // The tiles draw in the depth state the renderer sets for the command (2D: none).
        d.command.setUsesDepthOrStencil(false);
        d.command.setOwner(this);
        // Set once per record. It captures the record by reference and not its values, so a reused
        // record draws with what was stored in it just above.
        if (!d.command.func) d.command.func = [this, &d] { drawTiles(d); };
        renderer->addCommand(&d.command);
    }
    // The base comes last, so whatever it adds to the queue is queued after the tiles.
    Base::draw(renderer, transform);
}

template <class Base>
Texture2D* TileLayer<Base>::tilesetTexture() const {
    // A layer without a tileset or image name is allowed and gives no message; a message appears
    // only when a named image does not load.
    if (!_tileSet || _tileSet->_sourceImage.empty()) return nullptr;
    Texture2D* texture = Director::getInstance()->getTextureCache()->addImage(_tileSet->_sourceImage);
    if (!texture) log("TMXLayer: the tileset image %s does not load: tiles have no texture", _tileSet->_sourceImage.c_str());
    return texture;
}

template <class Base>
bool TileLayer<Base>::initWithTilesetInfo(TMXTilesetInfo* tilesetInfo, TMXLayerInfo* layerInfo, TMXMapInfo* mapInfo) {
    return initFrom(tilesetInfo, layerInfo, mapInfo, false);
}

// Leaves layerInfo without tiles, so the record cannot serve for a second layer afterwards. It
// avoids holding the tiles twice while a map is built; use initWithTilesetInfo() when the record
// must stay whole.
template <class Base>
bool TileLayer<Base>::initTakingTiles(TMXTilesetInfo* tilesetInfo, TMXLayerInfo* layerInfo, TMXMapInfo* mapInfo) {
    return initFrom(tilesetInfo, layerInfo, mapInfo, true);
}

template <class Base>
bool TileLayer<Base>::initFrom(TMXTilesetInfo* tilesetInfo, TMXLayerInfo* layerInfo, TMXMapInfo* mapInfo, bool take) {
    if (!layerInfo || !mapInfo) return false;
    if (!take) {
        // A copy is room the process must have besides the record's.
        std::string refusal;
        // The record keeps its tiles in this case, so the copy needs room of its own, less what
        // this layer already holds from an earlier initialisation. It is asked before anything is
        // changed, so a refusal leaves the layer as it was.
        if (!TileCells::fits(static_cast<long long>(layerInfo->_tiles.size()) - _grid._charge.cells(), &refusal)) {
            log("TMXLayer: the layer %s is not made: %s", layerInfo->_name.c_str(), refusal.c_str());
            return false;
        }
    }
    // Comes before tilesetTexture(), which reads the image name from _tileSet.
    setTileSet(tilesetInfo);
    Texture2D* image = tilesetTexture();
    if constexpr (std::is_base_of<SpriteBatchNode, Base>::value) {
        // Without its image the layer batches its tiles on an empty texture.
        const size_t capacity = layerInfo->_tiles.size() / 3 + 1;
        if (!(image ? Base::initWithTexture(image, static_cast<ssize_t>(capacity)) : Base::init())) return false;
    } else {
        if (!Base::init()) return false;
    }
    if (image) {
        // Nearest texels: a tile scaled by any amount never samples its neighbour in the tile
        // set, so no seams show between tiles.
        image->setAliasTexParameters();
        // Retained before the old texture is released, because both may be the same image when the
        // layer is initialised again.
        image->retain();
        if (_texture) _texture->release();
        _texture = image;
        // A tileset need not state its image size. Without it getRectForGID() would work with a
        // single column, so the loaded image's size is filled into the record.
        if (_tileSet && _tileSet->_imageSize.width <= 0) {
            _tileSet->_imageSize = Size(static_cast<float>(image->getPixelsWide()), static_cast<float>(image->getPixelsHigh()));
        }
    }
    _layerName = layerInfo->_name;
    _grid._layerSize = layerInfo->_layerSize;
    if (take) {
        _grid._tiles = std::move(layerInfo->_tiles);
        // A moved-from vector may hold anything, so swapping with an empty one makes sure that the
        // record has no tiles and no memory left. The charge then follows the tiles to their new
        // owner, and the process's total does not change.
        std::vector<uint32_t>().swap(layerInfo->_tiles);
        layerInfo->_charge.moveTo(_grid._charge);
    } else {
        _grid._charge.resize(static_cast<long long>(layerInfo->_tiles.size()));
        _grid._tiles = layerInfo->_tiles;
    }
    _buffers.markAll();
    _grid._mapTileSize = mapInfo->getTileSize();
    _grid._orientation = mapInfo->getOrientation();
    _grid._staggerAxis = mapInfo->getStaggerAxis();
    _grid._staggerIndex = mapInfo->getStaggerIndex();
    _grid._hexSideLength = mapInfo->getHexSideLength();
    _properties = layerInfo->getProperties();
    Base::setVisible(layerInfo->_visible);
    // The layer's offset in the file points downwards and is turned around here, as the tilesets'
    // offsets are in readTileset().
    Base::setPosition(layerInfo->_offset.x, -layerInfo->_offset.y);
    // Must follow the grid fields above, since drawnSize() is computed from the layer size, tile
    // size, orientation and stagger settings.
    Base::setContentSize(_grid.drawnSize());
    Base::setOpacity(layerInfo->_opacity);
    return true;
}

template <class Base>
void TileLayer<Base>::setTileSet(TMXTilesetInfo* info) {
    // The new tileset is retained before the old one is released, so setting the same one again
    // cannot destroy it in between.
    if (info) info->retain();
    if (_tileSet) _tileSet->release();
    _tileSet = info;
}

template <class Base>
void TileLayer<Base>::setLayerSize(const Size& size) {
    // Negative and NaN dimensions count as 0 in the product. The test below is a negation, so an
    // infinite product is refused before it is converted to an integer.
    const double cells = std::floor(std::fmax(0.0, static_cast<double>(std::fmax(0.0f, size.width) * std::fmax(0.0f, size.height))));
    std::string refusal;
    if (!(cells <= static_cast<double>(TileCells::kMaxMapCells)))
        refusal = "more than " + std::to_string(TileCells::kMaxMapCells) + " cells";
    else
        _grid._charge.resize(static_cast<long long>(cells), &refusal);
    if (!refusal.empty()) {
        log("TMXLayer: setLayerSize: %g x %g is refused: %s", size.width, size.height, refusal.c_str());
        return;
    }
    // Reached only once the charge was granted, so a refusal leaves size and tiles alone. Tiles
    // keep their index and not their column and row: when 10 columns become 12, the tile at (0,
    // 1), index 10, is found at (10, 0). Added cells are empty. Follow with setTiles() when the
    // width changes.
    _grid._layerSize = size;
    _grid._tiles.resize(static_cast<size_t>(cells), 0);
    _buffers.markAll();
}

template <class Base>
void TileLayer<Base>::setTiles(const std::vector<uint32_t>& tiles) {
    // The number of cells stays the same whatever is passed: missing tiles become empty and
    // surplus ones are ignored. That keeps the charge and the layer size in step with the list.
    std::vector<uint32_t> next(_grid._tiles.size(), 0);
    std::copy(tiles.begin(), tiles.begin() + static_cast<long>(std::min(tiles.size(), next.size())), next.begin());
    _grid._tiles.swap(next);
    _buffers.markAll();
    // Works on a copy, because forgetSprite() erases from _sprites and would invalidate the loop's
    // iterator. Once the sprites are gone, the cells are drawn from the new numbers.
    for (auto& entry : std::vector<std::pair<long, Sprite*>>(_sprites.begin(), _sprites.end())) forgetSprite(entry.first);
}

template <class Base>
Value TileLayer<Base>::getProperty(const std::string& name) const {
    auto it = _properties.find(name);
    return it == _properties.end() ? Value() : it->second;
}

template <class Base>
uint32_t TileLayer<Base>::getTileGIDAt(const Vec2& pos, TMXTileFlags* flags) {
    // Outside the layer the answer is 0 with no flags, the same as for an empty cell; the log line
    // from indexOf() is the difference.
    const long index = _grid.indexOf(pos, "getTileGIDAt");
    const uint32_t tile = index < 0 ? 0 : _grid._tiles[static_cast<size_t>(index)];
    if (flags) *flags = static_cast<TMXTileFlags>(tile & kTMXFlipedAll);
    return tile & kTMXFlippedMask;
}

template <class Base>
void TileLayer<Base>::setTileGID(uint32_t gid, const Vec2& pos) {
    setTileGID(gid, pos, static_cast<TMXTileFlags>(0));
}

template <class Base>
void TileLayer<Base>::setTileGID(uint32_t gid, const Vec2& pos, TMXTileFlags flags) {
    const long index = _grid.indexOf(pos, "setTileGID");
    if (index < 0) return;
    // Flip bits inside the GID are dropped, so flips are set through the flags argument alone. A
    // number from the raw tile list has to be split first, as getTileGIDAt() does.
    gid &= kTMXFlippedMask;
    if (gid == 0) {
        removeTileAt(pos);
        return;
    }
    // A layer draws from one tileset, so a GID of another tileset is refused here even if the map
    // has it. The cell then keeps its old tile.
    if (!_tileSet || !_tileSet->holdsGID(gid)) {
        log("TMXLayer: setTileGID: the GID %u is in no tileset of layer %s", gid, _layerName.c_str());
        return;
    }
    const uint32_t tile = gid | (static_cast<uint32_t>(flags) & kTMXFlipedAll);
    _grid._tiles[static_cast<size_t>(index)] = tile;
    _buffers.markCell(static_cast<size_t>(index));
    auto it = _sprites.find(index);
    // A cell with a sprite is not drawn from the buffers, so the sprite has to take on the new
    // tile as well.
    if (it != _sprites.end()) setupTileSprite(it->second, pos, tile);
}

template <class Base>
void TileLayer<Base>::forgetSprite(long index) {
    auto it = _sprites.find(index);
    if (it == _sprites.end()) return;
    // The pointer is kept while the entries go first, so the layer no longer lists the sprite by
    // the time it is removed. The layer's own reference is released last and keeps the sprite
    // alive through the removal.
    Sprite* sprite = it->second;
    _sprites.erase(it);
    _spriteCells.erase(sprite);
    // The cell was left out of the buffers while the sprite stood for it. Marking it brings the
    // tile back as a quad if its number is still set.
    _buffers.markCell(static_cast<size_t>(index));
    Base::removeChild(sprite, true);
    sprite->release();
}

template <class Base>
void TileLayer<Base>::removeTileAt(const Vec2& pos) {
    const long index = _grid.indexOf(pos, "removeTileAt");
    if (index < 0) return;
    // The number is cleared before the sprite goes, so the cell stays empty when its part of the
    // buffers is made again.
    _grid._tiles[static_cast<size_t>(index)] = 0;
    _buffers.markCell(static_cast<size_t>(index));
    forgetSprite(index);
}

template <class Base>
void TileLayer<Base>::removeChild(Node* child, bool cleanup) {
    // Taking away a tile's sprite takes away the tile, or the cell would reappear as a quad at the
    // next draw. Such sprites are cleaned up whatever the argument says. Children that are not
    // tile sprites go to the base as usual.
    auto cell = _spriteCells.find(child);
    if (cell != _spriteCells.end()) {
        const long index = cell->second;
        _grid._tiles[static_cast<size_t>(index)] = 0;
        forgetSprite(index);
        return;
    }
    Base::removeChild(child, cleanup);
}

template <class Base>
void TileLayer<Base>::removeAllChildrenWithCleanup(bool cleanup) {
    // The tile sprites go first and one by one, so that their cells are emptied and both lists
    // stay right; the base then removes the remaining children. The loop runs over a copy because
    // forgetSprite() erases entries.
    for (auto& entry : std::vector<std::pair<long, Sprite*>>(_sprites.begin(), _sprites.end())) {
        _grid._tiles[static_cast<size_t>(entry.first)] = 0;
        forgetSprite(entry.first);
    }
    Base::removeAllChildrenWithCleanup(cleanup);
}

template <class Base>
Vec2 TileLayer<Base>::getPositionAt(const Vec2& pos) {
    return _grid.positionAt(pos);
}

template <class Base>
void TileLayer<Base>::setupTileSprite(Sprite* sprite, const Vec2& pos, uint32_t gid) {
    if (!sprite) return;
    if (_tileSet) sprite->setTextureRect(_tileSet->getRectForGID(gid));
    sprite->setAnchorPoint(Vec2(0, 0));
    Vec2 at = _grid.positionAt(pos);
    if (_tileSet) at = at + _tileSet->_tileOffset;
    sprite->setPosition(at);
    // A sprite may have shown another tile before, so rotation and flips are reset before the new
    // tile's are applied.
    sprite->setRotation(0);
    sprite->setFlippedX(false);
    sprite->setFlippedY(false);
    if (gid & kTMXTileDiagonalFlag) {
        // Diagonal flips turn the tile a quarter and mirror it as the other two bits say.
        const uint32_t flips = gid & (kTMXTileHorizontalFlag | kTMXTileVerticalFlag);
        if (flips == kTMXTileHorizontalFlag) sprite->setRotation(90);
        else if (flips == kTMXTileVerticalFlag) sprite->setRotation(270);
        else if (flips == (kTMXTileHorizontalFlag | kTMXTileVerticalFlag)) {
            sprite->setRotation(90);
            sprite->setFlippedX(true);
        } else {
            sprite->setRotation(270);
            sprite->setFlippedX(true);
        }
    } else {
        sprite->setFlippedX((gid & kTMXTileHorizontalFlag) != 0);
        sprite->setFlippedY((gid & kTMXTileVerticalFlag) != 0);
    }
}

template <class Base>
Sprite* TileLayer<Base>::getTileAt(const Vec2& pos) {
    const long index = _grid.indexOf(pos, "getTileAt");
    if (index < 0) return nullptr;
    // A sprite is made the first time a cell is asked for and returned again after that. From then
    // on it stands for the cell, and tileCorners() skips it. Empty cells give null, so asking does
    // not fill a layer with sprites.
    const uint32_t tile = _grid._tiles[static_cast<size_t>(index)];
    if ((tile & kTMXFlippedMask) == 0) return nullptr;
    auto it = _sprites.find(index);
    if (it != _sprites.end()) return it->second;
    Texture2D* texture = _texture;
    if constexpr (std::is_base_of<SpriteBatchNode, Base>::value) texture = Base::getTexture();
    // Without a texture the sprite is still made, so callers can position and use it though it
    // shows no image.
    Sprite* sprite = texture ? Sprite::createWithTexture(texture, _tileSet ? _tileSet->getRectForGID(tile) : Rect())
                             : Sprite::create();
    if (!sprite) return nullptr;
    setupTileSprite(sprite, pos, tile);
    // The index is both z-order and tag, so sprites stack in the order of the cells and can be
    // found by tag. In a layer 10 wide, the sprite of cell (3, 2) has tag 23.
    Base::addChild(sprite, static_cast<int>(index), static_cast<int>(index));
    // The layer's own reference, besides the one it has through the child; forgetSprite() and the
    // destructor release it.
    sprite->retain();
    _sprites[index] = sprite;
    _spriteCells[sprite] = index;
    // The buffers may still hold this cell's quad; marking it lets them drop the quad, so the tile
    // does not appear twice.
    _buffers.markCell(static_cast<size_t>(index));
    return sprite;
}

template <class Base>
void TileLayer<Base>::setupTiles() {
    // Tiles are shown through sprites made on request; the ones made follow the tiles.
    for (auto& entry : _sprites) {
        const long index = entry.first;
        const long width = static_cast<long>(_grid._layerSize.width);
        if (width <= 0) continue;
        // The column and row come back from the index, as in tileCorners(). Call this after the
        // tile list was edited directly, so that sprites already handed out show the new numbers.
        setupTileSprite(entry.second, Vec2(static_cast<float>(index % width), static_cast<float>(index / width)),
                        _grid._tiles[static_cast<size_t>(index)]);
    }
}

// The member definitions are in this source file, so other files can link against these two bases
// and no others. A further base needs a line here.
template class TileLayer<SpriteBatchNode>;
template class TileLayer<Node>;

TMXLayer* TMXLayer::create(TMXTilesetInfo* tilesetInfo, TMXLayerInfo* layerInfo, TMXMapInfo* mapInfo) {
    auto* layer = new TMXLayer();
    return autoreleasedIf(layer, layer->initWithTilesetInfo(tilesetInfo, layerInfo, mapInfo));
}

experimental::TMXLayer* experimental::TMXLayer::create(TMXTilesetInfo* tilesetInfo, TMXLayerInfo* layerInfo,
                                                       TMXMapInfo* mapInfo) {
    // Inside a member of experimental::TMXLayer the short name means that class itself, not the
    // cc::TMXLayer above.
    auto* layer = new TMXLayer();
    return autoreleasedIf(layer, layer->initWithTilesetInfo(tilesetInfo, layerInfo, mapInfo));
}

// ---- Maps -------------------------------------------------------------------------

namespace {

// The tileset that holds the layer's first tile, searched from the last tileset back.
TMXTilesetInfo* tilesetForLayer(TMXLayerInfo* layer, TMXMapInfo* map) {
    Vector<TMXTilesetInfo*>& tilesets = map->getTilesets();
    // The first cell that is not empty decides the tileset for the whole layer, since a layer
    // draws from one image. An empty layer gets the first tileset, so that tiles can still be set
    // on it later.
    for (uint32_t tile : layer->_tiles) {
        const uint32_t gid = tile & kTMXFlippedMask;
        if (gid == 0) continue;
        // Relies on the tilesets being listed by rising first GID. With first GIDs of 1 and 65,
        // tile 70 belongs to the second, while tile 64 fails there and goes to the first.
        for (ssize_t i = tilesets.size() - 1; i >= 0; --i)
            if (gid >= tilesets.at(i)->_firstGid) return tilesets.at(i);
    }
    return tilesets.empty() ? nullptr : tilesets.at(0);
}

} // namespace

template <class Layer>
bool TiledMap<Layer>::buildWithMapInfo(TMXMapInfo* mapInfo) {
    if (!mapInfo) return false;
    if (mapInfo->getTilesets().empty() && !mapInfo->getLayers().empty()) {
        log("TMXTiledMap: the map %s has layers but no tileset", _tmxFile.c_str());
        return false;
    }
    _mapSize = mapInfo->getMapSize();
    _tileSize = mapInfo->getTileSize();
    _mapOrientation = mapInfo->getOrientation();
    _objectGroups = mapInfo->getObjectGroups();
    _properties = mapInfo->getProperties();
    _tileProperties = mapInfo->getTileProperties();
    int index = 0;
    Size size;
    for (TMXLayerInfo* info : mapInfo->getLayers()) {
        // Hidden layers get no node but still use up an index: with the middle one of three
        // hidden, the other two have tags and z-orders 0 and 2, matching their places in the file.
        if (info->_visible) {
            // The record is this map's own: its layer takes the tiles rather than copying them.
            auto* made = new Layer();
            Layer* layer = autoreleasedIf(made, made->initTakingTiles(tilesetForLayer(info, mapInfo), info, mapInfo));
            if (!layer) continue;
            addChild(layer, index, index);
            // The map becomes as wide as its widest layer and as high as its highest, which need
            // not be the same one. Layers may differ in size, and their offsets are not part of
            // this.
            size.width = std::fmax(size.width, layer->getContentSize().width);
            size.height = std::fmax(size.height, layer->getContentSize().height);
        }
        ++index;
    }
    _layerCount = index;
    setContentSize(size);
    return true;
}

template <class Layer>
bool TiledMap<Layer>::initWithTMXFile(const std::string& tmxFile) {
    // An empty name is caught here for a clear message, before a path search that has nothing to
    // look for.
    if (tmxFile.empty()) {
        log("TMXTiledMap: no map file given");
        return false;
    }
    _tmxFile = tmxFile;
    auto* info = TMXMapInfo::create(tmxFile);
    return info && buildWithMapInfo(info);
}

template <class Layer>
bool TiledMap<Layer>::initWithXML(const std::string& tmxString, const std::string& resourcePath) {
    _tmxFile = tmxString;
    auto* info = TMXMapInfo::createWithXML(tmxString, resourcePath);
    return info && buildWithMapInfo(info);
}

template <class Layer>
Layer* TiledMap<Layer>::getLayer(const std::string& layerName) const {
    // Looks among the children, so a hidden layer of the file is not found, and a layer that was
    // removed is no longer found either. Of several layers with one name the first child wins.
    for (Node* child : getChildren()) {
        auto* layer = dynamic_cast<Layer*>(child);
        if (layer && layer->getLayerName() == layerName) return layer;
    }
    return nullptr;
}

template <class Layer>
TMXObjectGroup* TiledMap<Layer>::getObjectGroup(const std::string& groupName) const {
    for (TMXObjectGroup* group : _objectGroups)
        if (group && group->getGroupName() == groupName) return group;
    return nullptr;
}

template <class Layer>
Value TiledMap<Layer>::getProperty(const std::string& propertyName) const {
    auto it = _properties.find(propertyName);
    return it == _properties.end() ? Value() : it->second;
}

template <class Layer>
Value TiledMap<Layer>::getPropertiesForGID(int gid) const {
    // The keys are the GIDs made in readTileset(), without flip bits, so remove the flags from a
    // tile's number before asking.
    auto it = _tileProperties.find(gid);
    return it == _tileProperties.end() ? Value() : it->second;
}

// As with the layers, the definitions above are compiled for these two layer types; a third would
// need its own line.
template class TiledMap<TMXLayer>;
template class TiledMap<experimental::TMXLayer>;

// Both map classes have the same two factories, one from a file and one from text. The macro keeps
// them alike and is undefined right after its use.
#define HOST_MAP_CREATE(Name)                                                                                          \
    Name* Name::create(const std::string& tmxFile) {                                                                   \
        auto* map = new Name();                                                                                        \
        return autoreleasedIf(map, map->initWithTMXFile(tmxFile));                                                     \
    }                                                                                                                  \
    Name* Name::createWithXML(const std::string& tmxString, const std::string& resourcePath) {                         \
        auto* map = new Name();                                                                                        \
        return autoreleasedIf(map, map->initWithXML(tmxString, resourcePath));                                         \
    }
HOST_MAP_CREATE(TMXTiledMap)
HOST_MAP_CREATE(experimental::TMXTiledMap)
#undef HOST_MAP_CREATE

// ---- the image tile map ----------------------------------------------------------

TileMapAtlas* TileMapAtlas::create(const std::string& tile, const std::string& mapFile, int tileWidth, int tileHeight) {
    auto* atlas = new TileMapAtlas();
    return autoreleasedIf(atlas, atlas->initWithTileFile(tile, mapFile, tileWidth, tileHeight));
}

bool TileMapAtlas::initWithTileFile(const std::string& tile, const std::string& mapFile, int tileWidth, int tileHeight) {
    const Data data = FileUtils::getInstance()->getDataFromFile(mapFile);
    TGAImage map;
    // Decoded into a local image, so a file that does not read leaves the atlas with the map it
    // had.
    if (data.isNull() || !map.read(data.getBytes(), static_cast<size_t>(data.getSize()))) {
        log("TileMapAtlas: the map %s is no 24- or 32-bit TGA image", mapFile.c_str());
        return false;
    }
    _map = std::move(map);
    _hasMap = true;
    _tileFile = tile;
    _tileWidth = tileWidth;
    _tileHeight = tileHeight;
    // Counts the pixels with a red value above 0, since red holds the tile number and 0 means no
    // tile. The count sizes the atlas just below, so it has to be finished first.
    _itemsToRender = 0;
    for (const Color3B& c : _map.pixels)
        if (c.r) ++_itemsToRender;
    // A tile image that does not load is reported but is not a failure: the map's cells can still
    // be read and changed, while nothing is drawn.
    if (Texture2D* texture = Director::getInstance()->getTextureCache()->addImage(tile))
        AtlasNode::initWithTexture(texture, tileWidth, tileHeight, static_cast<int>(_itemsToRender));
    else
        log("TileMapAtlas: the tile image %s does not load: the map draws nothing", tile.c_str());
    setContentSize(Size(static_cast<float>(_map.width * tileWidth), static_cast<float>(_map.height * tileHeight)));
    // Called last, as it needs the map as well as the texture and items per row that
    // initWithTexture() sets up.
    updateAtlasValues();
    return true;
}

// Guards the division by _itemsPerRow in tileRect(), so it has to hold before quads are made.
bool TileMapAtlas::drawable() const { return _hasMap && _texture && _itemsPerRow > 0 && _itemsPerColumn > 0; }

// Numbers start at 0, but 0 means empty, so the first tile of the image cannot be placed. With 8 x
// 4 tiles in the image, 1 to 31 are drawn and 32 and above are passed over.
bool TileMapAtlas::drawsTile(int tile) const { return tile != 0 && tile < _itemsPerRow * _itemsPerColumn; }

Rect TileMapAtlas::tileRect(int tile) const {
    // Tiles are numbered along the rows of the image from the top left. With 8 per row and items
    // of 32 x 32, tile 10 is column 2, row 1, so its rectangle starts at (64, 32).
    return Rect(static_cast<float>(tile % _itemsPerRow * _itemWidth), static_cast<float>(tile / _itemsPerRow * _itemHeight),
                static_cast<float>(_itemWidth), static_cast<float>(_itemHeight));
}

Rect TileMapAtlas::cellBox(int x, int y) const {
    const float w = static_cast<float>(_tileWidth), h = static_cast<float>(_tileHeight);
    return Rect(x * w, y * h, w, h);
}

void TileMapAtlas::updateAtlasValues() {
    // Rebuilds both lists from the map. They run in parallel: entry i of _quadRects is the part of
    // the image shown in box i of _quadBoxes, so the two must be changed together.
    _quadRects.clear();
    _quadBoxes.clear();
    quadsChanged();
    if (!drawable()) {
        _quadsToDraw = 0;
        return;
    }
    for (int y = 0; y < _map.height; ++y) {
        for (int x = 0; x < _map.width; ++x) {
            const int tile = _map.pixels[static_cast<size_t>(y) * static_cast<size_t>(_map.width) + x].r;
            if (!drawsTile(tile)) continue;  // no tile, or past the image
            _quadRects.push_back(tileRect(tile));
            _quadBoxes.push_back(cellBox(x, y));
        }
    }
    _quadsToDraw = static_cast<ssize_t>(_quadRects.size());
}

void TileMapAtlas::updateCell(int x, int y, int after) {
    // Updates one cell without going through the whole map. Four cases follow from whether the
    // cell had a quad and whether it needs one now: replace it, erase it, insert one, or do
    // nothing. If the map cannot be drawn, the full rebuild clears the lists.
    if (!drawable()) return updateAtlasValues();
    // The quads go in the map's row order, from the bottom row: the cell's quad is at (or
    // would go to) the first box not below and left of the cell's.
    const Rect box = cellBox(x, y);
    // The binary search needs the boxes sorted by y and then x, the order in which
    // updateAtlasValues() creates them. Changing the loops there means changing this comparison
    // too.
    const auto at = std::lower_bound(_quadBoxes.begin(), _quadBoxes.end(), box, [](const Rect& a, const Rect& b) {
        return a.origin.y < b.origin.y || (a.origin.y == b.origin.y && a.origin.x < b.origin.x);
    });
    // Kept as an index, because erasing from or inserting into _quadBoxes invalidates the
    // iterator, and the other list needs the same place.
    const size_t i = static_cast<size_t>(at - _quadBoxes.begin());
    const bool was = at != _quadBoxes.end() && *at == box, is = drawsTile(after);
    if (was && is) {
        _quadRects[i] = tileRect(after);
        // One rectangle changed and none moved, so just this quad is reported; the other two cases
        // report the rest of the list from i on.
        quadsChanged(i, i + 1);
    } else if (was) {
        _quadBoxes.erase(at);
        _quadRects.erase(_quadRects.begin() + static_cast<ptrdiff_t>(i));
        quadsChanged(i);  // the quads after it moved one place
    } else if (is) {
        _quadBoxes.insert(at, box);
        _quadRects.insert(_quadRects.begin() + static_cast<ptrdiff_t>(i), tileRect(after));
        quadsChanged(i);
    }
    _quadsToDraw = static_cast<ssize_t>(_quadRects.size());
}

bool TileMapAtlas::inside(const Vec2& position) const {
    // Fractions are allowed, unlike in TileGrid::contains(): (3.7, 2) is accepted and the callers
    // cut it down to column 3. After releaseMap() no position is inside.
    return _hasMap && position.x >= 0 && position.y >= 0 && position.x < _map.width && position.y < _map.height;
}

Color3B TileMapAtlas::getTileAt(const Vec2& position) const {
    if (!inside(position)) {
        log("TileMapAtlas: getTileAt: (%g, %g) is outside the map", position.x, position.y);
        // Black has a red value of 0, so outside the map the caller sees the same as an empty
        // cell.
        return Color3B(0, 0, 0);
    }
    return _map.pixels[static_cast<size_t>(position.x) + static_cast<size_t>(position.y) * _map.width];
}

void TileMapAtlas::setTile(const Color3B& tile, const Vec2& position) {
    if (!inside(position)) {
        log("TileMapAtlas: setTile: (%g, %g) is outside the map", position.x, position.y);
        return;
    }
    Color3B& cell = _map.pixels[static_cast<size_t>(position.x) + static_cast<size_t>(position.y) * _map.width];
    // The count follows the cells that turn from empty to filled or back; replacing one tile with
    // another leaves it alone. It includes tiles past the end of the image, so it can be larger
    // than _quadsToDraw.
    if (cell.r == 0 && tile.r != 0) ++_itemsToRender;
    if (cell.r != 0 && tile.r == 0) --_itemsToRender;
    cell = tile;
    updateCell(static_cast<int>(position.x), static_cast<int>(position.y), tile.r);
}

void TileMapAtlas::releaseMap() {
    // Frees the pixels but leaves the quads already made, so the map is still drawn. After this,
    // getTileAt() and setTile() refuse each position, and a call to updateAtlasValues() would
    // clear the quads, since drawable() then says no.
    _map = TGAImage();
    _hasMap = false;
}

} // namespace cc
