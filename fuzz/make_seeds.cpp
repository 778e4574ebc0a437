// Writes the seed inputs of the fuzz targets into <folder>/<target>/: small sound files of
// each kind each target reads, made here with the engine's own writers and the system's
// libraries. The first byte of a seed picks the target's mode where the target has modes.
#include "NavMeshTiles.h"
#include "engine/base/Base64.h"
#include "engine/files/DataDocument.h"
#include "engine/files/Image.h"
#include "engine/navmesh/NavMesh.h"
#include "tests/support/Deflate.h"
#include "tests/support/GltfWriter.h"
#include "tests/support/TiffWriter.h"

#include <vorbis/vorbisenc.h>
#include <webp/encode.h>
#include <zlib.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

// The corpus folder from the command line. main sets it before the first seed function runs,
// because write() builds its paths from it and plistSeeds reads its own output back through it.
// Left empty, it would make those paths relative to the current folder.
std::string g_root;

// Puts one seed at <root>/<target>/<name>, creating the folders on the way and replacing a file of
// that name. Binary mode and the string's own length keep zero bytes and line ends as they are. A
// bad stream ends the whole program with status 1, so callers have no result to check.
void write(const std::string& target, const std::string& name, const std::string& bytes) {
    const std::filesystem::path dir = std::filesystem::path(g_root) / target;
    std::filesystem::create_directories(dir);
    std::ofstream out(dir / name, std::ios::binary);
    out << bytes;
    if (!out.good()) {
        std::fprintf(stderr, "cannot write %s/%s\n", dir.c_str(), name.c_str());
        std::exit(1);
    }
}

// Reads to the end of the file in binary mode, so zero bytes and carriage returns survive. A file
// that can't be opened gives an empty string and no error, so a caller that cares has to look at
// the content.
std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Appends the low bytes of v, least significant first, whatever the machine's own byte order:
// put(out, 0x04034b50, 4) adds 50 4B 03 04. Higher bits that don't fit are dropped without notice.
// Bytes must stay at 4 or below, since a shift of 32 or more on a 32-bit value is undefined.
void put(std::string& out, uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) out += char((v >> (8 * i)) & 0xFF);
}

// zlib (windowBits 15), gzip (31) or raw deflate (-15).
std::string deflateWith(const std::string& in, int windowBits) {
    // The namespace has to be spelled out: the bare name would find this function again and
    // recurse. Even empty input deflates to a few bytes, so an empty result can only mean failure.
    std::string out = testsupport::deflateWith(in, windowBits);
    if (out.empty()) std::exit(1);
    return out;
}

// Used for binary data that has to sit inside XML text: plist strings, particle textures and tile
// map cells.
std::string base64(const std::string& bytes) {
    return cc::base64::encode(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
}

// An 8 x 8 picture: a red disc on a transparent blue ground.
std::vector<unsigned char> picture(int w, int h) {
    // Four bytes a pixel in the order R, G, B, A, rows from y = 0 down, without padding between
    // rows.
    std::vector<unsigned char> rgba(size_t(w) * h * 4);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            unsigned char* p = &rgba[(size_t(y) * w + x) * 4];
            // Integer arithmetic around the centre (w/2, h/2). For 8 x 8 the limit is 64 / 5 = 12,
            // so (7, 5) with 9 + 1 = 10 is inside the disc, and (7, 6) with 9 + 4 = 13 is outside.
            const bool in = (x - w / 2) * (x - w / 2) + (y - h / 2) * (y - h / 2) < w * h / 5;
            // The disc is opaque and the ground has alpha 64 of 255, so it is partly see-through.
            // The colour isn't multiplied by the alpha: blue stays at 255, which makes this
            // straight alpha.
            p[0] = in ? 255 : 0, p[1] = 0, p[2] = in ? 0 : 255, p[3] = in ? 255 : 64;
        }
    return rgba;
}

// Encodes the 8 x 8 picture with the engine's own Image by saving it to a temporary file and
// reading that back. The file's extension is the one thing that differs between the PNG and the
// JPEG call. If the image can't be made or saved, the program ends.
std::string savedImage(const std::string& extension) {
    const int w = 8, h = 8;
    const auto rgba = picture(w, h);
    auto* image = new cc::Image();
    const std::string path = (std::filesystem::temp_directory_path() / ("fuzz-seed." + extension)).string();
    // The two steps are joined by ||, so saving is tried only once the raw pixels have been
    // accepted.
    if (!image->initWithRawData(rgba.data(), ssize_t(rgba.size()), w, h, 8) || !image->saveToFile(path, false)) {
        std::fprintf(stderr, "cannot save %s\n", path.c_str());
        std::exit(1);
    }
    // The image was made with new, and this gives up that one reference. The pixels it was built
    // from live in the local vector until the function returns.
    image->release();
    std::string bytes = readFile(path);
    // The bytes are in memory by now, so the temporary file can go.
    std::remove(path.c_str());
    return bytes;
}

std::string pngBytes() { return savedImage("png"); }

// Writes four plists. The last two are made by editing the text of particles.plist, read back from
// the corpus folder, so that file has to be written before them.
void plistSeeds() {
    const std::string head = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n";
    // The dictionary mixes strings, numbers, booleans and nested containers, with an escaped
    // ampersand and a real in exponent form (2.5e1 is 25). The base64 value decodes to five bytes
    // with a zero and a carriage return among them; the explicit length 5 is needed because the
    // literal would otherwise stop at the zero.
    write("plist", "values.plist",
          "\0" + head +
              "<dict><key>name</key><string>hero &amp; co</string><key>level</key><integer>-12</integer>"
              "<key>speed</key><real>2.5e1</real><key>alive</key><true/><key>dead</key><false/>"
              "<key>bag</key><array><string>a</string><dict/><array><integer>1</integer></array></array>"
              "<key>raw</key><string encoding=\"base64\">" +
              base64(std::string("a\0b\rc", 5)) + "</string></dict></plist>\n");
    // Three layers: the PNG is gzipped (windowBits 31), then written as base64 text. The string is
    // kept in a variable because the TIFF variant below searches for exactly this text.
    const std::string texture = base64(deflateWith(pngBytes(), 31));
    // Mode byte 1, then a small particle system that names a texture file and also carries the
    // texture's data inline.
    write("plist", "particles.plist",
          "\1" + head +
              "<dict><key>maxParticles</key><integer>20</integer><key>duration</key><real>-1</real>"
              "<key>emitterType</key><integer>0</integer><key>particleLifespan</key><real>1</real>"
              "<key>angle</key><real>90</real><key>speed</key><real>30</real>"
              "<key>startParticleSize</key><real>8</real><key>finishParticleSize</key><real>2</real>"
              "<key>startColorRed</key><real>1</real><key>startColorAlpha</key><real>1</real>"
              "<key>blendFuncSource</key><integer>770</integer><key>blendFuncDestination</key><integer>1</integer>"
              "<key>textureFileName</key><string>spark.png</string>"
              "<key>textureImageData</key><string>" +
              texture + "</string></dict></plist>\n");
    // The same system carrying its texture as a gzipped TIFF.
    std::string withTiff = readFile(std::string(g_root) + "/plist/particles.plist");
    testsupport::TiffLayout spark;
    // Width, height and channels have to agree with the pixels: 8 x 8 x 4 = 256 bytes, which is
    // what picture(8, 8) returns.
    spark.width = spark.height = 8, spark.channels = 4, spark.compression = COMPRESSION_LZW, spark.pixels = picture(8, 8);
    // Swaps the PNG's base64 text for the TIFF's and leaves the rest, mode byte included, as it
    // was. If the text weren't found, find would give npos and replace would throw
    // std::out_of_range.
    withTiff.replace(withTiff.find(texture), texture.size(), base64(deflateWith(testsupport::writeTiff(spark), 31)));
    write("plist", "particles-tiff.plist", withTiff);
    std::string radial = readFile(std::string(g_root) + "/plist/particles.plist");
    // The value 0 alone would match in several places. Taking the start of the next key along pins
    // the match to emitterType, so a change of key order in the plist above must be repeated here.
    const std::string from = "<integer>0</integer><key>particleLifespan";
    // Turns emitterType from 0 to 1 and slips in the radius and rotation keys. The replacement
    // ends with the same "<key>particleLifespan" that was matched, because its closing tag is
    // still in the text behind it.
    radial.replace(radial.find(from), from.size(),
                   "<integer>1</integer><key>maxRadius</key><real>40</real><key>minRadius</key><real>5</real>"
                   "<key>rotatePerSecond</key><real>45</real><key>particleLifespan");
    write("plist", "radial.plist", radial);
}

