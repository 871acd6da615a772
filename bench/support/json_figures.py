"""Exits 0 when standard input is Google Benchmark's JSON with at least one
run and no run that failed: nothing else may be on the figures' stream."""
import json
import sys

try:
    runs = json.load(sys.stdin)["benchmarks"]
except (ValueError, KeyError) as error:
    sys.exit("the figures are not benchmark JSON: %s" % error)
if not runs:
    sys.exit("no benchmark ran")
failed = [run["name"] for run in runs if run.get("error_occurred")]
if failed:
    sys.exit("failed: %s" % ", ".join(failed))
