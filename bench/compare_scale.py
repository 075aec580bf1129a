"""Section "scale" of bench/compare: a 12000 x 12000 16-bit FITS frame (144 megapixels, 288 MB).

Rows, each as a new user meets it:
- the viewer from process start to its first painted picture and quit
  (NUBILA_QUIT_AFTER_PAINT=picture) against SAOImage DS9 (`ds9 FILE -exit`), both on one Xvfb
  display started for the run, alternating, with the peak memory of both (the viewer's against
  4.5 bytes per pixel + 64 MB over its start with a tiny file); and the same seen from outside
  for both programs: the screen is captured (xwd) over and over from process start until it
  shows the frame's noise;
- `nubila-cli info` against a cfitsio reader process (`nubila_cfitsio_peer info`: the image
  read to floats, its range computed), 10 or more alternating runs: median, and the slowest
  run against the median (goal 1.5), and peak memory;
- `nubila-cli render` to PNG: time, and peak memory against 4.5 B/px + 30 MB;
- `nubila-cli apply` rotate 17.5, rotate 45, resize 1.5, flip-h and bin 2 to FITS: time, and
  peak memory against 4.5 B/px + 30 MB for an operation in place, 8.5 B/px + 30 MB for one into
  a new image (bytes per pixel of the input), or 4.5 B per output pixel + 30 MB for a result
  whose own pixels exceed 8.5 B per input pixel (resize 1.5: 2.25 times the pixels);
- linear cost: nanoseconds per pixel of the whole load, RenderTo, the statistics (range,
  background, automatic view) and every geometric operation at 16, 48 and 144 megapixels
  (`nubila_peers ops`, in process, sizes round-robin, the best of the rounds), the largest over
  the smallest within 1.25.
The frames are made once in the cache folder, all of one kind (16-bit noise around 1100), so
that only the size changes between the scaling rows.
"""
import os
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time

from compare_viewer import make_frame

BIG = ("frame16_12000x12000.fits", 12000, 12000)
SIZES = [("noise16_4000x4000.fits", 4000, 4000), ("noise16_8000x6000.fits", 8000, 6000), BIG]
STEPS = ["load", "render", "statistics", "flip-h", "flip-v", "rotate180", "rotate-left",
         "rotate 17.5", "resize 0.5", "crop", "shift", "bin 2"]


def timed(cmd, env=None, stdout=False):
    """Runs cmd under GNU time: (wall ms, peak resident bytes, user + system ms, its output)."""
    t0 = time.perf_counter()
    r = subprocess.run(["/usr/bin/time", "-f", "@@ %M %U %S"] + cmd,
                       stdout=subprocess.PIPE if stdout else subprocess.DEVNULL,
                       stderr=subprocess.PIPE, text=True, env=env, timeout=300)
    ms = (time.perf_counter() - t0) * 1000.0
    if r.returncode != 0:
        sys.exit(f"compare: {' '.join(cmd)} failed ({r.returncode}):\n{r.stderr[-2000:]}")
    line = [l for l in r.stderr.splitlines() if l.startswith("@@ ")][-1].split()
    return ms, int(line[1]) * 1024, (float(line[2]) + float(line[3])) * 1000.0, r.stdout or ""


def fits_pixels(path):
    """NAXIS1 x NAXIS2 of the primary header of a FITS file."""
    size = {}
    with open(path, "rb") as f:
        while "END" not in size:
            block = f.read(2880)
            if len(block) < 2880:
                break
            for i in range(0, 2880, 80):
                card = block[i:i + 80].decode("ascii", "replace")
                key = card[:8].strip()
                if key == "END":
                    size["END"] = 1
                    break
                if key in ("NAXIS1", "NAXIS2"):
                    size[key] = int(card[10:].split("/")[0])
    return size.get("NAXIS1", 0) * size.get("NAXIS2", 0)


