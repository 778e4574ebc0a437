// CCPoint, CCRect and CCSize: class tables whose calls build plain point, rect and size tables.
#include "bindings/manual/deprecated/LegacyRows.h"

namespace {

struct Point {
    static constexpr const char* type = "CCPoint";
    static constexpr int numbers = 2;
    static void push(lua_State* L, const float* v) { lua_push_Vec2(L, cc::Vec2(v[0], v[1])); }
};
struct RectShape {
    static constexpr const char* type = "CCRect";
    static constexpr int numbers = 4;
    static void push(lua_State* L, const float* v) { lua_push_Rect(L, cc::Rect(v[0], v[1], v[2], v[3])); }
};
struct SizeShape {
    static constexpr const char* type = "CCSize";
    static constexpr int numbers = 2;
    static void push(lua_State* L, const float* v) { lua_push_Size(L, cc::Size(v[0], v[1])); }
};

// The argument-less form: the class table alone gives a value of zeros.
template <class Shape>
int zero_form(lua_State* L) {
    tolua_Error err;
    if (!tolua_isusertable(L, 1, Shape::type, 0, &err) || !tolua_isnoobj(L, 2, &err))
        return bind_type_error(L, "new", &err);
    const float zeros[4] = {};
    Shape::push(L, zeros);
    return 1;
}

// The full form; it falls back to the form it replaced when its checks fail.
template <class Shape>
int full_form(lua_State* L) {
    tolua_Error err;
    bool applies = tolua_isusertable(L, 1, Shape::type, 0, &err);
    for (int lo = 2; applies && lo < 2 + Shape::numbers; ++lo) applies = tolua_isnumber(L, lo, 0, &err);
    if (!applies || !tolua_isnoobj(L, 2 + Shape::numbers, &err)) return zero_form<Shape>(L);
    float v[4] = {};
    for (int i = 0; i < Shape::numbers; ++i) v[i] = static_cast<float>(tolua_tonumber(L, i + 2, 0));
    Shape::push(L, v);
    return 1;
}

// Each form goes under "new", "new_local" and ".call" (the class table called), the
// argument-less one first, so that the full form replaces it in the class table.
template <class Shape>
// @lua static CCPoint:new([x: number, y: number]) -> Vec2
// @lua static CCPoint:new_local([x: number, y: number]) -> Vec2
// @does A plain point table {x, y} (zeros without arguments); CCPoint(x, y) does the same.
// @lua static CCRect:new([x: number, y: number, width: number, height: number]) -> Rect
// @lua static CCRect:new_local([x: number, y: number, width: number, height: number]) -> Rect
// @does A plain rectangle table {x, y, width, height}; CCRect(...) does the same.
// @lua static CCSize:new([width: number, height: number]) -> Size
// @lua static CCSize:new_local([width: number, height: number]) -> Size
// @does A plain size table {width, height}; CCSize(...) does the same.
// @class CCPoint The old interface's point: its calls build plain {x, y} tables.
// @class CCRect The old interface's rectangle: its calls build plain {x, y, width, height} tables.
// @class CCSize The old interface's size: its calls build plain {width, height} tables.
void register_value_class(lua_State* L) {
    tolua_usertype(L, Shape::type);
    tolua_cclass(L, Shape::type, Shape::type, "", nullptr);
    tolua_beginmodule(L, Shape::type);
    for (lua_CFunction row : {zero_form<Shape>, full_form<Shape>}) {
        tolua_function(L, "new", row);
        tolua_function(L, "new_local", row);
        tolua_function(L, ".call", row);
    }
    tolua_endmodule(L);
}

} // namespace

int register_legacy_value_classes(lua_State* L) {
    register_value_class<Point>(L);
    register_value_class<RectShape>(L);
    register_value_class<SizeShape>(L);
    return 0;
}
