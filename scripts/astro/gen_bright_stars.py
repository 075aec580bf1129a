#!/usr/bin/python3
"""Writes src/astro/BrightStarsData.cpp: the proper names the coordinates dialog knows, in its
table order, with J2000 positions from the Hipparcos new reduction (van Leeuwen 2007) as
collected in the open-source bright star catalogue of J. O'Neil (star-catalog project,
file os-bright-star-catalog-hip.utf8: ICRS, positions at epoch J1991.25 with proper motions).
The positions are carried to epoch J2000.0 with the catalogue's proper motions.

Usage: scripts/astro/gen_bright_stars.py os-bright-star-catalog-hip.utf8 > src/astro/BrightStarsData.cpp

Each name is tied to a star by its Bayer or Flamsteed designation (or HIP number). The
traditional names follow the usual star atlases; names for which no published
identification was found are kept (the table order matters for the first match) without a
position, and do not resolve.
"""
import math
import sys

GREEK = {"alp": "α", "bet": "β", "gam": "γ", "del": "δ", "eps": "ε", "zet": "ζ", "eta": "η",
         "the": "θ", "iot": "ι", "kap": "κ", "lam": "λ", "mu": "μ", "nu": "ν", "xi": "ξ",
         "omi": "ο", "pi": "π", "rho": "ρ", "sig": "σ", "tau": "τ", "ups": "υ", "phi": "φ",
         "chi": "χ", "psi": "ψ", "ome": "ω"}

