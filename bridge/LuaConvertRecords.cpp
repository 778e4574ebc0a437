// Converters of records whose field tables do not say all: a font description read under its switches, arrays of vertices and contact data.
#include "bridge/LuaValueConverters.h"
#include "bridge/internal/ConvertUtil.h"

using namespace bridge_detail;

namespace {

// t[key] as text up to its first zero byte when it is a string or a number, else `otherwise`.
std::string fieldText(lua_State* L, int lo, const char* key, const char* whenNil, const char* otherwise) {
    // Nil and a value of the wrong type are told apart: for fontName, a missing field gives
    // "Arial" while a table gives an empty string. A number is accepted as its text. The text is
    // copied into a std::string before the pop, since Lua's pointer is only good while the value
    // is held.
    pushField(L, lo, key);
    std::string text = lua_isnil(L, -1) ? whenNil : lua_isstring(L, -1) ? lua_tostring(L, -1) : otherwise;
    lua_pop(L, 1);
    return text;
}

// Runs `read` on t[key] when it is not nil; returns whether it was present.
template <class Read>
bool withField(lua_State* L, int lo, const char* key, Read read) {
    // `read` gets an absolute index and must leave the stack as it found it, because the pop
    // afterwards removes whatever is on top. A field holding false counts as present.
    pushField(L, lo, key);
    const bool present = !lua_isnil(L, -1);
    if (present) read(lua_gettop(L));
    lua_pop(L, 1);
    return present;
}

void setTable(lua_State* L, const char* key) { // value on top, table below it
    lua_pushstring(L, key);
    // The stack goes from table, value, key to table, key, value, the order lua_rawset needs.
    lua_insert(L, -2);
    lua_rawset(L, -3);
}

} // namespace

bool lua_read_FontDefinition(lua_State* L, int lo, cc::FontDefinition* outValue, const char*) {
    if (!tableAt(L, &lo, outValue)) return false;
    cc::FontDefinition& def = *outValue;
    // Both switches are reset first because the fields below set them only when present; otherwise
    // a reused definition would keep its old shadow or stroke.
    def._shadow._shadowEnabled = false;
    def._stroke._strokeEnabled = false;
    def._fontFillColor = cc::Color3B::WHITE;

    def._fontName = fieldText(L, lo, "fontName", "Arial", "");
    def._fontSize = toInt32(fieldNumber(L, lo, "fontSize", 32));
    def._alignment = static_cast<cc::TextHAlignment>(toInt32(fieldNumber(L, lo, "fontAlignmentH", 0)));
    def._vertAlignment = static_cast<cc::TextVAlignment>(toInt32(fieldNumber(L, lo, "fontAlignmentV", 0)));
    withField(L, lo, "fontFillColor", [&](int at) { lua_read_Color3B(L, at, &def._fontFillColor); });
    withField(L, lo, "fontDimensions", [&](int at) { lua_read_Size(L, at, &def._dimensions); });

    // Defaults are filled in while the switch is read, before the separate shadow fields, so that
    // those can override them.
    const bool shadowGiven = withField(L, lo, "shadowEnabled", [&](int at) {
        lua_read_bool(L, at, &def._shadow._shadowEnabled);
        if (def._shadow._shadowEnabled) {
            def._shadow._shadowOffset = cc::Size(5, 5);
            def._shadow._shadowBlur = 1;
            def._shadow._shadowOpacity = 1;
        }
    });
    // This tests that shadowEnabled was given, not that it is true: with false, the offset, blur
    // and opacity are still read, but the shadow stays off. Without the field they are ignored.
    if (shadowGiven) {
        withField(L, lo, "shadowOffset", [&](int at) { lua_read_Size(L, at, &def._shadow._shadowOffset); });
        withField(L, lo, "shadowBlur", [&](int at) { def._shadow._shadowBlur = static_cast<float>(lua_tonumber(L, at)); });
        withField(L, lo, "shadowOpacity",
                  [&](int at) { def._shadow._shadowOpacity = static_cast<float>(lua_tonumber(L, at)); });
    }

    withField(L, lo, "strokeEnabled", [&](int at) { lua_read_bool(L, at, &def._stroke._strokeEnabled); });
    // Here the value of the switch decides. With strokeEnabled true and only strokeSize = 3 given,
    // the stroke is 3 wide and blue.
    if (def._stroke._strokeEnabled) {
        def._stroke._strokeSize = 1;
        def._stroke._strokeColor = cc::Color3B::BLUE;
        withField(L, lo, "strokeColor", [&](int at) { lua_read_Color3B(L, at, &def._stroke._strokeColor); });
        withField(L, lo, "strokeSize", [&](int at) { def._stroke._strokeSize = static_cast<float>(lua_tonumber(L, at)); });
    }
    return true;
}

// After the first vertex that fails, the loop goes on but appends nothing more: good, bad, good
// adds one vertex and returns false. Elements that are not tables are skipped without failing the
// read.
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

void lua_push_PhysicsContactData(lua_State* L, const cc::PhysicsContactData* data) {
    if (!L) return;
    // Null data still pushes one value, nil, so the stack grows by one either way.
    if (!data) {
        lua_pushnil(L);
        return;
    }
    lua_createtable(L, 0, 3);
    int count = data->count;
    // The count is held between 0 and POINT_MAX, as it bounds the loop over `points` in
    // lua_push_Vec2_array.
    if (count < 0) count = 0;
    if (count > cc::PhysicsContactData::POINT_MAX) count = cc::PhysicsContactData::POINT_MAX;
    lua_push_Vec2_array(L, data->points, count);
    setTable(L, "points");
    lua_push_Vec2(L, data->normal);
    setTable(L, "normal");
    setNumber(L, "POINT_MAX", cc::PhysicsContactData::POINT_MAX);
}