// Four maps of 3 x 2 cells, one for each orientation, which between them store cells as CSV, zlib,
// gzip, bare base64 and tile elements.
void tmxSeeds() {
    std::string cells;
    // One 32-bit little-endian GID a cell, 6 x 4 = 24 bytes. 0 is an empty cell. The fifth has the
    // top bit set, TMX's horizontal flip flag, so it is tile 4 mirrored and a reader has to mask
    // the flag before looking the tile up.
    for (uint32_t gid : {1u, 2u, 0u, 3u, 4u | 0x80000000u, 1u}) put(cells, gid, 4);
    // The sizes fit together: margin 1 + tile 16 + spacing 1 + tile 16 + margin 1 = 35 pixels, so
    // the picture holds 2 x 2 tiles with GIDs 1 to 4, as many as the cells use. Tile ids count
    // from 0 within the set, so the solid tile with id 1 is GID 2.
    const std::string tileset =
        "<tileset firstgid=\"1\" name=\"ground\" tilewidth=\"16\" tileheight=\"16\" spacing=\"1\" margin=\"1\">"
        "<tileoffset x=\"2\" y=\"-2\"/><image source=\"ground.png\" width=\"35\" height=\"35\"/>"
        "<tile id=\"1\"><properties><property name=\"solid\" value=\"true\"/></properties></tile></tileset>";
    const std::string head = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    // A printf format: the first %s takes the orientation, the second takes extra attributes,
    // which must bring their own leading space. Another percent sign here would have to be
    // doubled.
    const std::string map = "<map version=\"1.0\" orientation=\"%s\" width=\"3\" height=\"2\" tilewidth=\"16\" tileheight=\"16\"%s>";
    auto mapTag = [&](const char* orientation, const char* extra) {
        // Room for the longest tag made here, the staggered one, at well under 200 characters.
        // snprintf would cut a longer one short without an error, leaving a broken tag.
        char buffer[256];
        std::snprintf(buffer, sizeof buffer, map.c_str(), orientation, extra);
        return std::string(buffer);
    };
    // The CSV holds the same cells without the flip flag and with a line break between the rows.
    // The objects cover a rectangle with a property, a polyline, a polygon and an ellipse.
    write("tmx", "csv.tmx",
          head + mapTag("orthogonal", "") + "<properties><property name=\"level\" value=\"1\"/></properties>" + tileset +
              "<layer name=\"ground\" width=\"3\" height=\"2\" opacity=\"0.5\"><data encoding=\"csv\">1,2,0,\n3,4,1</data></layer>"
              "<objectgroup name=\"things\" offsetx=\"4\"><object name=\"door\" x=\"16\" y=\"8\" width=\"8\" height=\"8\">"
              "<properties><property name=\"to\" value=\"cave\"/></properties></object>"
              "<object name=\"path\" x=\"0\" y=\"0\"><polyline points=\"0,0 16,0 16,16\"/></object>"
              "<object name=\"zone\" x=\"1\" y=\"1\"><polygon points=\"0,0 8,0 0,8\"/></object>"
              "<object x=\"2\" y=\"3\" width=\"4\" height=\"4\"><ellipse/></object></objectgroup></map>\n");
    // The compression attribute has to match the windowBits passed: 15 makes a zlib stream, 31 in
    // the next map a gzip one.
    write("tmx", "zlib.tmx",
          head + mapTag("isometric", "") + tileset +
              "<layer name=\"z\" width=\"3\" height=\"2\"><data encoding=\"base64\" compression=\"zlib\">" +
              base64(deflateWith(cells, 15)) + "</data></layer></map>\n");
    write("tmx", "gzip.tmx",
          head + mapTag("staggered", " staggeraxis=\"x\" staggerindex=\"even\"") + tileset +
              "<layer name=\"g\" width=\"3\" height=\"2\"><data encoding=\"base64\" compression=\"gzip\">" +
              base64(deflateWith(cells, 31)) + "</data></layer></map>\n");
    // Two layers store their cells without compression, the first (hidden) as base64 of the raw 24
    // bytes, the second as one tile element a cell.
    write("tmx", "plain.tmx",
          head + mapTag("hexagonal", " hexsidelength=\"8\"") + tileset +
              "<layer name=\"b\" width=\"3\" height=\"2\" visible=\"0\"><data encoding=\"base64\">" + base64(cells) +
              "</data></layer><layer name=\"x\" width=\"3\" height=\"2\"><data><tile gid=\"1\"/><tile gid=\"2\"/>"
              "<tile gid=\"0\"/><tile gid=\"3\"/><tile gid=\"4\"/><tile gid=\"1\"/></data></layer></map>\n");
}