# (name, designation); designation "bet1 Sgr" (Bayer with index), "80 UMa" (Flamsteed),
# "HIP 12345", or None when the star is not identified.
NAMES = [
    ("acamar", "the1 Eri"), ("achernar", "alp Eri"), ("achird", "eta Cas"), ("acrux", "alp1 Cru"),
    ("acubens", "alp Cnc"), ("adhafera", "zet Leo"), ("adhara", "eps CMa"), ("agena", "bet Cen"),
    ("ain", "eps Tau"), ("al anz", "eps Aur"), ("al dhanab", "gam Gru"), ("al rischa", "alp Psc"),
    ("al sumut", None), ("aladfar", "eta Lyr"), ("albaldah", "pi Sgr"), ("albali", "eps Aqr"),
    ("albireo", "bet1 Cyg"), ("alchiba", "alp Crv"), ("alcor", "80 UMa"), ("alcyone", "eta Tau"),
    ("aldebaran", "alp Tau"), ("alderamin", "alp Cep"), ("aldhibah", "zet Dra"), ("alfirk", "bet Cep"),
    ("algedi", "alp2 Cap"), ("algenib", "gam Peg"), ("algenib", "alp Per"), ("algieba", "gam1 Leo"),
    ("algol", "bet Per"), ("algorab", "del Crv"), ("alhena", "gam Gem"), ("alherem", None),
    ("alioth", "eps UMa"), ("alkaid", "eta UMa"), ("alkalurops", "mu1 Boo"), ("alkes", "alp Crt"),
    ("alkurhah", "xi Cep"), ("almach", "gam1 And"), ("alnair", "alp Gru"), ("alnasl", "gam2 Sgr"),
    ("alnilam", "eps Ori"), ("alnitak", "zet Ori"), ("alniyat", "sig Sco"), ("alphard", "alp Hya"),
    ("alphecca", "alp CrB"), ("alpherg", "eta Psc"), ("alrai", "gam Cep"), ("alsciaukat", "31 Lyn"),
    ("alshain", "bet Aql"), ("altair", "alp Aql"), ("altarf", "bet Cnc"), ("aludra", "eta CMa"),
    ("alula aus.", "xi UMa"), ("alula bor.", "nu UMa"), ("alzirr", "xi Gem"), ("ancha", "the Aqr"),
    ("ankaa", "alp Phe"), ("anser", "alp Vul"), ("antares", "alp Sco"), ("arcturus", "alp Boo"),
    ("arkab", "bet1 Sgr"), ("arneb", "alp Lep"), ("ascella", "zet Sgr"), ("asellus aus.", "del Cnc"),
    ("asmidiske", "xi Pup"), ("asterion", "bet CVn"), ("atik", "omi Per"), ("atria", "alp TrA"),
    ("auva", "del Vir"), ("avior", "eps Car"), ("azha", "eta Eri"), ("baham", "the Peg"),
    ("baten kaitos", "zet Cet"), ("beid", "omi1 Eri"), ("bellatrix", "gam Ori"),
    ("betelgeuse", "alp Ori"), ("botein", "del Ari"), ("brachium", "sig Lib"), ("canopus", "alp Car"),
    ("capella", "alp Aur"), ("caph", "bet Cas"), ("castor", "alp Gem"), ("cebalrai", "bet Oph"),
    ("chertan", "the Leo"), ("cor caroli", "alp2 CVn"), ("cursa", "bet Eri"), ("dabih", "bet Cap"),
    ("dalim", "alp For"), ("deltotum", "bet Tri"), ("deneb algedi", "del Cap"),
    ("deneb algenubi", "eta Cet"), ("deneb dulfim", "eps Del"), ("deneb el okab", "zet Aql"),
    ("deneb kaitos", "bet Cet"), ("deneb", "alp Cyg"), ("denebola", "bet Leo"),
    ("dschubba", "del Sco"), ("dubhe", "alp UMa"), ("edasich", "iot Dra"), ("elnath", "bet Tau"),
    ("eltanin", "gam Dra"), ("elvashak", "alp Lyn"), ("enif", "eps Peg"), ("fomalhaut", "alp PsA"),
    ("furud", "zet CMa"), ("gacrux", "gam Cru"), ("gemma", "alp CrB"), ("gianfar", "lam Dra"),
    ("gienah", "gam Crv"), ("gienah", "eps Cyg"), ("girtab", "kap Sco"), ("gomeisa", "bet CMi"),
    ("gorgonea", "rho Per"), ("graffias", "bet1 Sco"), ("gruid", "bet Gru"), ("haedus", "eta Aur"),
    ("hamal", "alp Ari"), ("hassaleh", "iot Aur"), ("hatysa", "iot Ori"), ("heze", "zet Vir"),
    ("hoedus i-ii", "zet Aur"), ("homam", "zet Peg"), ("hyadum i", "gam Tau"),
    ("hyadum ii", "del1 Tau"), ("hydrus head", "alp Hyi"), ("izar", "eps Boo"), ("jabbah", "nu Sco"),
    ("kaffaljidhma", "gam Cet"), ("kaus aus.", "eps Sgr"), ("kaus bor.", "lam Sgr"),
    ("kaus merid.", "del Sgr"), ("kitalpha", "alp Equ"), ("kochab", "bet UMi"), ("koo she", "del Vel"),
    ("kornephoros", "bet Her"), ("kraz", "bet Crv"), ("ksora", "del Cas"), ("lesath", "ups Sco"),
    ("maasym", "lam Her"), ("marfak", "alp Per"), ("marfic", "lam Oph"), ("markab", "alp Peg"),
    ("matar", "eta Peg"), ("mebsuta", "eps Gem"), ("megrez", "del UMa"), ("meissa", "lam Ori"),
    ("mekbuda", "zet Gem"), ("men", "alp Lup"), ("menkalinan", "bet Aur"), ("menkar", "alp Cet"),
    ("menkent", "the Cen"), ("menkib", "xi Per"), ("merak", "bet UMa"), ("miaplacidus", "bet Car"),
    ("mimosa", "bet Cru"), ("minchir", "sig Hya"), ("minkar", "eps Crv"),
    ("minkir al asad", "kap Leo"), ("mintaka", "del Ori"), ("mira", "omi Cet"), ("mirach", "bet And"),
    ("miram", "eta Per"), ("mirzam", "bet CMa"), ("mizar", "zet UMa"), ("mothallah", "alp Tri"),
    ("mufrid", "eta Boo"), ("muliphein", "gam CMa"), ("muscida", "omi UMa"), ("naos", "zet Pup"),
    ("nashira", "gam Cap"), ("nekkar", "bet Boo"), ("nihal", "bet Lep"), ("nodus i", "zet Dra"),
    ("nodus ii", "del Dra"), ("nunki", "sig Sgr"), ("nusakan", "bet CrB"), ("peacock", "alp Pav"),
    ("phad", "gam UMa"), ("phakt", "alp Col"), ("pherkad", "gam UMi"), ("polaris", "alp UMi"),
    ("pollux", "bet Gem"), ("porrima", "gam Vir"), ("praecipua", "46 LMi"), ("procyon", "alp CMi"),
    ("propus", "eta Gem"), ("rana", "del Eri"), ("ras algethi", "alp1 Her"),
    ("ras alhague", "alp Oph"), ("ras elased aus.", "eps Leo"), ("ras elased bor.", "mu Leo"),
    ("rastaban", "bet Dra"), ("regor", "gam2 Vel"), ("regulus", "alp Leo"), ("rigel kent", "alp1 Cen"),
    ("rigel", "bet Ori"), ("rijl al awwa", "mu Vir"), ("rotanev", "bet Del"), ("rukbat", "alp Sgr"),
    ("rukh", "del Cyg"), ("sabik", "eta Oph"), ("sadalachbia", "gam Aqr"), ("sadalmelik", "alp Aqr"),
    ("sadalsuud", "bet Aqr"), ("sadr", "gam Cyg"), ("saiph", "kap Ori"), ("sargas", "the Sco"),
    ("sarin", "del Her"), ("sceptrum", "53 Eri"), ("scheat", "bet Peg"), ("seginus", "gam Boo"),
    ("sham", "alp Sge"), ("sharatan", "bet Ari"), ("shaula", "lam Sco"), ("shedar", "alp Cas"),
    ("sheliak", "bet Lyr"), ("simmah", None), ("sirius", "alp CMa"), ("sirrah", "alp And"),
    ("skat", "del Aqr"), ("spica", "alp Vir"), ("sualocin", "alp Del"), ("subra", "omi Leo"),
    ("suhail", "lam Vel"), ("sulafat", "gam Lyr"), ("syrma", "iot Vir"), ("tabit", "pi3 Ori"),
    ("talitha", "iot UMa"), ("tania aus.", "mu UMa"), ("tania bor.", "lam UMa"), ("tarazed", "gam Aql"),
    ("tejat post.", "mu Gem"), ("tejat prior", "eta Gem"), ("the persian", None),
    ("theemim", "ups2 Eri"), ("thuban", "alp Dra"), ("tien kuan", "zet Tau"),
    ("torcularis sept.", "omi Psc"), ("tureis", "rho Pup"), ("tureis", "iot Car"), ("tyl", "eps Dra"),
    ("unukalhai", "alp Ser"), ("vega", "alp Lyr"), ("vendemiatrix", "eps Vir"), ("vernalis", "ome Psc"),
    ("wasat", "del Gem"), ("wei", "eps Sco"), ("wezen", "del CMa"), ("wezn", "bet Col"),
    ("yed post.", "eps Oph"), ("yed prior", "del Oph"), ("zaniah", "eta Vir"), ("zaurak", "gam Eri"),
    ("zavijava", "bet Vir"), ("zosma", "del Leo"), ("zubenelakrab", "gam Lib"),
    ("zubenelgenubi", "alp2 Lib"), ("zubenelschemali", "bet Lib"),
]

