"""Section of bench/compare: the camera formats.

- Debayering a 24-megapixel one-shot-colour mosaic (6000 x 4000, 16-bit FITS with BAYERPAT):
  `nubila-cli convert --debayer bilinear|rcd|ahd` against Siril (`siril-cli` running `convert
  -debayer` on the same file: Siril 1.0's way to debayer one file), whole processes with file
  reading and writing; Siril's bilinear row uses its configuration with `debayer_algo = 0`, the
  RCD and AHD rows its default method (RCD). Both write a new file each run (Siril into a fresh
  folder, ours after the last output was removed, outside the timing): replacing a 144 MB file
  costs the file system the freeing of the old one, which neither should be charged alone.
  Ours also syncs the file to disk, as every save does; Siril does not. The in-process figures
  are noted.
- Opening a 24-megapixel DNG (written by tests/interop/dng_writer.py) as the viewer does
  (`nubila_formats open`: decoding, statistics, view) against `dcraw_emu -4 -q 3 -w` decoding
  to a PPM on standard output that goes to /dev/null: the goal, no slower. For scale,
  `nubila-cli convert IN.dng OUT.fits` against `dcraw_emu` writing a PPM, each a new file: ours
  syncs the file to disk before it takes its name, as every save does; the PPM stays in the
  page cache.
- Stepping through a SER video of about 2 GB (1920 x 1080, 16-bit, 518 frames): each frame
  opened as the frame selector does, against 20 ms.
"""
import os
import shutil
import statistics
import subprocess

MOSAIC = "mosaic24.fits"


