// TrueType metrics through FreeType, .fnt text files, character maps and UTF-8 decoding.
#include "engine/text/Fonts.h"
#include "engine/base/Data.h"
#include "engine/scene/Director.h"
#include "engine/files/FileUtils.h"
#include "engine/base/Log.h"
#include "engine/render/Texture2D.h"
#include "engine/render/TextureCache.h"
#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_GLYPH_H
#include FT_STROKER_H
#include FT_OUTLINE_H
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <set>
#include <strings.h>
#include <sstream>
#include <unistd.h>
#include <vector>

namespace cc {

namespace {

// One FreeType library for the process, kept alive by every face made with it.
struct FreeTypeLibrary {
    // Null when FreeType did not start; createWithTTF and fallbackFace test it before they open a
    // face.
    FT_Library library = nullptr;
    FreeTypeLibrary() {
        if (FT_Init_FreeType(&library) != 0) library = nullptr;
    }
    ~FreeTypeLibrary() {
        if (library) FT_Done_FreeType(library);
    }
};

// The static and each Face share ownership, so FT_Done_FreeType runs after the last face is gone,
// even if an atlas outlives this static at exit.
std::shared_ptr<FreeTypeLibrary> freeTypeLibrary() {
    static const auto library = std::make_shared<FreeTypeLibrary>();
    return library;
}

// FreeType's 26.6 fixed point counts 64ths of a pixel: 96 becomes 1.5.
float from26_6(FT_Pos value) { return static_cast<float>(value) / 64.0f; }

// The key=value pairs of one .fnt line; values may be quoted.
std::map<std::string, std::string> fntFields(const std::string& line) {
    std::map<std::string, std::string> fields;
    size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
        size_t keyStart = i;
        while (i < line.size() && line[i] != '=' && line[i] != ' ' && line[i] != '\t') ++i;
        std::string key = line.substr(keyStart, i - keyStart);
        // The index stands on a blank or at the end here, so the next round goes on with the
        // following word.
        if (i >= line.size() || line[i] != '=') continue; // a word without a value (the line's tag)
        ++i;
        std::string value;
        if (i < line.size() && line[i] == '"') {
            size_t end = line.find('"', i + 1);
            // A value with no closing quote runs to the end of the line; `i` then passes the end
            // and the outer loop stops.
            if (end == std::string::npos) end = line.size();
            value = line.substr(i + 1, end - i - 1);
            i = end + 1;
        } else {
            size_t start = i;
            while (i < line.size() && line[i] != ' ' && line[i] != '\t') ++i;
            value = line.substr(start, i - start);
        }
        // A key given twice keeps its last value.
        fields[key] = value;
    }
    return fields;
}

// A missing, empty, malformed or oversized value gives `fallback`, so callers that must notice a
// missing key pass -1.
long fntNumber(const std::map<std::string, std::string>& fields, const char* key, long fallback = 0) {
    auto it = fields.find(key);
    if (it == fields.end() || it->second.empty()) return fallback;
    char* end = nullptr;
    errno = 0;
    // strtol reports overflow only through errno, which is why it is cleared just before. `end`
    // shows where reading stopped: "12px" stops at 'p' and so counts as no number.
    long value = std::strtol(it->second.c_str(), &end, 10);
    // Numbers past what any font needs (or past long) are no numbers.
    const long limit = 1L << 24;
    if (errno != 0 || value < -limit || value > limit) return fallback;
    return (end && *end == '\0') ? value : fallback;
}

// The TrueType atlases alive, by font file and size: labels of one font share the
// metrics measured so far. Entries leave with their atlas; main thread only, as labels.
std::map<std::pair<std::string, float>, FontAtlas*>& trueTypeAtlases() {
    // Plain pointers without a reference: the map keeps no atlas alive, and ~FontAtlas must take
    // its entry out.
    static std::map<std::pair<std::string, float>, FontAtlas*> atlases;
    return atlases;
}

// Keeps the trailing slash, so a file name can be appended directly; a path without a slash gives
// an empty string.
std::string directoryOf(const std::string& path) {
    size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// The CJK font Debian's fonts-wqy-microhei installs, tried after fontconfig's list.
const char* const kCjkFallbackFontFile = "/usr/share/fonts/truetype/wqy/wqy-microhei.ttc";
constexpr size_t kMaxFallbackFonts = 32;

// A font the system offers for characters a label's font lacks, with the characters it
// covers (null: ask the face).
struct FallbackFont {
    std::string file;
    // The face within the file, since a collection such as a .ttc holds several.
    int index = 0;
    FcCharSet* charset = nullptr;
};

// The process's own fontconfig configuration (let go at exit, with the coverage sets it
// handed out) and fontconfig's sans-serif list (scalable, not colour fonts, each adding
// characters the ones before lack), then the Debian fallback fonts themselves; read once.
struct SystemFonts {
    FcConfig* config = nullptr;
    std::vector<FallbackFont> fallbacks;
    SystemFonts() {
        // Without a configuration the fontconfig list is skipped and just the two fixed files
        // below are tried.
        config = FcInitLoadConfigAndFonts();
        std::set<std::string> seen;
        if (config) {
            FcPattern* pattern = FcPatternCreate();
            FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>("sans-serif"));
            FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
            // Both substitutions have to run before FcFontSort: they add the configured aliases
            // and defaults that the sort matches against.
            FcConfigSubstitute(config, pattern, FcMatchPattern);
            FcDefaultSubstitute(pattern);
            FcResult result = FcResultNoMatch;
            // The FcTrue asks fontconfig to trim fonts that add no characters to those before
            // them, which keeps the list short.
            FcFontSet* set = FcFontSort(config, pattern, FcTrue, nullptr, &result);
            for (int i = 0; set && i < set->nfont && fallbacks.size() < kMaxFallbackFonts; ++i) {
                FcPattern* font = set->fonts[i];
                FcChar8* file = nullptr;
                FcBool scalable = FcFalse, color = FcFalse;
                int index = 0;
                FcCharSet* charset = nullptr;
                if (FcPatternGetString(font, FC_FILE, 0, &file) != FcResultMatch || !file) continue;
                // A font is refused only when the property is there and says no; one that does not
                // state it is kept. The colour test below works the same way.
                if (FcPatternGetBool(font, FC_SCALABLE, 0, &scalable) == FcResultMatch && !scalable) continue;
                if (FcPatternGetBool(font, FC_COLOR, 0, &color) == FcResultMatch && color) continue;
                FcPatternGetInteger(font, FC_INDEX, 0, &index);
                std::string path(reinterpret_cast<const char*>(file));
                // File and face index together name a font, so two faces of one collection both
                // enter, but the same face does not enter twice.
                if (!seen.insert(path + "#" + std::to_string(index)).second) continue;
                FallbackFont entry;
                entry.file = path;
                entry.index = index;
                // The set belongs to the pattern, which goes with the font set below; the copy
                // holds a reference of its own that ~SystemFonts gives back.
                if (FcPatternGetCharSet(font, FC_CHARSET, 0, &charset) == FcResultMatch && charset)
                    entry.charset = FcCharSetCopy(charset);
                fallbacks.push_back(entry);
            }
            if (set) FcFontSetDestroy(set);
            FcPatternDestroy(pattern);
        }
        for (const char* file : {systemFallbackFontFile().c_str(), kCjkFallbackFontFile}) {
            // "#0" matches the key built above for face 0, so a file fontconfig already listed is
            // not added again. These entries have no charset and are asked through their face.
            if (seen.count(std::string(file) + "#0") || access(file, R_OK) != 0) continue;
            FallbackFont entry;
            entry.file = file;
            fallbacks.push_back(entry);
        }
    }
    ~SystemFonts() {
        for (FallbackFont& font : fallbacks)
            if (font.charset) FcCharSetDestroy(font.charset);
        if (config) FcConfigDestroy(config);
    }
};

SystemFonts& systemFonts() {
    static SystemFonts fonts;
    return fonts;
}

const std::vector<FallbackFont>& fallbackFonts() { return systemFonts().fallbacks; }

// The font files that already said they lack a character.
std::set<std::string>& toldMissing() {
    // Shared by the whole process, so atlases of one font file at different sizes give a single
    // message between them.
    static std::set<std::string> files;
    return files;
}

// Grows the coverage of `in` (w x h, rows packed) by `radius` with a box blur, twice.
void blurCoverage(std::vector<unsigned char>& pixels, int w, int h, int radius) {
    // Each pass blurs the rows into `tmp` and then the columns back into `pixels`. A running sum
    // makes the cost per pixel independent of the radius.
    std::vector<unsigned char> tmp(pixels.size());
    const int size = 2 * radius + 1;
    for (int pass = 0; pass < 2; ++pass) {
        for (int y = 0; y < h; ++y) {
            int sum = 0;
            for (int x = -radius; x <= radius; ++x) sum += (x >= 0 && x < w) ? pixels[y * w + x] : 0;
            for (int x = 0; x < w; ++x) {
                // Always divided by the full window, so pixels past the edge count as empty. With
                // radius 2 the window is 5, and a lone 255 becomes 51 on each of the five pixels
                // around it.
                tmp[y * w + x] = static_cast<unsigned char>(sum / size);
                // The window slides one pixel: the leftmost value leaves and the next on the right
                // enters, each only if it lies inside the image.
                const int out = x - radius, in = x + radius + 1;
                if (out >= 0) sum -= pixels[y * w + out];
                if (in < w) sum += pixels[y * w + in];
            }
        }
        for (int x = 0; x < w; ++x) {
            int sum = 0;
            for (int y = -radius; y <= radius; ++y) sum += (y >= 0 && y < h) ? tmp[y * w + x] : 0;
            for (int y = 0; y < h; ++y) {
                pixels[y * w + x] = static_cast<unsigned char>(sum / size);
                const int out = y - radius, in = y + radius + 1;
                if (out >= 0) sum -= tmp[out * w + x];
                if (in < h) sum += tmp[in * w + x];
            }
        }
    }
}

} // namespace

