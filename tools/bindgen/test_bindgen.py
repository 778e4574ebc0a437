"""Unit tests of the binding generator: refused descriptions name file and line, and rows come out as described."""
import os
import re
import shutil
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.dont_write_bytecode = True
sys.path.insert(0, HERE)

import bindgen  # noqa: E402
from describe import DescriptionError, read_module  # noqa: E402

ROOT = os.path.normpath(os.path.join(HERE, "..", ".."))

HEADER = """module cc
namespace cc
binding-prefix lua_cc
registrar-prefix register_cc
register-all register_cc_bindings
"""
ORDER = HEADER + """Ref   Ref   -        no rows
Node  Node  cc.Ref
Scene Scene cc.Node  no rows
"""


class Fixture(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="bindgen_test_")
        self.out = os.path.join(self.dir, "out")

    def tearDown(self):
        shutil.rmtree(self.dir)

    def module(self, order=ORDER, **families):
        with open(os.path.join(self.dir, "registration.order"), "w") as f:
            f.write(order)
        for name, text in families.items():
            with open(os.path.join(self.dir, name + ".bind"), "w") as f:
                f.write(text)
        return self.dir

    def function(self, text, name):
        m = re.search(r"int %s\(lua_State\* L\) \{.*?\n\}" % name, re.sub(r'#line [^\n]*\n', "", text), re.S)
        self.assertIsNotNone(m, name)
        return m.group(0)

    def generate(self, order=ORDER, **families):
        bindgen.generate(self.module(order=order, **families), self.out, self.dir, ["runtime.h"])
        texts = {}
        for name in os.listdir(self.out):
            with open(os.path.join(self.out, name)) as f:
                texts[name] = f.read()
        return texts


class RefusedDescriptions(Fixture):
    # (name, registration order, family text, file that the message names, line, words in the message)
    CASES = [
        ("unknown argument kind", ORDER, "class cc.Node\n| setTag | 1: integer | receiver |\n", "node.bind", 2, "unknown kind 'integer'"),
        ("unknown result kind", ORDER, "class cc.Node\n| getTag | 0 | Integer |\n", "node.bind", 2, "unknown kind 'Integer'"),
        ("duplicate row", ORDER, "class cc.Node\n| getTag | 0 | number |\n\n| getTag | 0 | number |\n", "node.bind", 4, "duplicate row getTag"),
        ("class before its base", HEADER + "Ref Ref - no rows\nScene Scene cc.Node no rows\nNode Node cc.Ref no rows\n", "", "registration.order", 7,
         "Scene is registered before its base cc.Node"),
        ("class registered twice", HEADER + "Ref Ref - no rows\nRef Ref - no rows\n", "", "registration.order", 7, "registered twice"),
        ("unknown switch", ORDER, "class cc.Node\n| getTag | 0 | number |\n  - mesage: x\n", "node.bind", 3, "unknown switch 'mesage'"),
        ("count without its kinds", ORDER, "class cc.Node\n| setTag | 2: int | receiver |\n", "node.bind", 2, "gives 1 kinds for the count 2"),
        ("class not registered", ORDER, "class cc.Sprite\nrows 1\n| getTag | 0 | number |\n", "node.bind", 1, "not in the registration order"),
        ("base differs", ORDER, "class cc.Node\nbase -\nrows 1\n| init | 0 | bool |\n", "node.bind", 1, "Lua base ''"),
        ("constructor not named new", ORDER, "class cc.Node\n| make | constructor: 0 | new |\n", "node.bind", 2, "only the row 'new'"),
        ("bad expect", ORDER, "class cc.Node\n| getTag | 0 | number |\n  - expect: two\n", "node.bind", 3, "expect takes a number"),
        ("call past the arguments", ORDER, "class cc.Node\n| f | 1: int | receiver |\n  - call: g($self, $2)\n", "node.bind", 2, "uses $2"),
        ("field of an object kind", ORDER, "class cc.Node\nrows 0\nfield parent: cc.Node\n", "node.bind", 3,
         "a field holds a number"),
        ("field without a kind", ORDER, "class cc.Node\nrows 0\nfield tag\n", "node.bind", 3, "field <member>: <kind>"),
        ("field named like a row", ORDER, "class cc.Node\nrows 1\n| tag | 0 | number |\nfield tag: int\n", "node.bind", 4,
         "has the name of a row"),
        ("field twice", ORDER, "class cc.Node\nrows 0\nfield tag: int\nfield tag: int\n", "node.bind", 4, "described twice"),
        ("hand-written without a function", ORDER, "class cc.Node\n| f | (function) | no result |\n  - hand-written:\n", "node.bind", 3,
         "hand-written names the C function"),
        ("results for other case count", ORDER, "class cc.Node\n| f | overloads: 0; 1: int | number |\n  - results: bool\n", "node.bind", 3,
         "results gives 1 kinds for 2 cases"),
        ("unknown receiver test", "receiver-test early\n" + ORDER, "", "registration.order", 1, "receiver-test is one of"),
    ]

    def test_refusals_name_file_and_line(self):
        for name, order, family, file, line, words in self.CASES:
            with self.subTest(name):
                directory = self.module(order=order, node=family)
                with self.assertRaises(DescriptionError) as caught:
                    read_module(directory)
                self.assertEqual(os.path.basename(caught.exception.path), file)
                self.assertEqual(caught.exception.line, line)
                self.assertIn(words, str(caught.exception))

    def test_command_line_fails_the_build(self):
        directory = self.module(node="class cc.Node\n| setTag | 1: integer | receiver |\n")
        stderr = sys.stderr
        try:
            sys.stderr = open(os.devnull, "w")
            status = bindgen.main(["--module-dir", directory, "--out-dir", self.out])
        finally:
            sys.stderr.close()
            sys.stderr = stderr
        self.assertEqual(status, 1)
        self.assertFalse(os.path.exists(self.out))


