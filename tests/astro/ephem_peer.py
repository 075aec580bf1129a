"""PyEphem as the independent oracle of the ephemeris tests.

Reads a JSON request from the file named by argv[1] and prints a JSON answer:
  {"moon": [jd_tt, ...]}                     -> {"moon": [[ra_deg, dec_deg], ...]}
  {"bodies": [...], "dates": [jd_tt, ...]}  -> {"bodies": [[[ra_deg, dec_deg], ...], ...]}
  {"stars": true}                            -> {"stars": {"name": [ra_deg, dec_deg], ...}}
Positions are PyEphem's astrometric geocentric ones (a_ra, a_dec) for the equinox J2000, at
the given terrestrial time. Bodies: {"kind": "e", "i", "Om", "om", "a", "e", "M",
"epoch_M"} (degrees, au, Julian date), {"kind": "p", "T", "q", "i", "Om", "om"} or
{"kind": "h", "T", "q", "e", "i", "Om", "om"}.
"""
import json
import math
import sys

import ephem
import ephem.stars

DJD = 2415020.0  # PyEphem's dates count days from 1899 December 31 12h


def date_at_tt(jd_tt):
    """The PyEphem date (universal time) whose terrestrial time is jd_tt."""
    d = jd_tt - DJD
    for _ in range(3):
        d = jd_tt - DJD - ephem.delta_t(ephem.Date(d)) / 86400.0
    return ephem.Date(d)


def body_of(b):
    if b["kind"] == "e":
        o = ephem.EllipticalBody()
        o._a = b["a"]
        o._e = b["e"]
        o._M = b["M"]
        o._epoch_M = ephem.Date(b["epoch_M"] - DJD)
    elif b["kind"] == "p":
        o = ephem.ParabolicBody()
        o._q = b["q"]
        o._epoch_p = ephem.Date(b["T"] - DJD)
    else:
        o = ephem.HyperbolicBody()
        o._q = b["q"]
        o._e = b["e"]
        o._epoch_p = ephem.Date(b["T"] - DJD)
    o._inc = b["i"]
    o._Om = b["Om"]
    o._om = b["om"]
    o._epoch = ephem.Date("2000/1/1.5")
    return o


def main():
    req = json.load(open(sys.argv[1]))
    out = {}
    if "moon" in req:
        res = []
        for jd in req["moon"]:
            m = ephem.Moon(date_at_tt(jd))
            res.append([math.degrees(m.a_ra), math.degrees(m.a_dec)])
        out["moon"] = res
    if "bodies" in req:
        res = []
        for b in req["bodies"]:
            o = body_of(b)
            row = []
            for jd in req["dates"]:
                o.compute(date_at_tt(jd))
                row.append([math.degrees(o.a_ra), math.degrees(o.a_dec)])
            res.append(row)
        out["bodies"] = res
    if req.get("stars"):
        res = {}
        for name, s in ephem.stars.stars.items():
            s.compute("2000/1/1 12:00", epoch="2000")
            res[name] = [math.degrees(s.a_ra), math.degrees(s.a_dec)]
        out["stars"] = res
    json.dump(out, sys.stdout)


if __name__ == "__main__":
    main()
