"""make_art.py's command line: help, usage errors, and the files it writes.

`OutDirToolChecks` serves every asset script that writes into one OUT_DIR (the scene benchmark's
make_assets.py too)."""
import os
import subprocess
import sys
import tempfile
import unittest

# The first bytes of each kind of file the asset scripts write.
MAGIC = {".png": b"\x89PNG\r\n\x1a\n", ".wav": b"RIFF", ".tmx": b"<?xml ve", ".plist": b"<?xml ve"}


class OutDirToolChecks:
    """Checks for a script run as `SCRIPT [-h] [OUT_DIR]`; a subclass names the script, its usage
    line, its usage errors, the runs that write, and the files written."""
    SCRIPT = USAGE = None
    ERRORS = WRITES = FILES = ()

    def setUp(self):
        self._dir = tempfile.TemporaryDirectory()
        self.cwd = self._dir.name

    def tearDown(self):
        self._dir.cleanup()

    def run_script(self, *args):
        return subprocess.run([sys.executable, self.SCRIPT, *args], cwd=self.cwd, capture_output=True, text=True,
                              timeout=120)

    def test_help_prints_usage_and_writes_nothing(self):
        for option in ("--help", "-h"):
            r = self.run_script(option)
            self.assertEqual(r.returncode, 0, r.stderr)
            self.assertIn(self.USAGE, r.stdout)
            self.assertEqual(os.listdir(self.cwd), [])

    def test_usage_errors_exit_2_with_a_message_and_write_nothing(self):
        prog = self.USAGE.split()[1]
        for args, message in self.ERRORS:
            with self.subTest(args=args):
                r = self.run_script(*args)
                self.assertEqual(r.returncode, 2)
                self.assertIn("usage: " + prog, r.stderr)
                self.assertIn(message, r.stderr)
                self.assertEqual(os.listdir(self.cwd), [])

    def test_writes_into_the_folder_given(self):
        for args, folder in self.WRITES:
            with self.subTest(args=args):
                r = self.run_script(*args)
                self.assertEqual(r.returncode, 0, r.stderr)
                out = os.path.join(self.cwd, folder)
                self.assertEqual(sorted(os.listdir(out)), sorted(self.FILES))
                for name in self.FILES:
                    with open(os.path.join(out, name), "rb") as f:
                        magic = MAGIC[os.path.splitext(name)[1]]
                        self.assertEqual(f.read(len(magic)), magic, name)


class MakeArt(OutDirToolChecks, unittest.TestCase):
    SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "make_art.py")
    USAGE = "usage: make_art.py [-h] [OUT_DIR]"
    ERRORS = [
        (("--bogus",), "unknown option: --bogus"),
        (("out", "-x"), "unknown option: -x"),
        (("out", "more"), "one OUT_DIR only, also given: more"),
    ]
    # A folder named like an option goes after "--"..
    WRITES = [(("art",), "art"), (("--", "-dash"), "-dash")]
    FILES = ["tiles.png", "sprites.png", "sprites.plist", "level.tmx", "button.png", "pickup.wav", "bump.wav",
             "music.wav"]


if __name__ == "__main__":
    unittest.main()
