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
ORDER = HEADER + """Ref   Ref   -
Node  Node  cc.Ref
Scene Scene cc.Node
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
        ("class before its base", HEADER + "Ref Ref -\nScene Scene cc.Node\nNode Node cc.Ref\n", "", "registration.order", 7,
         "Scene is registered before its base cc.Node"),
        ("class registered twice", HEADER + "Ref Ref -\nRef Ref -\n", "", "registration.order", 7, "registered twice"),
        ("unknown switch", ORDER, "class cc.Node\n| getTag | 0 | number |\n  - mesage: x\n", "node.bind", 3, "unknown switch 'mesage'"),
        ("count without its kinds", ORDER, "class cc.Node\n| setTag | 2: int | receiver |\n", "node.bind", 2, "gives 1 kinds for the count 2"),
        ("class not registered", ORDER, "class cc.Sprite\n| getTag | 0 | number |\n", "node.bind", 1, "not in the registration order"),
        ("base differs", ORDER, "class cc.Scene\nbase cc.Ref\n| init | 0 | bool |\n", "node.bind", 1, "Lua base 'cc.Ref'"),
        ("constructor not named new", ORDER, "class cc.Node\n| make | constructor: 0 | new |\n", "node.bind", 2, "only the row 'new'"),
        ("bad expect", ORDER, "class cc.Node\n| getTag | 0 | number |\n  - expect: two\n", "node.bind", 3, "expect takes a number"),
        ("default on overloads", ORDER, "class cc.Node\n| f | overloads: 0; 1: int | receiver |\n  - default: 1 = 2\n", "node.bind", 3,
         "not to overloads"),
        ("call past the arguments", ORDER, "class cc.Node\n| f | 1: int | receiver |\n  - call: g($self, $2)\n", "node.bind", 3, "uses $2"),
        ("results for other case count", ORDER, "class cc.Node\n| f | overloads: 0; 1: int | number |\n  - results: bool\n", "node.bind", 3,
         "results gives 1 kinds for 2 cases"),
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
    def function(self, text, name):
        m = re.search(r"int %s\(lua_State\* L\) \{.*?\n\}" % name, re.sub(r'#line [^\n]*\n', "", text), re.S)
        self.assertIsNotNone(m, name)
        return m.group(0)

    def test_template_and_switches(self):
        texts = self.generate(node="""class cc.Node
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

    def test_compile_errors_point_at_the_row(self):
        texts = self.generate(node="class cc.Node\n\n| getTag | 0 | number |\n")
        code = texts["cc_node.cpp"]
        call = code.index("self->getTag()")
        self.assertIn('#line 3 "node.bind"', code[code.rindex("#line", 0, call):call])

    def test_registration_order_bases_and_type_maps(self):
        texts = self.generate(node="class cc.Node\n| getTag | 0 | number |\n")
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
Widget  Widget  cc.ProtectedNode
Button  Button  ccui.Widget
"""
        texts = self.generate(order=order, button="""class ccui.Button
| setTitleText | 1: string | receiver |
| setPressedActionEnabled | 1: bool | receiver |
| getTitleRenderer | 0 | cc.Label |
| addTouchEventListener | 1: function | receiver |
| setSizeInPercent | 1: Vec2 | receiver |
| addNodes | 1: cc.Node array | receiver |
""")
        code = texts["ccui_button.cpp"]
        self.assertIn('bind_self_unchecked<cc::ui::Button>(L, bind_class_ccui_Button, "lua_cc_ui_Button_setTitleText")', code)
        self.assertIn('"ccui.Button:setTitleText", argc, 1', code)
        self.assertIn('lua_push_object(L, "cc.Label", r);', code)
        self.assertIn("self->addTouchEventListener(nullptr);", code)
        self.assertIn("cc::Vec2 a1{};", code)
        self.assertIn("cc::Vector<cc::Node*> a1;", code)
        self.assertIn("lua_read_object_vector<cc::Node>(L, 2, &a1", code)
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