void jsonSeeds() {
    // Mode byte 0 has to be built with an explicit length: as a plain C string "\0" is empty and
    // the byte would be lost. The modes from 1 up can be written as ordinary literals.
    write("json", "attributes.json", std::string("\0", 1) + R"({"name": "orc", "hp": 10, "speed": 1.5, "boss": true, "tags": [1, {"a": null}]})");
    // The raw literal is wrapped in std::string because two character arrays can't be joined with
    // +.
    write("json", "project.manifest", "\1" + std::string(R"({
  "packageUrl": "http://127.0.0.1/pkg/", "remoteManifestUrl": "http://127.0.0.1/project.manifest",
  "remoteVersionUrl": "http://127.0.0.1/version.manifest", "version": "1.10.2", "engineVersion": "3",
  "assets": {"src/main.lua": {"md5": "0123456789abcdef0123456789abcdef", "size": 120},
             "res/pack.zip": {"md5": "abc", "compressed": true, "size": 4096, "group": "1"}},
  "searchPaths": ["res/", "src/"]
})"));
    write("json", "version.manifest", "\2" + std::string(R"({"version": "1.9", "packageUrl": "http://127.0.0.1/pkg/"})"));
    write("json", "language.json", "\3" + std::string(R"({"hello": "bonjour", "bye": "au revoir", "n": 3})"));
}

// Builds an archive by hand: each entry's local header and data go to zip while its directory
// record gathers in central, and the directory and end record follow. Two compressed packages for
// the target's other mode come last.
void zipSeeds() {
    // Two stored entries and a deflated one, with a central directory.
    struct Entry {
        std::string name, data;
        bool deflated;
    };
    const std::vector<Entry> entries = {{"readme.txt", "hello archive\n", false},
                                        {"dir/", "", false},
                                        {"dir/data.bin", std::string(200, 'x') + "tail", true}};
    std::string zip, central;
    for (const Entry& e : entries) {
        // Zip entries hold bare deflate data without a zlib or gzip wrapper, hence windowBits -15.
        const std::string stored = e.deflated ? deflateWith(e.data, -15) : e.data;
        // The checksum covers the uncompressed bytes, also for the deflated entry.
        const uint32_t crc = uint32_t(crc32(0, reinterpret_cast<const Bytef*>(e.data.data()), uInt(e.data.size())));
        // Taken before the local header is appended, since the directory has to point at that
        // header. Here the offsets are 0, then 30 + 10 + 14 = 54 for "dir/", then 54 + 30 + 4 =
        // 88.
        const uint32_t offset = uint32_t(zip.size());
        // Writes either kind of header, as the two share most of their fields in the same order.
        // The directory's record adds a version field at the front, and comment length, disk,
        // attributes and offset just before the name. The order of the put calls is the file
        // layout, so none can move.
        auto header = [&](std::string& out, bool inCentral) {
            put(out, inCentral ? 0x02014b50 : 0x04034b50, 4);
            if (inCentral) put(out, 20, 2);
            put(out, 20, 2), put(out, 0, 2), put(out, e.deflated ? 8 : 0, 2), put(out, 0, 4);
            // Checksum, then stored size, then original size. The sizes are equal for the two
            // stored entries and differ for the deflated one.
            put(out, crc, 4), put(out, uint32_t(stored.size()), 4), put(out, uint32_t(e.data.size()), 4);
            put(out, uint32_t(e.name.size()), 2), put(out, 0, 2);
            if (inCentral) put(out, 0, 2), put(out, 0, 2), put(out, 0, 2), put(out, 0, 4), put(out, offset, 4);
            out += e.name;
        };
        header(zip, false);
        zip += stored;
        header(central, true);
    }
    // Where the directory starts, taken before it is appended. Offsets count from the archive's
    // first byte, not from the seed's mode byte, which the target strips before it opens the
    // archive.
    const uint32_t at = uint32_t(zip.size());
    zip += central;
    // The end record: signature, two disk numbers, the entry count for this disk and in total, the
    // directory's size and offset, and an empty comment, 22 bytes together.
    put(zip, 0x06054b50, 4), put(zip, 0, 2), put(zip, 0, 2), put(zip, uint32_t(entries.size()), 2);
    put(zip, uint32_t(entries.size()), 2), put(zip, uint32_t(central.size()), 4), put(zip, at, 4), put(zip, 0, 2);
    // An even first byte sends the target to the archive reader.
    write("zip", "three.zip", std::string("\0", 1) + zip);
    const std::string text = "a package the tools send, a package the tools send\n";
    // The target tests just the low bit, so 1 and 3 both choose the inflater; it gets a zlib
    // stream here and a gzip stream in the next seed.
    write("zip", "package.zlib", "\1" + deflateWith(text, 15));
    write("zip", "package.gz", "\3" + deflateWith(text, 31));
}

// Three modes: 0 a single compressed tile, 1 a tile-cache file, 2 a text geometry set.
void navmeshSeeds() {
    std::string plain;
    // Values from 0 to 12 (0, 7, 1, 8, 2 ...) that repeat every 13 bytes, so the compressor has
    // matches to find.
    for (int i = 0; i < 300; ++i) plain += char(i * 7 % 13);
    std::vector<unsigned char> stream;
    cc::navmesh_files::compressTile(reinterpret_cast<const unsigned char*>(plain.data()), plain.size(), stream);
    write("navmesh", "tile.lz", std::string("\0", 1) + std::string(stream.begin(), stream.end()));
    std::vector<float> verts;
    std::vector<int> tris;
    navtest::squareFloor(3, verts, tris);
    // The tile-cache writer works on a path, so its output takes a detour through a temporary
    // file, which is removed once its bytes are in the seed.
    const std::string path = (std::filesystem::temp_directory_path() / "fuzz-seed.tiles").string();
    navtest::TileSetOptions options;
    options.cellSize = 0.5f;
    options.tileSize = 8;
    options.maxObstacles = 4;
    // A result of 0 is taken as failure and ends the program.
    if (navtest::writeTileCacheFile(path, verts, tris, options) == 0) {
        std::fprintf(stderr, "cannot build a tile-cache file\n");
        std::exit(1);
    }
    write("navmesh", "floor.tiles", "\1" + readFile(path));
    std::remove(path.c_str());
    write("navmesh", "floor.gset", "\2" + std::string("c 1 0 1  2 0 2  0.6 1 0 1\nc -1 0 -1  -2 0 -2  0.5 0 1 2\n"));
}

// A script (mode 0) and a materials file (mode 1). References go by name: the technique "jets"
// uses the material "spark", which the second file defines, and its timed observer switches the
// emitter "tap". The techniques "blobs" and "bricks" leave most keys out, so the reader's defaults
// are used too.
void particle3dSeeds() {
    write("particle3d", "fountain.json", std::string("\0", 1) + R"({"format": "particle-script-3d", "version": 1,
  "system": {"name": "fountain", "scaleVelocity": 1, "techniques": [
    {"name": "jets", "quota": 200, "keepLocal": false, "material": "spark",
     "emitters": [{"type": "point", "name": "tap", "rate": 50, "lifetime": [1, 2], "velocity": [3, 5], "angle": 20},
                  {"type": "box", "rate": 10, "box": [1, 2, 3]}, {"type": "circle", "rate": 10, "radius": 2, "axis": [0, 0, 1]},
                  {"type": "sphere", "rate": 10, "radius": 1, "size": 2}, {"type": "line", "rate": 10, "end": [4, 0, 0], "color": [1, 0, 0, 1]}],
     "affectors": [{"type": "linearForce", "force": [0, -9.8, 0]}, {"type": "gravity", "position": [0, 5, 0], "strength": 3},
                   {"type": "scale", "rate": [0.1, 0.1, 0.1]}, {"type": "rotation", "speed": 45}, {"type": "align"},
                   {"type": "jet", "acceleration": 1}, {"type": "vortex", "axis": [0, 1, 0], "speed": 30},
                   {"type": "colour", "keys": [{"at": 0, "color": [1, 1, 1, 1]}, {"at": 1, "color": [1, 0, 0, 0]}]}],
     "observers": [{"type": "onTime", "after": 0.2, "handler": {"type": "enableEmitter", "emitter": "tap", "enabled": false}},
                   {"type": "onCount", "atLeast": 40, "handler": {"type": "stopSystem"}}],
     "render": {"type": "quad", "size": 0.5}},
    {"name": "blobs", "keepLocal": true, "emitters": [{"type": "point"}], "render": {"type": "sphere", "color": [0, 1, 0, 1]}},
    {"name": "bricks", "emitters": [{"type": "point"}], "render": {"type": "box"}}]}})");
    write("particle3d", "sparks.json", std::string("\1", 1) + R"({"format": "particle-materials-3d", "version": 1,
  "materials": {"spark": {"texture": "spark.png", "blend": "additive", "color": [1, 0.8, 0.2, 1]},
                "smoke": {"blend": "normal"}, "solid": {"blend": "opaque"}, "dark": {"blend": "multiply"}}})");
}

