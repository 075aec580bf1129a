"""Section of bench/compare: the coordinates dialog's catalogue.

Loads a synthetic "MPCORB.DAT" of the real catalogue's size (1.4 million element lines, about
290 MB, made once by nubila_ephem into the cache folder) on one core, and resolves the
catalogue's last entry by number and by name. Goals: the load under 2 s with under 150 bytes
of memory per entry, a resolve (search plus position) under 1 ms. For scale: wc -l reading the
same file, and PyEphem computing one body's position from its elements.
"""
import os
import shutil
import statistics
import subprocess

LINES = 1400000


def run(ctx, table):
    tool = os.path.join(ctx.args.build, "bench", "nubila_ephem")
    if not os.access(tool, os.X_OK):
        ctx.notes.append(f"ephem: {tool} missing (build the nubila_ephem target); section skipped")
        return
    folder = os.path.join(ctx.cache, "ephem")
    ctx.log("ephem: synthetic MPCORB.DAT ...")
    ctx.run([tool, "make", folder, str(LINES)])
    path = os.path.join(folder, "MPCORB.DAT")
    one_core = ["taskset", "-c", "0"] if shutil.which("taskset") else []

    loads, plain = [], []
    figures = {}
    for r in range(ctx.rounds + 1):
        _, text = ctx.run(one_core + [tool, "load", folder])
        t = ctx.pairs(text)
        ms, _ = ctx.run(one_core + ["wc", "-l", path])
        if r > 0:
            loads.append(t["load_ms"])
            plain.append(ms)
            figures = t
    load, wc = statistics.median(loads), statistics.median(plain)
    table.add("MPCORB load 1.4M lines, one core (limit 2 s)", load, 2000.0, load / 2000.0,
              "ours <= 2000 ms", load <= 2000.0)
    table.add("MPCORB load vs wc -l of the same file", load, wc, load / wc, "(information)", None)
    n = figures["entries"]
    per = figures["rss_per_entry"]
    table.add("MPCORB memory per entry (B), resident after load", per * n, 150.0 * n, per / 150.0,
              "<= 150 B/entry", per <= 150.0, unit="bytes")

    _, text = ctx.run(one_core + [tool, "resolve", folder, "300"])
    t = ctx.pairs(text)
    for key, what in (("resolve_key_us", "by number"), ("resolve_name_us", "by name")):
        ms = t[key] / 1000.0
        table.add(f"Resolve last catalogue entry {what} (search+position)", ms, 1.0, ms / 1.0,
                  "ours <= 1 ms", ms <= 1.0)
    peer = pyephem_body_ms()
    if peer is not None:
        ctx.notes.append(f"ephem: PyEphem computes one body from its elements in {peer * 1000:.1f} us "
                         f"(ours, search included: {t['resolve_key_us']:.1f} us); load {load:.0f} ms for "
                         f"{n:.0f} entries, {figures['skipped']:.0f} lines skipped, "
                         f"peak {figures['peak_rss_per_entry']:.0f} B/entry")


def pyephem_body_ms():
    code = (
        "import ephem, time\n"
        "b = ephem.readdb('X,e,10.59,80.25,73.29,2.7675,0,0.0785,60.08,05/05.0/2024,2000,H3.3,0.12')\n"
        "t = time.perf_counter(); d = ephem.Date('2024/3/15 06:00')\n"
        "for i in range(2000): b.compute(d + i * 1e-3); b.a_ra\n"
        "print((time.perf_counter() - t) / 2000 * 1000)\n")
    try:
        r = subprocess.run(["/usr/bin/python3", "-c", code], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                           text=True, timeout=60)
        return float(r.stdout.strip()) if r.returncode == 0 else None
    except (OSError, ValueError, subprocess.TimeoutExpired):
        return None