struct FontAtlas::Face {
    // Declared first so it is destroyed last: ~Face closes the face, then the bytes go, and only
    // then is the library let go.
    std::shared_ptr<FreeTypeLibrary> library = freeTypeLibrary();
    Data bytes; // FreeType reads the face from these bytes while it lives
    FT_Face face = nullptr;
    ~Face() {
        if (face) FT_Done_Face(face);
    }
};

// A glyph page: white pixels whose alpha is the glyphs' coverage, filled in shelves.
struct FontAtlas::Page {
    int side;                          // PAGE_SIZE, or more for a glyph of its own
    std::vector<unsigned char> pixels; // RGBA, side x side
    Texture2D* texture = nullptr;
    // True while the pixels differ from the texture; getPageTexture uploads and clears it.
    bool dirty = true;
    // The next free spot: glyphs go left to right from shelfX, and a new shelf starts shelfHeight
    // below the current one.
    int shelfX = 0, shelfY = 0, shelfHeight = 0;
    explicit Page(int pageSide = PAGE_SIZE) : side(pageSide), pixels(static_cast<size_t>(pageSide) * pageSide * 4, 0) {
        // The colour is white everywhere, even where alpha is 0, so filtering at a glyph's edge
        // blends in no dark fringe.
        for (size_t i = 0; i < pixels.size(); i += 4) pixels[i] = pixels[i + 1] = pixels[i + 2] = 255;
        // The solid block (solidRect) with a border of its own colour, for filtering.
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 4; ++x) pixels[(static_cast<size_t>(y) * side + x) * 4 + 3] = 255;
        // The first shelf starts past the 4-pixel block and a gap of 2.
        shelfX = 6;
    }
    ~Page() {
        if (texture) texture->release();
    }
};

// For a bitmap font _texture is also _bitmapPages[0]. loadBMFont retained it once for each role,
// so both releases here are due.
FontAtlas::~FontAtlas() {
    if (_texture) _texture->release();
    for (Texture2D* texture : _bitmapPages)
        if (texture) texture->release();
    if (_kind == Kind::TRUETYPE) {
        auto& atlases = trueTypeAtlases();
        auto it = atlases.find({_fontFile, _fontSize});
        // The entry is erased only if it is this atlas, so another one registered under the same
        // key stays.
        if (it != atlases.end() && it->second == this) atlases.erase(it);
    }
}