// Three skeletons (mode 0) and an atlas (mode 1). Bones, slots, skins and constraints refer to
// each other by name, so a rename has to be made throughout. In rig.json the mesh "skin" is
// weighted: each vertex is a bone count, then bone, x, y and weight for each. "2, 1, 10, 0, 0.5,
// 2, 0, 0, 0.5" is one vertex shared equally by bones 1 and 2. Its 19 numbers against 6 uvs mark
// it as weighted.
void skeletonSeeds() {
    write("skeleton", "hero.json", std::string("\0", 1) + R"({
  "skeleton": {"hash": "x", "spine": "3.8", "width": 40, "height": 60},
  "bones": [{"name": "root"}, {"name": "hip", "parent": "root", "y": 20, "rotation": 5, "scaleX": 1.2},
            {"name": "neck", "parent": "hip", "length": 10, "y": 20, "shearX": 3, "transform": "noRotationOrReflection"}],
  "slots": [{"name": "torso", "bone": "hip", "attachment": "body", "color": "ffccccff", "blend": "additive"},
            {"name": "face", "bone": "neck", "attachment": "head"}],
  "skins": {"default": {"torso": {"body": {"x": 1, "y": 2, "rotation": 90, "width": 16, "height": 32}},
                        "face": {"head": {"width": 32, "height": 32}, "wink": {"path": "head", "width": 30, "height": 30}}}},
  "events": {"step": {"int": 2, "float": 0.25, "string": "left"}},
  "animations": {
    "walk": {
      "bones": {"hip": {"rotate": [{"time": 0, "angle": 0, "curve": [0.25, 0, 0.75, 1]}, {"time": 1, "angle": 20}],
                        "translate": [{"time": 0, "x": 0, "y": 0}, {"time": 1, "x": 5, "y": 0, "curve": "stepped"}],
                        "scale": [{"time": 0.5, "x": 1.1, "y": 0.9}], "shear": [{"time": 0.5, "x": 4, "y": 0}]}},
      "slots": {"face": {"attachment": [{"time": 0.5, "name": "wink"}, {"time": 0.75, "name": null}],
                         "color": [{"time": 0, "color": "ffffffff"}, {"time": 1, "color": "ff000080"}]}},
      "events": [{"time": 0.5, "name": "step", "int": 3}, {"time": 0.9, "name": "step", "float": 1.5}]
    }
  }
})");
    // Constraints, deform, draw order, two-colour tint, clipping, linked meshes, paths,
    // points and bounding boxes.
    write("skeleton", "rig.json", std::string("\0", 1) + R"({
  "skeleton": {"spine": "3.8.99"},
  "bones": [{"name": "root"}, {"name": "upper", "parent": "root", "length": 10, "transform": "noScale"},
            {"name": "lower", "parent": "upper", "x": 10, "length": 10}, {"name": "goal", "parent": "root", "x": 12, "y": 8},
            {"name": "hat", "parent": "root", "skin": true, "transform": "onlyTranslation"},
            {"name": "b1", "parent": "root", "length": 2}, {"name": "b2", "parent": "b1", "x": 2, "length": 2}],
  "slots": [{"name": "clip", "bone": "root", "attachment": "window"},
            {"name": "torso", "bone": "upper", "attachment": "skin", "dark": "202020"},
            {"name": "face", "bone": "lower", "attachment": "head", "color": "ffffff80"},
            {"name": "track", "bone": "root", "attachment": "line"},
            {"name": "extra", "bone": "root", "attachment": "hb"}],
  "ik": [{"name": "leg", "bones": ["upper", "lower"], "target": "goal", "softness": 1, "stretch": true}],
  "transform": [{"name": "follow", "order": 1, "bones": ["hat"], "target": "lower", "rotation": 10, "x": 1, "scaleMix": 0.5}],
  "path": [{"name": "beads", "order": 2, "bones": ["b1", "b2"], "target": "track", "rotateMode": "chainScale", "position": 0.2}],
  "skins": [{"name": "default", "attachments": {
      "clip": {"window": {"type": "clipping", "end": "face", "vertexCount": 5, "vertices": [-20, -20, 20, -20, 20, 20, 0, 0, -20, 20]}},
      "torso": {"skin": {"type": "mesh", "path": "body", "uvs": [0, 0, 1, 0, 1, 1], "triangles": [0, 1, 2], "hull": 3,
                         "vertices": [1, 1, 0, 0, 1, 2, 1, 10, 0, 0.5, 2, 0, 0, 0.5, 1, 2, 5, 5, 1]},
                "again": {"type": "linkedmesh", "parent": "skin", "path": "head"}},
      "face": {"head": {"width": 16, "height": 16}, "spot": {"type": "point", "x": 3, "rotation": 45}},
      "track": {"line": {"type": "path", "vertexCount": 6, "lengths": [30], "vertices": [0, -10, 0, 0, 0, 10, 0, 20, 0, 30, 0, 40]}},
      "extra": {"hb": {"type": "boundingbox", "vertexCount": 3, "vertices": [0, 0, 4, 0, 0, 4]}}}},
    {"name": "hatted", "bones": ["hat"], "attachments": {"torso": {"skin": {"type": "linkedmesh", "parent": "skin", "skin": "default", "deform": false}}}}],
  "events": {"tick": {"audio": "tick.ogg", "volume": 0.5}},
  "animations": {"all": {
    "bones": {"upper": {"shear": [{"time": 0}, {"time": 1, "x": 5}]}},
    "slots": {"torso": {"twoColor": [{"time": 0, "light": "ffffffff", "dark": "000000"}, {"time": 1, "light": "ff0000ff", "dark": "00ff00"}]}},
    "ik": {"leg": [{"time": 0, "mix": 1}, {"time": 1, "mix": 0, "bendPositive": false}]},
    "transform": {"follow": [{"time": 0, "rotateMix": 0.5}]},
    "path": {"beads": {"position": [{"time": 0}, {"time": 1, "position": 1}], "spacing": [{"time": 0, "spacing": 1}],
                       "mix": [{"time": 0, "rotateMix": 1, "translateMix": 0.5}]}},
    "deform": {"default": {"torso": {"skin": [{"time": 0}, {"time": 1, "offset": 2, "vertices": [1, 2, 3], "curve": 0.2, "c3": 0.8}]}}},
    "drawOrder": [{"time": 0.5, "offsets": [{"slot": "face", "offset": -2}]}, {"time": 1}],
    "events": [{"time": 0.5, "name": "tick"}]}}
})");
    // After the mode byte comes an empty line and the first page; another empty line starts the
    // second. "body" is 16 x 32 but stored turned, so it covers 32 x 16 from x = 32 and ends
    // exactly at the page's right edge, 64. The names "head" and "body" are the ones the
    // skeletons' attachments ask for.
    write("skeleton", "hero.atlas",
          "\1\nhero.png\nsize: 64,64\nformat: RGBA8888\nfilter: Linear,Linear\nrepeat: none\n"
          "head\n  rotate: false\n  xy: 0, 0\n  size: 32, 32\n  orig: 32, 32\n  offset: 0, 0\n  index: -1\n"
          "body\n  rotate: true\n  xy: 32, 0\n  size: 16, 32\n  orig: 16, 32\n  offset: 0, 0\n  index: -1\n"
          "\nsecond.png\nsize: 8,8\nformat: RGBA8888\nfilter: Nearest,Nearest\nrepeat: xy\n"
          "dot\n  rotate: false\n  xy: 0, 0\n  size: 8, 8\n  split: 1, 1, 1, 1\n  pad: 0, 0, 0, 0\n  orig: 8, 8\n"
          "  offset: 0, 0\n  index: 2\n");
    // An open path of six points (18 vertices, one length a point as the editor writes) and
    // a clipping polygon that ends on its own slot.
    std::string rail;
    // Each point gives three x, y pairs on the line y = 0: the handle before it, the point itself
    // and the handle after it. Point 1 gives 7,0, 10,0 and 13,0. That makes 6 x 3 = 18 vertices,
    // the vertexCount below. The comma goes before every number but the first, as JSON allows no
    // trailing one.
    for (int p = 0; p < 6; ++p)
        for (float v : {10.0f * p - 3, 0.0f, 10.0f * p, 0.0f, 10.0f * p + 3, 0.0f}) rail += (rail.empty() ? "" : ",") + std::to_string(v);
    // The bone "bead" and the path constraint "ride" are both marked as needing a skin, and the
    // skin "shiny" is the one that lists them. Under the default skin alone they stay inactive.
    write("skeleton", "rail.json", std::string("\0", 1) + R"({"bones": [{"name": "root"}, {"name": "bead", "parent": "root", "skin": true}],
  "slots": [{"name": "track", "bone": "root", "attachment": "rail"}, {"name": "clip", "bone": "root", "attachment": "coin"},
            {"name": "shine", "bone": "bead", "attachment": "head"}],
  "path": [{"name": "ride", "skin": true, "bones": ["bead"], "target": "track", "position": 0.5}],
  "skins": [{"name": "default", "attachments": {
      "track": {"rail": {"type": "path", "constantSpeed": false, "vertexCount": 18, "lengths": [10, 20, 30, 40, 50, 100],
                         "vertices": [)" + rail + R"(]}},
      "clip": {"coin": {"type": "clipping", "end": "clip", "vertexCount": 4, "vertices": [-5, -5, 5, -5, 5, 5, -5, 5]}}}},
    {"name": "shiny", "bones": ["bead"], "path": ["ride"], "attachments": {"shine": {"head": {"width": 8, "height": 8}}}}],
  "animations": {"roll": {"path": {"ride": {"position": [{"time": 0}, {"time": 1, "position": 1}]}}}}})");
}

