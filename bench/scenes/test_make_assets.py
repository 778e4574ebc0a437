"""make_assets.py's command line: help, usage errors, and the files it writes."""
import os
import subprocess
import sys
import tempfile
import unittest

SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "make_assets.py")
FILES = sorted(["sprite.png", "atlas.png", "particle.png", "tiles.png", "map.tmx"] +
               [f"texture{i}.png" for i in range(8)])


class MakeAssets(unittest.TestCase):
    def setUp(self):
        self._dir = tempfile.TemporaryDirectory()
        self.cwd = self._dir.name

    def tearDown(self):
        self._dir.cleanup()

    def run_script(self, *args):
        return subprocess.run([sys.executable, SCRIPT, *args], cwd=self.cwd, capture_output=True, text=True,
                              timeout=120)

    def test_help_prints_usage_and_writes_nothing(self):
        for option in ("--help", "-h"):
            r = self.run_script(option)
            self.assertEqual(r.returncode, 0, r.stderr)
            self.assertIn("usage: make_assets.py [-h] OUT_DIR", r.stdout)
            self.assertEqual(os.listdir(self.cwd), [])

    def test_usage_errors_exit_2_with_a_message_and_write_nothing(self):
        cases = [
            ((), "OUT_DIR is required"),
            (("--bogus",), "unknown option: --bogus"),
            (("out", "--bogus"), "unknown option: --bogus"),
            (("-x", "out"), "unknown option: -x"),
            (("out", "more"), "one OUT_DIR only, also given: more"),
        ]
        for args, message in cases:
            with self.subTest(args=args):
                r = self.run_script(*args)
                self.assertEqual(r.returncode, 2)
                self.assertIn("usage: make_assets.py", r.stderr)
                self.assertIn(message, r.stderr)
                self.assertEqual(os.listdir(self.cwd), [])

    def test_writes_the_assets_into_the_folder_given(self):
        # As the benchmark runner calls it, and a folder named like an option after "--".
        for args, folder in (((os.path.join(self.cwd, "assets"),), "assets"), (("--", "-dash"), "-dash")):
            with self.subTest(args=args):
                r = self.run_script(*args)
                self.assertEqual(r.returncode, 0, r.stderr)
                out = os.path.join(self.cwd, folder)
                self.assertEqual(sorted(os.listdir(out)), FILES)
                for name in FILES:
                    with open(os.path.join(out, name), "rb") as f:
                        head = f.read(8)
                    if name.endswith(".png"):
                        self.assertEqual(head, b"\x89PNG\r\n\x1a\n", name)
                    else:
                        self.assertEqual(head, b"<?xml ve", name)


if __name__ == "__main__":
    unittest.main()