class GeneratedRows(Fixture):
    def test_template_and_switches(self):
        texts = self.generate(node="""class cc.Node
rows 11
| new | constructor: 0 | new |
| setTag | 1: int | receiver |
| removeChild | 1: cc.Node; 2: cc.Node, bool | receiver |
| removeFromParent | overloads: 1: bool → removeFromParentAndCleanup; 0 | receiver |
| create | static: 0 | cc.Node |
| find | static overloads: 1: string; 2: string, int | cc.Node |
| endToLua | 0 → end | receiver |
  - message: cc.Director:end
| getId | 0 | number |
  - binding: lua_cc_Node_getID
  - expect: 3
| setBlendFunc | 1: BlendFunc | receiver |
  - export
| setFlag | 1: bool; 0 | receiver |
  - default: 1 = true
| broken | 1: unconvertible | none |
""")
        code = texts["cc_node.cpp"]
        self.assertIn('bind_push_new(L, new cc::Node(), "cc.Node")', self.function(code, "lua_cc_Node_constructor"))
        self.assertIn('"cc.Node:Node", argc, 0', code)
        set_tag = self.function(code, "lua_cc_Node_setTag")
        self.assertIn('bind_self<cc::Node>(L, bind_class_cc_Node, "lua_cc_Node_setTag")', set_tag)
        self.assertIn('bind_invalid_arguments(L, "lua_cc_Node_setTag")', set_tag)
        self.assertIn("self->setTag(bind_int(a1));", set_tag)
        self.assertIn('bind_read_int(L, 2, &a1, "cc.Node:setTag")', set_tag)
        # An object of a class the unit registers is told by its class's mark first.
        self.assertIn('bind_read_object<cc::Node>(L, 2, bind_class_cc_Node, &a1, "cc.Node:removeChild")',
                      self.function(code, "lua_cc_Node_removeChild"))
        # One signature with two counts: the smallest count is expected.
        self.assertIn('BIND_COUNT_METHOD, "cc.Node:removeChild", argc, 1', code)
        # Overloads: the arrow names the engine function, the last case gives the expected count.
        remove = self.function(code, "lua_cc_Node_removeFromParent")
        self.assertIn("self->removeFromParentAndCleanup(a1);", remove)
        self.assertIn("self->removeFromParent();", remove)
        self.assertNotIn("bind_invalid_arguments", remove)
        self.assertIn('"cc.Node:removeFromParent", argc, 0', remove)
        self.assertIn('BIND_COUNT_STATIC, "cc.Node:create", argc, 0', code)
        self.assertIn('lua_push_object(L, "cc.Node", r);', code)
        self.assertIn('BIND_COUNT_STATIC_OVERLOADS, "cc.Node:find", argc, 2', code)
        self.assertIn("cc::Node::find(a1, bind_int(a2))", code)
        # A string argument is read from its slot first, the converter deciding the rest.
        self.assertIn('bind_read_string(L, 2, &a1, "cc.Node:find")', self.function(code, "lua_cc_Node_find"))
        end = self.function(code, "lua_cc_Node_endToLua")
        self.assertIn("self->end();", end)
        self.assertIn('"cc.Director:end", argc, 0', end)
        self.assertIn('"lua_cc_Node_getID"', code)
        self.assertIn('"cc.Node:getId", argc, 3', code)
        self.assertIn("\nint lua_cc_Node_setBlendFunc(lua_State* L)", code)
        self.assertIn("\nstatic int lua_cc_Node_setTag(lua_State* L)", code)
        self.assertIn("int lua_cc_Node_setBlendFunc(lua_State* L);", texts["bindings_cc.h"])
        flag = self.function(code, "lua_cc_Node_setFlag")
        self.assertIn("self->setFlag(a1);", flag)
        self.assertIn("self->setFlag(true);", flag)
        broken = self.function(code, "lua_cc_Node_broken")
        self.assertNotIn("self->broken", broken)

    def test_hand_written_row_takes_its_place(self):
        texts = self.generate(node="""class cc.Node
rows 2
| setHandler | (function) | no result |
  - hand-written: node_setHandler
| getTag | () | number |
""")
        code = texts["cc_node.cpp"]
        self.assertNotIn("lua_cc_Node_setHandler", code)
        self.assertIn('tolua_function(L, "setHandler", node_setHandler);', code)
        self.assertIn("int node_setHandler(lua_State* L);", texts["bindings_cc.h"])

    def test_fields(self):
        texts = self.generate(node="""class cc.Node
rows 1
field x: number
| getTag | 0 | number |
field kind: int
field name: string, read-only
field visible: bool
field color: Color4B
""")
        code = texts["cc_node.cpp"]
        getter = self.function(code, "lua_cc_Node_get_x")
        self.assertIn('bind_self<cc::Node>(L, bind_class_cc_Node, "lua_cc_Node_get_x")', getter)
        self.assertIn("lua_pushnumber(L, static_cast<lua_Number>(self->x));", getter)
        setter = self.function(code, "lua_cc_Node_set_x")
        self.assertIn('if (!bind_read_number(L, 2, &a1, "cc.Node:x")) return bind_invalid_arguments(L, "lua_cc_Node_set_x");',
                      setter)
        self.assertIn("self->x = a1;", setter)
        # Integers go through the int converter, which also fills an enumeration.
        self.assertIn("self->kind = bind_int(a1);", self.function(code, "lua_cc_Node_set_kind"))
        self.assertIn("bind_push_string(L, self->name);", self.function(code, "lua_cc_Node_get_name"))
        self.assertIn("lua_pushboolean(L, self->visible ? 1 : 0);", self.function(code, "lua_cc_Node_get_visible"))
        self.assertIn("lua_push_Color4B(L, self->color);", self.function(code, "lua_cc_Node_get_color"))
        self.assertIn("lua_read_Color4B(L, 2, &a1", self.function(code, "lua_cc_Node_set_color"))
        self.assertNotIn("lua_cc_Node_set_name", code)
        self.assertIn('tolua_variable(L, "x", lua_cc_Node_get_x, lua_cc_Node_set_x);', code)
        self.assertIn('tolua_variable(L, "name", lua_cc_Node_get_name, nullptr);', code)
        # Fields are no rows: the count states the rows alone.
        self.assertEqual(code.count("tolua_function("), 1)

    def test_compile_errors_point_at_the_row(self):
        texts = self.generate(node="class cc.Node\nrows 1\n| getTag | 0 | number |\n")
        code = texts["cc_node.cpp"]
        call = code.index("self->getTag()")
        self.assertIn('#line 3 "node.bind"', code[code.rindex("#line", 0, call):call])

    def test_registration_order_bases_and_type_maps(self):
        texts = self.generate(node="class cc.Node\nrows 1\n| getTag | 0 | number |\n")
        reg = texts["cc_registration.cpp"]
        self.assertLess(reg.index("register_cc_Ref(L);"), reg.index("register_cc_Node(L);"))
        self.assertLess(reg.index("register_cc_Node(L);"), reg.index("register_cc_Scene(L);"))
        self.assertIn('BindClass bind_class_cc_Scene = {"cc.Scene", &bind_class_cc_Node};', reg)
        self.assertIn('BindClass bind_class_cc_Ref = {"cc.Ref", nullptr};', reg)
        # Classes without a description are registered with no rows.
        self.assertIn('tolua_cclass(L, "Scene", "cc.Scene", "cc.Node", nullptr);', reg)
        self.assertIn('lua_register_class_type<cc::Scene>("Scene", "cc.Scene");', reg)
        node = texts["cc_node.cpp"]
        self.assertIn('tolua_function(L, "getTag", lua_cc_Node_getTag);', node)
        self.assertIn("Do not edit", node)

    def test_another_module_with_foreign_bases(self):
        order = """module ccui
namespace cc::ui
binding-prefix lua_cc_ui
registrar-prefix register_ui
register-all register_ui_bindings
receiver unchecked
Widget  Widget  cc.ProtectedNode  no rows
Button  Button  ccui.Widget
"""
        texts = self.generate(order=order, button="""class ccui.Button
rows 8
| setTitleText | 1: string | receiver |
| setPressedActionEnabled | 1: bool | receiver |
| getTitleRenderer | 0 | cc.Label |
| addTouchEventListener | 1: function | receiver |
| setSizeInPercent | 1: Vec2 | receiver |
| addNodes | 1: cc.Node array | receiver |
| setPeer | 1: cc.Node | receiver |
| setSibling | 1: ccui.Button | receiver |
""")
        code = texts["ccui_button.cpp"]
        self.assertIn('bind_self_unchecked<cc::ui::Button>(L, bind_class_ccui_Button, "lua_cc_ui_Button_setTitleText")', code)
        self.assertIn('"ccui.Button:setTitleText", argc, 1', code)
        self.assertIn('lua_push_object(L, "cc.Label", r);', code)
        self.assertIn("self->addTouchEventListener(nullptr);", code)
        self.assertIn("cc::Vec2 a1{};", code)
        self.assertIn("cc::Vector<cc::Node*> a1;", code)
        self.assertIn("lua_read_object_vector<cc::Node>(L, 2, &a1", code)
        # Another unit's class goes to the converter; this unit's own to its mark first.
        self.assertIn('lua_read_object<cc::Node>(L, 2, "cc.Node", &a1', self.function(code, "lua_cc_ui_Button_setPeer"))
        self.assertIn("bind_read_object<cc::ui::Button>(L, 2, bind_class_ccui_Button, &a1",
                      self.function(code, "lua_cc_ui_Button_setSibling"))
        self.assertIn("int register_ui_Button(lua_State* L)", code)
        reg = texts["ccui_registration.cpp"]
        self.assertIn("extern BindClass bind_class_cc_ProtectedNode;", reg)
        self.assertIn('BindClass bind_class_ccui_Widget = {"ccui.Widget", &bind_class_cc_ProtectedNode};', reg)
        self.assertIn('tolua_module(L, "ccui", 0);', reg)
        self.assertIn('lua_register_class_type<cc::ui::Widget>("Widget", "ccui.Widget");', reg)

    def test_the_repository_descriptions_generate(self):
        out = os.path.join(self.dir, "cc")
        written = bindgen.generate(os.path.join(ROOT, "bindings", "cc"), out, ROOT, [])
        self.assertTrue(any(p.endswith("cc_node.cpp") for p in written))
        module = read_module(os.path.join(ROOT, "bindings", "cc"))
        self.assertEqual(len(module.order), 269)
        self.assertEqual(len(module.classes["cc.Node"].rows), 147)
        self.assertEqual(len(module.classes["cc.Director"].rows), 73)


