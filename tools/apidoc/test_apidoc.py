"""The reference generator's readers: enumerations as the compiler numbers them, row forms, the
declarations beside hand-written rows and the notes of described ones, and what the reference
refuses to go without."""
import os
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import apidoc  # noqa: E402


class EnumValues(unittest.TestCase):
    CASES = [
        ("counts from zero", "A, B, C", [("A", 0), ("B", 1), ("C", 2)]),
        ("an explicit value goes on counting", "A = 6, B, C = 18, D", [("A", 6), ("B", 7), ("C", 18), ("D", 19)]),
        ("negative and hexadecimal", "NONE = -1, X, Y = 0x10", [("NONE", -1), ("X", 0), ("Y", 16)]),
        ("shifts and earlier names", "A = 1 << 0, B = 1 << 2, C = A | B", [("A", 1), ("B", 4), ("C", 5)]),
        ("comments and a trailing comma", "A = 2, // two\n /* b */ B,\n", [("A", 2), ("B", 3)]),
    ]

    def test_table(self):
        for name, body, want in self.CASES:
            with self.subTest(name):
                self.assertEqual(apidoc.enum_values(body), want)

    def test_refuses_what_it_cannot_number(self):
        with self.assertRaises(ValueError):
            apidoc.enum_values("A = sizeof(int)")

    def test_finds_the_enumeration_of_the_named_class(self):
        text = "class A { enum class E { X = 1 }; };\nclass B : public A { enum class E { Y = 7 }; };"
        self.assertEqual(apidoc.enum_values(apidoc.enum_body(text, "B", "E")), [("Y", 7)])
        self.assertEqual(apidoc.enum_values(apidoc.enum_body(text, "A", "E")), [("X", 1)])
        self.assertIsNone(apidoc.enum_body(text, "C", "E"))


class NumbersPage(unittest.TestCase):
    def test_a_table_opens_with_its_use_and_keeps_lua_names_as_written(self):
        tables = [("Flags", "a.h", "::Flag", "cc.Camera:setCameraFlag; a mask holds them", [("ONE", 1)]),
                  ("Kinds", "a.h", "::Kind", "the second argument of a function", [("A", 0)])]
        page = apidoc.numbers_page(tables)
        self.assertIn("\ncc.Camera:setCameraFlag; a mask holds them (`Flag` in `a.h`).\n", page)
        self.assertIn("\nThe second argument of a function (`Kind` in `a.h`).\n", page)
        self.assertIn("| `ONE` | 1 |", page)