// Returns the living atlas for this file and size if there is one, else opens the font and
// registers a new one. An atlas is made only after the face has loaded and taken its size, so a
// failure leaves nothing behind. `!(fontSize > 0)` also refuses NaN.
FontAtlas* FontAtlas::createWithTTF(const std::string& fontFile, float fontSize) {
    if (fontFile.empty() || !(fontSize > 0) || fontSize > 4096) {
        log("FontAtlas: no TrueType font '%s' at size %g", fontFile.c_str(), fontSize);
        return nullptr;
    }
    FileUtils* files = FileUtils::getInstance();
    std::string path = files->fullPathForFilename(fontFile);
    // Looked up by the resolved path, so two names that lead to one file share an atlas. The same
    // path is kept as _fontFile, since the destructor searches by it.
    auto cached = trueTypeAtlases().find({path, fontSize});
    if (cached != trueTypeAtlases().end()) return cached->second;
    auto face = std::make_unique<Face>();
    face->bytes = files->getDataFromFile(path);
    if (!face->library->library || face->bytes.isNull() ||
        FT_New_Memory_Face(face->library->library, face->bytes.getBytes(), static_cast<FT_Long>(face->bytes.getSize()),
                           0, &face->face) != 0) {
        // Leaves ~Face nothing to close after a failed open.
        face->face = nullptr;
        log("FontAtlas: '%s' is no TrueType font that can be read", fontFile.c_str());
        return nullptr;
    }
    // At 72 dpi a point is a pixel, so fontSize is the em size in pixels; a size of 12.5 is passed
    // as 800 in 26.6 units.
    if (FT_Select_Charmap(face->face, FT_ENCODING_UNICODE) != 0 ||
        FT_Set_Char_Size(face->face, 0, static_cast<FT_F26Dot6>(std::lround(fontSize * 64)), 72, 72) != 0) {
        log("FontAtlas: '%s' has no Unicode characters at size %g", fontFile.c_str(), fontSize);
        return nullptr;
    }
    auto* atlas = new FontAtlas();
    atlas->_kind = Kind::TRUETYPE;
    atlas->_fontFile = path;
    atlas->_fontSize = fontSize;
    trueTypeAtlases()[{path, fontSize}] = atlas;
    atlas->_lineHeight = from26_6(face->face->size->metrics.height);
    atlas->_ascender = from26_6(face->face->size->metrics.ascender);
    if (FT_IS_SCALABLE(face->face)) {
        // y_scale turns font units into 26.6 pixels. FreeType gives the underline position as
        // negative below the baseline, so the sign is turned to make it a distance downwards.
        const FT_Fixed yScale = face->face->size->metrics.y_scale;
        atlas->_underlinePosition = -from26_6(FT_MulFix(face->face->underline_position, yScale));
        atlas->_underlineThickness = std::max(1.0f, from26_6(FT_MulFix(face->face->underline_thickness, yScale)));
    } else {
        // Fonts without outlines have no scaled underline metrics, so both values are taken from
        // the size: at 32 the line lies 3.2 down and is 2 thick.
        atlas->_underlinePosition = fontSize / 10;
        atlas->_underlineThickness = std::max(1.0f, fontSize / 16);
    }
    atlas->_face = std::move(face);
    atlas->autorelease();
    return atlas;
}

// Reads a text .fnt file into a new atlas. Unlike TrueType atlases these are not shared: each call
// parses the file again. `imageOffset` shifts each glyph's rectangle within its page image.
FontAtlas* FontAtlas::createWithBMFont(const std::string& fntFile, const Vec2& imageOffset) {
    FileUtils* files = FileUtils::getInstance();
    std::string path = files->fullPathForFilename(fntFile);
    std::string text = path.empty() ? std::string() : files->getStringFromFile(path);
    if (text.empty()) {
        log("FontAtlas: bitmap font '%s' cannot be read", fntFile.c_str());
        return nullptr;
    }
    if (text.compare(0, 3, "BMF") == 0) {
        log("FontAtlas: '%s' is a binary .fnt file; only the text form is read", fntFile.c_str());
        return nullptr;
    }
    auto* atlas = new FontAtlas();
    atlas->_kind = Kind::BITMAP;
    atlas->_fontFile = fntFile;
    if (!atlas->loadBMFont(text, path, imageOffset)) {
        // Not autoreleased yet, so a plain delete is right; loadBMFont leaves the page list in a
        // state the destructor can release.
        delete atlas;
        return nullptr;
    }
    atlas->autorelease();
    return atlas;
}