class Xvfb:
    """A virtual display on the first free number from 90, for the programs that need one."""

    def __init__(self):
        self.proc, self.display = None, None
        exe = shutil.which("Xvfb")
        if not exe:
            return
        for n in range(90, 190):
            if os.path.exists(f"/tmp/.X{n}-lock") or os.path.exists(f"/tmp/.X11-unix/X{n}"):
                continue
            self.proc = subprocess.Popen([exe, f":{n}", "-screen", "0", "1920x1080x24", "-nolisten", "tcp"],
                                         stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            for _ in range(100):
                if os.path.exists(f"/tmp/.X11-unix/X{n}"):
                    self.display = f":{n}"
                    return
                if self.proc.poll() is not None:
                    break
                time.sleep(0.05)
            self.stop()

    def stop(self):
        if self.proc and self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(5)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        self.proc = None


def capture(display):
    """The root window of display as rows of 32-bit pixels (xwd, ZPixmap)."""
    import numpy as np
    b = subprocess.run(["xwd", "-root", "-silent", "-display", display], stdout=subprocess.PIPE,
                       stderr=subprocess.DEVNULL).stdout
    if len(b) < 100:
        return None
    h = np.frombuffer(b[:100], dtype=">u4")
    size, w, ht, order, bpl, ncolors = int(h[0]), int(h[4]), int(h[5]), int(h[7]), int(h[12]), int(h[19])
    # The bytes per pixel from the line length: Xvfb's depth-24 screen writes 4 bytes a pixel
    # whatever its bits_per_pixel field says.
    off = size + ncolors * 12
    if w < 2 or len(b) < off + ht * bpl or bpl // w not in (3, 4):
        return None
    raw = np.frombuffer(b[off:off + ht * bpl], dtype=np.uint8).reshape(ht, bpl)
    if bpl // w == 4:
        return raw[:, :4 * w].copy().view("<u4" if order == 0 else ">u4")
    px = raw[:, :3 * w].reshape(ht, w, 3).astype(np.uint32)
    return px[..., 0] | (px[..., 1] << 8) | (px[..., 2] << 16)


def textured(a):
    """Pixels that differ from their right neighbour: a noise frame on screen has hundreds of
    thousands, window frames, menus and empty backgrounds a few thousand at most."""
    import numpy as np
    return int(np.count_nonzero((a[:, 1:] ^ a[:, :-1]) & 0xFFFFFF)) if a is not None else 0


def first_picture(cmd, env, display, timeout=60.0):
    """Milliseconds from process start to the first screen capture that shows the frame's noise
    (None when it never does), and the number of captures taken."""
    t0 = time.perf_counter()
    p = subprocess.Popen(cmd, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                         start_new_session=True)
    found, n = None, 0
    try:
        while time.perf_counter() - t0 < timeout:
            a = capture(display)
            n += 1
            if textured(a) > 100000:
                found = (time.perf_counter() - t0) * 1000.0
                break
            if p.poll() is not None:
                break
    finally:
        try:
            os.killpg(p.pid, signal.SIGTERM)
        except ProcessLookupError:
            pass
        p.wait()
    return found, n


def viewer_rows(ctx, table, big, px):
    MB = ctx.MB
    viewer = ctx.viewer
    if ctx.args.skip_viewer or not os.access(viewer, os.X_OK):
        ctx.notes.append("scale: viewer rows skipped (--skip-viewer, or no viewer in the build)")
        return
    ds9 = shutil.which("ds9") or shutil.which("saods9")
    x = Xvfb()
    if not x.display or not shutil.which("xwd"):
        x.stop()
        ctx.notes.append("scale: viewer rows skipped (no Xvfb or no xwd)")
        return
    home = tempfile.mkdtemp(prefix="nubila-scale-bench-")
    try:
        runtime = os.path.join(home, "runtime")
        os.makedirs(runtime, mode=0o700)
        # A private configuration and instance socket: a viewer the user runs is never involved.
        env = dict(os.environ, DISPLAY=x.display, XDG_CONFIG_HOME=os.path.join(home, "config"),
                   XDG_RUNTIME_DIR=runtime)
        env.pop("QT_QPA_PLATFORM", None)
        paint_env = dict(env, NUBILA_QUIT_AFTER_PAINT="picture")
        ctx.log(f"scale: viewer and ds9 on Xvfb {x.display} ...")
        if textured(capture(x.display)) > 1000:
            ctx.notes.append("scale: the Xvfb screen is not blank; viewer rows skipped")
            return
        # Process start to the first picture painted, quit there (NUBILA_QUIT_AFTER_PAINT, which
        # prints the time from main() to that paint) against ds9 FILE -exit, alternating; then
        # the same seen from outside for both: the screen captured over and over from process
        # start until it shows the frame's noise.
        quit_ours, quit_ds9, inner = [], [], []
        seen_ours, seen_ds9, shots = [], [], []
        for r in range(ctx.rounds + 1):
            a = timed([viewer, big], paint_env, stdout=True)
            b = timed([ds9, big, "-exit"], env) if ds9 else None
            c, nc = first_picture([viewer, big], env, x.display)
            d, nd = first_picture([ds9, big], env, x.display) if ds9 else (None, 0)
            if r == 0:
                continue
            quit_ours.append(a)
            for line in a[3].splitlines():
                if line.startswith("first_paint_ms"):
                    inner.append(float(line.split()[1]))
            if b:
                quit_ds9.append(b)
            if c is not None:
                seen_ours.append(c)
                shots.append(c / nc)
            if d is not None:
                seen_ds9.append(d)
                shots.append(d / nd)
        m = statistics.median
        o = m(v[0] for v in quit_ours)
        if quit_ds9:
            p = m(v[0] for v in quit_ds9)
            table.add("viewer start to first paint, quit 144 MP vs ds9 -exit", o, p, p / o,
                      "ds9/ours > 1", p > o)
        else:
            table.add("viewer start to first paint, quit 144 MP (no ds9)", o, None, 0, "(information)", None)
        if seen_ours and seen_ds9:
            so, sd = m(seen_ours), m(seen_ds9)
            table.add("frame on screen 144 MP (screen captures): viewer vs ds9", so, sd, sd / so,
                      "ds9/ours > 1", sd > so)
        base = min(timed([viewer, ctx.f("tiny16_64.fits")], paint_env)[1] for _ in range(2))
        peak = max(v[1] for v in quit_ours)
        over = peak - base
        limit = 4.5 * px + 64 * MB
        ds9_peak = max(v[1] for v in quit_ds9) if quit_ds9 else None
        table.add("peak memory viewer 144 MP over base (B/px; peer ds9 peak)", over, ds9_peak,
                  (over - 64 * MB) / px, "<= 4.5 B/px + 64 MB", over <= limit, unit="bytes")
        note = f"scale: viewer (xcb) and ds9 on Xvfb {x.display}; viewer main() to first picture painted "
        note += f"{m(inner):.0f} ms" if inner else "not reported"
        if shots:
            note += f"; screen captured every {m(shots):.0f} ms"
        ctx.notes.append(note)
        if seen_ours:
            ctx.notes.append("scale: frame on screen, viewer " + " ".join(f"{v:.0f}" for v in seen_ours)
                             + (" ms; ds9 " + " ".join(f"{v:.0f}" for v in seen_ds9) if seen_ds9 else "")
                             + " ms")
        ctx.notes.append(f"scale: viewer peak {peak / MB:.0f} MB, base {base / MB:.0f} MB"
                         + (f"; ds9 peak {ds9_peak / MB:.0f} MB" if quit_ds9 else ""))
    finally:
        x.stop()
        shutil.rmtree(home, ignore_errors=True)


def run(ctx, table):
    MB = ctx.MB
    cli, tool, f, out = ctx.cli, ctx.tool, ctx.f, ctx.out
    for name, w, h in SIZES:
        ctx.log(f"scale: {name} ...")
        make_frame(f(name), w, h)
    big = f(BIG[0])
    px = BIG[1] * BIG[2]
    try:
        load = os.getloadavg()[0]
        ctx.notes.append(f"scale: load average {load:.1f} on {os.cpu_count()} processors at the start of the section")
    except OSError:
        pass

    viewer_rows(ctx, table, big, px)

    # info against a cfitsio reader process (the plainest program linked with cfitsio: the
    # image read to floats, its size, card count, minimum and maximum), alternating.
    peer_tool = os.path.join(ctx.args.build, "bench", "nubila_cfitsio_peer")
    if not os.access(peer_tool, os.X_OK):
        sys.exit(f"compare: {peer_tool} missing (a build with cfitsio and -DNUBILA_BUILD_BENCH=ON)")
    n = max(10, ctx.rounds)
    ctx.log(f"scale: info and the cfitsio reader, {n} runs each ...")
    ours, peer = [], []
    for r in range(n + 1):
        a = timed([cli, "info", big])
        b = timed([peer_tool, "info", big])
        if r > 0:
            ours.append(a)
            peer.append(b)
    om, pm = statistics.median(v[0] for v in ours), statistics.median(v[0] for v in peer)
    omax, pmax = max(v[0] for v in ours), max(v[0] for v in peer)
    table.add(f"info 144 MP vs cfitsio reader process (median of {n})", om, pm, pm / om,
              "cfitsio/ours >= 1", pm >= om)
    table.add(f"info 144 MP slowest of {n} / median (peer: cfitsio's)", omax, pmax,
              omax / om, "<= 1.5", omax <= 1.5 * om)
    opeak, ppeak = max(v[1] for v in ours), max(v[1] for v in peer)
    table.add("peak memory info 144 MP vs cfitsio reader", opeak, ppeak, opeak / ppeak,
              "(information)", None, unit="bytes")
    ctx.notes.append("scale: info runs (ms) " + " ".join(f"{v[0]:.0f}" for v in ours)
                     + "; cfitsio " + " ".join(f"{v[0]:.0f}" for v in peer)
                     + f"; cpu median ours {statistics.median(v[2] for v in ours):.0f} ms,"
                     f" cfitsio {statistics.median(v[2] for v in peer):.0f} ms")

    # render and apply: time and peak memory against the budgets.
    budget_in = 4.5 * px + 30 * MB
    budget_new = 8.5 * px + 30 * MB
    runs = 3
    png = os.path.join(out, "scale_render.png")
    ctx.log("scale: render ...")
    rs = [timed([cli, "render", big, png]) for _ in range(runs)]
    t, peak = statistics.median(v[0] for v in rs), max(v[1] for v in rs)
    table.add("nubila-cli render 144 MP to PNG (time)", t, None, 0, "(information)", None)
    table.add("peak memory nubila-cli render 144 MP (B/px)", peak, budget_in, (peak - 30 * MB) / px,
              "<= 4.5 B/px + 30 MB", peak <= budget_in, unit="bytes")
    os.remove(png)
    fits_out = os.path.join(out, "scale_apply.fits")
    # Operations into a new image: (label, arguments, output pixels). A result whose own pixels
    # need more than 8.5 B per input pixel (4 B each as floats) cannot meet that budget
    # whatever the operation does; it is held to 4.5 B per output pixel + 30 MB instead (the
    # result, the source given back as it is read).
    for label, args, new in (("rotate 17.5", ["rotate", "17.5"], True), ("rotate 45", ["rotate", "45"], True),
                             ("resize 1.5", ["resize", "1.5"], True), ("flip-h", ["flip-h"], False),
                             ("bin 2", ["bin", "2"], True)):
        ctx.log(f"scale: apply {label} ...")
        rs = [timed([cli, "apply", big, fits_out] + args) for _ in range(runs)]
        t, peak = statistics.median(v[0] for v in rs), max(v[1] for v in rs)
        out_px = fits_pixels(fits_out)
        table.add(f"nubila-cli apply {label} 144 MP to FITS (time)", t, None, 0, "(information)", None)
        if not new:
            table.add(f"peak memory apply {label} (in place, B/px)", peak, budget_in,
                      (peak - 30 * MB) / px, "<= 4.5 B/px + 30 MB", peak <= budget_in, unit="bytes")
        elif 4 * out_px <= 8.5 * px:
            table.add(f"peak memory apply {label} (new image, B/px)", peak, budget_new,
                      (peak - 30 * MB) / px, "<= 8.5 B/px + 30 MB", peak <= budget_new, unit="bytes")
        else:
            budget_out = 4.5 * out_px + 30 * MB
            table.add(f"peak memory apply {label} ({out_px / px:.2f}x px, B/out-px)", peak,
                      budget_out, (peak - 30 * MB) / out_px, "<= 4.5 B/out-px + 30 MB", peak <= budget_out,
                      unit="bytes")
        if new and out_px > px:
            ctx.notes.append(f"scale: {label} makes {out_px / 1e6:.0f} MP from {px / 1e6:.0f} MP (the result "
                             f"alone {4 * out_px / px:.1f} B per input pixel); peak {peak / MB:.0f} MB = "
                             f"{(peak - 30 * MB) / px:.2f} B per input pixel, "
                             f"{(peak - 30 * MB) / out_px:.2f} B per output pixel (30 MB off)")
        os.remove(fits_out)

    # Linear cost, sizes round-robin; the best of the rounds, since the goal is about our cost
    # and not about what else the machine was doing (the processor time is shown beside it).
    rounds = max(5, ctx.rounds // 2 + 1)
    ctx.log(f"scale: cost per pixel, {rounds} rounds ...")
    samples = {name: {} for name, _, _ in SIZES}
    pixels = {}
    for r in range(rounds):
        for name, _, _ in SIZES:
            t = ctx.pairs(ctx.run([tool, "ops", f(name), "1"])[1])
            pixels[name] = t.pop("pixels")
            for k, v in t.items():
                samples[name].setdefault(k, []).append(v)
    ns = {}
    for name, _, _ in SIZES:
        for k, v in samples[name].items():
            ns.setdefault(k, []).append(min(v) * 1e6 / pixels[name])
    for step in STEPS:
        key = step.replace(" ", "_")
        v = ns[key]
        spread = max(v) / min(v)
        c = ns[key + "_cpu"]
        table.add(f"ns/px {step} 144 vs 16 MP (48: {v[1]:.2f}; cpu {max(c) / min(c):.2f})", v[2], v[0], spread,
                  "max/min <= 1.25", spread <= 1.25, unit="ns/px")

    def scaling_table():
        print()
        print(f"Cost per pixel (ns/px, best of {rounds} rounds; cpu = processor time of all threads)")
        head = "".join(f"{f'{w * h / 1e6:.0f} MP':>10}{'cpu':>8}" for _, w, h in SIZES)
        print(f"{'step':<14}{head}{'max/min':>9}")
        for step in STEPS:
            key = step.replace(" ", "_")
            v, c = ns[key], ns[key + "_cpu"]
            cells = "".join(f"{a:>10.2f}{b:>8.2f}" for a, b in zip(v, c))
            print(f"{step:<14}{cells}{max(v) / min(v):>9.2f}")

    ctx.after.append(scaling_table)