if __name__ == "__main__":
    unittest.main()


UNIT_HEADER = """module cc
unit physics
namespace cc
binding-prefix lua_cc_physics
registrar-prefix register_physics
register-all register_physics_bindings
receiver unchecked
count-rule smallest-of-last
import cc.EventListenerCustom EventListenerCustom
import cc.Ref Ref
"""
UNIT_ORDER = UNIT_HEADER + """PhysicsBody  PhysicsBody  cc.Ref
Listener     EventListenerPhysicsContact  cc.EventListenerCustom  no rows
"""


class Units(Fixture):
    def unit(self, body, order=UNIT_ORDER, header="class cc.PhysicsBody\nrows %d\n"):
        rows = sum(1 for line in body.splitlines() if line.startswith("|"))
        return self.generate(order=order, body=(header % rows) + body)

    def test_a_unit_registers_into_a_module_another_unit_owns(self):
        texts = self.unit("| getMass | 0 | number |\n")
        self.assertEqual(sorted(texts), ["bindings_physics.h", "physics_body.cpp", "physics_registration.cpp"])
        reg = texts["physics_registration.cpp"]
        self.assertIn("extern BindClass bind_class_cc_EventListenerCustom;", reg)
        self.assertIn('BindClass bind_class_cc_Listener = {"cc.Listener", &bind_class_cc_EventListenerCustom};', reg)
        self.assertIn("std::is_base_of_v<cc::EventListenerCustom, cc::EventListenerPhysicsContact>", reg)
        self.assertIn("int register_physics_bindings(lua_State* L)", reg)
        self.assertIn('tolua_module(L, "cc", 0);', reg)
        code = texts["physics_body.cpp"]
        self.assertIn('bind_self_unchecked<cc::PhysicsBody>(L, bind_class_cc_PhysicsBody, "lua_cc_physics_PhysicsBody_getMass")', code)
        self.assertIn("int register_physics_PhysicsBody(lua_State* L)", code)

    def test_a_receiver_tested_at_the_call(self):
        # A unit that tests the receiver only before the engine call: a dot call with
        # nothing (argc -1) or a wrong count raises the count error, a failed conversion
        # its own error, whatever stands at index 1.
        order = UNIT_ORDER.replace("receiver unchecked\n", "receiver checked\nreceiver-test at-call\n")
        code = self.unit("| getMass | 0 | number |\n"
                         "| addMass | 1: number | receiver |\n"
                         "| removeShape | overloads: 1: int; 1: cc.PhysicsBody | receiver |\n", order=order)["physics_body.cpp"]
        self_line = 'bind_self<cc::PhysicsBody>(L, bind_class_cc_PhysicsBody, "lua_cc_physics_PhysicsBody_%s")'
        get_mass = self.function(code, "lua_cc_physics_PhysicsBody_getMass")
        self.assertLess(get_mass.index("if (argc == 0)"), get_mass.index(self_line % "getMass"))
        self.assertLess(get_mass.index(self_line % "getMass"), get_mass.index("self->getMass()"))
        add_mass = self.function(code, "lua_cc_physics_PhysicsBody_addMass")
        self.assertLess(add_mass.index("if (!ok) return bind_invalid_arguments"), add_mass.index(self_line % "addMass"))
        remove = self.function(code, "lua_cc_physics_PhysicsBody_removeShape")
        self.assertEqual(remove.count(self_line % "removeShape"), 2)  # once in each overload, after its reads
        self.assertLess(remove.index("bind_read_int"), remove.index(self_line % "removeShape"))
        # The default tests it first.
        first = self.unit("| getMass | 0 | number |\n")["physics_body.cpp"]
        get_mass = self.function(first, "lua_cc_physics_PhysicsBody_getMass")
        self.assertLess(get_mass.index("bind_self_unchecked"), get_mass.index("argc"))

    def test_a_base_nobody_registers(self):
        order = UNIT_HEADER + "unregistered ccs.ProcessBase\nActionTimeline ActionTimeline ccs.ProcessBase no rows\n"
        reg = self.generate(order=order)["physics_registration.cpp"]
        self.assertIn('BindClass bind_class_cc_ActionTimeline = {"cc.ActionTimeline", nullptr};', reg)
        self.assertIn('tolua_cclass(L, "ActionTimeline", "cc.ActionTimeline", "ccs.ProcessBase", nullptr);', reg)
        self.assertNotIn("ProcessBase>", reg)

    def test_the_build_names_the_unit(self):
        directory = self.module(order=UNIT_ORDER, body="class cc.PhysicsBody\nrows 1\n| getMass | 0 | number |\n")
        with self.assertRaises(DescriptionError) as caught:
            bindgen.generate(directory, self.out, self.dir, [], unit="cc")
        self.assertIn("expects unit 'cc'", str(caught.exception))

    # (name, rows, function, text the generated function holds)
    ROWS = [
        ("const char* with nil as null", "| preload | (const char* or nil) | receiver |\n", "preload",
         "self->preload((lua_isnil(L, 2) ? nullptr : a1.c_str()));"),
        ("const char*", "| play | (const char*, bool) | number |\n", "play", "self->play(a1.c_str(), a2)"),
        ("long", "| setIndex | (long) | receiver |\n", "setIndex", "bind_read_long(L, 2, &a1"),
        ("record kind", "| setMaterial | (PhysicsMaterial) | receiver |\n", "setMaterial",
         "cc::PhysicsMaterial a1{};\n        ok &= lua_read_PhysicsMaterial(L, 2, &a1"),
        ("record result", "| getMaterial | () | PhysicsMaterial |\n", "getMaterial", "lua_push_PhysicsMaterial(L, r);"),
        ("record table entries", "| setParam | (TexParams) | receiver |\n", "setParam", "cc::TexParams a1{};"),
        ("object map result", "| getShapes | () | cc.PhysicsShape map |\n", "getShapes", "lua_push_object_map(L, r);"),
        ("string map", "| setHeaders | (string map) | string map |\n", "setHeaders", "lua_push_string_map(L, r);"),
        ("writable output pointer", "| getVec2 | (string, cc.Vec2 writable) | bool |\n", "getVec2",
         'cc::Vec2* a2 = nullptr;\n        ok &= lua_read_object<cc::Vec2>(L, 3, "cc.Vec2", &a2'),
        ("read-only value pointer", "| hit | (cc.Vec3) | bool |\n", "hit", "const cc::Vec3* a1 = nullptr;"),
        ("opaque Lua type", "| getRigidBody | () | \"btRigidBody\" |\n", "getRigidBody", 'lua_push_object(L, "btRigidBody", r);'),
        ("opaque name with commas", "| list | (string, \"std::vector<std::string, std::allocator<std::string> >*\") | receiver |\n",
         "list", 'lua_read_object<std::vector<std::string>>(L, 3, "std::vector<std::string, std::allocator<std::string> >*", &a2'),
        ("constructor with a default", "| new | constructor: (int[, bool]) | new |\n  - default: 2 = true\n", "constructor",
         "new cc::PhysicsBody(bind_int(a1), true)"),
        ("optional tail", "| addShape | (cc.PhysicsShape[, bool]) | receiver |\n", "addShape",
         'BIND_COUNT_METHOD, "cc.PhysicsBody:addShape", argc, 1'),
        ("alternatives: smallest count of the last", "| removeShape | (int[, bool]) | (cc.PhysicsShape[, bool]) | receiver |\n",
         "removeShape", '"cc.PhysicsBody:removeShape", argc, 1'),
        ("static alternatives", "| create | static () | (number[, PhysicsMaterial, Vec2]) | cc.PhysicsBody |\n", "create",
         'BIND_COUNT_STATIC_OVERLOADS, "cc.PhysicsBody:create", argc, 1'),
        ("N or more", "| open | (string, string[, bool], ...) | receiver |\n", "open", "if (argc >= 3) {"),
        ("N or more, old form", "| open | 2+: string, string | receiver |\n", "open", "if (argc >= 2) {"),
        ("silent failure", "| setInset | (number, number) | receiver |\n  - failure: silent\n", "setInset",
         "if (!ok) return 0;"),
        ("silent conversion", "| setInset | (number, number) | receiver |\n  - failure: conversion-silent\n", "setInset",
         "if (!ok) return 0;"),
        ("silent conversion keeps the count error", "| setInset | (number, number) | receiver |\n"
         "  - failure: conversion-silent\n", "setInset", 'return bind_count_error(L, BIND_COUNT_METHOD, "cc.PhysicsBody:setInset"'),
        ("no result", "| setMass | (number) | no result |\n", "setMass", "self->setMass(a1);\n        return 0;"),
        ("cast per overload", "| save | (string, int as cc::Image::Format, bool) | (string, bool) | bool |\n", "save",
         "self->save(a1, static_cast<cc::Image::Format>(bind_int(a2)), a3)"),
        ("call per case", "| make | (int) | (string) | receiver |\n  - call 2: self->makeNamed($1)\n", "make",
         "self->makeNamed(a1);"),
        ("default of a hidden parameter", "| init | (Size) | bool |\n  - default: 2 = nullptr\n", "init",
         "self->init(a1, nullptr)"),
        ("default in an overload case", "| put | (int) | (string[, bool]) | receiver |\n  - default 2: 2 = true\n", "put",
         "self->put(a1, true);"),
        ("number result fits", "| getMass | () | number |\n", "getMass",
         "static_assert((std::is_arithmetic_v<R> && !std::is_same_v<R, bool>) || std::is_enum_v<R>"),
        ("bool result fits", "| isOn | () | bool |\n", "isOn", "static_assert(std::is_same_v<R, bool>"),
    ]

    def function(self, text, name):
        return GeneratedRows.function(self, text, name)

    def test_rows(self):
        for name, rows, row, expected in self.ROWS:
            with self.subTest(name):
                order = UNIT_ORDER.replace("import cc.Ref Ref\n", "import cc.Ref Ref\nopaque \"btRigidBody\" btRigidBody\n"
                                                      "opaque \"std::vector<std::string, std::allocator<std::string> >*\""
                                                      " std::vector<std::string>\n")
                code = self.unit(rows, order=order)["physics_body.cpp"]
                self.assertIn(expected, self.function(code, "lua_cc_physics_PhysicsBody_" + row))

    def test_defaults_keyed_by_position(self):
        code = self.unit("| f | 1: number; 3: number, number, number | receiver |\n  - default: 2 = 0.5\n  - default: 3 = 7.0\n")
        self.assertIn("self->f(a1, 0.5, 7.0);", code["physics_body.cpp"])

    def test_engine_names_in_texts(self):
        order = UNIT_ORDER.replace("count-rule smallest-of-last\n", "count-rule smallest-of-last\ntexts engine-names\n")
        code = self.unit("| preloadMusic | (string) → preloadBackgroundMusic | receiver |\n", order=order)["physics_body.cpp"]
        self.assertIn('"cc.PhysicsBody:preloadBackgroundMusic", argc, 1', code)
        self.assertIn('"lua_cc_physics_PhysicsBody_preloadBackgroundMusic"', code)
        self.assertIn("tolua_function(L, \"preloadMusic\", lua_cc_physics_PhysicsBody_preloadMusic);", code)

    def test_last_case_rule_of_the_core_unit(self):
        code = self.generate(node="class cc.Node\nrows 1\n| f | (int[, bool]) | (string[, bool]) | receiver |\n")["cc_node.cpp"]
        self.assertIn('"cc.Node:f", argc, 2', code)

    # (name, registration order, family text, file, line, words)
    REFUSED = [
        ("default gap", UNIT_ORDER, "class cc.PhysicsBody\nrows 1\n| f | 1: number; 3: number, number, number | receiver |\n"
         "  - default: 3 = 7.0\n", "body.bind", 3, "default for argument 3 but none for argument 2"),
        ("row count differs", UNIT_ORDER, "class cc.PhysicsBody\nrows 2\n| getMass | 0 | number |\n", "body.bind", 1,
         "states 2 rows but describes 1"),
        ("row count missing", UNIT_ORDER, "class cc.PhysicsBody\n| getMass | 0 | number |\n", "body.bind", 1,
         "does not state its row count"),
        ("class without description", UNIT_ORDER, "", "registration.order", 11, "has no description"),
        ("described but marked no rows", UNIT_ORDER.replace("cc.Ref\n", "cc.Ref  no rows\n"),
         "class cc.PhysicsBody\nrows 1\n| getMass | 0 | number |\n", "body.bind", 1, "marks it 'no rows'"),
        ("base of the module not imported", UNIT_HEADER + "Body Body cc.Component no rows\n", "", "registration.order", 11,
         "registered before its base cc.Component"),
        ("unknown opaque type", UNIT_ORDER, "class cc.PhysicsBody\nrows 1\n| f | 0 | \"b2Body\" |\n", "body.bind", 3,
         "opaque type \"b2Body\" is not declared"),
        ("record without reader", UNIT_ORDER, "class cc.PhysicsBody\nrows 1\n| f | (PhysicsRayCastInfo) | receiver |\n", "body.bind", 3,
         "result kind only"),
        ("object map argument", UNIT_ORDER, "class cc.PhysicsBody\nrows 1\n| f | (cc.Node map) | receiver |\n", "body.bind", 3,
         "result kind only"),
        ("writable object", UNIT_ORDER, "class cc.PhysicsBody\nrows 1\n| f | (cc.Node writable) | receiver |\n", "body.bind", 3,
         "only the pointers to values"),
        ("bad optional tail", UNIT_ORDER, "class cc.PhysicsBody\nrows 1\n| f | (int[, bool) | receiver |\n", "body.bind", 3,
         "bad optional tail"),
        ("same count twice in one signature", UNIT_ORDER, "class cc.PhysicsBody\nrows 1\n| f | 1: int; 1: bool | receiver |\n",
         "body.bind", 3, "accepts the count 1 twice"),
        ("call names a missing case", UNIT_ORDER, "class cc.PhysicsBody\nrows 1\n| f | (int) | receiver |\n  - call 2: g()\n",
         "body.bind", 4, "names case 2 of a row with 1"),
        ("engine names with two arrows", UNIT_ORDER.replace("receiver unchecked\n", "receiver unchecked\ntexts engine-names\n"),
         "class cc.PhysicsBody\nrows 1\n| f | (int) → g | (bool) | receiver |\n", "body.bind", 3, "different engine functions"),
        ("bad count rule", UNIT_ORDER.replace("smallest-of-last", "largest"), "", "registration.order", 1, "count-rule is one of"),
    ]

    def test_refusals(self):
        for name, order, family, file, line, words in self.REFUSED:
            with self.subTest(name):
                shutil.rmtree(self.dir)
                os.makedirs(self.dir)
                directory = self.module(order=order, body=family)
                with self.assertRaises(DescriptionError) as caught:
                    read_module(directory)
                self.assertEqual(os.path.basename(caught.exception.path), file)
                self.assertEqual(caught.exception.line, line)
                self.assertIn(words, str(caught.exception))