// Reads the lines first and loads the page images afterwards, since a page is needed only if the
// file as a whole makes sense. Page 0 must load; other pages may be missing, at the cost of their
// characters.
bool FontAtlas::loadBMFont(const std::string& text, const std::string& fntPath, const Vec2& imageOffset) {
    std::istringstream lines(text);
    std::string line;
    std::map<long, std::string> pageFiles;
    bool haveCommon = false;
    float base = 0;
    while (std::getline(lines, line)) {
        // getline leaves the '\r' of Windows line ends, which would otherwise stick to the last
        // value and make its number unreadable.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        std::string tag = line.substr(0, line.find_first_of(" \t"));
        auto fields = fntFields(line);
        if (tag == "info") {
            // The size may be written as negative and is taken by magnitude: size=-32 gives 32.
            _fontSize = static_cast<float>(std::fabs(static_cast<double>(fntNumber(fields, "size"))));
        } else if (tag == "common") {
            _lineHeight = static_cast<float>(fntNumber(fields, "lineHeight"));
            base = static_cast<float>(fntNumber(fields, "base"));
            haveCommon = true;
        } else if (tag == "page") {
            const long id = fntNumber(fields, "id", -1);
            // The id becomes an index into _bitmapPages, so the bound also limits how large that
            // list can grow. A page line without an id has -1 and is skipped.
            if (id >= 0 && id < MAX_BITMAP_PAGES) pageFiles[id] = fields["file"];
        } else if (tag == "char") {
            long id = fntNumber(fields, "id", -1);
            long w = fntNumber(fields, "width", -1), h = fntNumber(fields, "height", -1);
            const long page = fntNumber(fields, "page");
            // Width and height default to -1, so a line lacking either is dropped, while a 0 x 0
            // character such as a space is kept. A missing page number means page 0.
            if (id < 0 || id > 0x10FFFF || w < 0 || h < 0 || page < 0 || page >= MAX_BITMAP_PAGES) continue;
            FontLetter letter;
            letter.valid = true;
            letter.page = static_cast<int>(page);
            letter.advance = static_cast<float>(fntNumber(fields, "xadvance"));
            float yoffset = static_cast<float>(fntNumber(fields, "yoffset"));
            // The file measures down from the top of the line, the box up from the baseline. With
            // base 26, yoffset 6 and height 20 the bottom is 26 - 6 - 20 = 0, right on the
            // baseline.
            letter.box = Rect(static_cast<float>(fntNumber(fields, "xoffset")), base - yoffset - h, w, h);
            letter.textureRect = Rect(fntNumber(fields, "x") + imageOffset.x, fntNumber(fields, "y") + imageOffset.y, w, h);
            _letters[static_cast<char32_t>(id)] = letter;
        } else if (tag == "kerning") {
            long first = fntNumber(fields, "first", -1), second = fntNumber(fields, "second", -1);
            if (first >= 0 && second >= 0)
                _kernings[{static_cast<char32_t>(first), static_cast<char32_t>(second)}] =
                    static_cast<float>(fntNumber(fields, "amount"));
        }
    }
    // count() comes before the lookup because operator[] would add an empty page 0.
    if (!haveCommon || _lineHeight <= 0 || pageFiles.count(0) == 0 || pageFiles[0].empty()) {
        log("FontAtlas: '%s' is no text .fnt file (no common line height or first page)", _fontFile.c_str());
        return false;
    }
    _ascender = base;
    // A file without a usable size takes its line height as the size.
    if (_fontSize <= 0) _fontSize = _lineHeight;
    // Page images sit beside the .fnt file: names that leave its folder are refused unread.
    _bitmapPages.assign(static_cast<size_t>(pageFiles.rbegin()->first) + 1, nullptr);
    for (const auto& page : pageFiles) {
        const std::string& name = page.second;
        const bool outside = name.empty() || name[0] == '/' || name.find('\\') != std::string::npos ||
                             name == ".." || name.compare(0, 3, "../") == 0 || name.find("/../") != std::string::npos ||
                             (name.size() >= 3 && name.compare(name.size() - 3, 3, "/..") == 0);
        if (outside) {
            log("FontAtlas: the page image '%s' of '%s' is outside the font's folder; refused", name.c_str(),
                _fontFile.c_str());
            continue;
        }
        // Beside the font only; a link there that leads out of the game folders is refused.
        std::string refusal;
        std::string imagePath =
            FileUtils::getInstance()->resolveReferencedPath(fntPath, name, FileUtils::ReferenceLookup::BesideOnly, &refusal);
        if (!refusal.empty()) {
            log("FontAtlas: the page image '%s' of '%s' %s; refused", name.c_str(), _fontFile.c_str(), refusal.c_str());
            continue;
        }
        Texture2D* texture = imagePath.empty() ? nullptr : Director::getInstance()->getTextureCache()->addImage(imagePath);
        if (imagePath.empty()) imagePath = directoryOf(fntPath) + name;  // missing: named in the line below
        if (!texture) {
            log("FontAtlas: the page image '%s' of '%s' does not load", imagePath.c_str(), _fontFile.c_str());
            continue;
        }
        // One reference for each slot of _bitmapPages, given back by the destructor or by the
        // failure path below.
        texture->retain();
        _bitmapPages[static_cast<size_t>(page.first)] = texture;
    }
    _texture = _bitmapPages[0];
    if (!_texture) {
        // The pages that did load are released here and the list cleared, so the destructor does
        // not release them a second time.
        for (Texture2D* texture : _bitmapPages)
            if (texture) texture->release();
        _bitmapPages.clear();
        return false;
    }
    // A second reference for _texture, apart from the one its slot in _bitmapPages holds.
    _texture->retain();
    // A character whose page is missing, or whose rectangle leaves its image, has no pixels to show.
    for (auto& entry : _letters) {
        const Texture2D* texture = getBitmapPage(entry.second.page);
        const Rect& r = entry.second.textureRect;
        if (!texture || r.origin.x < 0 || r.origin.y < 0 || r.origin.x + r.size.width > texture->getPixelsWide() ||
            r.origin.y + r.size.height > texture->getPixelsHigh())
            entry.second.valid = false;
    }
    return true;
}

// Makes an atlas over a grid of equal cells. No letters are entered here; findLetter works each
// one out from its cell when first asked.
FontAtlas* FontAtlas::createWithCharMap(Texture2D* texture, int itemWidth, int itemHeight, int startChar) {
    if (!texture || itemWidth < 1 || itemHeight < 1) {
        log("FontAtlas: a character map needs a texture and a cell size of at least 1 x 1");
        return nullptr;
    }
    auto* atlas = new FontAtlas();
    atlas->_kind = Kind::CHARMAP;
    atlas->_texture = texture;
    texture->retain();
    atlas->_itemWidth = itemWidth;
    atlas->_itemHeight = itemHeight;
    atlas->_startChar = startChar;
    // Whole cells only: a texture 100 wide with cells of 16 has 6 columns, and the last 4 pixels
    // are not used.
    atlas->_columns = texture->getPixelsWide() / itemWidth;
    atlas->_rows = texture->getPixelsHigh() / itemHeight;
    atlas->_fontSize = atlas->_lineHeight = atlas->_ascender = static_cast<float>(itemHeight);
    atlas->autorelease();
    return atlas;
}

