"""Section of bench/compare: plate solving against astrometry.net's solve-field.

Both get the same 2000 x 1500 synthetic fields (made once into solve/ of the cache folder by
nubila_solve_fields from the Tycho-2 index's own stars, with a camera's header: OBJCTRA/OBJCTDEC
and FOCALLEN/XPIXSZ where the row says so) and the same hints, and both are timed as whole
processes from start to exit, medians of alternating rounds:

- position and scale known (--ra/--dec/--radius 2 and the scale within 5 %): goal 10 x;
- scale known within 5 %, position unknown: goal 5 x;
- blind over 2..30 "/px, three fields at 4.1, 12 and 24 "/px and a hard one at 3.85 "/px
  (three rounds only): goal faster.

solve-field reads the same index folder (Debian's /etc/astrometry.cfg: add_path
/usr/share/astrometry, autoindex) and is told to write no plots, no new FITS file and no
lists, only its .wcs and .solved files. Its default star extraction is the main peer; its
fastest settings (--downsample 2 --no-remove-lines --uniformize 0) are shown beside it. Every
answer of both programs is checked against the known centre. Last, the blind success rate
over 100 random fields (nubila_solve_fields blind, in-process).
"""
import json
import os
import re
import shutil
import statistics

# name, (ra, dec, scale "/px, turn, mirrored), header hints
FIELDS = [
    ("a", (83.82, -5.39, 3.2, 27, 0), ["--pointing", "84.1", "-5.6", "--optics"]),
    ("b", (201.3, -43.0, 6.5, -62, 1), ["--optics"]),
    ("c1", (10.68, 41.27, 4.1, 133, 0), []),
    ("c2", (279.23, 38.78, 12.0, -15, 1), []),
    ("c3", (114.8, 5.2, 24.0, 75, 0), []),
    # A hard blind field: few index stars, the quads that fit hold faint ones among brighter
    # stars the index does not know, so both searches go deep (solve-field about 20 s).
    ("h", (127.65, 52.425, 3.846, 8.6, 0), []),
]
SIZE = (2000, 1500)
SF_QUIET = ["--no-plots", "--overwrite", "--new-fits", "none", "--index-xyls", "none", "--rdls", "none",
            "--match", "none", "--corr", "none", "--temp-axy", "--fits-image", "--no-verify"]
SF_FAST = ["--downsample", "2", "--no-remove-lines", "--uniformize", "0"]


def sep_arcsec(ra1, dec1, ra2, dec2):
    from math import radians, degrees, sin, cos, acos
    c = sin(radians(dec1)) * sin(radians(dec2)) + cos(radians(dec1)) * cos(radians(dec2)) * cos(radians(ra1 - ra2))
    return degrees(acos(max(-1.0, min(1.0, c)))) * 3600


