"""The layering check on small trees made here, and on the project's own tree."""
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
CHECK = os.path.join(HERE, 'check_layering.py')

TABLE = """
engine_folder(base ON LIBS z)
engine_folder(scene ON base)
engine_folder(nodes ON scene)
"""


def make_tree(files):
    root = tempfile.mkdtemp(prefix='layering-')
    files = dict(files)
    files.setdefault('engine/CMakeLists.txt', TABLE)
    for path, text in files.items():
        full = os.path.join(root, path)
        os.makedirs(os.path.dirname(full), exist_ok=True)
        with open(full, 'w') as f:
            f.write(text)
    return root


def run(root, remove=True):
    try:
        p = subprocess.run([sys.executable, CHECK, root], capture_output=True, text=True)
    finally:
        if remove:
            shutil.rmtree(root, ignore_errors=True)
    return p.returncode, p.stdout


class LayeringCheck(unittest.TestCase):
    def test_clean_tree_passes(self):
        code, out = run(make_tree({
            'engine/base/Ref.h': '#pragma once\n',
            'engine/scene/Node.h': '#include "engine/base/Ref.h"\n#include "platform/Os.h"\n',
            'engine/nodes/Sprite.cpp': '#include "engine/scene/Node.h"\n#include "engine/base/Ref.h"\n',
            'bridge/A.cpp': '#include "bridge/B.h"\n#include "engine/nodes/Sprite.h"\n',
            'bridge/B.h': '#pragma once\n',
        }))
        self.assertEqual(code, 0, out)
        self.assertIn('3 engine folders, 0 faults', out)

    def test_faults_are_found(self):
        cases = [
            ('upward include', {'engine/base/Ref.cpp': '#include "engine/nodes/Sprite.h"\n'},
             'engine/base does not build on engine/nodes'),
            ('umbrella from inside', {'engine/scene/Node.cpp': '#include "engine/EngineClasses.h"\n'},
             'sits above every engine folder'),
            ('host unit from the engine', {'engine/scene/Node.cpp': '#include "bridge/LuaStack.h"\n'},
             'outside the engine and above it'),
            ('folder missing from the table', {'engine/extra/X.cpp': '#include "engine/base/Ref.h"\n'},
             'engine/extra is not in the layering table'),
            ('unknown folder in the table', {'engine/CMakeLists.txt': TABLE + 'engine_folder(ui ON widgets)\n'},
             'ui builds on unknown folder widgets'),
            ('two-unit circle', {'bridge/A.cpp': '#include "bridge/B.h"\n', 'bridge/B.h': '#pragma once\n',
                                 'bridge/B.cpp': '#include "bridge/A.h"\n', 'bridge/A.h': '#pragma once\n'},
             'include circle: bridge/A -> bridge/B'),
            ('three-unit circle across folders', {'host/X.cpp': '#include "net/Y.h"\n', 'net/Y.h': '#include "runtime/Z.h"\n',
                                                  'runtime/Z.cpp': '#include "host/X.h"\n'},
             'include circle: host/X -> net/Y -> runtime/Z'),
        ]
        for name, files, expected in cases:
            with self.subTest(name):
                code, out = run(make_tree(files))
                self.assertEqual(code, 1, out)
                self.assertIn(expected, out)

    def test_project_tree_passes(self):
        code, out = run(os.path.normpath(os.path.join(HERE, '..', '..')), remove=False)
        self.assertEqual(code, 0, out)


if __name__ == '__main__':
    unittest.main()