// Returns the metrics of a character, working them out on the first request. Failures are stored
// too, as an invalid letter, so a character is looked for only once. The references handed out,
// and the pointers in _asciiLetters, rely on _letters not moving its elements.
const FontLetter& FontAtlas::findLetter(char32_t c) {
    auto found = _letters.find(c);
    if (found != _letters.end()) {
        if (c < 128) _asciiLetters[c] = &found->second;
        return found->second;
    }
    FontLetter letter;
    if (_kind == Kind::TRUETYPE && (c < 0x20 || (c >= 0x7F && c < 0xA0))) {
        // Control characters show nothing and take no room.
    } else if (_kind == Kind::TRUETYPE) {
        // The font itself, else the first fallback that has the character, else the font's
        // missing-glyph box (glyph 0), said once per font file.
        Face* face = _face.get();
        FT_UInt index = FT_Get_Char_Index(face->face, c);
        int faceNumber = 0;
        const auto& fallbacks = fallbackFonts();
        for (size_t i = 0; index == 0 && i < fallbacks.size(); ++i) {
            // The coverage set answers without opening the font, so a fallback file is read only
            // when it is expected to have the character.
            if (fallbacks[i].charset && !FcCharSetHasChar(fallbacks[i].charset, c)) continue;
            Face* other = fallbackFace(i);
            if (!other) continue;
            FT_UInt found = FT_Get_Char_Index(other->face, c);
            if (found != 0) {
                face = other;
                index = found;
                // 0 stands for the font itself and i + 1 for fallback i; pairKerning and
                // drawGlyphImage subtract the 1 again.
                faceNumber = static_cast<int>(i) + 1;
            }
        }
        // No face had it, so the box comes from the label's own font and not from the last
        // fallback tried.
        if (index == 0) {
            face = _face.get();
            faceNumber = 0;
            if (toldMissing().insert(_fontFile).second)
                log("FontAtlas: neither '%s' nor a fallback font has U+%04X; the font's missing-glyph box is shown "
                    "(said once for this font)",
                    _fontFile.c_str(), static_cast<unsigned>(c));
        }
        if (FT_Load_Glyph(face->face, index, FT_LOAD_DEFAULT) == 0) {
            const FT_Glyph_Metrics& m = face->face->glyph->metrics;
            letter.valid = true;
            letter.advance = from26_6(face->face->glyph->advance.x);
            // The box is measured from the baseline upwards. A glyph whose top is 10 above it and
            // whose height is 12 has its bottom at -2.
            letter.box = Rect(from26_6(m.horiBearingX), from26_6(m.horiBearingY - m.height), from26_6(m.width),
                              from26_6(m.height));
            letter.face = faceNumber;
            letter.glyph = index;
        }
    } else if (_kind == Kind::CHARMAP) {
        long index = static_cast<long>(c) - _startChar;
        // Also guards the division below: a texture narrower than a cell has 0 columns, so no
        // index passes and nothing is divided by zero.
        if (index >= 0 && index < static_cast<long>(_columns) * _rows) {
            letter.valid = true;
            letter.advance = static_cast<float>(_itemWidth);
            letter.box = Rect(0, 0, _itemWidth, _itemHeight);
            // With 16 columns, cells of 10 x 12 and a first character of 32, 'A' (65) has index
            // 33: column 1, row 2, so its cell starts at (10, 24).
            letter.textureRect = Rect(static_cast<float>(index % _columns * _itemWidth),
                                      static_cast<float>(index / _columns * _itemHeight), _itemWidth, _itemHeight);
        }
    }
    // Bitmap fonts know every character they have from their file.
    const FontLetter& added = _letters.emplace(c, letter).first->second;
    if (c < 128) _asciiLetters[c] = &added;
    return added;
}

namespace {
constexpr size_t kMaxKnownKernings = 1 << 16;
}

float FontAtlas::findKerning(char32_t left, char32_t right) {
    // The OR is below 128 only when both characters are, so one comparison tests the pair.
    if ((left | right) < 128) {
        // ASCII pairs are answered from a table once asked (kerning() reads it).
        if (!_asciiKernings) {
            _asciiKernings.reset(new float[128 * 128]);
            std::fill(_asciiKernings.get(), _asciiKernings.get() + 128 * 128, std::numeric_limits<float>::quiet_NaN());
        }
        // A 128 x 128 table with the left character as the row: 'A' (65) and 'V' (86) meet at 65 *
        // 128 + 86 = 8406.
        float& known = _asciiKernings[left << 7 | right];
        // NaN marks a pair not asked yet and is the one value unequal to itself; a kerning of 0 is
        // a real answer and is kept.
        if (known != known) known = pairKerning(left, right);
        return known;
    }
    return pairKerning(left, right);
}

// Works out the kerning of a pair: from the file's table for bitmap fonts, from FreeType for
// TrueType, and 0 for character maps, whose cells are all equally wide.
float FontAtlas::pairKerning(char32_t left, char32_t right) {
    if (_kind == Kind::BITMAP) {
        auto it = _kernings.find({left, right});
        return it == _kernings.end() ? 0.0f : it->second;
    }
    if (_kind != Kind::TRUETYPE) return 0;
    // Asked once of FreeType per pair: text is laid out again whenever it changes.
    const unsigned long long key = static_cast<unsigned long long>(left) << 32 | right;
    auto known = _trueTypeKernings.find(key);
    if (known != _trueTypeKernings.end()) return known->second;
    float amount = 0;
    // Pairs are kerned by the face that draws both.
    const FontLetter& l = letter(left);
    const FontLetter& r = letter(right);
    // Glyph 0 is the missing-glyph box, which takes no kerning, and glyph numbers of different
    // faces cannot be compared.
    if (l.valid && r.valid && l.face == r.face && l.glyph != 0 && r.glyph != 0) {
        Face* face = l.face == 0 ? _face.get() : fallbackFace(static_cast<size_t>(l.face - 1));
        FT_Vector delta{0, 0};
        if (face && FT_HAS_KERNING(face->face) &&
            FT_Get_Kerning(face->face, l.glyph, r.glyph, FT_KERNING_DEFAULT, &delta) == 0)
            amount = from26_6(delta.x);
    }
    // Bounded: text of very many different characters starts the pairs afresh.
    if (_trueTypeKernings.size() >= kMaxKnownKernings) _trueTypeKernings.clear();
    _trueTypeKernings.emplace(key, amount);
    return amount;
}

// Opens fallback `index` the first time it is needed, at this atlas's size, and returns null when
// it cannot be used. The faces belong to this atlas, since a face carries its size.
FontAtlas::Face* FontAtlas::fallbackFace(size_t index) {
    const auto& fallbacks = fallbackFonts();
    if (_kind != Kind::TRUETYPE || index >= fallbacks.size()) return nullptr;
    if (_fallbacks.size() < fallbacks.size()) {
        _fallbacks.resize(fallbacks.size());
        _fallbackTried.resize(fallbacks.size(), false);
    }
    if (!_fallbackTried[index]) {
        // Marked before the attempt, so a font that fails is tried and logged just once for this
        // atlas.
        _fallbackTried[index] = true;
        auto face = std::make_unique<Face>();
        if (face->library->library &&
            FT_New_Face(face->library->library, fallbacks[index].file.c_str(), fallbacks[index].index, &face->face) == 0 &&
            FT_Select_Charmap(face->face, FT_ENCODING_UNICODE) == 0 &&
            FT_Set_Char_Size(face->face, 0, static_cast<FT_F26Dot6>(std::lround(_fontSize * 64)), 72, 72) == 0) {
            _fallbacks[index] = std::move(face);
        } else {
            log("FontAtlas: the fallback font '%s' cannot be read", fallbacks[index].file.c_str());
        }
    }
    return _fallbacks[index].get();
}