RECORDS = """include engine/probe/Probe.h

record Probe cc::Probe
field count: int, taken number
field flags: uint
field alpha: byte, default 255
field name: text, member _name
field size: Size, keep
field origin: Vec2, required
field mode: int, as cc::ProbeMode, taken number only, default 1
field owner: object cc.Node
field parts: ProbePart array, omitted when empty

record ProbePart cc::Probe::Part
field weight: float, default 1

record Reply cc::Reply
  - reader: none
  - accepts: anything
field ok: bool
"""


class ValueRecordTables(Fixture):
    def converter(self, text, name):
        m = re.search(r"(bool|void) %s\(lua_State\* L.*?\n\}" % name, re.sub(r'#line [^\n]*\n', "", text), re.S)
        self.assertIsNotNone(m, name)
        return m.group(0)

    def records(self, text, name="probe.records"):
        with open(os.path.join(self.dir, name), "w") as f:
            f.write(text)

    def test_converters_come_from_the_field_table(self):
        self.records(RECORDS.replace("  - reader: none\n  - accepts: anything\n", "  - reader: none\n"))
        texts = self.generate(node="class cc.Node\nrows 1\n| setProbe | (Probe) | receiver |\n")
        header, code = texts["bindings_cc.h"], texts["cc_records.cpp"]
        self.assertIn('#include "engine/probe/Probe.h"', header)
        self.assertIn('bool lua_read_Probe(lua_State* L, int lo, cc::Probe* outValue, const char* funcName = "");', header)
        self.assertIn("void lua_push_Probe(lua_State* L, const cc::Probe& value);", header)
        self.assertIn("void lua_push_ProbePart(lua_State* L, const cc::Probe::Part& value);", header)
        self.assertIn("lua_read_Probe(L, 2, &a1", texts["cc_node.cpp"])
        read = self.converter(code, "lua_read_Probe")
        # One conversion per kind, whatever the record: the policy lives in the bridge's helpers.
        self.assertIn("out->count = lua_isnumber(L, -1) ? bridge_detail::valueInt32(L, -1) : 0;", read)
        self.assertIn("out->flags = bridge_detail::valueUInt32(L, -1);", read)
        self.assertIn("out->alpha = !lua_isnil(L, -1) ? bridge_detail::valueByte(L, -1) : 255;", read)
        self.assertIn("out->_name = (lua_type(L, -1) == LUA_TSTRING || lua_type(L, -1) == LUA_TNUMBER) ? "
                      "bridge_detail::valueText(L, -1) : std::string();", read)
        self.assertIn("if (lua_istable(L, -1)) lua_read_Size(L, lua_gettop(L), &out->size);", read)
        self.assertIn("if (!(lua_istable(L, -1) && lua_read_Vec2(L, lua_gettop(L), &out->origin))) "
                      "{ lua_pop(L, 2); return false; }", read)
        self.assertIn("out->mode = lua_type(L, -1) == LUA_TNUMBER ? static_cast<cc::ProbeMode>(bridge_detail::valueInt32"
                      "(L, -1)) : static_cast<cc::ProbeMode>(1);", read)
        self.assertIn('tolua_isusertype(L, -1, "cc.Node", 0, &err)', read)
        self.assertIn("bridge_detail::readRecordArray(L, lua_gettop(L), out->parts, lua_read_ProbePart)", read)
        self.assertLess(read.index('"count"'), read.index('"flags"'), "fields are read in their order")
        # Keys are kept in the state: looked up by their place in the source's one list, never made per read.
        self.assertNotIn("lua_getfield", read)
        self.assertIn("const int keys = bridge_detail::pushKeptKeys(L, keptKeys);", read)
        keys = re.search(r"const char\* const kKeptKeys\[\] = \{(.*?)\};", code, re.S).group(1)
        place = [k.strip() for k in keys.split(",") if k.strip()].index('"count"') + 1
        self.assertIn('bridge_detail::pushKeptField(L, lo, keys, %d, metatable); // "count"' % place, read)
        self.assertEqual(read.count("pushKeptKeys"), 1)
        push = self.converter(code, "lua_push_Probe")
        self.assertIn("lua_createtable(L, 0, 9);", push)
        self.assertIn('bridge_detail::setText(L, "name", value._name);', push)
        self.assertIn('bridge_detail::setNumber(L, "mode", static_cast<lua_Number>(static_cast<int>(value.mode)));', push)
        self.assertIn("if (value.owner) {", push)
        self.assertIn("if (!std::empty(value.parts)) {", push)
        self.assertIn('#line 8 "probe.records"', code)

    def test_a_record_crossing_one_way_and_one_accepting_anything(self):
        self.records(RECORDS.replace("  - reader: none\n  - accepts: anything\n", "  - pusher: none\n  - accepts: anything\n"))
        texts = self.generate(node="class cc.Node\nrows 1\n| getProbe | 0 | Probe |\n")
        read = self.converter(texts["cc_records.cpp"], "lua_read_Reply")
        self.assertIn("if (!bridge_detail::tableAt(L, &lo, out)) return true;", read)
        self.assertIn("out->ok = lua_isboolean(L, -1) ? (lua_toboolean(L, -1) != 0) : false;", read)
        with self.assertRaises(DescriptionError) as caught:
            read_module(self.module(node="class cc.Node\nrows 1\n| getReply | 0 | Reply |\n"))
        self.assertIn("'Reply' is an argument kind only", str(caught.exception))

    def test_the_bridge_records_are_every_unit_s_kinds(self):
        texts = self.generate(node="class cc.Node\nrows 2\n| setSize | (Size) | receiver |\n| getMaterial | 0 | PhysicsMaterial |\n")
        self.assertIn("lua_read_Size(L, 2, &a1", texts["cc_node.cpp"])
        self.assertIn("lua_push_PhysicsMaterial(L, r);", texts["cc_node.cpp"])
        self.assertNotIn("cc_records.cpp", texts, "a unit without records of its own writes none")
        out = os.path.join(self.dir, "bridge")
        written = bindgen.generate_records([os.path.join(ROOT, "bridge", "ValueRecords.records")], out, ROOT,
                                           "ValueRecords", "bridge/ValueRecords.h")
        self.assertEqual([os.path.basename(p) for p in written], ["ValueRecords.h", "ValueRecords.cpp"])
        with open(written[1]) as f:
            code = f.read()
        self.assertIn("bool lua_read_Color4B(", code)
        self.assertNotIn("bool lua_read_Mat4(", code, "a hand-written converter is only declared")

    REFUSED = [
        ("unknown kind", "record P cc::P\nfield a: integer\n", 2, "'integer' is neither a field kind nor a record"),
        ("bad kind", "record P cc::P\nfield a: two words\n", 2, "unknown field kind 'two words'"),
        ("unknown option", "record P cc::P\nfield a: int, optional\n", 2, "unknown field option 'optional'"),
        ("default beside keep", "record P cc::P\nfield a: int, default 1, keep\n", 2, "exclude each other"),
        ("field twice", "record P cc::P\nfield a: int\nfield a: int\n", 3, "field a is described twice"),
        ("missing nested record", "record P cc::P\nfield a: Nothing array\n", 2, "'Nothing' is neither"),
        ("nested record without pusher", "record P cc::P\nfield a: Tex2F\n", 2, "record Tex2F has no pusher"),
        ("record of the bridge again", "record Vec2 cc::Vec2\nfield x: float\n", 1, "record Vec2 is described twice"),
        ("generated reader without fields", "record P cc::P\n  - pusher: none\n", 1, "needs fields that are read"),
        ("switch after a field", "record P cc::P\nfield a: int\n  - pusher: none\n", 3, "switches stand after"),
        ("unknown switch", "record P cc::P\n  - writer: none\n", 2, "unknown switch 'writer'"),
        ("cast of a float", "record P cc::P\nfield a: float, as cc::Mode\n", 2, "'as' casts an int or uint"),
    ]

    def test_refusals_name_file_and_line(self):
        for name, text, line, words in self.REFUSED:
            with self.subTest(name):
                shutil.rmtree(self.dir)
                os.makedirs(self.dir)
                self.records(text)
                with self.assertRaises(DescriptionError) as caught:
                    read_module(self.module())
                self.assertEqual(os.path.basename(caught.exception.path), "probe.records")
                self.assertEqual(caught.exception.line, line)
                self.assertIn(words, str(caught.exception))