// TIFF: RGBA (LZW, straight alpha), RGB big-endian in strips (PackBits), grey in tiles
// (Deflate), plain RGB.
void tiffSeeds() {
    // These seeds have no mode byte, as the target hands its whole input to the decoder.
    const auto rgba = picture(8, 8);
    std::vector<unsigned char> rgb, grey;
    for (size_t i = 0; i < rgba.size(); i += 4) {
        // Drops the alpha byte, leaving three bytes a pixel for the layouts with 3 channels.
        rgb.insert(rgb.end(), {rgba[i], rgba[i + 1], rgba[i + 2]});
        grey.push_back(rgba[i]);
    }
    // The layout is passed by value, but callers keep changing one shared variable, t. An empty
    // result from the writer ends the program, naming the seed.
    const auto save = [](const char* name, testsupport::TiffLayout layout) {
        const std::string bytes = testsupport::writeTiff(layout);
        if (bytes.empty()) {
            std::fprintf(stderr, "cannot write the TIFF seed %s\n", name);
            std::exit(1);
        }
        write("tiff", name, bytes);
    };
    // One layout is reused for the four files, so a field set for one stays set for the next until
    // it is changed.
    testsupport::TiffLayout t;
    t.width = t.height = 8;
    t.channels = 4, t.compression = COMPRESSION_LZW, t.pixels = rgba;
    save("disc-lzw.tiff", t);
    // Eight rows at 3 a strip give strips of 3, 3 and 2 rows, so the last one is short.
    t.channels = 3, t.compression = COMPRESSION_PACKBITS, t.pixels = rgb, t.rowsPerStrip = 3, t.bigEndian = true;
    save("disc-strips-be.tiff", t);
    // The strip height and byte order have to be put back here, or this plain file would inherit
    // them from the one before. The RGB pixels are kept on purpose.
    t.channels = 3, t.compression = COMPRESSION_NONE, t.rowsPerStrip = 0, t.bigEndian = false;
    save("disc-plain.tiff", t);
    // 20 is no multiple of the tile size 16, so it takes 2 x 2 tiles and those at the right and
    // bottom edges are only partly covered by the image.
    t.width = t.height = 20, t.channels = 1, t.compression = COMPRESSION_DEFLATE, t.tile = 16;
    t.pixels.assign(400, 0);
    // One byte for each of the 20 x 20 pixels. The cast wraps at 256: pixel 36 is 252, pixel 37 is
    // 259 - 256 = 3.
    for (size_t i = 0; i < t.pixels.size(); ++i) t.pixels[i] = static_cast<unsigned char>(i * 7);
    save("grey-tiles.tiff", t);
}

// In the image target's seeds, mode 0 goes before PNG, JPEG and WebP and mode 1 before TGA. The
// TGA target has no modes, so its copies are written without the byte.
void imageSeeds() {
    write("image", "disc.png", std::string("\0", 1) + pngBytes());
    write("image", "disc.jpg", std::string("\0", 1) + savedImage("jpg"));
    const auto rgba = picture(8, 8);
    uint8_t* out = nullptr;
    // The fourth argument is the stride, 8 pixels x 4 bytes, and 80 is the quality. libwebp
    // allocates the output, and a size of 0 means that encoding failed.
    size_t n = WebPEncodeRGBA(rgba.data(), 8, 8, 8 * 4, 80, &out);
    if (!n) std::exit(1);
    write("image", "disc.webp", std::string("\0", 1) + std::string(reinterpret_cast<char*>(out), n));
    // The buffer belongs to libwebp's allocator and has to be freed with WebPFree, and before the
    // next call, which overwrites the pointer.
    WebPFree(out);
    n = WebPEncodeLosslessRGBA(rgba.data(), 8, 8, 8 * 4, &out);
    if (!n) std::exit(1);
    write("image", "lossless.webp", std::string("\0", 1) + std::string(reinterpret_cast<char*>(out), n));
    WebPFree(out);
    // TGA: uncompressed 24-bit (type 2) and run-length 32-bit (type 10), 4 x 2.
    auto tgaHeader = [](int type, int bits) {
        std::string h;
        // The fields add up to TGA's 18 bytes: id length, colour map flag, image type, 5 bytes of
        // colour map description, two origins, width 4, height 2, bits a pixel and the descriptor.
        // The edits to top below rely on these positions.
        put(h, 0, 1), put(h, 0, 1), put(h, uint32_t(type), 1), put(h, 0, 4), put(h, 0, 1);
        put(h, 0, 2), put(h, 0, 2), put(h, 4, 2), put(h, 2, 2), put(h, uint32_t(bits), 1), put(h, 0, 1);
        return h;
    };
    std::string raw = tgaHeader(2, 24);
    // Eight pixels for 4 x 2, stored as blue, green, red. The last one is 7, 70, 248.
    for (int i = 0; i < 8; ++i) raw += char(i), raw += char(10 * i), raw += char(255 - i);
    write("image", "map.tga", "\1" + raw);
    std::string rle = tgaHeader(10, 32);
    // In a packet's first byte the top bit marks a run and the low seven bits hold the count less
    // one: 0x83 is a run of 3 + 1 = 4 pixels, followed by a single 4-byte pixel. With the 4
    // literal pixels after it, the image's 8 are filled exactly.
    rle += char(0x83), rle += std::string("\1\2\3\377", 4);                      // a run of 4
    rle += char(0x03);                                                          // 4 literal pixels
    for (int i = 0; i < 4; ++i) rle += char(i), rle += char(i), rle += char(i), rle += char(255);
    write("image", "rle.tga", "\1" + rle);
    // The TGA target's own: the same two, one stored top row first with an image id, and one
    // whose runs cross rows.
    write("tga", "map.tga", raw);
    write("tga", "rle.tga", rle);
    std::string top = tgaHeader(2, 32);
    // Byte 0 is the id's length, 3 for the "id!" that follows the header and has to be skipped
    // before the pixels. Byte 17 is the descriptor, whose bit 0x20 says the top row comes first.
    top[0] = 3, top[17] = 0x20;
    top += "id!";
    for (int i = 0; i < 8; ++i) top += char(i), top += char(20 * i), top += char(7), top += char(128);
    write("tga", "top-first-id.tga", top);
    std::string rows = tgaHeader(10, 24);
    // 5 + 3 = 8 pixels again, but the rows are 4 wide, so the run covers the first row and one
    // pixel of the second. A decoder that ends packets at a row's end would go wrong here.
    rows += char(0x84), rows += std::string("\11\22\33", 3);                   // a run of 5 over the first row's end
    rows += char(0x02);                                                           // 3 literal pixels
    for (int i = 0; i < 3; ++i) rows += char(40 + i), rows += char(50 + i), rows += char(60 + i);
    write("tga", "runs-across-rows.tga", rows);
}