// Finds room for a width x height image and gives its page and top left corner, or false when the
// pages are used up. Only the last page is filled; space left on earlier ones is not searched.
bool FontAtlas::place(int width, int height, int& page, int& x, int& y) {
    const int padding = 2;
    if (width + padding > PAGE_SIZE || height + padding > PAGE_SIZE) {
        // A glyph larger than a page gets a page of its own, below the solid block.
        const int side = std::max(width, height + 6) + padding;
        if (side > MAX_LARGE_PAGE_SIZE || static_cast<int>(_pages.size()) >= MAX_PAGES) return false;
        _pagesStale = true;
        _pages.push_back(std::make_unique<Page>(side));
        Page* own = _pages.back().get();
        own->shelfX = side;  // full: later glyphs start a page of their own
        own->shelfY = side;
        page = static_cast<int>(_pages.size()) - 1;
        x = 0;
        y = 6;
        return true;
    }
    // An oversized glyph's page at the back is always larger than PAGE_SIZE, so ordinary glyphs
    // start a new page after it.
    if (_pages.empty() || _pages.back()->side != PAGE_SIZE) {
        if (static_cast<int>(_pages.size()) >= MAX_PAGES) return false;
        _pagesStale = true;
        _pages.push_back(std::make_unique<Page>());
    }
    Page* p = _pages.back().get();
    // The shelf is full, so the next one begins under its tallest glyph.
    if (p->shelfX + width + padding > PAGE_SIZE) {
        p->shelfY += p->shelfHeight;
        p->shelfX = 0;
        p->shelfHeight = 0;
    }
    if (p->shelfY + height + padding > PAGE_SIZE) {
        if (static_cast<int>(_pages.size()) >= MAX_PAGES) return false;
        _pagesStale = true;
        _pages.push_back(std::make_unique<Page>());
        p = _pages.back().get();
        if (p->shelfX + width + padding > PAGE_SIZE) { // below the solid block
            p->shelfY = 6;
            p->shelfX = 0;
        }
    }
    page = static_cast<int>(_pages.size()) - 1;
    x = p->shelfX;
    y = p->shelfY;
    // The padding keeps neighbours two pixels apart, so filtering does not pick up the next glyph.
    p->shelfX += width + padding;
    p->shelfHeight = std::max(p->shelfHeight, height + padding);
    return true;
}

// Brings requests that draw alike to the same values, so they share one cache key and one image.
// It has to run before imageKey().
void FontAtlas::normaliseDrawing(int& outline, int& blur, unsigned& style) {
    outline = std::clamp(outline, 0, MAX_EFFECT_SIZE);
    blur = std::clamp(blur, 0, MAX_EFFECT_SIZE);
    style &= GLYPH_BOLD | GLYPH_ITALIC | GLYPH_OUTLINE_RING;
    // Without an outline there is no ring, so the flag would only make a second copy of the plain
    // glyph.
    if (outline == 0) style &= ~unsigned(GLYPH_OUTLINE_RING);
}

// Finds the ASCII table of one way of drawing, and makes it if `make` is set. Null means there is
// none; glyphs are then found through _images alone.
FontAtlas::ImageTable* FontAtlas::imageTable(int outline, int blur, unsigned style, bool make) {
    const unsigned long long drawing = imageKey(0, outline, blur, style);
    for (const auto& table : _imageTables)
        if (table->drawing == drawing) return table.get();
    if (!make || _imageTables.size() >= MAX_IMAGE_TABLES) return nullptr;
    _imageTables.push_back(std::make_unique<ImageTable>());
    ImageTable* table = _imageTables.back().get();
    table->drawing = drawing;
    // The images drawn before the table was made enter it now.
    for (char32_t c = 0; c < 128; ++c) {
        // Characters not drawn yet stay null; glyphImage puts them in when it draws them.
        auto found = _images.find(imageKey(c, outline, blur, style));
        table->images[c] = found == _images.end() ? nullptr : &found->second;
    }
    return table;
}

// Gives a table of 128 image pointers for one way of drawing, or null when no more tables may be
// made. A null entry means that glyphImage has not drawn that character yet. The table is updated
// in place, so later images appear in it.
const GlyphImage* const* FontAtlas::findAsciiGlyphImages(int outline, int blur, unsigned style) {
    // These keep the arguments as they were passed, before normaliseDrawing changes the local
    // values.
    _askedOutline = outline;
    _askedBlur = blur;
    _askedStyle = style;
    normaliseDrawing(outline, blur, style);
    _askedTable = imageTable(outline, blur, style, true);
    return _askedTable ? _askedTable->images : nullptr;
}

// Returns the cached image or draws it now. An image that could not be drawn is cached as invalid
// as well, so it is not tried again.
const GlyphImage& FontAtlas::glyphImage(char32_t c, int outline, int blur, unsigned style) {
    normaliseDrawing(outline, blur, style);
    const unsigned long long key = imageKey(c, outline, blur, style);
    auto found = _images.find(key);
    if (found != _images.end()) return found->second;
    const GlyphImage& image = _images.emplace(key, drawGlyphImage(c, outline, blur, style)).first->second;
    if (c < 128)
        if (ImageTable* table = imageTable(outline, blur, style, false)) table->images[c] = &image;
    return image;
}

