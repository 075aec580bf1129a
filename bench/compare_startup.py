"""The viewer's start-up against SAOImage DS9: process start to a visible main window, and to
the first painted picture of the 8000 x 6000 16-bit frame named on the command line, with the
peak memory of that run; DS9 opens the same file from its command line and exits.

Both programs need an X server: DISPLAY when it is set, else a private Xvfb started here.
The viewer quits by itself after its first paint (NUBILA_QUIT_AFTER_PAINT) and prints the time
from the start of main() to that paint; the rows below are wall times of the whole process,
from fork to exit, medians of the rounds.
"""
import os
import shutil
import statistics
import subprocess
import tempfile
import time


def _xserver(ctx):
    """DISPLAY, or a private Xvfb (returned to be stopped)."""
    if os.environ.get("DISPLAY"):
        return os.environ["DISPLAY"], None
    xvfb = shutil.which("Xvfb")
    if not xvfb:
        return None, None
    for n in range(87, 99):
        if not os.path.exists(f"/tmp/.X11-unix/X{n}"):
            p = subprocess.Popen([xvfb, f":{n}", "-screen", "0", "1600x1000x24", "-nolisten", "tcp"],
                                 stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            for _ in range(50):
                if os.path.exists(f"/tmp/.X11-unix/X{n}"):
                    return f":{n}", p
                time.sleep(0.05)
            p.terminate()
    return None, None


def _wall(cmd, env):
    t0 = time.perf_counter()
    r = subprocess.run(cmd, env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, timeout=120)
    ms = (time.perf_counter() - t0) * 1000.0
    if r.returncode != 0:
        raise RuntimeError(f"{' '.join(cmd)} failed ({r.returncode}): {r.stderr[-800:]}")
    inner = None
    for line in r.stdout.splitlines():
        if line.startswith("first_paint_ms"):
            inner = float(line.split()[1])
    return ms, inner


def run(ctx, table):
    viewer = ctx.viewer
    if not os.access(viewer, os.X_OK):
        ctx.notes.append("viewer rows skipped: the viewer is not built")
        return
    display, xvfb = _xserver(ctx)
    if not display:
        ctx.notes.append("viewer rows skipped: no DISPLAY and no Xvfb")
        return
    home = tempfile.mkdtemp(prefix="nubila-viewer-bench-")
    runtime = os.path.join(home, "runtime")
    os.makedirs(runtime, mode=0o700)
    # A private configuration and instance socket: a viewer the user runs is never involved.
    env = dict(os.environ, DISPLAY=display, XDG_CONFIG_HOME=os.path.join(home, "config"),
               XDG_RUNTIME_DIR=runtime)
    env.pop("QT_QPA_PLATFORM", None)
    frame = ctx.f("frame16_8000x6000.fits")
    ds9 = shutil.which("ds9")
    try:
        ctx.log("viewer start-up ...")
        win, pic, pic_inner, win_inner, peer = [], [], [], [], []
        for r in range(ctx.rounds + 1):
            w_ms, w_in = _wall([viewer], dict(env, NUBILA_QUIT_AFTER_PAINT="window"))
            p_ms, p_in = _wall([viewer, frame], dict(env, NUBILA_QUIT_AFTER_PAINT="picture"))
            d_ms = _wall([ds9, frame, "-exit"], env)[0] if ds9 else None
            if r > 0:
                win.append(w_ms)
                win_inner.append(w_in)
                pic.append(p_ms)
                pic_inner.append(p_in)
                if d_ms is not None:
                    peer.append(d_ms)
        m = statistics.median
        table.add("viewer start to visible main window (no file)", m(win), None, 1.0, "(information)", None)
        if peer:
            d = m(peer)
            table.add("viewer start to first paint 8000x6000 16-bit vs ds9", m(pic), d, d / m(pic),
                      "ds9/ours > 1 (aim 2)", d > m(pic))
        else:
            table.add("viewer start to first paint 8000x6000 16-bit", m(pic), None, 1.0, "(ds9 missing)", None)
        rss = ctx.peak_rss([viewer, frame], dict(env, NUBILA_QUIT_AFTER_PAINT="picture"))
        px = 8000 * 6000
        table.add("peak memory viewer, first paint 8000x6000 (B/px)", rss, None, rss / px,
                  "(information)", None, unit="bytes")
        if ds9:
            drss = ctx.peak_rss([ds9, frame, "-exit"], env)
            table.add("peak memory ds9, 8000x6000 (B/px)", drss, None, drss / px, "(information)", None,
                      unit="bytes")
        ctx.notes.append(f"viewer, time from main() to the paint: window {m(win_inner):.0f} ms, "
                         f"picture {m(pic_inner):.0f} ms (the rest is process start and exit); "
                         f"load average {os.getloadavg()[0]:.1f}")
    finally:
        if xvfb:
            xvfb.terminate()
            xvfb.wait()
        shutil.rmtree(home, ignore_errors=True)