// Builds a 44-byte header and 64 sample frames at 8000 Hz. Bits must be 8 or 16: any other value
// would take the 16-bit branch while the header states something else.
std::string wavBytes(int bits, int channels) {
    std::string data;
    for (int i = 0; i < 64; ++i)
        for (int c = 0; c < channels; ++c) {
            // The second channel runs one radian ahead, so the channels differ. Samples are
            // interleaved, one for each channel before the next frame.
            const double v = std::sin(i * 0.3 + c);
            if (bits == 8) put(data, uint32_t(128 + int(std::fabs(v) * 100)), 1); // samples at or above the middle
            else put(data, uint16_t(int16_t(v * 20000)), 2);
        }
    std::string out = "RIFF";
    // The RIFF size leaves out the first 8 bytes of the file: 44 - 8 = 36, plus the samples. Both
    // seeds have 128 bytes of samples, which gives 164.
    put(out, 36 + uint32_t(data.size()), 4);
    out += "WAVEfmt ";
    const int rate = 8000;
    put(out, 16, 4), put(out, 1, 2), put(out, uint32_t(channels), 2), put(out, rate, 4);
    // Bytes a second, then bytes a frame, then bits a sample. For 16-bit mono that is 8000 x 1 x
    // 16 / 8 = 16000 and 2; 8-bit stereo comes to the same.
    put(out, uint32_t(rate * channels * bits / 8), 4), put(out, uint32_t(channels * bits / 8), 2), put(out, uint32_t(bits), 2);
    out += "data";
    put(out, uint32_t(data.size()), 4);
    return out + data;
}

// Encodes a tenth of a second of a mono tone with libvorbis and packs it into Ogg pages. Samples
// go into the analysis buffer, come out as blocks, then packets, then pages, which are appended to
// the result.
std::string oggBytes() {
    std::string out;
    const int rate = 8000;
    vorbis_info vi;
    vorbis_info_init(&vi);
    if (vorbis_encode_init_vbr(&vi, 1, rate, 0.1f) != 0) std::exit(1);
    vorbis_comment vc;
    vorbis_comment_init(&vc);
    vorbis_dsp_state vd;
    vorbis_block vb;
    vorbis_analysis_init(&vd, &vi);
    vorbis_block_init(&vd, &vb);
    ogg_stream_state os;
    // 3 is the stream's serial number. A fixed one keeps the page headers the same from run to
    // run, and with a single stream in the file it can't clash.
    ogg_stream_init(&os, 3);
    ogg_packet h1, h2, h3;
    vorbis_analysis_headerout(&vd, &vc, &h1, &h2, &h3);
    // A Vorbis stream has to begin with these three headers in this order: identification, comment
    // and setup. The loop below flushes them out at once, so that the audio starts on a page of
    // its own.
    ogg_stream_packetin(&os, &h1), ogg_stream_packetin(&os, &h2), ogg_stream_packetin(&os, &h3);
    ogg_page page;
    // The page's header and body point into the stream's own memory, so they are copied before the
    // next libogg call on that stream.
    auto writePage = [&] {
        out.append(reinterpret_cast<const char*>(page.header), size_t(page.header_len));
        out.append(reinterpret_cast<const char*>(page.body), size_t(page.body_len));
    };
    while (ogg_stream_flush(&os, &page)) writePage();
    const int frames = 800;
    // libvorbis lends this buffer, one array for each channel. The next call tells it how many of
    // the samples were really filled in.
    float** buffer = vorbis_analysis_buffer(&vd, frames);
    for (int i = 0; i < frames; ++i) buffer[0][i] = 0.3f * float(std::sin(i * 0.35));
    vorbis_analysis_wrote(&vd, frames);
    // Zero samples mark the end of the stream. Without this the encoder would keep waiting for
    // more input and the last packet wouldn't carry the end mark.
    vorbis_analysis_wrote(&vd, 0);
    // One block may give no packet yet, or several, and a packet doesn't always fill a page, hence
    // the three nested loops. The flush after them writes out whatever is still held back.
    while (vorbis_analysis_blockout(&vd, &vb) == 1) {
        vorbis_analysis(&vb, nullptr);
        vorbis_bitrate_addblock(&vb);
        ogg_packet packet;
        while (vorbis_bitrate_flushpacket(&vd, &packet)) {
            ogg_stream_packetin(&os, &packet);
            while (ogg_stream_pageout(&os, &page)) writePage();
        }
    }
    while (ogg_stream_flush(&os, &page)) writePage();
    // Taken down in the reverse order of the setup: the block and the encoder state still refer to
    // the vorbis_info, so that one is cleared last.
    ogg_stream_clear(&os);
    vorbis_block_clear(&vb);
    vorbis_dsp_clear(&vd);
    vorbis_comment_clear(&vc);
    vorbis_info_clear(&vi);
    return out;
}