// Draws one glyph: load the outline, embolden or slant it, grow it by the outline width, render
// it, blur it, cut out the fill for a ring, and copy the coverage into a page. It returns an
// invalid image if a step fails or there is nothing to draw, as for a space. The fill must be made
// before the glyph is loaded, because drawing it reuses the face's single glyph slot.
GlyphImage FontAtlas::drawGlyphImage(char32_t c, int outline, int blur, unsigned style) {
    // The glyph's own coverage, taken out of the outline's for a ring (made first, so that
    // the reference stays valid: the map keeps its elements where they are).
    const GlyphImage* fill = (style & GLYPH_OUTLINE_RING) ? &glyphImage(c, 0, 0, style & ~unsigned(GLYPH_OUTLINE_RING))
                                                          : nullptr;
    GlyphImage image;
    const FontLetter& l = letter(c);
    Face* face = l.face == 0 ? _face.get() : fallbackFace(static_cast<size_t>(l.face - 1));
    // FT_LOAD_NO_BITMAP asks for the outline even if the font has ready-made bitmaps, since the
    // effects below work on outlines.
    if (_kind != Kind::TRUETYPE || !l.valid || !face || l.box.size.width <= 0 || l.box.size.height <= 0 ||
        FT_Load_Glyph(face->face, l.glyph, FT_LOAD_DEFAULT | FT_LOAD_NO_BITMAP) != 0)
        return image;
    FT_GlyphSlot slot = face->face->glyph;
    if (slot->format == FT_GLYPH_FORMAT_OUTLINE) {
        // The strength is a 24th of the size in 26.6 units: at size 48 it is 128, or 2 pixels.
        if (style & GLYPH_BOLD) FT_Outline_Embolden(&slot->outline, static_cast<FT_Pos>(_fontSize * 64 / 24));
        if (style & GLYPH_ITALIC) {
            // A 16.16 matrix that moves each point right by 0.2 of its height: a point 10 above
            // the baseline shifts by 2, one on the baseline stays.
            FT_Matrix shear{0x10000, static_cast<FT_Fixed>(0.2 * 0x10000), 0, 0x10000};
            FT_Outline_Transform(&slot->outline, &shear);
        }
    }
    FT_Glyph glyph = nullptr;
    if (FT_Get_Glyph(slot, &glyph) != 0) return image;
    if (outline > 0 && glyph->format == FT_GLYPH_FORMAT_OUTLINE) {
        FT_Stroker stroker = nullptr;
        if (FT_Stroker_New(face->library->library, &stroker) == 0) {
            // The radius is in 26.6 units, so `outline` pixels become outline * 64.
            FT_Stroker_Set(stroker, outline * 64, FT_STROKER_LINECAP_ROUND, FT_STROKER_LINEJOIN_ROUND, 0);
            FT_Glyph_StrokeBorder(&glyph, stroker, 0, 1); // the outer border: the glyph grown by `outline`
            FT_Stroker_Done(stroker);
        }
    }
    // On success the bitmap replaces the glyph and the old one is freed; on failure the old one is
    // still ours, which is why it is let go here.
    if (FT_Glyph_To_Bitmap(&glyph, FT_RENDER_MODE_NORMAL, nullptr, 1) != 0) {
        FT_Done_Glyph(glyph);
        return image;
    }
    auto* bitmapGlyph = reinterpret_cast<FT_BitmapGlyph>(glyph);
    const FT_Bitmap& bitmap = bitmapGlyph->bitmap;
    const int w = static_cast<int>(bitmap.width), h = static_cast<int>(bitmap.rows);
    // The blur needs a margin on each side to spread into: a 10 x 12 glyph with blur 3 takes 16 x
    // 18.
    const int pw = w + 2 * blur, ph = h + 2 * blur;
    if (w > 0 && h > 0 && (bitmap.pixel_mode == FT_PIXEL_MODE_GRAY || bitmap.pixel_mode == FT_PIXEL_MODE_MONO)) {
        std::vector<unsigned char> coverage(static_cast<size_t>(pw) * ph, 0);
        const int pitch = std::abs(bitmap.pitch);
        for (int y = 0; y < h; ++y) {
            // A negative pitch means the rows are stored bottom up, so they are read in reverse.
            const unsigned char* row = bitmap.buffer + static_cast<size_t>(bitmap.pitch < 0 ? h - 1 - y : y) * pitch;
            for (int x = 0; x < w; ++x) {
                // One-bit bitmaps hold eight pixels a byte, leftmost in the top bit: x = 10 is
                // byte 1, shifted down by 5. A set bit becomes full coverage.
                const unsigned char v = bitmap.pixel_mode == FT_PIXEL_MODE_GRAY
                                            ? row[x]
                                            : ((row[x >> 3] >> (7 - (x & 7))) & 1 ? 255 : 0);
                coverage[static_cast<size_t>(y + blur) * pw + x + blur] = v;
            }
        }
        // The two passes together reach twice the radius: blur 6 gives radius 3 and a spread of 6,
        // just the margin added above.
        if (blur > 0) blurCoverage(coverage, pw, ph, std::max(1, blur / 2));
        if (fill && fill->valid) {
            const Page* fp = _pages[static_cast<size_t>(fill->page)].get();
            const int left = bitmapGlyph->left - blur, top = bitmapGlyph->top + blur;
            const int fillLeft = static_cast<int>(fill->box.origin.x);
            const int fillTop = static_cast<int>(fill->box.origin.y + fill->box.size.height);
            for (int y = 0; y < ph; ++y)
                for (int x = 0; x < pw; ++x) {
                    // Maps a pixel of this image to the fill's by way of the baseline origin. With
                    // left -1, top 12, fill left 1 and fill top 10, the pixel (2, 2) falls on the
                    // fill's (0, 0).
                    const int col = left + x - fillLeft, row = fillTop - (top - y);
                    if (col < 0 || row < 0 || col >= static_cast<int>(fill->box.size.width) ||
                        row >= static_cast<int>(fill->box.size.height))
                        continue;
                    const size_t at = (static_cast<size_t>(fill->textureRect.origin.y + row) * fp->side +
                                       static_cast<size_t>(fill->textureRect.origin.x + col)) * 4 + 3;
                    unsigned char& v = coverage[static_cast<size_t>(y) * pw + x];
                    // Subtracted and not just cleared, so half-covered edge pixels of the fill
                    // leave a matching part of the outline and the two join smoothly.
                    v = static_cast<unsigned char>(std::max(0, v - fp->pixels[at]));
                }
        }
        int page = 0, px = 0, py = 0;
        // Only alpha is written, as the page is white already. The flags tell getPageTexture and
        // refreshStalePages that the texture is behind.
        if (place(pw, ph, page, px, py)) {
            Page* p = _pages[page].get();
            for (int y = 0; y < ph; ++y)
                for (int x = 0; x < pw; ++x)
                    p->pixels[(static_cast<size_t>(py + y) * p->side + px + x) * 4 + 3] =
                        coverage[static_cast<size_t>(y) * pw + x];
            p->dirty = true;
            _pagesStale = true;
            image.valid = true;
            image.page = page;
            image.textureRect = Rect(static_cast<float>(px), static_cast<float>(py), static_cast<float>(pw),
                                     static_cast<float>(ph));
            // The bottom left corner relative to the baseline origin, moved out by the blur margin
            // so the glyph itself stays where it was.
            image.box = Rect(static_cast<float>(bitmapGlyph->left - blur), static_cast<float>(bitmapGlyph->top - h - blur),
                             static_cast<float>(pw), static_cast<float>(ph));
        } else if (!_pagesFullTold) {
            _pagesFullTold = true;
            log("FontAtlas: the glyph pages of '%s' at size %g are full (or a glyph is larger than a page); "
                "further glyphs are not drawn",
                _fontFile.c_str(), _fontSize);
        }
    }
    FT_Done_Glyph(glyph);
    return image;
}

