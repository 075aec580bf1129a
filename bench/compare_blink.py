"""The blink window's frame switch: four 24-megapixel frames, once cached (nubila_gui_bench)."""
import json
import os
import subprocess


def run(ctx, table):
    bench = os.path.join(ctx.args.build, "bench", "nubila_gui_bench")
    if not os.access(bench, os.X_OK):
        ctx.notes.append("blink: nubila_gui_bench missing (build with -DNUBILA_BUILD_GUI=ON); row skipped")
        return
    env = dict(os.environ, QT_QPA_PLATFORM="offscreen")
    r = subprocess.run([bench, "--benchmark_filter=BM_BlinkSwitch", "--benchmark_format=json",
                        "--benchmark_repetitions=5", "--benchmark_report_aggregates_only=true"],
                       stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, env=env)
    if r.returncode != 0:
        ctx.notes.append(f"blink: nubila_gui_bench failed: {r.stderr[-500:]}")
        return
    for b in json.loads(r.stdout)["benchmarks"]:
        if b.get("aggregate_name") != "median":
            continue
        zoom = "100 %" if "zoom:1" in b["name"] else "fitted"
        ms = b["real_time"]  # milliseconds (the benchmark's unit)
        table.add(f"blink frame switch, 4 x 24 MP cached, {zoom} (limit 5 ms)", ms, 5.0, ms / 5.0,
                  "ratio < 1", ms < 5.0)
