"""make_assets.py's command line: help, usage errors, and the files it writes."""
import os
import sys
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "samples", "orchard", "tools"))
from test_make_art import OutDirToolChecks  # noqa: E402


class MakeAssets(OutDirToolChecks, unittest.TestCase):
    SCRIPT = os.path.join(HERE, "make_assets.py")
    USAGE = "usage: make_assets.py [-h] OUT_DIR"
    ERRORS = [
        ((), "OUT_DIR is required"),
        (("--bogus",), "unknown option: --bogus"),
        (("out", "--bogus"), "unknown option: --bogus"),
        (("-x", "out"), "unknown option: -x"),
        (("out", "more"), "one OUT_DIR only, also given: more"),
    ]
    # As the benchmark runner calls it, and a folder named like an option after "--".
    WRITES = [(("assets",), "assets"), (("--", "-dash"), "-dash")]
    FILES = ["sprite.png", "atlas.png", "particle.png", "tiles.png", "map.tmx"] + [f"texture{i}.png" for i in range(8)]


if __name__ == "__main__":
    unittest.main()