// Returns the page's texture, made on first use and uploaded again only if glyphs were added
// since. The Page owns the texture, so a caller who keeps it longer must retain it.
Texture2D* FontAtlas::getPageTexture(int page) {
    if (page < 0 || page >= static_cast<int>(_pages.size())) return nullptr;
    Page* p = _pages[page].get();
    if (!p->texture) {
        p->texture = new Texture2D();
        p->dirty = true;
    }
    if (p->dirty) {
        p->dirty = false;
        // The whole page is sent each time, so drawing many glyphs before asking for the texture
        // costs a single upload.
        p->texture->initWithData(p->pixels.data(), static_cast<ssize_t>(p->pixels.size()),
                                 Texture2D::PixelFormat::RGBA8888, p->side, p->side,
                                 Size(static_cast<float>(p->side), static_cast<float>(p->side)));
    }
    return p->texture;
}

// Brings the textures of all pages up to date; getPageTexture passes quickly over those that have
// not changed.
void FontAtlas::refreshStalePages() {
    _pagesStale = false;
    for (int page = 0; page < getPageCount(); ++page) getPageTexture(page);
}

// Strict decoding: overlong forms, surrogates, stray or missing continuation bytes and values past
// 0x10FFFF all give false, with `out` holding the characters before the fault. An empty text gives
// true and an empty result.
bool utf8ToUtf32(const std::string& text, std::u32string& out) {
    const auto* s = reinterpret_cast<const unsigned char*>(text.data());
    const size_t n = text.size();
    // At most one character a byte: written in place, then cut to what was decoded.
    out.resize(n);
    char32_t* const decoded = out.data();
    size_t count = 0;
    auto stop = [&](bool valid) {
        out.resize(count);
        return valid;
    };
    size_t i = 0;
    while (i < n) {
        // The lead byte gives the length and the top bits. 0xC0 and 0xC1 are left out because they
        // could only begin overlong forms, and 0xF5 and up would pass 0x10FFFF.
        unsigned char lead = s[i];
        size_t length;
        char32_t c;
        if (lead < 0x80) {
            length = 1;
            c = lead;
        } else if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
            c = lead & 0x1F;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            c = lead & 0x0F;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            c = lead & 0x07;
        } else {
            return stop(false);
        }
        // Written as a subtraction so it cannot overflow, and checked before the continuation
        // bytes are read.
        if (length > n - i) return stop(false);
        for (size_t k = 1; k < length; ++k) {
            if ((s[i + k] & 0xC0) != 0x80) return stop(false);
            // Each continuation byte adds six bits: E2 82 AC goes 0x2, 0x82, 0x20AC.
            c = (c << 6) | (s[i + k] & 0x3F);
        }
        // Faults the lead byte alone cannot show: E0 80 80 decodes to 0, which has a shorter form,
        // and ED A0 80 to the surrogate 0xD800.
        if ((length == 3 && (c < 0x800 || (c >= 0xD800 && c <= 0xDFFF))) || (length == 4 && (c < 0x10000 || c > 0x10FFFF)))
            return stop(false);
        decoded[count++] = c;
        i += length;
    }
    return stop(true);
}

const std::string& systemFallbackFontFile() {
    static const std::string file = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
    return file;
}

// Finds the file of an installed font family. `substituted` is false only if the font found really
// bears that name; otherwise the result is the nearest match or the fixed fallback file.
std::string systemFontFile(const std::string& name, bool& substituted) {
    // Answers by name, kept for the names asked so far (at most a few hundred).
    static std::map<std::string, std::pair<std::string, bool>> known;
    auto found = known.find(name);
    if (found != known.end()) {
        substituted = found->second.second;
        return found->second.first;
    }
    // The answer for an empty name, a name of 256 bytes or more, no configuration or no usable
    // match.
    std::string file = systemFallbackFontFile();
    substituted = true;
    FcConfig* config = systemFonts().config;
    if (!name.empty() && name.size() < 256 && config) {
        // The name is a family name only (never parsed as a fontconfig pattern).
        FcPattern* pattern = FcPatternCreate();
        FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(name.c_str()));
        FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
        FcConfigSubstitute(config, pattern, FcMatchPattern);
        FcDefaultSubstitute(pattern);
        FcResult result = FcResultNoMatch;
        FcPattern* match = FcFontMatch(config, pattern, &result);
        FcChar8* path = nullptr;
        int index = 0;
        // Only face 0 is accepted, because just the file name is returned and createWithTTF opens
        // face 0.
        if (match && FcPatternGetString(match, FC_FILE, 0, &path) == FcResultMatch && path &&
            FcPatternGetInteger(match, FC_INDEX, 0, &index) == FcResultMatch && index == 0) {
            // Copied into the string now, since the path belongs to `match`, which is destroyed
            // below.
            file = reinterpret_cast<const char*>(path);
            FcChar8* family = nullptr;
            // FcFontMatch offers its closest font even for an unknown name, so the names are
            // compared. A font may list several families, and a match with one of them is enough.
            for (int i = 0; FcPatternGetString(match, FC_FAMILY, i, &family) == FcResultMatch; ++i)
                if (family && strcasecmp(reinterpret_cast<const char*>(family), name.c_str()) == 0) substituted = false;
        }
        if (match) FcPatternDestroy(match);
        FcPatternDestroy(pattern);
    }
    // Once the table is full, further names are still answered but looked up afresh each time.
    if (known.size() < 256) known[name] = {file, substituted};
    return file;
}

// The reverse of utf8ToUtf32, with one to four bytes by the size of the value: 0x20AC becomes E2
// 82 AC. Values above 0x10FFFF have no encoding and add nothing.
std::string utf32ToUtf8(const std::u32string& text) {
    std::string out;
    for (const char32_t c : text) {
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c <= 0x10FFFF) {
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

} // namespace cc
