// TrueType metrics through FreeType, .fnt text files, character maps and UTF-8 decoding.
#include "engine/text/Fonts.h"
#include "engine/base/Data.h"
#include "engine/scene/Director.h"
#include "engine/files/FileUtils.h"
#include "engine/base/Log.h"
#include "engine/render/Texture2D.h"
#include <ft2build.h>
#include FT_FREETYPE_H
#include <cmath>
#include <cstdlib>
#include <sstream>
#include <vector>

namespace cc {

namespace {

// One FreeType library for the process, kept alive by every face made with it.
struct FreeTypeLibrary {
    FT_Library library = nullptr;
    FreeTypeLibrary() {
        if (FT_Init_FreeType(&library) != 0) library = nullptr;
    }
    ~FreeTypeLibrary() {
        if (library) FT_Done_FreeType(library);
    }
};

std::shared_ptr<FreeTypeLibrary> freeTypeLibrary() {
    static const auto library = std::make_shared<FreeTypeLibrary>();
    return library;
}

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
        if (i >= line.size() || line[i] != '=') continue; // a word without a value (the line's tag)
        ++i;
        std::string value;
        if (i < line.size() && line[i] == '"') {
            size_t end = line.find('"', i + 1);
            if (end == std::string::npos) end = line.size();
            value = line.substr(i + 1, end - i - 1);
            i = end + 1;
        } else {
            size_t start = i;
            while (i < line.size() && line[i] != ' ' && line[i] != '\t') ++i;
            value = line.substr(start, i - start);
        }
        fields[key] = value;
    }
    return fields;
}

long fntNumber(const std::map<std::string, std::string>& fields, const char* key, long fallback = 0) {
    auto it = fields.find(key);
    if (it == fields.end() || it->second.empty()) return fallback;
    char* end = nullptr;
    long value = std::strtol(it->second.c_str(), &end, 10);
    return (end && *end == '\0') ? value : fallback;
}

// The TrueType atlases alive, by font file and size: labels of one font share the
// metrics measured so far. Entries leave with their atlas; main thread only, as labels.
std::map<std::pair<std::string, float>, FontAtlas*>& trueTypeAtlases() {
    static std::map<std::pair<std::string, float>, FontAtlas*> atlases;
    return atlases;
}

std::string directoryOf(const std::string& path) {
    size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

} // namespace

struct FontAtlas::Face {
    std::shared_ptr<FreeTypeLibrary> library = freeTypeLibrary();
    Data bytes; // FreeType reads the face from these bytes while it lives
    FT_Face face = nullptr;
    ~Face() {
        if (face) FT_Done_Face(face);
    }
};

FontAtlas::~FontAtlas() {
    if (_texture) _texture->release();
    if (_kind == Kind::TRUETYPE) {
        auto& atlases = trueTypeAtlases();
        auto it = atlases.find({_fontFile, _fontSize});
        if (it != atlases.end() && it->second == this) atlases.erase(it);
    }
}

FontAtlas* FontAtlas::createWithTTF(const std::string& fontFile, float fontSize) {
    if (fontFile.empty() || !(fontSize > 0) || fontSize > 4096) {
        log("FontAtlas: no TrueType font '%s' at size %g", fontFile.c_str(), fontSize);
        return nullptr;
    }
    FileUtils* files = FileUtils::getInstance();
    std::string path = files->fullPathForFilename(fontFile);
    auto cached = trueTypeAtlases().find({path, fontSize});
    if (cached != trueTypeAtlases().end()) return cached->second;
    auto face = std::make_unique<Face>();
    face->bytes = files->getDataFromFile(path);
    if (!face->library->library || face->bytes.isNull() ||
        FT_New_Memory_Face(face->library->library, face->bytes.getBytes(), static_cast<FT_Long>(face->bytes.getSize()),
                           0, &face->face) != 0) {
        face->face = nullptr;
        log("FontAtlas: '%s' is no TrueType font that can be read", fontFile.c_str());
        return nullptr;
    }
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
    atlas->_face = std::move(face);
    atlas->autorelease();
    return atlas;
}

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
        delete atlas;
        return nullptr;
    }
    atlas->autorelease();
    return atlas;
}