GLOBAL_ORDER = """module -
unit net
namespace cc
binding-prefix lua_net
registrar-prefix register_net
register-all register_net_bindings
receiver tolua

Client  ::Client  -
"""


class GlobalClassesInToluaTemplate(Fixture):
    def test_checks_first_rows_test_every_argument_before_self(self):
        texts = self.generate(order=GLOBAL_ORDER, client="""class Client
template checks-first
binding-prefix tolua
collector collect_client
type-maps none
rows 4
| new_local | constructor: () | new |
  - alias: .call
  - extra-arguments: refused
| connect | (string, number, handler[, bool]) | number |
| peer | static: () | Client |
| new | static: () | Client |
  - call: new ::Client()
  - ownership: script
""")
        code = texts["net_client.cpp"]
        connect = self.function(code, "tolua_Client_connect")
        # Required arguments are tested, in order, before self is read; the optional tail is not.
        self.assertIn('tolua_isusertype(L, 1, "Client", 0, &err) ||\n        !tolua_isstring(L, 2, 0, &err) ||\n'
                      '        !tolua_isnumber(L, 3, 0, &err) ||\n        !bind_is_function(L, 4, &err))', connect)
        self.assertNotIn("tolua_isboolean", connect)
        self.assertLess(connect.index("bind_type_error"), connect.index("tolua_tousertype"))
        self.assertIn('return bind_type_error(L, "connect", &err);', connect)
        self.assertIn("if (argc >= 4) {", connect)
        made = self.function(code, "tolua_Client_new_local")
        self.assertIn("tolua_isnoobj(L, 2, &err)", made)
        self.assertIn('bind_push_new(L, new ::Client(), "Client");', made)
        self.assertIn('lua_push_object(L, "Client", r);', self.function(code, "tolua_Client_peer"))
        # Only the row that makes an object for the script marks it as the script's to own.
        self.assertNotIn("lua_mark_made_for_script", self.function(code, "tolua_Client_peer"))
        self.assertIn('lua_push_object(L, "Client", r);\n    lua_mark_made_for_script(L, -1);',
                      self.function(code, "tolua_Client_new"))
        self.assertNotIn('tolua_module(L, "-"', texts["net_registration.cpp"])
        reg = self.function(code, "register_net_Client")
        self.assertIn('tolua_cclass(L, "Client", "Client", "", collect_client);', reg)
        self.assertIn('tolua_function(L, ".call", tolua_Client_new_local);', reg)
        self.assertNotIn("lua_register_class_type", reg)

    REFUSED = [
        ("record argument", "| f | (Size) | receiver |\n", "a checks-first row takes"),
        ("signatures that differ", "| f | (number) | (string) | receiver |\n", "one signature and its shorter forms"),
        ("ownership on a method", "| f | () | receiver |\n  - ownership: lua\n", "ownership takes 'lua', for the constructor row"),
        ("script ownership on a method", "| f | () | receiver |\n  - ownership: script\n", "or 'script', for a static row"),
    ]

    def test_refusals(self):
        for name, body, words in self.REFUSED:
            with self.subTest(name):
                with self.assertRaises(DescriptionError) as caught:
                    read_module(self.module(order=GLOBAL_ORDER, client="class Client\ntemplate checks-first\nrows 1\n" + body))
                self.assertIn(words, str(caught.exception))
