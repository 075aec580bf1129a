"""Save view against ImageMagick: the 8-bit PNG and the 16-bit TIFF of a 4096 x 4096 star field
with a linear view, ours from the loaded image (nubila_peers saveview: stretch, encode, write and
flush) and ImageMagick producing the same file from the same samples (a raw 16-bit read, -level
and the write; the read alone is timed too and taken off). Then nubila-cli render end to end
against convert from the FITS file, and the peak memory of render on the 8000 x 6000 frame."""
import os
import statistics

import numpy as np


def _raw(ctx, path, depth):
    """Samples of a picture file as ImageMagick decodes them (grey, top row first)."""
    import subprocess
    r = subprocess.run([ctx.convert, path, "-depth", str(depth), "-endian", "MSB", "gray:-"], stdout=subprocess.PIPE,
                       check=True)
    return np.frombuffer(r.stdout, dtype=np.uint8 if depth == 8 else ">u2")


def run(ctx, table):
    f, out, rounds, log = ctx.f, ctx.out, ctx.rounds, ctx.log
    star = f("star16_4096.fits")
    info = ctx.run([ctx.cli, "info", star])[1]
    import json
    view = json.loads(info)
    low, high = round(view["view_low"]), round(view["view_high"])

    # In-process save view against ImageMagick from the raw samples, alternating rounds.
    log("save view against ImageMagick ...")
    # The raw file holds big-endian samples, the FITS rows in file order (bottom row first).
    gray = ["-endian", "MSB", "-size", "4096x4096", "-depth", "16", "gray:" + f("star16_4096.gray")]
    level = ["-level", f"{low},{high}"]
    im_png, im_tif = os.path.join(out, "im_view8.png"), os.path.join(out, "im_view16.tif")
    t = {k: [] for k in ("png8", "tif16", "png16", "tif8", "jpg", "bmp", "im_png", "im_tif", "im_null")}
    for r in range(rounds + 1):
        ours = ctx.pairs(ctx.run([ctx.tool, "saveview", star, "1", out, str(low), str(high)])[1])
        a, _ = ctx.run([ctx.convert] + gray + level + ["-depth", "8", im_png])
        b, _ = ctx.run([ctx.convert] + gray + level + ["-depth", "16", im_tif])
        c, _ = ctx.run([ctx.convert] + gray + ["null:"])
        if r > 0:
            for k in ("png8", "tif16", "png16", "tif8", "jpg", "bmp"):
                t[k].append(ours["ours_" + k])
            t["im_png"].append(a)
            t["im_tif"].append(b)
            t["im_null"].append(c)
    m = {k: statistics.median(v) for k, v in t.items()}
    png_im, tif_im = m["im_png"] - m["im_null"], m["im_tif"] - m["im_null"]
    table.add("Save view 8-bit PNG 4096x4096 vs convert -level", m["png8"], png_im, png_im / m["png8"],
              "convert/ours >= 5", png_im >= 5 * m["png8"])
    table.add("Save view 16-bit TIFF 4096x4096 vs convert -level", m["tif16"], tif_im, tif_im / m["tif16"],
              "convert/ours >= 2", tif_im >= 2 * m["tif16"])
    for k, label in (("png16", "16-bit PNG"), ("tif8", "8-bit TIFF"), ("jpg", "JPEG q91"), ("bmp", "BMP")):
        table.add(f"Save view {label} 4096x4096 (ours alone)", m[k], None, 0.0, "(information)", None)
    # The two files hold the same picture (ImageMagick's upside down: the raw rows run bottom
    # up) up to the rounding of the two level rules.
    def diff(ours, theirs, depth):
        a = _raw(ctx, ours, depth).astype(int).reshape(4096, 4096)
        b = _raw(ctx, theirs, depth).astype(int).reshape(4096, 4096)[::-1]
        return np.abs(a - b)
    d8 = diff(os.path.join(out, "ours_view8.png"), im_png, 8)
    d16 = diff(os.path.join(out, "ours_view16.tif"), im_tif, 16)
    ctx.notes.append(f"save view: view {low}..{high} linear; ImageMagick's raw read ({m['im_null']:.0f} ms) is taken "
                     f"off its times; ours vs ImageMagick: 8-bit max difference {d8.max()} (mean {d8.mean():.2f}), "
                     f"16-bit max {d16.max()} (mean {d16.mean():.2f}); sizes: our PNG "
                     f"{os.path.getsize(os.path.join(out, 'ours_view8.png')) / ctx.MB:.1f} MB, "
                     f"ImageMagick's {os.path.getsize(im_png) / ctx.MB:.1f} MB")

    # nubila-cli render end to end (load included) against convert from the FITS file.
    log("render end to end ...")
    e = {k: [] for k in ("ours8", "im8", "ours16", "im16")}
    for r in range(rounds + 1):
        o8, _ = ctx.run([ctx.cli, "render", star, os.path.join(out, "cli8.png"), "--view", f"{low},{high}",
                         "--transfer", "lin"])
        i8, _ = ctx.run([ctx.convert, star] + level + ["-depth", "8", os.path.join(out, "imcli8.png")])
        o16, _ = ctx.run([ctx.cli, "render", star, os.path.join(out, "cli16.tif"), "--depth", "16", "--view",
                          f"{low},{high}", "--transfer", "lin"])
        i16, _ = ctx.run([ctx.convert, star] + level + ["-depth", "16", os.path.join(out, "imcli16.tif")])
        if r > 0:
            e["ours8"].append(o8)
            e["im8"].append(i8)
            e["ours16"].append(o16)
            e["im16"].append(i16)
    me = {k: statistics.median(v) for k, v in e.items()}
    table.add("nubila-cli render 8-bit PNG vs convert FITS -level", me["ours8"], me["im8"],
              me["im8"] / me["ours8"], "(information)", None)
    table.add("nubila-cli render --depth 16 TIFF vs convert FITS -level", me["ours16"], me["im16"],
              me["im16"] / me["ours16"], "(information)", None)

    # Peak memory of render on the 8000 x 6000 frame: the image plus bands, no full bitmap.
    log("render peak memory ...")
    frame = f("frame16_8000x6000.fits")
    px = 8000 * 6000
    budget = 4.5 * px + 30 * ctx.MB
    for label, name, extra in (("8-bit PNG", "mem8.png", []), ("16-bit TIFF", "mem16.tif", ["--depth", "16"]),
                               ("JPEG", "mem.jpg", [])):
        peak = ctx.peak_rss([ctx.cli, "render", frame, os.path.join(out, name)] + extra)
        table.add(f"peak memory nubila-cli render {label} 8000x6000 (B/px)", peak, budget,
                  (peak - 30 * ctx.MB) / px, "<= 4.5 B/px + 30 MB", peak <= budget, unit="bytes")
