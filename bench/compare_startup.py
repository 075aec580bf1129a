"""Start-up of both programs.

The command line tool: nubila-cli --help and info of a 64 x 64 FITS file against the plainest
program linked with cfitsio (nubila_cfitsio_peer), and the whole info process on the 8000 x 6000
16-bit frame against a whole process that reads it with cfitsio. Each run is a fresh process
started with posix_spawn, the two commands alternating; medians are quoted.

The viewer's start-up against SAOImage DS9: process start to a visible main window, and to
the first painted picture of the 8000 x 6000 16-bit frame named on the command line, with the
peak memory of that run; DS9 opens the same file from its command line and exits.

The viewer and DS9 need an X server: DISPLAY when it is set, else a private Xvfb started here.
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


def spawn_ms(cmd):
    """Wall time of one whole process, output thrown away."""
    devnull = os.open(os.devnull, os.O_WRONLY)
    try:
        t0 = time.perf_counter_ns()
        pid = os.posix_spawn(cmd[0], cmd, os.environ,
                             file_actions=[(os.POSIX_SPAWN_DUP2, devnull, 1),
                                           (os.POSIX_SPAWN_DUP2, devnull, 2)])
        _, status = os.waitpid(pid, 0)
        ms = (time.perf_counter_ns() - t0) / 1e6
    finally:
        os.close(devnull)
    if os.waitstatus_to_exitcode(status) != 0:
        raise SystemExit(f"compare: {' '.join(cmd)} failed ({status})")
    return ms


def pair(ours, peer, rounds):
    """Medians of alternating runs; the first two of each only warm the caches."""
    a, b = [], []
    for r in range(rounds + 2):
        x, y = spawn_ms(ours), spawn_ms(peer)
        if r >= 2:
            a.append(x)
            b.append(y)
    return statistics.median(a), statistics.median(b)


def libraries(program):
    """The shared libraries the dynamic loader maps at the program's start."""
    out = subprocess.run([program], env=dict(os.environ, LD_TRACE_LOADED_OBJECTS="1"),
                         stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True).stdout
    return sum(1 for line in out.splitlines() if line.strip())


def cli_rows(ctx, table):
    cli = ctx.cli
    peer = os.path.join(ctx.args.build, "bench", "nubila_cfitsio_peer")
    if not os.access(peer, os.X_OK):
        ctx.notes.append("start-up rows skipped: no nubila_cfitsio_peer (cfitsio missing in the build)")
        return
    tiny, frame = ctx.f("tiny16_64.fits"), ctx.f("frame16_8000x6000.fits")
    quick = max(31, 5 * ctx.rounds)
    ctx.log("start-up ...")
    o, p = pair([cli, "--help"], [peer, "help"], quick)
    table.add("start-up: nubila-cli --help vs cfitsio program", o, p, p / o, "ours <= 5 ms", o <= 5.0)
    o, p = pair([cli, "info", tiny], [peer, "info", tiny], quick)
    table.add("start-up: nubila-cli info 64x64 FITS vs cfitsio info", o, p, p / o, "ours <= 5 ms", o <= 5.0)
    o, p = pair([cli, "info", frame], [peer, "read", frame], ctx.rounds)
    table.add("whole process: nubila-cli info 8000x6000 vs cfitsio read", o, p, p / o,
              "cfitsio/ours > 1", p > o)
    ctx.notes.append(f"shared libraries at start: nubila-cli {libraries(cli)}, cfitsio program "
                     f"{libraries(peer)}" + (f", viewer {libraries(ctx.viewer)}"
                                               if os.access(ctx.viewer, os.X_OK) else ""))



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


def viewer_rows(ctx, table):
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


def run(ctx, table):
    cli_rows(ctx, table)
    viewer_rows(ctx, table)
