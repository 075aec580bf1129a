"""The astropy side of the real-world FITS tests: files laid out as observatories, surveys and
compressors write them, and what astropy reads from them.

make DIR        writes the files into DIR and DIR/manifest.txt, one line per check:
                  image NAME FILE HDU WIDTH HEIGHT PLANES ISFLOAT
                      DIR/NAME.f64: astropy's values of that HDU (float64, little-endian, all
                      planes in file order, axis 1 fastest); DIR/NAME.blank: one byte per value,
                      1 where the pixel holds no data (NaN, or the BLANK value of integer data)
                  card NAME KEY num|str|absent [VALUE]   a card the loaded image's header has
                  refuse FILE HDU MESSAGE                 the load fails with this message
dump FILE OUT   reads FILE's first image with astropy and writes OUT.f64 and OUT.blank the same
                way (for files our writer made)
"""
import gzip
import sys

import numpy as np
from astropy.io import fits

W, H = 37, 23
manifest = []


def save_expected(folder, name, data, blank):
    np.asarray(data, dtype="<f8").tofile(f"{folder}/{name}.f64")
    np.asarray(blank, dtype=np.uint8).tofile(f"{folder}/{name}.blank")


def blank_mask(hdu, raw):
    """Where an HDU holds no data: NaN of float data, the BLANK value of the raw integers."""
    if raw.dtype.kind == "f":
        return np.isnan(raw)
    if "BLANK" in hdu.header:
        return raw == hdu.header["BLANK"]
    return np.zeros(raw.shape, dtype=bool)


def image(folder, name, path, hdu):
    """Reads HDU hdu of path with astropy (-1: the first HDU holding an image) and records what
    it holds."""
    def pick(f):
        if hdu >= 0:
            return f[hdu]
        return next(x for x in f if x.data is not None and x.data.ndim >= 2)

    with fits.open(f"{folder}/{path}", memmap=False, do_not_scale_image_data=True) as f:
        h = pick(f)
        raw = h.data
        blank = blank_mask(h, raw)
        is_float = int(h.header["BITPIX"] < 0)
    with fits.open(f"{folder}/{path}", memmap=False) as f:
        data = np.asarray(pick(f).data, dtype=np.float64)
    shape = data.shape
    planes = int(np.prod(shape[:-2])) if len(shape) > 2 else 1
    save_expected(folder, name, data, blank)
    manifest.append(f"image {name} {path} {hdu} {shape[-1]} {shape[-2]} {planes} {is_float}")


def card(name, key, kind, value=""):
    manifest.append(f"card {name} {key} {kind} {value}".rstrip())


