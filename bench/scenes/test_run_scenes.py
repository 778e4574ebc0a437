"""The scene runner's pure parts: CPU lists, where it places things, the rounds' order and
how rounds become one figure and one ratio. Nothing here is timed."""
import os
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import run_scenes  # noqa: E402


def result(frames, wall, thread, rss_kb=1000, start_ms=None):
    return {"objects": 10, "frames": frames, "wall_ms": wall, "thread_ms": thread, "process_ms": thread,
            "draws": None, "verts": None, "rss_kb": rss_kb, "start_ms": start_ms}


class CpuList(unittest.TestCase):
    def test_forms(self):
        for text, cpus in [("3", [3]), ("2-5", [2, 3, 4, 5]), ("0,2-3,7", [0, 2, 3, 7]), ("4-4", [4]),
                           ("1-2,2-3", [1, 2, 3]), (" 1 , 5 ", [1, 5])]:
            with self.subTest(text=text):
                self.assertEqual(run_scenes.cpu_list(text), cpus)

    def test_malformed(self):
        for text in ["", "a", "3-", "-3", "5-2", "1,,2", "2-9999999999", "1.5"]:
            with self.subTest(text=text), self.assertRaises(ValueError):
                run_scenes.cpu_list(text)


class Placement(unittest.TestCase):
    EIGHT = set(range(8))

    def test_cases(self):
        on = {"SCENES_PLACE": "1"}
        cases = [
            ({}, self.EIGHT, None),
            ({"SCENES_CPUS": "2-7"}, self.EIGHT, None),
            (on, self.EIGHT, {"runner": 0, "xvfb": 1, "main": 2, "others": [3, 4, 5, 6, 7]}),
            (on, {4, 5, 6, 7}, {"runner": 4, "xvfb": 5, "main": 6, "others": [7]}),
            ({**on, "SCENES_CPUS": "4-7"}, self.EIGHT, {"runner": 0, "xvfb": 3, "main": 4, "others": [5, 6, 7]}),
            ({**on, "SCENES_CPUS": "2-7", "SCENES_MAIN_CPU": "5", "SCENES_XVFB_CPU": "0"}, self.EIGHT,
             {"runner": 1, "xvfb": 0, "main": 5, "others": [2, 3, 4, 6, 7]}),
            ({**on, "SCENES_CPUS": "0-7"}, self.EIGHT,
             {"runner": None, "xvfb": None, "main": 0, "others": list(range(1, 8))}),
            ({"SCENES_PLACE": "0", "SCENES_MAIN_CPU": "2"}, self.EIGHT, None),
            (on, {0, 1, 2}, None),
        ]
        for environ, available, where in cases:
            with self.subTest(environ=environ, available=available):
                self.assertEqual(run_scenes.placement(environ, available), where)

    def test_refused(self):
        for environ in [{"SCENES_MAIN_CPU": "9"}, {"SCENES_CPUS": "2-9"}, {"SCENES_MAIN_CPU": "2-3"},
                        {"SCENES_CPUS": "3"}, {"SCENES_XVFB_CPU": "x"}]:
            with self.subTest(environ=environ), self.assertRaises(ValueError):
                run_scenes.placement({"SCENES_PLACE": "1", **environ}, self.EIGHT)


