"""The link-time layering check on small libraries built here, with the compiler and ar."""
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
CHECK = os.path.join(HERE, 'check_link_layering.py')

TABLE = """
engine_folder(base ON LIBS z)
engine_folder(scene ON base)
engine_folder(nodes ON scene)
"""


class LinkLayeringCheck(unittest.TestCase):
    def setUp(self):
        self.root = tempfile.mkdtemp(prefix='link-layering-')
        os.makedirs(os.path.join(self.root, 'engine'))
        with open(os.path.join(self.root, 'engine', 'CMakeLists.txt'), 'w') as f:
            f.write(TABLE)

    def tearDown(self):
        shutil.rmtree(self.root, ignore_errors=True)

    def library(self, folder, source):
        src = os.path.join(self.root, folder + '.cpp')
        obj = os.path.join(self.root, folder + '.o')
        lib = os.path.join(self.root, 'libengine_%s.a' % folder)
        with open(src, 'w') as f:
            f.write(source)
        subprocess.run(['c++', '-c', '-o', obj, src], check=True)
        subprocess.run(['ar', 'rcs', lib, obj], check=True)
        return '%s=%s' % (folder, lib)

    def run_check(self, *libraries):
        p = subprocess.run([sys.executable, CHECK, self.root] + list(libraries), capture_output=True, text=True)
        return p.returncode, p.stdout

    def test_a_library_may_use_what_it_builds_on(self):
        libs = [self.library('base', 'int low() { return 1; }\n'),
                self.library('scene', 'int low();\nint middle() { return low() + 1; }\n'),
                # A symbol no engine library defines (the C++ library's) is not the layering's business.
                self.library('nodes', '#include <string>\nint middle();\nint low();\n'
                                      'int high(const std::string& s) { return middle() + low() + int(s.size()); }\n')]
        code, out = self.run_check(*libs)
        self.assertEqual(code, 0, out)
        self.assertIn('3 engine libraries, 0 faults', out)

    def test_a_method_defined_above_its_class_fails(self):
        # The scene declares Node::attach, a feature above it defines it, and the scene calls it.
        libs = [self.library('base', 'int low() { return 1; }\n'),
                self.library('scene', 'struct Node { int attach(); int visit(); };\n'
                                      'int Node::visit() { return attach(); }\n'),
                self.library('nodes', 'struct Node { int attach(); };\nint Node::attach() { return 2; }\n')]
        code, out = self.run_check(*libs)
        self.assertEqual(code, 1, out)
        self.assertIn('engine_scene uses Node::attach(), defined only in engine/nodes', out)

    def test_a_symbol_also_defined_where_it_may_be_used_passes(self):
        # Inline functions and templates are defined in every library that uses them.
        libs = [self.library('base', 'inline int shared() { return 1; }\nint low() { return shared(); }\n'),
                self.library('scene', 'inline int shared() { return 1; }\nint middle() { return shared(); }\n'),
                self.library('nodes', 'int high() { return 3; }\n')]
        code, out = self.run_check(*libs)
        self.assertEqual(code, 0, out)

    def header(self, path, text):
        full = os.path.join(self.root, 'engine', path)
        os.makedirs(os.path.dirname(full), exist_ok=True)
        with open(full, 'w') as f:
            f.write(text)

    def test_a_method_of_a_class_of_another_folder_fails_even_unused(self):
        # The scene's header declares the class; a feature above defines one of its members,
        # which nothing below calls: the include and use checks see nothing wrong.
        self.header('scene/Node.h', '// A class Node of words in a comment is no class.\n'
                                    'namespace cc {\nclass Node final : public Base {\npublic:\n'
                                    '    int attach();\n    template <class T> int hold(T) { return 1; }\n};\n}\n')
        libs = [self.library('base', 'int low() { return 1; }\n'),
                self.library('scene', 'namespace cc { struct Node { int visit(); }; int Node::visit() { return 1; } }\n'),
                self.library('nodes', 'namespace cc { struct Node { int attach(); int look() { return 3; }\n'
                                      '  template <class T> int hold(T) { return 1; } };\n'
                                      'int Node::attach() { return 2 + look() + hold(1); }\n'
                                      'struct Sprite { int draw(); };\nint Sprite::draw() { return 4; } }\n')]
        code, out = self.run_check(*libs)
        self.assertEqual(code, 1, out)
        self.assertIn('engine_nodes defines cc::Node::attach(), a member of Node, whose class lives in engine/scene', out)
        # Members defined inline or by a template are everyone's; a class no folder's files
        # define (here Sprite, which only the library's source has) is left alone.
        self.assertNotIn('look', out)
        self.assertNotIn('hold', out)
        self.assertNotIn('Sprite', out)
        self.assertIn('3 engine libraries, 1 faults', out)

    def test_a_library_outside_the_table_is_named(self):
        code, out = self.run_check(self.library('sound', 'int play() { return 0; }\n'))
        self.assertEqual(code, 1)
        self.assertIn('folder engine/sound is not in the layering table', out)


if __name__ == '__main__':
    unittest.main()