def run(ctx, table):
    tool = os.path.join(ctx.args.build, "bench", "nubila_solve_fields")
    solve_field = shutil.which("solve-field")
    if not os.access(tool, os.X_OK) or not solve_field:
        ctx.notes.append("solve: nubila_solve_fields or solve-field (package astrometry.net) missing; section skipped")
        return
    folder = os.path.join(ctx.cache, "solve")
    sfout = os.path.join(folder, "solve-field")
    os.makedirs(sfout, exist_ok=True)
    truth = {}
    for name, (ra, dec, scale, rot, flip), hints in FIELDS:
        ctx.run([tool, "make", os.path.join(folder, name + ".fits"), str(SIZE[0]), str(SIZE[1]), str(ra), str(dec),
                 str(scale), str(rot), str(flip)] + hints)
        truth[name] = (ra, dec, scale)

    def ours(name, args):
        def go():
            ms, text = ctx.run([ctx.cli, "solve", os.path.join(folder, name + ".fits")] + args)
            j = json.loads(text)
            ra, dec, scale = truth[name]
            if not j["solved"] or sep_arcsec(j["ra"], j["dec"], ra, dec) > 0.5 * scale or abs(j["scale"] / scale - 1) > 0.005:
                raise SystemExit(f"compare: nubila-cli solve {name}: wrong answer {text}")
            return ms
        return go

    def peer(name, args, fast):
        def go():
            solved = os.path.join(sfout, name + ".solved")
            if os.path.exists(solved):
                os.remove(solved)
            ms, text = ctx.run([solve_field, "--dir", sfout] + SF_QUIET + (SF_FAST if fast else []) + args +
                               [os.path.join(folder, name + ".fits")])
            m = re.search(r"Field center: \(RA,Dec\) = \(([-\d.]+), ([-\d.]+)\)", text)
            ra, dec, scale = truth[name]
            if not os.path.exists(solved) or not m or sep_arcsec(float(m.group(1)), float(m.group(2)), ra, dec) > 2 * scale:
                return None  # did not solve, or solved wrongly
            return ms
        return go

    def scale_args(scale):
        return ["--scale-units", "arcsecperpix", "--scale-low", f"{scale * 0.95:g}", "--scale-high", f"{scale * 1.05:g}"]

    a_ra, a_dec, a_scale = 84.1, -5.6, truth["a"][2]
    rows = [
        ("position+scale", "a", 10,
         ["--ra", f"{a_ra / 15:.6f}", "--dec", str(a_dec), "--radius", "2", "--scale", str(a_scale)],
         ["--ra", str(a_ra), "--dec", str(a_dec), "--radius", "2"] + scale_args(a_scale)),
        ("scale 5 %", "b", 5,
         ["--scale-low", f"{truth['b'][2] * 0.95:g}", "--scale-high", f"{truth['b'][2] * 1.05:g}"],
         scale_args(truth["b"][2])),
    ] + [(f"blind{', hard' if n == 'h' else ''}, {truth[n][2]:.3g} \"/px", n, 1,
          ["--scale-low", "2", "--scale-high", "30"],
          ["--scale-units", "arcsecperpix", "--scale-low", "2", "--scale-high", "30"]) for n in ("c1", "c2", "c3", "h")]

    load_before = os.getloadavg()
    for what, name, goal, our_args, peer_args in rows:
        ctx.log(f"solve: {what} ...")
        runs = {"ours": ours(name, our_args), "sf": peer(name, peer_args, False), "fast": peer(name, peer_args, True)}
        times = {k: [] for k in runs}
        failed = {k: 0 for k in runs}
        rounds = min(ctx.rounds, 3) if name == "h" else ctx.rounds
        for r in range(rounds + 1):
            for k, go in runs.items():
                ms = go()
                if ms is None:
                    failed[k] += 1
                elif r > 0:
                    times[k].append(ms)
        o = statistics.median(times["ours"])
        for k, label in (("sf", "solve-field"), ("fast", "solve-field fast")):
            if not times[k]:
                ctx.notes.append(f"solve: {label} did not solve field {name} ({what})")
                continue
            p = statistics.median(times[k])
            row_goal = f"{label.split()[0]}/ours >= {goal}" if goal > 1 else f"{label.split()[0]}/ours > 1"
            ok = (p >= goal * o if goal > 1 else p > o) if k == "sf" else None
            table.add(f"solve {SIZE[0]}x{SIZE[1]} {what} vs {label}", o, p, p / o, row_goal if k == "sf" else "(information)", ok)
            if failed[k]:
                ctx.notes.append(f"solve: {label} failed {failed[k]} of {rounds + 1} runs on field {name}")
    load_after = os.getloadavg()
    ctx.notes.append("solve: machine load (1 min) %.1f before, %.1f after the timed rows; %d cores"
                     % (load_before[0], load_after[0], os.cpu_count() or 0))

    # The blind success rate, in-process over 100 random fields whose short side spans at least
    # 1.5 degrees (the Tycho-2 10..19 indexes hold too few quads inside narrower frames).
    ctx.log("solve: blind success rate over 100 fields ...")
    import subprocess
    r = subprocess.run([tool, "blind", "100", "1", "--min-field", "1.5", "--timeout", "60"], stdout=subprocess.PIPE,
                       stderr=subprocess.PIPE, text=True)
    figures = ctx.pairs(r.stdout)
    if "success_percent" in figures:
        pct = figures["success_percent"]
        table.add("solve: blind success rate, 100 random fields (%)", pct, 99.0, pct / 99.0, "ours >= 99 %",
                  pct >= 99.0, unit="%")
        ctx.notes.append(f"solve: blind fields solved in {figures['median_s'] * 1000:.0f} ms (median), "
                         f"slowest {figures['slowest_s'] * 1000:.0f} ms; failures: "
                         + ("; ".join(l for l in r.stdout.splitlines() if "FAIL" in l) or "none"))
