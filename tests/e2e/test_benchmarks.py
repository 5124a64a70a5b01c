"""Every benchmark runs to its end with small counts and prints its figures: the numbers
mean nothing at these sizes and nothing here asserts a time, but a benchmark that can no
longer start its programs, reach its page or print its table fails here, not on the day
someone wants its figures."""
import os
import subprocess
import sys

import pytest

BENCH = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "bench")

# (script, arguments beyond --binary and --origin, a text its table prints)
CASES = [
    ("startup_bench.py", ["--runs", "1", "--bare", "{floors}/bare_window"], "Start-up to the login page"),
    ("bridge_bench.py", ["--runs", "1", "--sequential", "20", "--in-flight", "20", "--floors", "{floors}"],
     "Talvero / floor"),
    ("notification_bench.py", ["-n", "3", "--warmup", "1"], "ratio to the floor"),
    ("event_bench.py", ["--runs", "1", "--sequential", "20", "--burst", "20"], "vs floor"),
    ("image_bench.py", ["--calls", "2", "--images", "20", "--reloads", "2"], "ratio"),
    ("scaling_bench.py", ["--runs", "1", "--ops", "5", "--small", "5", "--large", "50", "--large-menu", "20"],
     "cost of one operation"),
]


@pytest.mark.parametrize("script,arguments,heading", CASES, ids=[c[0] for c in CASES])
def test_benchmark_runs_and_prints_its_figures(binary, origin, script, arguments, heading):
    floors = os.path.join(os.path.dirname(os.path.abspath(binary)), "bench")
    argv = ["/usr/bin/python3", os.path.join(BENCH, script), "--binary", binary, "--origin", origin]
    argv += [a.format(floors=floors) for a in arguments]
    done = subprocess.run(argv, stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=600)
    assert done.returncode == 0, f"{script} failed:\n{done.stdout}\n{done.stderr}"
    assert heading.lower() in done.stdout.lower(), f"{script} printed no table:\n{done.stdout}"
    sys.stdout.write(done.stdout)