class Rounds(unittest.TestCase):
    def test_order_alternates(self):
        programs = ["host", "before", "love-a", "love-b"]
        orders = [run_scenes.round_order(programs, i) for i in range(4)]
        self.assertEqual(orders[0], programs)
        self.assertEqual(orders[1], list(reversed(programs)))
        self.assertEqual(orders[2], programs)
        # Over an even number of rounds every program holds each place equally often.
        for program in programs:
            self.assertEqual(sorted(order.index(program) for order in orders), [0, 0, 3, 3]
                             if program in ("host", "love-b") else [1, 1, 2, 2])

    def test_combined_is_the_median_of_the_rounds_medians(self):
        rounds = [result([10, 10, 10], [20, 30, 1000], [5, 6, 7], rss_kb=900, start_ms=100),
                  result([5, 5, 5], [50, 10, 15], [1, 2, 3], rss_kb=1200),
                  None,
                  result([1, 1, 1], [4, 4, 4], [9, 9, 9], rss_kb=1000, start_ms=300)]
        out = run_scenes.combined(rounds)
        # Per frame, each round's median of windows: wall 3, 3, 4; thread 0.6, 0.4, 9.
        self.assertAlmostEqual(run_scenes.per_frame(out, "wall_ms"), 3)
        self.assertAlmostEqual(run_scenes.per_frame(out, "thread_ms"), 0.6)
        self.assertAlmostEqual(run_scenes.spread(out, "wall_ms"), 100 * (4 - 3) / 3)
        self.assertEqual(out["rss_kb"], 1000)
        self.assertEqual(out["start_ms"], 200)
        self.assertIsNone(out["draws"])
        self.assertIsNone(run_scenes.combined([None, None]))

    def test_ratios_are_taken_within_rounds(self):
        self.assertEqual(run_scenes.round_ratios([(2, 4), (3, 2), (1, 1), (None, 2), (5, 0)]), (1.0, 0.5, 1.5))
        self.assertIsNone(run_scenes.round_ratios([(None, 1), (1, None)]))

    def test_ratio_cell_uses_each_rounds_best_love_variant(self):
        def one(thread):
            return result([1], [thread], [thread])
        scene = {"rounds": [
            {"window": one(4), "before": one(8), "love": {"a": one(8), "b": one(5)}},
            {"window": one(6), "before": one(3), "love": {"a": one(3), "b": one(12)}},
            {"window": one(9), "before": one(9), "love": {"a": None, "b": one(10)}},
        ]}
        # LOVE's round-best: 5, 3, 10 -> 0.8, 2.0, 0.9; before: 0.5, 2.0, 1.0.
        self.assertEqual(run_scenes.ratio_over_rounds(scene, "thread_ms", "love"), "0.90 (0.80-2.00)")
        self.assertEqual(run_scenes.ratio_over_rounds(scene, "thread_ms", "before"), "1.00 (0.50-2.00)")
        self.assertEqual(run_scenes.ratio_over_rounds({"rounds": scene["rounds"][:1]}, "wall_ms", "love"), "0.80")
        self.assertEqual(run_scenes.ratio_over_rounds({"rounds": []}, "wall_ms", "love"), "-")


class Steal(unittest.TestCase):
    def test_share_of_the_named_cpus(self):
        def stat(lines):
            with tempfile.NamedTemporaryFile("w", suffix=".stat", delete=False) as f:
                f.write("cpu  1 1 1 1 1 1 1 1 0 0\n" + "\n".join(lines) + "\nintr 5 5\n")
            self.addCleanup(os.unlink, f.name)
            return run_scenes.cpu_times(f.name)
        # user nice system idle iowait irq softirq steal
        start = stat(["cpu0 100 0 0 100 0 0 0 0 0 0", "cpu1 100 0 0 100 0 0 0 0", "cpu2 0 0 0 0 0 0 0 0"])
        end = stat(["cpu0 160 0 10 120 0 0 0 10 0 0", "cpu1 150 0 0 140 0 0 0 10", "cpu2 0 0 0 100 0 0 0 0"])
        # cpu0: 100 jiffies, 70 busy, 10 stolen; cpu1: 100, 50 busy, 10 stolen; cpu2: 100 idle.
        self.assertEqual(run_scenes.steal_share(start, end, [0]), (10.0, 70.0))
        stolen, busy = run_scenes.steal_share(start, end, [0, 1, 2])
        self.assertAlmostEqual(stolen, 20 / 3)
        self.assertAlmostEqual(busy, 40.0)
        self.assertEqual(run_scenes.steal_share(start, start, [0]), (None, None))


if __name__ == "__main__":
    unittest.main()
