"""Start-up and whole-process times of nubila-cli against the plainest program linked with
cfitsio (nubila_cfitsio_peer): --help, info of a 64 x 64 FITS file, and the whole info process
on the 8000 x 6000 16-bit frame against a whole process that reads it with cfitsio. Each run is
a fresh process started with posix_spawn, the two commands alternating; medians are quoted."""
import os
import statistics
import subprocess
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


def run(ctx, table):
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