def make(folder):
    rng = np.random.default_rng(11)

    def ints(lo, hi, dtype, shape=(H, W)):
        v = rng.integers(lo, hi, size=shape, endpoint=True, dtype=np.int64)
        v.flat[0], v.flat[1] = lo, hi
        return v.astype(dtype)

    def sky(shape=(H, W), dtype=np.float32):
        # A smooth background with noise and two stars: what quantization is made for.
        y, x = np.mgrid[0:shape[-2], 0:shape[-1]]
        v = 1000 + 3 * x + 2 * y + rng.normal(0, 5, size=shape[-2:])
        v += 5000 * np.exp(-((x - 10) ** 2 + (y - 7) ** 2) / 4.0)
        v += 800 * np.exp(-((x - 28) ** 2 + (y - 15) ** 2) / 9.0)
        return np.broadcast_to(v, shape).astype(dtype)

    # --- Images in extensions behind an empty primary, as space telescopes write them.
    prim = fits.PrimaryHDU()
    prim.header["OBJECT"] = "NGC 1"
    fits.HDUList([prim, fits.ImageHDU(ints(-500, 3000, np.int16), name="SCI")]).writeto(
        f"{folder}/ext1.fits", overwrite=True)
    image(folder, "ext1", "ext1.fits", -1)
    card("ext1", "EXTNAME", "str", "SCI")
    card("ext1", "OBJECT", "absent")  # no INHERIT: the primary's cards stay there

    fits.HDUList([fits.PrimaryHDU(), fits.ImageHDU(sky(), name="SCI"),
                  fits.ImageHDU(ints(0, 100, np.int16, (11, 13)), name="DQ")]).writeto(
        f"{folder}/ext2.fits", overwrite=True)
    image(folder, "ext2_auto", "ext2.fits", -1)
    image(folder, "ext2_second", "ext2.fits", 2)
    manifest.append("refuse ext2.fits 3 The file has no HDU 3")

    # --- INHERIT = T: the primary's cards come along, the extension's own win.
    prim = fits.PrimaryHDU()
    prim.header["OBJECT"] = "M 31"
    prim.header["TELESCOP"] = "T80"
    prim.header["EXPTIME"] = 10.0
    prim.header["HISTORY"] = "stays behind"
    ext = fits.ImageHDU(ints(0, 4000, np.int16))
    ext.header["INHERIT"] = True
    ext.header["EXPTIME"] = 20.0
    fits.HDUList([prim, ext]).writeto(f"{folder}/inherit.fits", overwrite=True)
    image(folder, "inherit", "inherit.fits", -1)
    card("inherit", "OBJECT", "str", "M 31")
    card("inherit", "TELESCOP", "str", "T80")
    card("inherit", "EXPTIME", "num", "20")

    # --- Tables only.
    cols = fits.ColDefs([fits.Column(name="flux", format="E", array=np.arange(5, dtype=np.float32))])
    fits.HDUList([fits.PrimaryHDU(), fits.BinTableHDU.from_columns(cols)]).writeto(
        f"{folder}/table.fits", overwrite=True)
    manifest.append("refuse table.fits -1 The file holds no image, only tables")
    manifest.append("refuse table.fits 1 HDU 1 holds no image")

    # --- Tile compression, every method the convention names, on integer and float data.
    cases = [
        ("RICE_1", "u8", ints(0, 255, np.uint8), {}),
        ("RICE_1", "i16", ints(-32768, 32767, np.int16), {}),
        ("RICE_1", "i32", ints(-(2**31), 2**31 - 1, np.int32), {}),
        ("RICE_1", "i16tiles", ints(-3000, 3000, np.int16), {"tile_size": [8, 16]}),
        ("RICE_1", "f32", sky(), {}),
        ("RICE_1", "f32dither1", sky(), {"quantize_method": 1, "dither_seed": 123}),
        ("RICE_1", "f32dither2", np.where(sky() > 1100, sky(), 0).astype(np.float32),
         {"quantize_method": 2, "dither_seed": 9000}),
        ("GZIP_1", "i16", ints(-32768, 32767, np.int16), {}),
        ("GZIP_1", "i32", ints(-(2**31), 2**31 - 1, np.int32), {}),
        ("GZIP_1", "f32", sky(), {"quantize_method": 1, "dither_seed": 5}),
        ("GZIP_1", "f32lossless", sky(), {"quantize_level": 0.0}),
        ("GZIP_2", "i16", ints(-32768, 32767, np.int16), {}),
        ("GZIP_2", "i32", ints(-(2**31), 2**31 - 1, np.int32), {}),
        ("GZIP_2", "f32", sky(), {"quantize_method": 1, "dither_seed": 77}),
        ("HCOMPRESS_1", "i16", ints(-3000, 3000, np.int16), {"tile_size": [W, H]}),
        ("HCOMPRESS_1", "i32", ints(-100000, 100000, np.int32), {"tile_size": [W, 12]}),
        ("HCOMPRESS_1", "f32", sky(), {"tile_size": [W, H], "quantize_method": 1, "dither_seed": 42}),
        ("PLIO_1", "i16", ints(0, 1000, np.int16), {}),
        ("PLIO_1", "i32", ints(0, 4000, np.int32), {}),  # masks: astropy fails on wide random values
    ]
    for method, kind, data, kw in cases:
        name = f"tile_{method.lower()}_{kind}"
        hdu = fits.CompImageHDU(data, compression_type=method, **kw)
        hdu.header["OBJECT"] = "tiles"
        fits.HDUList([fits.PrimaryHDU(), hdu]).writeto(f"{folder}/{name}.fits", overwrite=True)
        image(folder, name, f"{name}.fits", -1)
        card(name, "OBJECT", "str", "tiles")
        card(name, "ZCMPTYPE", "absent")
    # Unsigned 16-bit data (BZERO 32768) compressed, and blank pixels in compressed images.
    hdu = fits.CompImageHDU(ints(0, 65535, np.uint16), compression_type="RICE_1", uint=True)
    fits.HDUList([fits.PrimaryHDU(), hdu]).writeto(f"{folder}/tile_rice_u16.fits", overwrite=True)
    image(folder, "tile_rice_u16", "tile_rice_u16.fits", -1)
    nan_sky = sky().copy()
    nan_sky[3, 4:9] = np.nan
    nan_sky[17, 30] = np.nan
    hdu = fits.CompImageHDU(nan_sky, compression_type="RICE_1", quantize_method=1, dither_seed=3)
    fits.HDUList([fits.PrimaryHDU(), hdu]).writeto(f"{folder}/tile_rice_nan.fits", overwrite=True)
    image(folder, "tile_rice_nan", "tile_rice_nan.fits", -1)

    # --- gzip-compressed files, by name and by content alone.
    star = ints(0, 60000, np.uint16)
    buf = fits.HDUList([fits.PrimaryHDU(star)])
    buf.writeto(f"{folder}/plain16.fits", overwrite=True)
    with open(f"{folder}/plain16.fits", "rb") as src:
        raw = src.read()
    with gzip.open(f"{folder}/star.fits.gz", "wb") as out:
        out.write(raw)
    with gzip.open(f"{folder}/gzmagic.fits", "wb") as out:
        out.write(raw)
    image(folder, "star_gz", "star.fits.gz", -1)
    image(folder, "gzmagic", "gzmagic.fits", -1)
    with open(f"{folder}/star.fits.gz", "rb") as src:
        whole = src.read()
    with open(f"{folder}/truncated.fits.gz", "wb") as out:
        out.write(whole[: len(whole) // 2])
    manifest.append("refuse truncated.fits.gz -1 The compressed data is damaged")

    # --- Cubes.
    for n in (2, 4, 7):
        fits.PrimaryHDU(ints(-1000, 1000, np.int16, (n, H, W))).writeto(
            f"{folder}/cube{n}.fits", overwrite=True)
        image(folder, f"cube{n}", f"cube{n}.fits", -1)
    fits.PrimaryHDU(ints(0, 255, np.uint8, (1, 4, H, W))).writeto(f"{folder}/cube4d.fits", overwrite=True)
    image(folder, "cube4d", "cube4d.fits", -1)
    hdu = fits.CompImageHDU(ints(-1000, 1000, np.int16, (5, H, W)), compression_type="RICE_1")
    fits.HDUList([fits.PrimaryHDU(), hdu]).writeto(f"{folder}/tile_cube5.fits", overwrite=True)
    image(folder, "tile_cube5", "tile_cube5.fits", -1)

    # --- Blank pixels: NaN in float data, BLANK in integer data.
    f = sky().copy()
    f[0, 0] = np.nan
    f[5, 3:20] = np.nan
    f[H - 1, W - 1] = np.nan
    fits.PrimaryHDU(f).writeto(f"{folder}/nan32.fits", overwrite=True)
    image(folder, "nan32", "nan32.fits", -1)
    fits.PrimaryHDU(f.astype(np.float64)).writeto(f"{folder}/nan64.fits", overwrite=True)
    image(folder, "nan64", "nan64.fits", -1)
    i = ints(-500, 3000, np.int16)
    i[2, 2:30] = -999
    i[20, 7] = -999
    h = fits.PrimaryHDU(i)
    h.header["BLANK"] = -999
    h.writeto(f"{folder}/blank16.fits", overwrite=True)
    image(folder, "blank16", "blank16.fits", -1)
    u = ints(0, 65535, np.int32)
    raw16 = (u - 32768).astype(np.int16)
    raw16[10, 10:12] = -32768
    h = fits.PrimaryHDU(raw16)
    h.header["BZERO"] = 32768
    h.header["BLANK"] = -32768
    h.writeto(f"{folder}/blanku16.fits", overwrite=True)
    image(folder, "blanku16", "blanku16.fits", -1)

    with open(f"{folder}/manifest.txt", "w") as out:
        out.write("\n".join(manifest) + "\n")


def dump(path, out):
    with fits.open(path, memmap=False, do_not_scale_image_data=True) as f:
        blank = blank_mask(f[0], f[0].data)
        print(f[0].header["BITPIX"], f[0].header.get("BLANK", "none"))
    with fits.open(path, memmap=False) as f:
        np.asarray(f[0].data, dtype="<f8").tofile(out + ".f64")
        np.asarray(blank, dtype=np.uint8).tofile(out + ".blank")


if __name__ == "__main__":
    if sys.argv[1] == "make":
        make(sys.argv[2])
    elif sys.argv[1] == "dump":
        dump(sys.argv[2], sys.argv[3])
    else:
        sys.exit("usage: fits_files_peer.py make DIR | dump FILE OUT")
