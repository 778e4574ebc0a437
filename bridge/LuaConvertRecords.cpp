// Converters of the engine's larger records: font descriptions, shader records, vertices and physics results.
#include "bridge/LuaValueConverters.h"
#include "bridge/internal/ConvertUtil.h"

using namespace bridge_detail;

namespace {

// t[key] as text up to its first zero byte when it is a string or a number, else `otherwise`.
std::string fieldText(lua_State* L, int lo, const char* key, const char* whenNil, const char* otherwise) {
    pushField(L, lo, key);
    std::string text = lua_isnil(L, -1) ? whenNil : lua_isstring(L, -1) ? lua_tostring(L, -1) : otherwise;
    lua_pop(L, 1);
    return text;
}

// t[key] through lua_tointeger when it is a number (or also a numeric string), else `def`.
lua_Integer fieldInteger(lua_State* L, int lo, const char* key, lua_Integer def, bool numericStrings) {
    pushField(L, lo, key);
    const bool accepted = numericStrings ? lua_isnumber(L, -1) != 0 : lua_type(L, -1) == LUA_TNUMBER;
    lua_Integer value = accepted ? lua_tointeger(L, -1) : def;
    lua_pop(L, 1);
    return value;
}

// Runs `read` on t[key] when it is not nil; returns whether it was present.
template <class Read>
bool withField(lua_State* L, int lo, const char* key, Read read) {
    pushField(L, lo, key);
    const bool present = !lua_isnil(L, -1);
    if (present) read(lua_gettop(L));
    lua_pop(L, 1);
    return present;
}

void setTable(lua_State* L, const char* key) { // value on top, table below it
    lua_pushstring(L, key);
    lua_insert(L, -2);
    lua_rawset(L, -3);
}

} // namespace

bool lua_read_FontDefinition(lua_State* L, int lo, cc::FontDefinition* outValue, const char*) {
    if (!tableAt(L, &lo, outValue)) return false;
    cc::FontDefinition& def = *outValue;
    def._shadow._shadowEnabled = false;
    def._stroke._strokeEnabled = false;
    def._fontFillColor = cc::Color3B::WHITE;

    def._fontName = fieldText(L, lo, "fontName", "Arial", "");
    def._fontSize = toInt32(fieldNumber(L, lo, "fontSize", 32));
    def._alignment = static_cast<cc::TextHAlignment>(toInt32(fieldNumber(L, lo, "fontAlignmentH", 0)));
    def._vertAlignment = static_cast<cc::TextVAlignment>(toInt32(fieldNumber(L, lo, "fontAlignmentV", 0)));
    withField(L, lo, "fontFillColor", [&](int at) { lua_read_Color3B(L, at, &def._fontFillColor); });
    withField(L, lo, "fontDimensions", [&](int at) { lua_read_Size(L, at, &def._dimensions); });

    const bool shadowGiven = withField(L, lo, "shadowEnabled", [&](int at) {
        lua_read_bool(L, at, &def._shadow._shadowEnabled);
        if (def._shadow._shadowEnabled) {
            def._shadow._shadowOffset = cc::Size(5, 5);
            def._shadow._shadowBlur = 1;
            def._shadow._shadowOpacity = 1;
        }
    });
    if (shadowGiven) {
        withField(L, lo, "shadowOffset", [&](int at) { lua_read_Size(L, at, &def._shadow._shadowOffset); });
        withField(L, lo, "shadowBlur", [&](int at) { def._shadow._shadowBlur = static_cast<float>(lua_tonumber(L, at)); });
        withField(L, lo, "shadowOpacity",
                  [&](int at) { def._shadow._shadowOpacity = static_cast<float>(lua_tonumber(L, at)); });
    }

    withField(L, lo, "strokeEnabled", [&](int at) { lua_read_bool(L, at, &def._stroke._strokeEnabled); });
    if (def._stroke._strokeEnabled) {
        def._stroke._strokeSize = 1;
        def._stroke._strokeColor = cc::Color3B::BLUE;
        withField(L, lo, "strokeColor", [&](int at) { lua_read_Color3B(L, at, &def._stroke._strokeColor); });
        withField(L, lo, "strokeSize", [&](int at) { def._stroke._strokeSize = static_cast<float>(lua_tonumber(L, at)); });
    }
    return true;
}

bool lua_read_TTFConfig(lua_State* L, int lo, cc::TTFConfig* outValue, const char*) {
    if (!tableAt(L, &lo, outValue)) return false;
    outValue->fontFilePath = fieldText(L, lo, "fontFilePath", "", "");
    outValue->fontSize = static_cast<float>(fieldInteger(L, lo, "fontSize", 0, true));
    outValue->glyphs = static_cast<cc::GlyphCollection>(static_cast<int>(fieldInteger(L, lo, "glyphs", 1, false)));
    // The record keeps its own copy: the Lua string may be collected while the engine still uses it.
    outValue->customGlyphs = fieldText(L, lo, "customGlyphs", "", "");
    pushField(L, lo, "distanceFieldEnabled");
    outValue->distanceFieldEnabled = lua_isboolean(L, -1) && lua_toboolean(L, -1);
    lua_pop(L, 1);
    outValue->outlineSize = static_cast<int>(fieldInteger(L, lo, "outlineSize", 0, false));
    return true;
}