// Three silent MPEG-1 layer III frames (32 kHz, 32 kbit/s, mono), after an ID3v2 tag.
std::string mp3Bytes() {
    std::string out = "ID3";
    // Version 4.0, no flags, then a size in four bytes of 7 bits each: 0, 0, 0 and octal 12, which
    // is 10. The ten zero bytes after it are that tag body, so the first frame starts at byte 20.
    out += std::string("\4\0\0\0\0\0\12", 7) + std::string(10, '\0');
    // The layer III formula, 144 x bit rate / sample rate, gives 144 bytes. The length must agree
    // with the rates in the frame header, or a decoder would look for the next frame in the wrong
    // place.
    const int frameSize = 144 * 32000 / 32000;
    for (int i = 0; i < 3; ++i) {
        std::string frame(size_t(frameSize), '\0');
        // FF FB is the sync with MPEG-1, layer III and no checksum. 0x18 holds rate index 1 (32
        // kbit/s) and sample rate index 2 (32 kHz), and 0xC0 is mono. The rest of the frame stays
        // zero, which decodes as silence.
        frame[0] = char(0xFF), frame[1] = char(0xFB), frame[2] = char(0x18), frame[3] = char(0xC0);
        out += frame;
    }
    return out;
}

// These files carry no mode byte and begin straight with their own signatures.
void audioSeeds() {
    write("audio", "mono16.wav", wavBytes(16, 1));
    write("audio", "stereo8.wav", wavBytes(8, 2));
    write("audio", "tone.ogg", oggBytes());
    write("audio", "silence.mp3", mp3Bytes());
}

// The studio documents' seeds: the documented examples, each as JSON and in its binary form.
void studioSeeds() {
    // The scene target takes its attachment mode from the low bit of the first byte, so its seeds
    // need a prefix. The other two targets read their input from the first byte on, where an extra
    // one would spoil the document.
    const struct {
        const char* target;
        const char* example;
        std::string prefix;  // the scene target's mode byte
    } seeds[] = {{"studio_nodes", "ui", ""},          {"studio_nodes", "layout", ""},
                 {"studio_scene", "scene", std::string("\0", 1)}, {"studio_scene", "layout", std::string("\0", 1)},
                 {"studio_timeline", "timeline", ""}};
    for (const auto& seed : seeds) {
        // The folder and the name are joined directly, so STUDIO_EXAMPLES has to end with a
        // separator.
        const std::string json = readFile(std::string(STUDIO_EXAMPLES) + seed.example + ".json");
        cc::doc::Document document("fuzz_make_seeds");
        // An example that doesn't parse ends the program, before either of its two forms is
        // written.
        if (!document.parse(json.data(), json.size(), seed.example, nullptr, 0)) std::exit(1);
        write(seed.target, std::string(seed.example) + ".json", seed.prefix + json);
        // The binary form is made from the tree just parsed, so both seeds of a pair describe the
        // same document.
        write(seed.target, std::string(seed.example) + ".csb", seed.prefix + cc::doc::toBinary(document.root()));
    }
}

} // namespace

