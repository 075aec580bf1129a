"""Times astropy reading the benchmark files into float32, the way a viewer would need them:
fits.getdata(..., memmap=False) converted to float32. Prints one line per file in ms."""
import os
import statistics
import sys
import time

import numpy as np
from astropy.io import fits

FILES = ["i16_4096x4096.fits", "f32_4096x4096.fits", "i16_8000x6000.fits", "u16_4096x4096.fits"]


def main():
    folder = sys.argv[1] if len(sys.argv) > 1 else os.environ.get("NUBILA_BENCH_DIR", "/tmp/nubila-bench")
    repeats = int(os.environ.get("NUBILA_BENCH_REPEATS", "15"))
    print(f"{'astropy getdata+float32':<45}{'median ms':>12}{'min ms':>10}")
    for name in FILES:
        path = os.path.join(folder, name)
        if not os.path.exists(path):
            print(f"{name}: missing (run nubila_bench first)")
            continue
        times = []
        for _ in range(repeats):
            t0 = time.perf_counter()
            data = fits.getdata(path, memmap=False).astype(np.float32)
            times.append((time.perf_counter() - t0) * 1000.0)
            del data
        label = "astropy_getdata_float32/" + name[:-5]
        print(f"{label:<45}{statistics.median(times):>12.1f}{min(times):>10.1f}")


if __name__ == "__main__":
    main()