class RowForms(unittest.TestCase):
    def test_optional_tail_and_overloads(self):
        module = apidoc.describe.Module("test")
        module.settings.update({"module": "cc", "namespace": "cc"})
        kind, overloads, cases = apidoc.describe.parse_cases(module, "(string[, Rect, bool])", "t", 1)
        row = apidoc.describe.Row("create", 1)
        row.cases, row.kind = cases, kind
        row.result = apidoc.describe.parse_result(module, "cc.Sprite", "t", 1)
        self.assertEqual(apidoc.signatures(row), ["(string[, Rect, bool]) → cc.Sprite"])
        kind, overloads, cases = apidoc.describe.parse_cases(module, "overloads: 1: cc.Node; 2: cc.Node, int", "t", 1)
        row.cases = cases
        row.result = apidoc.describe.parse_result(module, "receiver", "t", 1)
        self.assertEqual(apidoc.signatures(row), ["(cc.Node) → self", "(cc.Node, int) → self"])

    def test_a_row_whose_call_pushes_its_result_says_what_it_pushes(self):
        module = apidoc.describe.Module("test")
        module.settings.update({"module": "cc", "namespace": "cc"})
        kind, overloads, cases = apidoc.describe.parse_cases(module, "()", "t", 1)
        row = apidoc.describe.Row("getContactData", 1)
        row.cases, row.kind = cases, kind
        row.result = apidoc.describe.parse_result(module, "nothing pushed", "t", 1)
        self.assertEqual(apidoc.signatures(row), ["() → nothing"])
        row.switches["pushed"] = "table or nil"
        self.assertEqual(apidoc.signatures(row), ["() → table or nil"])

    def test_what_a_row_says_of_its_function_and_of_arguments_without_lua_form(self):
        module = apidoc.describe.Module("test")
        module.settings.update({"module": "cc", "namespace": "cc"})
        reference = apidoc.Reference({"modules": {}, "globals": [], "hostClasses": []})
        cases = [
            ("every form refused", "(unconvertible, function)", "**Always raises an error:**"),
            ("an empty callback", "(function)", "**The function is never called:**"),
            ("one form of two refused", "overloads: 1: string; 2: unconvertible, int", ""),
        ]
        for name, text, opening in cases:
            with self.subTest(name):
                kind, _, row_cases = apidoc.describe.parse_cases(module, text, "t", 1)
                row = apidoc.describe.Row("listen", 1)
                row.cases, row.kind = row_cases, kind
                row.result = apidoc.describe.parse_result(module, "receiver", "t", 1)
                meaning = reference.row_entry("zz.Thing", "listen", row, None)[2]
                if opening:
                    self.assertTrue(meaning.startswith(opening), meaning)
                else:
                    self.assertEqual(meaning, "")
                self.assertEqual(meaning.count("**"), 2 if opening else 0, "one note at most: " + meaning)


class Declarations(unittest.TestCase):
    def read(self, text):
        with tempfile.TemporaryDirectory() as root:
            path = os.path.join(root, "rows.cpp")
            with open(path, "w", encoding="utf-8") as f:
                f.write(text)
            decls, classes = {}, {}
            apidoc.declarations.read_cpp_file(path, root, decls, classes)
            return decls, classes

    def test_forms_meaning_contract_and_continuations(self):
        decls, classes = self.read(
            "// Something the code says.\n"
            "// @lua static cc.Thing:create([file: string[, rect: Rect]]) -> cc.Thing\n"
            "// @lua static cc.Thing:create(info: cc.Info) -> cc.Thing\n"
            "// @does Makes a thing\n"
            "//    of a file.\n"
            "// @calls nothing to call.\n"
            "int create(lua_State* L) {\n"
            "// @lua gl.clear(mask: int) -> nothing\n"
            "// @lua release_print(...) -> nothing\n"
            "// @class cc.Thing A thing\n"
            "//    that is made.\n")
        thing = decls[("cc.Thing", "create")]
        self.assertEqual(thing.forms, [(True, "[file: string[, rect: Rect]]", "cc.Thing"), (True, "info: cc.Info", "cc.Thing")])
        self.assertEqual(thing.does, "Makes a thing of a file.")
        self.assertEqual(thing.calls, "nothing to call.")
        self.assertEqual(thing.places, ["rows.cpp:2", "rows.cpp:3"])
        self.assertEqual(decls[("gl", "clear")].sep, ".")
        self.assertEqual(decls[("", "release_print")].forms, [(False, "...", "nothing")])
        self.assertEqual(classes, {"cc.Thing": "A thing that is made."})

    def test_function_arguments_are_found(self):
        decls, _ = self.read("// @lua cc.Node:on(handler: function, kind: int) -> nothing\n")
        self.assertTrue(decls[("cc.Node", "on")].takes_function())

    def test_refusals(self):
        for name, text in [("an unnamed argument", "// @lua cc.A:b(string) -> nothing\n"),
                           ("unbalanced brackets", "// @lua cc.A:b([x: int) -> nothing\n"),
                           ("no result", "// @lua cc.A:b(x: int)\n"),
                           ("a meaning without a declaration", "int f();\n// @does Something.\n"),
                           ("a class meaning given twice", "// @class cc.A One.\n// @class cc.A Two.\n")]:
            with self.subTest(name), self.assertRaises(apidoc.declarations.DeclarationError):
                self.read(text)

    def test_description_notes(self):
        with tempfile.TemporaryDirectory() as root:
            path = os.path.join(root, "family.bind")
            with open(path, "w", encoding="utf-8") as f:
                f.write("#@ A node.\nclass cc.Node\nrows 2\n\n#@ [x, y; position] Moves it.\n"
                        "| setPosition | overloads: 2: number, number; 1: Vec2 | receiver |\n"
                        "  - message: x\n| getTag | 0 | number |\n")
            notes = apidoc.declarations.read_description_notes(path)
            self.assertEqual(notes[("class", "cc.Node")][1], "A node.")
            self.assertEqual(notes[("row", "cc.Node", "setPosition")][:2], ([["x", "y"], ["position"]], "Moves it."))
            self.assertNotIn(("row", "cc.Node", "getTag"), notes)
            with open(path, "a", encoding="utf-8") as f:
                f.write("#@ Above nothing.\n")
            with self.assertRaises(apidoc.declarations.DeclarationError):
                apidoc.declarations.read_description_notes(path)

    def test_names_must_fit_the_forms(self):
        module = apidoc.describe.Module("test")
        module.settings.update({"module": "cc", "namespace": "cc"})
        row = apidoc.describe.Row("setPosition", 1)
        row.kind, _, row.cases = apidoc.describe.parse_cases(module, "overloads: 2: number, number; 1: Vec2", "t", 1)
        row.result = apidoc.describe.parse_result(module, "receiver", "t", 1)
        self.assertEqual(apidoc.signatures(row, [["x", "y"], ["position"]]),
                         ["(x: number, y: number) → self", "(position: Vec2) → self"])
        for names in ([["x"], ["position"]], [["x", "y", "z"]], [["x", "y"], ["p"], ["q"]]):
            with self.subTest(names=names), self.assertRaises(apidoc.declarations.DeclarationError):
                apidoc.signatures(row, names)