bool lua_read_TexParams(lua_State* L, int lo, cc::TexParams* outValue, const char*) {
    if (!tableAt(L, &lo, outValue)) return false;
    outValue->minFilter = toUInt32(fieldNumber(L, lo, "minFilter", 0));
    outValue->magFilter = toUInt32(fieldNumber(L, lo, "magFilter", 0));
    outValue->wrapS = toUInt32(fieldNumber(L, lo, "wrapS", 0));
    outValue->wrapT = toUInt32(fieldNumber(L, lo, "wrapT", 0));
    return true;
}

bool lua_read_Uniform(lua_State* L, int lo, cc::Uniform* outValue, const char*) {
    if (!tableAt(L, &lo, outValue)) return false;
    outValue->location = static_cast<int>(fieldInteger(L, lo, "location", 0, true));
    outValue->size = static_cast<int>(fieldInteger(L, lo, "size", 0, true));
    outValue->type = static_cast<unsigned int>(fieldInteger(L, lo, "type", 0, true));
    outValue->name = fieldText(L, lo, "name", "", "");
    return true;
}

bool lua_read_VertexAttrib(lua_State* L, int lo, cc::VertexAttrib* outValue, const char*) {
    if (!tableAt(L, &lo, outValue)) return false;
    outValue->index = static_cast<unsigned int>(fieldInteger(L, lo, "index", 0, true));
    outValue->size = static_cast<int>(fieldInteger(L, lo, "size", 0, true));
    outValue->type = static_cast<unsigned int>(fieldInteger(L, lo, "type", 0, true));
    outValue->name = fieldText(L, lo, "name", "", "");
    return true;
}

bool lua_read_MeshVertexAttrib(lua_State* L, int lo, cc::MeshVertexAttrib* outValue, const char*) {
    if (!tableAt(L, &lo, outValue)) return false;
    outValue->size = toInt32(fieldNumber(L, lo, "size", 0));
    outValue->type = toUInt32(fieldNumber(L, lo, "type", 0));
    outValue->vertexAttrib = toInt32(fieldNumber(L, lo, "vertexAttrib", 0));
    outValue->attribSizeBytes = toInt32(fieldNumber(L, lo, "attribSizeBytes", 0));
    return true;
}

bool lua_read_V3F_C4B_T2F(lua_State* L, int lo, cc::V3F_C4B_T2F* outValue, const char*) {
    if (!tableAt(L, &lo, outValue)) return false;
    bool ok = true;
    auto part = [&](const char* key, auto read) {
        if (!ok) return;
        pushField(L, lo, key);
        ok = lua_istable(L, -1) && read(lua_gettop(L));
        lua_pop(L, 1);
    };
    part("vertices", [&](int at) { return lua_read_Vec3(L, at, &outValue->vertices); });
    part("colors", [&](int at) { return lua_read_Color4B(L, at, &outValue->colors); });
    part("texCoords", [&](int at) { return lua_read_Tex2F(L, at, &outValue->texCoords); });
    return ok;
}

bool lua_read_V3F_C4B_T2F_vector(lua_State* L, int lo, std::vector<cc::V3F_C4B_T2F>* ret, const char*) {
    if (!tableAt(L, &lo, ret)) return false;
    bool allRead = true;
    const size_t n = lua_objlen(L, lo);
    for (size_t i = 1; i <= n; ++i) {
        lua_pushinteger(L, static_cast<lua_Integer>(i));
        lua_gettable(L, lo);
        if (lua_istable(L, -1)) {
            cc::V3F_C4B_T2F vertex;
            if (!lua_read_V3F_C4B_T2F(L, lua_gettop(L), &vertex))
                allRead = false;
            else if (allRead)
                ret->push_back(vertex);
        }
        lua_pop(L, 1);
    }
    return allRead;
}

bool lua_read_PhysicsMaterial(lua_State* L, int lo, cc::PhysicsMaterial* outValue, const char*) {
    if (!tableAt(L, &lo, outValue)) return false;
    outValue->density = fieldFloat(L, lo, "density");
    outValue->restitution = fieldFloat(L, lo, "restitution");
    outValue->friction = fieldFloat(L, lo, "friction");
    return true;
}