// glTF: a skinned quad with a turning clip (JSON, buffer inline), the same as a .glb, a
// mesh of two materials with a cubic-spline and a step clip; a textured quad whose texture
// has a sampler, with a morph target and a clip of morph weights; coloured parts whose
// positions are sparse, with an early, unsorted clip.
void gltfSeeds() {
    // Each call that stores data returns an index, and the JSON pieces below refer to the data by
    // it. Materials, meshes and nodes are referred to by plain numbers instead, counted in the
    // order they are added, so a new one in the middle shifts the numbers after it.
    testsupport::GltfWriter w;
    const int positions = w.floats({20, -10, 0, 60, -10, 0, 20, 10, 0, 60, 10, 0}, "VEC3");
    const int normals = w.floats({0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1}, "VEC3");
    const int uv = w.floats({0, 1, 1, 1, 0, 0, 1, 0}, "VEC2");
    // Four joint slots a vertex, indexing the skin's joint list and not the nodes. Vertices 0, 1
    // and 3 follow joint 1 alone; vertex 2 is shared half and half by joints 0 and 1, as its
    // weights 0.5, 0.5 say.
    const int joints = w.bytes({1, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 1, 0, 0, 0}, "VEC4");
    const int weights = w.floats({1, 0, 0, 0, 1, 0, 0, 0, 0.5f, 0.5f, 0, 0, 1, 0, 0, 0}, "VEC4");
    const int indices = w.shorts({0, 1, 2, 2, 1, 3}, "SCALAR");
    // Two matrices stored column by column, one for each joint: the identity for "hip" and a shift
    // of -20 in x for "arm", which undoes that node's translation of 20.
    const int binds = w.floats({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, -20, 0, 0, 1}, "MAT4");
    const int times = w.floats({0, 0.5f, 1}, "SCALAR");
    // Quaternions for turns of 0, 45 and 90 degrees about z, one for each of the three times. The
    // halves of the angles are what is stored: 0.3826834 is the sine of 22.5 degrees.
    const int turns = w.floats({0, 0, 0, 1, 0, 0, 0.3826834f, 0.9238795f, 0, 0, 0.7071068f, 0.7071068f}, "VEC4");
    // A cubic spline needs three vectors a key: incoming tangent, value, outgoing tangent. So 3
    // keys x 3 x 3 = 27 numbers; x goes 0, 5, 10 and leaves the first key with a slope of 3.
    const int cubic = w.floats({0, 0, 0, 0, 0, 0, 3, 0, 0, 0, 0, 0, 5, 0, 0, 0, 0, 0, 0, 0, 0, 10, 0, 0, 0, 0, 0}, "VEC3");
    const auto n = [](int i) { return std::to_string(i); };
    w.add("materials", R"({"name":"paint","pbrMetallicRoughness":{"baseColorFactor":[1,0,0,1]},"alphaMode":"MASK","alphaCutoff":0.3})");
    w.add("materials", R"({"name":"glass","pbrMetallicRoughness":{"baseColorFactor":[0,1,0,0.5]},"alphaMode":"BLEND"})");
    w.add("meshes", "{\"name\":\"quad\",\"primitives\":[{\"attributes\":{\"POSITION\":" + n(positions) + ",\"NORMAL\":" +
                        n(normals) + ",\"TEXCOORD_0\":" + n(uv) + ",\"JOINTS_0\":" + n(joints) + ",\"WEIGHTS_0\":" +
                        n(weights) + "},\"indices\":" + n(indices) + ",\"material\":0}]}");
    w.add("meshes", "{\"name\":\"cape\",\"primitives\":[{\"attributes\":{\"POSITION\":" + n(positions) +
                        "},\"mode\":5,\"material\":1}]}");
    // Added first, so this is node 0: its children 1 and 3 are "arm" and "cape". The scene lists 0
    // and 2 as its roots.
    w.add("nodes", R"({"name":"hip","children":[1,3],"matrix":[1,0,0,0,0,1,0,0,0,0,1,0,0,0,0,1]})");
    w.add("nodes", R"({"name":"arm","translation":[20,0,0]})");
    w.add("nodes", R"({"name":"body","mesh":0,"skin":0})");
    w.add("nodes", R"({"name":"cape","mesh":1,"scale":[1,2,1]})");
    w.add("skins", "{\"joints\":[0,1],\"inverseBindMatrices\":" + n(binds) + "}");
    w.add("animations", "{\"name\":\"turn\",\"samplers\":[{\"input\":" + n(times) + ",\"output\":" + n(turns) +
                            "},{\"input\":" + n(times) + ",\"output\":" + n(cubic) +
                            ",\"interpolation\":\"CUBICSPLINE\"},{\"input\":" + n(times) + ",\"output\":" + n(turns) +
                            ",\"interpolation\":\"STEP\"}],\"channels\":[{\"sampler\":0,\"target\":{\"node\":1,\"path\":\"rotation\"}},"
                            "{\"sampler\":1,\"target\":{\"node\":0,\"path\":\"translation\"}},"
                            "{\"sampler\":2,\"target\":{\"node\":0,\"path\":\"rotation\"}}]}");
    w.add("scenes", R"({"nodes":[0,2]})");
    write("gltf", "skinned.gltf", w.embedded());
    write("gltf", "skinned.glb", w.glb());

    // A textured quad whose texture has a sampler, a morph target, a clip of morph weights
    // and a camera.
    testsupport::GltfWriter m;
    const int corners = m.floats({0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0}, "VEC3");
    // u runs from 1 to 6, well outside 0 to 1, so the sampler's wrap setting takes effect.
    const int texels = m.floats({1, 1, 6, 1, 1, 0, 6, 0}, "VEC2");
    const int order = m.shorts({0, 1, 2, 2, 1, 3}, "SCALAR");
    // Offsets added to the base positions, not positions themselves. At weight 1 the two corners
    // with y = 1 move by 1 in z and the other two stay.
    const int moved = m.floats({0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 1}, "VEC3");
    const int keys = m.floats({0, 1}, "SCALAR");
    // One weight for each key and morph target. With two keys and one target that makes two
    // numbers, from 0 to 1.
    const int amounts = m.floats({0, 1}, "SCALAR");
    // The PNG is stored in the model's own buffer. An image given this way has no file name, so
    // its entry has to state the mime type.
    const int image = m.view(pngBytes());
    m.add("images", "{\"bufferView\":" + n(image) + ",\"mimeType\":\"image/png\"}");
    m.add("samplers", R"({"wrapS":33648,"wrapT":33071,"minFilter":9986,"magFilter":9728})");
    m.add("textures", R"({"source":0,"sampler":0})");
    m.add("materials", R"({"pbrMetallicRoughness":{"baseColorTexture":{"index":0}}})");
    m.add("meshes", "{\"primitives\":[{\"attributes\":{\"POSITION\":" + n(corners) + ",\"TEXCOORD_0\":" + n(texels) +
                        "},\"indices\":" + n(order) + ",\"material\":0,\"targets\":[{\"POSITION\":" + n(moved) +
                        "}]}],\"weights\":[0]}");
    m.add("nodes", R"({"name":"sign","mesh":0})");
    m.add("nodes", R"({"name":"eye","camera":0})");
    m.add("cameras", R"({"type":"orthographic","orthographic":{"xmag":1,"ymag":1,"znear":0.1,"zfar":10}})");
    m.add("animations", "{\"name\":\"bend\",\"samplers\":[{\"input\":" + n(keys) + ",\"output\":" + n(amounts) +
                            "}],\"channels\":[{\"sampler\":0,\"target\":{\"node\":0,\"path\":\"weights\"}}]}");
    write("gltf", "morphed.glb", m.glb());

    // Vertex colours of each kind the format allows (float RGB, normalized unsigned byte
    // RGBA, normalized unsigned short RGB) on three parts, positions given by sparse accessors
    // (over a view with byte indices, over zeros with short and int indices), and a clip
    // starting before 0 with its keys out of order.
    testsupport::GltfWriter c;
    // Only the raw data without an accessor, to serve as the base that the sparse accessor below
    // changes.
    const int square = c.floatView({0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0});
    // Vertices 1 and 3 are replaced by (2, 0, 0) and (2, 1, 0), which stretches the unit square to
    // a width of 2. The indices have to be in rising order.
    const int shifted = c.sparse(square, 4, "VEC3", {1, 3}, testsupport::GltfWriter::UNSIGNED_BYTE, {2, 0, 0, 2, 1, 0});
    // The base -1 stands for no view, so the four positions start as zeros. Replacing 1, 2 and 3
    // gives the unit square again, with vertex 0 left at the origin.
    const int fromZeros = c.sparse(-1, 4, "VEC3", {1, 2, 3}, testsupport::GltfWriter::UNSIGNED_SHORT, {1, 0, 0, 0, 1, 0, 1, 1, 0});
    const int wide = c.sparse(-1, 4, "VEC3", {0, 3}, testsupport::GltfWriter::UNSIGNED_INT, {-1, -1, 0, 1, 1, 0});
    const int rgb = c.floats({1, 0, 0, 0, 1, 0, 0, 0, 1, 1, 1, 1}, "VEC3");
    // The last argument marks the values as normalized, so 255 reads as 1.0 and 128 as about 0.5.
    // In the shorts below 65535 is 1.0. The indices after them are used as they are and leave it
    // out.
    const int rgba = c.bytes({255, 0, 0, 255, 0, 255, 0, 128, 0, 0, 255, 255, 255, 255, 255, 0}, "VEC4", true);
    const int shortRgb = c.shorts({65535, 0, 0, 0, 65535, 0, 0, 0, 65535, 65535, 65535, 65535}, "VEC3", true);
    const int corners4 = c.bytes({0, 1, 2, 2, 1, 3}, "SCALAR");
    // The times pair with the slide positions by place, so x is 0 at -0.5, 1 at 1 and 2 at 0.25.
    // Put in order of time, the part moves from 0 to 2 and back to 1.
    const int early = c.floats({-0.5f, 1, 0.25f}, "SCALAR");
    const int slide = c.floats({0, 0, 0, 1, 0, 0, 2, 0, 0}, "VEC3");
    c.add("materials", R"({"pbrMetallicRoughness":{"baseColorFactor":[0.8,0.8,0.8,1]},"alphaMode":"BLEND"})");
    // Only the first part names a material, so the other two fall back on the format's default
    // one.
    c.add("meshes", "{\"primitives\":[{\"attributes\":{\"POSITION\":" + n(shifted) + ",\"COLOR_0\":" + n(rgb) +
                        "},\"indices\":" + n(corners4) + ",\"material\":0},{\"attributes\":{\"POSITION\":" + n(fromZeros) +
                        ",\"COLOR_0\":" + n(rgba) + ",\"TEXCOORD_1\":" + n(rgb) + "},\"indices\":" + n(corners4) +
                        "},{\"attributes\":{\"POSITION\":" + n(wide) + ",\"COLOR_0\":" + n(shortRgb) + "},\"mode\":5}]}");
    c.add("nodes", R"({"name":"panel","mesh":0})");
    c.add("animations", "{\"name\":\"slide\",\"samplers\":[{\"input\":" + n(early) + ",\"output\":" + n(slide) +
                            "}],\"channels\":[{\"sampler\":0,\"target\":{\"node\":0,\"path\":\"translation\"}}]}");
    write("gltf", "coloured-sparse.gltf", c.embedded());
    write("gltf", "coloured-sparse.glb", c.glb());
}

// Expects exactly the corpus folder and returns 2 on wrong usage. A seed that can't be made ends
// the program with status 1, and the files written before it stay.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <corpus folder>\n", argv[0]);
        return 2;
    }
    // Has to come before the calls below. Their own order is free, as none of them reads what
    // another has written.
    g_root = argv[1];
    plistSeeds();
    tmxSeeds();
    jsonSeeds();
    zipSeeds();
    navmeshSeeds();
    skeletonSeeds();
    particle3dSeeds();
    imageSeeds();
    tiffSeeds();
    audioSeeds();
    studioSeeds();
    gltfSeeds();
    return 0;
}