class WhatTheReferenceRefuses(unittest.TestCase):
    """A row, a function or a class the host registers without its declaration or meaning is a
    problem of the reference (tools.apidoc_current then fails), as is a declaration of nothing."""

    def test_undeclared_rows_and_functions_and_meaningless_classes(self):
        dump = {"modules": {"zz": {"classes": [{"type": "zz.Thing", "base": None, "rows": ["poke"]}],
                                   "functions": ["spin"], "submodules": [], "numbers": {}}},
                "globals": ["zz_global"], "hostClasses": []}
        reference = apidoc.Reference(dump)
        reference.module_page("zz", dump["modules"]["zz"])
        reference.function_table("", ["zz_global"], "global")
        text = "\n".join(reference.problems)
        self.assertIn("zz.Thing:poke has no declaration", text)
        self.assertIn("module function zz.spin has no declaration", text)
        self.assertIn("global zz_global has no declaration", text)
        self.assertIn("class zz.Thing has no line of meaning", text)

    def test_a_declaration_of_nothing_and_a_callback_without_contract(self):
        reference = apidoc.Reference({"modules": {}, "globals": [], "hostClasses": []})
        decl = apidoc.declarations.Declaration("zz.Thing", "on", ":")
        decl.forms.append((False, "handler: function", "nothing"))
        decl.places.append("rows.cpp:1")
        reference.decls = {decl.key: decl}
        reference.declared("zz.Thing", "on", "zz.Thing:on")
        reference.decls[("zz.Thing", "gone")] = apidoc.declarations.Declaration("zz.Thing", "gone", ":")
        reference.decls[("zz.Thing", "gone")].places.append("rows.cpp:9")
        reference.stale()
        text = "\n".join(reference.problems)
        self.assertIn("takes a function", text)
        self.assertIn("rows.cpp:9: the declaration of zz.Thing:gone names nothing", text)


if __name__ == "__main__":
    unittest.main()
