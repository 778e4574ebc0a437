"""The reference generator's readers: enumerations as the compiler numbers them, and row forms."""
import os
import sys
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


if __name__ == "__main__":
    unittest.main()