void lua_push_FontDefinition(lua_State* L, const cc::FontDefinition& value) {
    if (!L) return;
    lua_createtable(L, 0, 13);
    setString(L, "fontName", value._fontName.c_str());
    setNumber(L, "fontSize", value._fontSize);
    setNumber(L, "fontAlignmentH", static_cast<int>(value._alignment));
    setNumber(L, "fontAlignmentV", static_cast<int>(value._vertAlignment));
    lua_push_Color3B(L, value._fontFillColor);
    setTable(L, "fontFillColor");
    lua_push_Size(L, value._dimensions);
    setTable(L, "fontDimensions");
    setBool(L, "shadowEnabled", value._shadow._shadowEnabled);
    lua_push_Size(L, value._shadow._shadowOffset);
    setTable(L, "shadowOffset");
    setNumber(L, "shadowBlur", value._shadow._shadowBlur);
    setNumber(L, "shadowOpacity", value._shadow._shadowOpacity);
    setBool(L, "strokeEnabled", value._stroke._strokeEnabled);
    lua_push_Color3B(L, value._stroke._strokeColor);
    setTable(L, "strokeColor");
    setNumber(L, "strokeSize", value._stroke._strokeSize);
}

void lua_push_TTFConfig(lua_State* L, const cc::TTFConfig& value) {
    if (!L) return;
    lua_createtable(L, 0, 6);
    setString(L, "fontFilePath", value.fontFilePath.c_str());
    setNumber(L, "fontSize", value.fontSize);
    setNumber(L, "glyphs", static_cast<int>(value.glyphs));
    setString(L, "customGlyphs", value.customGlyphs.c_str());
    setBool(L, "distanceFieldEnabled", value.distanceFieldEnabled);
    setNumber(L, "outlineSize", value.outlineSize);
}

void lua_push_TexParams(lua_State* L, const cc::TexParams& value) {
    if (!L) return;
    lua_createtable(L, 0, 4);
    setNumber(L, "minFilter", value.minFilter);
    setNumber(L, "magFilter", value.magFilter);
    setNumber(L, "wrapS", value.wrapS);
    setNumber(L, "wrapT", value.wrapT);
}

void lua_push_Uniform(lua_State* L, const cc::Uniform& value) {
    if (!L) return;
    lua_createtable(L, 0, 4);
    setNumber(L, "location", value.location);
    setNumber(L, "size", value.size);
    setNumber(L, "type", value.type);
    setString(L, "name", value.name.c_str());
}

void lua_push_VertexAttrib(lua_State* L, const cc::VertexAttrib& value) {
    if (!L) return;
    lua_createtable(L, 0, 4);
    setNumber(L, "index", value.index);
    setNumber(L, "size", value.size);
    setNumber(L, "type", value.type);
    setString(L, "name", value.name.c_str());
}

void lua_push_MeshVertexAttrib(lua_State* L, const cc::MeshVertexAttrib& value) {
    if (!L) return;
    lua_createtable(L, 0, 4);
    setNumber(L, "size", value.size);
    setNumber(L, "type", value.type);
    setNumber(L, "vertexAttrib", value.vertexAttrib);
    setNumber(L, "attribSizeBytes", value.attribSizeBytes);
}

void lua_push_PhysicsMaterial(lua_State* L, const cc::PhysicsMaterial& value) {
    if (!L) return;
    lua_createtable(L, 0, 3);
    setNumber(L, "density", value.density);
    setNumber(L, "restitution", value.restitution);
    setNumber(L, "friction", value.friction);
}

void lua_push_PhysicsContactData(lua_State* L, const cc::PhysicsContactData* data) {
    if (!L) return;
    if (!data) {
        lua_pushnil(L);
        return;
    }
    lua_createtable(L, 0, 3);
    int count = data->count;
    if (count < 0) count = 0;
    if (count > cc::PhysicsContactData::POINT_MAX) count = cc::PhysicsContactData::POINT_MAX;
    lua_push_Vec2_array(L, data->points, count);
    setTable(L, "points");
    lua_push_Vec2(L, data->normal);
    setTable(L, "normal");
    setNumber(L, "POINT_MAX", cc::PhysicsContactData::POINT_MAX);
}

void lua_push_PhysicsRayCastInfo(lua_State* L, const cc::PhysicsRayCastInfo& info) {
    if (!L) return;
    lua_createtable(L, 0, 6);
    if (info.shape)
        lua_push_ref_object(L, info.shape->_ID, &info.shape->_luaID, info.shape, "cc.PhysicsShape");
    else
        lua_pushnil(L);
    setTable(L, "shape");
    lua_push_Vec2(L, info.start);
    setTable(L, "start");
    lua_push_Vec2(L, info.end);
    setTable(L, "ended");
    lua_push_Vec2(L, info.contact);
    setTable(L, "contact");
    lua_push_Vec2(L, info.normal);
    setTable(L, "normal");
    setNumber(L, "fraction", info.fraction);
}