def siril_config(ctx, algo):
    """A copy of Siril's configuration with the debayer method set, or None."""
    base = os.path.expanduser("~/.config/siril/siril.config")
    if not os.path.exists(base):
        subprocess.run(["siril-cli", "-s", "/dev/null"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    if not os.path.exists(base):
        return None
    text = open(base).read()
    out = []
    for line in text.splitlines():
        if line.strip().startswith("debayer_algo") and algo is not None:
            line = line.split("=")[0] + f"= {algo};"
        out.append(line)
    path = os.path.join(ctx.out, f"siril-{algo}.config")
    open(path, "w").write("\n".join(out) + "\n")
    return path


def siril_debayer(ctx, config):
    work = os.path.join(ctx.out, "siril-work")
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    os.symlink(ctx.f(MOSAIC), os.path.join(work, MOSAIC))
    with open(os.path.join(work, "d.ssf"), "w") as f:
        f.write("requires 1.0.0\nsetext fits\nconvert mosaic -debayer -out=deb\n")
    cmd = ["siril-cli", "-d", work, "-s", os.path.join(work, "d.ssf")]
    if config:
        cmd[1:1] = ["-i", config]
    ms, out = ctx.run(cmd)
    if "Conversion succeeded" not in out and "succeeded" not in out:
        ctx.log("siril: " + out[-500:])
    return ms


def run(ctx, table):
    tool = os.path.join(ctx.args.build, "bench", "nubila_formats")
    if not os.access(tool, os.X_OK):
        ctx.notes.append(f"formats: {tool} missing (build the nubila_formats target); section skipped")
        return
    ctx.log("formats: 24-megapixel mosaic and a 2 GB SER video ...")
    ctx.run([tool, "make", ctx.cache])
    mosaic = ctx.f(MOSAIC)

    # Debayering against Siril, whole processes.
    if shutil.which("siril-cli"):
        # AHD has no Siril counterpart: its row is set beside Siril's RCD runs of the row before.
        configs = {"bilinear": siril_config(ctx, 0), "rcd": siril_config(ctx, None)}
        peer_rcd = []
        for method in ("bilinear", "rcd", "ahd"):
            ours, peer = [], []
            out = os.path.join(ctx.out, f"deb-{method}.fits")
            for r in range(ctx.rounds + 1):
                if os.path.exists(out):
                    os.remove(out)
                ms, _ = ctx.run([ctx.cli, "convert", mosaic, out, "--debayer", method])
                ps = siril_debayer(ctx, configs[method]) if method in configs else None
                if r > 0:
                    ours.append(ms)
                    peer.append(ps)
            if method == "rcd":
                peer_rcd = peer
            o, p = statistics.median(ours), statistics.median(peer if method in configs else peer_rcd)
            what = {"bilinear": "bilinear vs Siril bilinear", "rcd": "RCD vs Siril's default (RCD)",
                    "ahd": "AHD vs Siril's default (RCD)"}[method]
            table.add(f"Debayer 24 MP FITS, {what}, whole run", o, p, p / o,
                      "ours faster (> 1)" if method != "ahd" else "(AHD: for scale)", o < p or method == "ahd")
    else:
        ctx.notes.append("formats: siril-cli missing; the debayer rows are skipped")
    _, text = ctx.run([tool, "debayer", mosaic, "3"])
    t = ctx.pairs(text)
    ctx.notes.append(f"formats: in-process debayer of 24 MP: bilinear {t['debayer_bilinear_ms']:.0f} ms, "
                     f"RCD {t['debayer_rcd_ms']:.0f} ms, AHD {t['debayer_ahd_ms']:.0f} ms")

    # A 24-megapixel DNG against dcraw_emu.
    dng = ctx.f("camera24.dng")
    writer = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "tests", "interop",
                          "dng_writer.py")
    if not os.path.exists(dng):
        ctx.run(["/usr/bin/python3", writer, dng, "6000", "4000", "RGGB", "3"])
    if shutil.which("dcraw_emu"):
        ours, peer = [], []
        for r in range(ctx.rounds + 1):
            # Each side writes a new file (freeing the old one's blocks is not part of either run).
            for old in ("dng.fits", "dng.ppm"):
                if os.path.exists(os.path.join(ctx.out, old)):
                    os.remove(os.path.join(ctx.out, old))
            ms, _ = ctx.run([ctx.cli, "convert", dng, os.path.join(ctx.out, "dng.fits")])
            ps, _ = ctx.run(["dcraw_emu", "-4", "-q", "3", "-w", "-Z", os.path.join(ctx.out, "dng.ppm"), dng])
            if r > 0:
                ours.append(ms)
                peer.append(ps)
        o, p = statistics.median(ours), statistics.median(peer)
        # For scale: our save is durable (the file is on the disk before it takes its name), a
        # PPM from dcraw_emu stays in the page cache; the goal is the viewer's open, next row.
        table.add("DNG to a 16-bit file: convert (synced) vs dcraw_emu to PPM", o, p, p / o,
                  "(for scale: ours syncs)", True)
        ours, peer = [], []
        for r in range(ctx.rounds + 1):
            _, text = ctx.run([tool, "open", dng, "1"])
            ps, _ = ctx.run(["sh", "-c", 'dcraw_emu -4 -q 3 -w -Z - "$1" > /dev/null', "sh", dng])
            if r > 0:
                ours.append(ctx.pairs(text)["open_ms"])
                peer.append(ps)
        o, p = statistics.median(ours), statistics.median(peer)
        table.add("Open 24 MP DNG in the viewer vs dcraw_emu -4 -q 3 -w to /dev/null", o, p, p / o,
                  "ours no slower (>= 1)", o <= p * 1.02)
    else:
        ctx.notes.append("formats: dcraw_emu (libraw-bin) missing; the DNG row is skipped")

    # SER stepping.
    _, text = ctx.run([tool, "ser", ctx.f("video2g.ser"), "40"])
    t = ctx.pairs(text)
    table.add("SER 2 GB: open one frame (slowest of 40 spread steps)", t["frame_max_ms"], 20.0,
              t["frame_max_ms"] / 20.0, "ours <= 20 ms", t["frame_max_ms"] <= 20.0)
    ctx.notes.append(f"formats: SER frame open median {t['frame_median_ms']:.1f} ms over {t['frames']:.0f} frames")