EPOCH_YEARS = 2000.0 - 1991.25
MAS = math.pi / (180.0 * 3600.0 * 1000.0)


def designation_key(d):
    """'bet1 Sgr' -> 'β1 Sgr'; '80 UMa' stays; Greek index digits kept as the catalogue writes them."""
    head, con = d.split()
    letters = head.rstrip("0123456789")
    index = head[len(letters):]
    if letters in GREEK:
        return GREEK[letters] + index + " " + con
    return d


def read_catalogue(path):
    by_bayer, by_flam, by_hip = {}, {}, {}
    for line in open(path, encoding="utf-8"):
        if len(line) < 230:
            continue
        f = line.split()
        rec = {"hip": int(f[0]), "ra": float(f[3]), "dec": float(f[4]), "pmra": float(f[6]),
               "pmde": float(f[7])}
        bayer, flam = line[200:207].strip(), line[208:215].strip()
        if bayer:
            by_bayer.setdefault(bayer, rec)
        if flam:
            by_flam.setdefault(flam, rec)
        by_hip[rec["hip"]] = rec
    return by_bayer, by_flam, by_hip


def main():
    by_bayer, by_flam, by_hip = read_catalogue(sys.argv[1])
    rows, missing = [], []
    for name, d in NAMES:
        if d is None:
            rows.append((name, None))
            continue
        if d.startswith("HIP "):
            rec = by_hip.get(int(d[4:]))
        else:
            key = designation_key(d)
            rec = by_bayer.get(key) or by_flam.get(key)
        if rec is None:
            missing.append((name, d))
            rows.append((name, None))
            continue
        dec = rec["dec"] + rec["pmde"] * EPOCH_YEARS * MAS
        ra = rec["ra"] + rec["pmra"] * EPOCH_YEARS * MAS / math.cos(rec["dec"])
        ra = math.degrees(ra) % 360.0
        rows.append((name, (ra / 15.0, math.degrees(dec), d, rec["hip"])))
    for name, d in missing:
        print("not found: %s (%s)" % (name, d), file=sys.stderr)
    if len(NAMES) != 258:
        print("expected 258 names, have %d" % len(NAMES), file=sys.stderr)

    out = ["// Generated by scripts/astro/gen_bright_stars.py; do not edit.",
           "// Proper names of bright stars in the order the lookup walks them (the first of two equal",
           "// names wins). Positions: mean place ICRS/J2000, epoch J2000.0, from the Hipparcos new",
           "// reduction (van Leeuwen 2007) as given in the open-source bright star catalogue",
           "// (os-bright-star-catalog-hip, epoch J1991.25) carried to J2000.0 with its proper motions.",
           "// Right ascension in hours, declination in degrees; the HIP number identifies the star.",
           "// Names without a published identification have no position (Known false).",
           '#include "astro/BrightStars.h"',
           "",
           "const TBrightStar kBrightStars[kBrightStarCount] = {"]
    for name, r in rows:
        if r is None:
            out.append('    {"%s", 0.0f, 0.0f, 0, false},' % name)
        else:
            out.append('    {"%s", %.7ff, %.6ff, %d, true},  // %s' % (name, r[0], r[1], r[3], r[2]))
    out.append("};")
    print("\n".join(out))


if __name__ == "__main__":
    main()