bool FontAtlas::loadBMFont(const std::string& text, const std::string& fntPath, const Vec2& imageOffset) {
    std::istringstream lines(text);
    std::string line, pageFile;
    bool haveCommon = false;
    float base = 0;
    while (std::getline(lines, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        std::string tag = line.substr(0, line.find_first_of(" \t"));
        auto fields = fntFields(line);
        if (tag == "info") {
            _fontSize = static_cast<float>(std::fabs(static_cast<double>(fntNumber(fields, "size"))));
        } else if (tag == "common") {
            _lineHeight = static_cast<float>(fntNumber(fields, "lineHeight"));
            base = static_cast<float>(fntNumber(fields, "base"));
            haveCommon = true;
        } else if (tag == "page") {
            if (fntNumber(fields, "id", -1) == 0) pageFile = fields["file"];
        } else if (tag == "char") {
            long id = fntNumber(fields, "id", -1);
            long w = fntNumber(fields, "width", -1), h = fntNumber(fields, "height", -1);
            if (id < 0 || id > 0x10FFFF || w < 0 || h < 0 || fntNumber(fields, "page") != 0) continue;
            FontLetter letter;
            letter.valid = true;
            letter.advance = static_cast<float>(fntNumber(fields, "xadvance"));
            float yoffset = static_cast<float>(fntNumber(fields, "yoffset"));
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
    if (!haveCommon || _lineHeight <= 0 || pageFile.empty()) {
        log("FontAtlas: '%s' is no text .fnt file (no common line height or first page)", _fontFile.c_str());
        return false;
    }
    _ascender = base;
    if (_fontSize <= 0) _fontSize = _lineHeight;
    std::string imagePath = directoryOf(fntPath) + pageFile;
    if (!FileUtils::getInstance()->isReferencedPathInside(fntPath, imagePath)) {
        log("FontAtlas: the page image '%s' of '%s' lies outside the resource folders; it is not read", pageFile.c_str(),
            _fontFile.c_str());
        return false;
    }
    _texture = Director::getInstance()->getTextureCache()->addImage(imagePath);
    if (!_texture) {
        log("FontAtlas: the page image '%s' of '%s' does not load", imagePath.c_str(), _fontFile.c_str());
        return false;
    }
    _texture->retain();
    // A character whose rectangle leaves the image has no pixels to show.
    const float width = static_cast<float>(_texture->getPixelsWide()), height = static_cast<float>(_texture->getPixelsHigh());
    for (auto& entry : _letters) {
        const Rect& r = entry.second.textureRect;
        if (r.origin.x < 0 || r.origin.y < 0 || r.origin.x + r.size.width > width || r.origin.y + r.size.height > height)
            entry.second.valid = false;
    }
    return true;
}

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
    atlas->_columns = texture->getPixelsWide() / itemWidth;
    atlas->_rows = texture->getPixelsHigh() / itemHeight;
    atlas->_fontSize = atlas->_lineHeight = atlas->_ascender = static_cast<float>(itemHeight);
    atlas->autorelease();
    return atlas;
}

const FontLetter& FontAtlas::letter(char32_t c) {
    auto found = _letters.find(c);
    if (found != _letters.end()) return found->second;
    FontLetter letter;
    if (_kind == Kind::TRUETYPE) {
        FT_Face face = _face->face;
        FT_UInt index = FT_Get_Char_Index(face, c);
        if (index != 0 && FT_Load_Glyph(face, index, FT_LOAD_DEFAULT) == 0) {
            const FT_Glyph_Metrics& m = face->glyph->metrics;
            letter.valid = true;
            letter.advance = from26_6(face->glyph->advance.x);
            letter.box = Rect(from26_6(m.horiBearingX), from26_6(m.horiBearingY - m.height), from26_6(m.width),
                              from26_6(m.height));
        }
    } else if (_kind == Kind::CHARMAP) {
        long index = static_cast<long>(c) - _startChar;
        if (index >= 0 && index < static_cast<long>(_columns) * _rows) {
            letter.valid = true;
            letter.advance = static_cast<float>(_itemWidth);
            letter.box = Rect(0, 0, _itemWidth, _itemHeight);
            letter.textureRect = Rect(static_cast<float>(index % _columns * _itemWidth),
                                      static_cast<float>(index / _columns * _itemHeight), _itemWidth, _itemHeight);
        }
    }
    // Bitmap fonts know every character they have from their file.
    return _letters.emplace(c, letter).first->second;
}

float FontAtlas::kerning(char32_t left, char32_t right) const {
    if (_kind == Kind::BITMAP) {
        auto it = _kernings.find({left, right});
        return it == _kernings.end() ? 0.0f : it->second;
    }
    if (_kind != Kind::TRUETYPE || !FT_HAS_KERNING(_face->face)) return 0;
    FT_Face face = _face->face;
    FT_UInt l = FT_Get_Char_Index(face, left), r = FT_Get_Char_Index(face, right);
    FT_Vector delta{0, 0};
    if (l == 0 || r == 0 || FT_Get_Kerning(face, l, r, FT_KERNING_DEFAULT, &delta) != 0) return 0;
    return from26_6(delta.x);
}

bool utf8ToUtf32(const std::string& text, std::u32string& out) {
    out.clear();
    const auto* s = reinterpret_cast<const unsigned char*>(text.data());
    const size_t n = text.size();
    size_t i = 0;
    while (i < n) {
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
            return false;
        }
        if (length > n - i) return false;
        for (size_t k = 1; k < length; ++k) {
            if ((s[i + k] & 0xC0) != 0x80) return false;
            c = (c << 6) | (s[i + k] & 0x3F);
        }
        if ((length == 3 && (c < 0x800 || (c >= 0xD800 && c <= 0xDFFF))) || (length == 4 && (c < 0x10000 || c > 0x10FFFF)))
            return false;
        out.push_back(c);
        i += length;
    }
    return true;
}

const std::string& systemFallbackFontFile() {
    static const std::string file = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
    return file;
}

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
