#include "astro/PlateSolve.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <thread>

#include "astro/IndexStars.h"
#include "astro/IndexStarsLib.h"
#include "astro/uFinder.h"
#include "core/ImaColor.h"
#include "core/ImaHeader.h"
#include "core/SkyWcs.h"
#include "core/StarList.h"

extern "C" {
#include <astrometry/fit-wcs.h>
#include <astrometry/index.h>
#include <astrometry/log.h>
#include <astrometry/sip-utils.h>
#include <astrometry/sip.h>
#include <astrometry/solver.h>
#include <astrometry/starkd.h>
#include <astrometry/starutil.h>
}

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kDeg = kPi / 180.0;

// The field's star list: the finder's brightest stars, their centroids in FITS pixels.
struct TFieldStar {
  double X, Y, Flux;
};

// The centroid under a Gaussian window of the star's own width, iterated (as Source
// Extractor's XWIN): the finder's box centroid is biased by a few tenths of a pixel where the
// box cuts the star or a neighbour enters it, which the solution would inherit.
void WindowedCentroid(const TAImage& im, double bg, double sigma, double& cx, double& cy) {
  const int r = static_cast<int>(std::ceil(4 * sigma));
  double x = cx, y = cy;
  for (int pass = 0; pass < 10; ++pass) {
    double sw = 0, sx = 0, sy = 0;
    const int x0 = static_cast<int>(std::lround(x)), y0 = static_cast<int>(std::lround(y));
    for (int j = y0 - r; j <= y0 + r; ++j)
      for (int i = x0 - r; i <= x0 + r; ++i) {
        if (i < 0 || j < 0 || i >= im.Width() || j >= im.Height()) continue;
        const double dx = i - x, dy = j - y, d2 = dx * dx + dy * dy;
        if (d2 > r * r) continue;
        const double v = (im.Luminance(i, j) - bg) * std::exp(-d2 / (2 * sigma * sigma));
        sw += v;
        sx += v * dx;
        sy += v * dy;
      }
    if (!(sw > 0)) return;
    const double stepX = 2 * sx / sw, stepY = 2 * sy / sw;
    if (std::fabs(stepX) > 2 || std::fabs(stepY) > 2) return;  // a neighbour pulls: keep the finder's
    x += stepX;
    y += stepY;
    if (std::fabs(stepX) + std::fabs(stepY) < 1e-4) break;
  }
  cx = x;
  cy = y;
}

std::vector<TFieldStar> FieldStars(const TAImage& image, int count) {
  std::vector<double> flux;
  auto list = FindBrightStars(image, count, -HUGE_VAL, &flux);
  std::vector<TFieldStar> out;
  for (int i = 0; i < list->Count(); ++i) {
    const TStarItem& s = (*list)[i];
    double x = s.CentroidX, y = s.CentroidY;
    const double fwhm = std::clamp(0.5 * (s.FwhmX + s.FwhmY), 1.0, 20.0);
    WindowedCentroid(image, s.Background, fwhm / 2.3548, x, y);
    out.push_back({x + 1, y + 1, flux[static_cast<size_t>(i)]});
  }
  // The solver tries the brightest first: order by the measured flux, not the peak.
  std::stable_sort(out.begin(), out.end(), [](const TFieldStar& a, const TFieldStar& b) { return a.Flux > b.Flux; });
  return out;
}

struct TIndexSet {
  std::vector<index_t*> All;
  ~TIndexSet() {
    for (index_t* i : All) index_free(i);
  }
};

double Rms(const std::vector<double>& d2) {
  double s = 0;
  for (double v : d2) s += v;
  return d2.empty() ? 0 : std::sqrt(s / static_cast<double>(d2.size()));
}

// Pairs of index stars (unit vectors) and field stars (FITS pixels) that lie within tol pixels
// of each other through sip (or its TAN part alone when tanOnly).
struct TPairs {
  std::vector<double> Xyz, Xy, D2;
};

TPairs MatchStars(const sip_t& sip, bool tanOnly, const std::vector<double>& refXyz,
                  const std::vector<TFieldStar>& field, int w, int h, double tol) {
  TPairs p;
  std::vector<bool> used(field.size(), false);
  for (size_t r = 0; r + 2 < refXyz.size(); r += 3) {
    double px, py;
    const bool ok = tanOnly ? tan_xyzarr2pixelxy(&sip.wcstan, &refXyz[r], &px, &py)
                            : sip_xyzarr2pixelxy(&sip, &refXyz[r], &px, &py);
    if (!ok || px < 0.5 || py < 0.5 || px > w + 0.5 || py > h + 0.5) continue;
    int best = -1;
    double bestD2 = tol * tol;
    for (size_t f = 0; f < field.size(); ++f) {
      const double dx = field[f].X - px, dy = field[f].Y - py, d2 = dx * dx + dy * dy;
      if (d2 < bestD2) {
        bestD2 = d2;
        best = static_cast<int>(f);
      }
    }
    if (best < 0 || used[static_cast<size_t>(best)]) continue;
    used[static_cast<size_t>(best)] = true;
    p.Xyz.insert(p.Xyz.end(), &refXyz[r], &refXyz[r] + 3);
    p.Xy.push_back(field[static_cast<size_t>(best)].X);
    p.Xy.push_back(field[static_cast<size_t>(best)].Y);
    p.D2.push_back(bestD2);
  }
  return p;
}

// Drops the pairs far off the rest (blends, a field star next to the index star): beyond three
// robust deviations of the residuals.
TPairs Clipped(const TPairs& p) {
  if (p.D2.size() < 8) return p;
  std::vector<double> d(p.D2);
  std::nth_element(d.begin(), d.begin() + static_cast<long>(d.size() / 2), d.end());
  const double limit2 = std::max(9 * 2.2 * d[d.size() / 2], 0.01);  // (3 sigma)^2 from the median of d^2
  TPairs out;
  for (size_t i = 0; i < p.D2.size(); ++i)
    if (p.D2[i] <= limit2) {
      out.Xyz.insert(out.Xyz.end(), &p.Xyz[3 * i], &p.Xyz[3 * i] + 3);
      out.Xy.insert(out.Xy.end(), &p.Xy[2 * i], &p.Xy[2 * i] + 2);
      out.D2.push_back(p.D2[i]);
    }
  return out;
}

void ToAstro(const tan_t& t, double astro[8]) {
  const double a = t.cd[0][0] * kDeg, b = t.cd[0][1] * kDeg, d = t.cd[1][0] * kDeg, e = t.cd[1][1] * kDeg;
  astro[0] = t.crval[0] * kDeg;
  astro[1] = t.crval[1] * kDeg;
  astro[2] = a;
  astro[3] = b;
  astro[4] = -(a * (t.crpix[0] - 1) + b * (t.crpix[1] - 1));
  astro[5] = d;
  astro[6] = e;
  astro[7] = -(d * (t.crpix[0] - 1) + e * (t.crpix[1] - 1));
}

// Least squares: the solution of order 1 (gnomonic) or 2..3 (with SIP terms) through the pairs,
// its reference pixel at the frame's centre. The tangent plane coordinates of the index stars
// are fitted as polynomials of the pixel offsets; the constant terms move the tangent point
// until they vanish; the linear terms are CD and the rest, turned back through CD, the SIP
// terms.
bool FitSolution(const TPairs& p, const tan_t& start, int order, int w, int h, sip_t& out) {
  const int n = static_cast<int>(p.D2.size());
  int terms = 0;
  int pw[16], qw[16];
  for (int k = 0; k <= order; ++k)
    for (int q = 0; q <= k; ++q) {
      pw[terms] = k - q;
      qw[terms] = q;
      ++terms;
    }
  if (n < terms + 2) return false;
  tan_t t = start;
  t.crpix[0] = (w + 1) / 2.0;
  t.crpix[1] = (h + 1) / 2.0;
  const double norm = std::max(w, h) / 2.0;  // keeps the normal equations well conditioned
  double c[2][16] = {};
  for (int pass = 0; pass < 4; ++pass) {
    std::vector<double> M(static_cast<size_t>(terms * terms), 0.0), R[2];
    R[0].assign(static_cast<size_t>(terms), 0.0);
    R[1].assign(static_cast<size_t>(terms), 0.0);
    std::vector<double> f(static_cast<size_t>(terms));
    for (int i = 0; i < n; ++i) {
      double ix, iy;
      if (!tan_xyzarr2iwc(&t, &p.Xyz[3 * static_cast<size_t>(i)], &ix, &iy)) return false;
      const double u = (p.Xy[2 * static_cast<size_t>(i)] - t.crpix[0]) / norm;
      const double v = (p.Xy[2 * static_cast<size_t>(i) + 1] - t.crpix[1]) / norm;
      for (int a = 0; a < terms; ++a) f[static_cast<size_t>(a)] = std::pow(u, pw[a]) * std::pow(v, qw[a]);
      for (int a = 0; a < terms; ++a) {
        for (int b = 0; b < terms; ++b) M[static_cast<size_t>(a * terms + b)] += f[static_cast<size_t>(a)] * f[static_cast<size_t>(b)];
        R[0][static_cast<size_t>(a)] += f[static_cast<size_t>(a)] * ix;
        R[1][static_cast<size_t>(a)] += f[static_cast<size_t>(a)] * iy;
      }
    }
    // Gauss-Jordan with partial pivoting on both right-hand sides at once.
    for (int col = 0; col < terms; ++col) {
      int piv = col;
      for (int r = col + 1; r < terms; ++r)
        if (std::fabs(M[static_cast<size_t>(r * terms + col)]) > std::fabs(M[static_cast<size_t>(piv * terms + col)])) piv = r;
      if (std::fabs(M[static_cast<size_t>(piv * terms + col)]) < 1e-300) return false;
      if (piv != col) {
        for (int k = 0; k < terms; ++k) std::swap(M[static_cast<size_t>(piv * terms + k)], M[static_cast<size_t>(col * terms + k)]);
        for (auto& rhs : R) std::swap(rhs[static_cast<size_t>(piv)], rhs[static_cast<size_t>(col)]);
      }
      for (int r = 0; r < terms; ++r) {
        if (r == col) continue;
        const double m = M[static_cast<size_t>(r * terms + col)] / M[static_cast<size_t>(col * terms + col)];
        if (m == 0) continue;
        for (int k = col; k < terms; ++k) M[static_cast<size_t>(r * terms + k)] -= m * M[static_cast<size_t>(col * terms + k)];
        for (auto& rhs : R) rhs[static_cast<size_t>(r)] -= m * rhs[static_cast<size_t>(col)];
      }
    }
    for (int a = 0; a < terms; ++a)
      for (int k = 0; k < 2; ++k)
        c[k][a] = R[k][static_cast<size_t>(a)] / M[static_cast<size_t>(a * terms + a)] / std::pow(norm, pw[a] + qw[a]);
    // The tangent point moves to where the fit puts the reference pixel.
    double ra, dec;
    tan_iwc2radec(&t, c[0][0], c[1][0], &ra, &dec);
    t.crval[0] = ra;
    t.crval[1] = dec;
    if (std::hypot(c[0][0], c[1][0]) < 1e-12) break;
  }
  // Terms 1 and 2 are u and v.
  t.cd[0][0] = c[0][1];
  t.cd[0][1] = c[0][2];
  t.cd[1][0] = c[1][1];
  t.cd[1][1] = c[1][2];
  t.imagew = w;
  t.imageh = h;
  std::memset(&out, 0, sizeof out);
  sip_wrap_tan(&t, &out);
  if (order < 2) return true;
  const double det = t.cd[0][0] * t.cd[1][1] - t.cd[0][1] * t.cd[1][0];
  if (det == 0) return false;
  out.a_order = out.b_order = order;
  for (int a = 3; a < terms; ++a) {
    // CD (A, B) = (c0, c1) for this term.
    const double x = c[0][a], y = c[1][a];
    out.a[pw[a]][qw[a]] = (t.cd[1][1] * x - t.cd[0][1] * y) / det;
    out.b[pw[a]][qw[a]] = (t.cd[0][0] * y - t.cd[1][0] * x) / det;
  }
  out.ap_order = out.bp_order = order + 1;
  return sip_compute_inverse_polynomials(&out, 0, 0, 0, 0, 0, 0) == 0;
}

std::string BaseName(const char* path) {
  return path ? std::filesystem::path(path).filename().string() : std::string();
}

// One solver over a share of the indexes; the first to solve stops the others.
struct TSearch {
  solver_t* Solver = nullptr;
  bool Solved = false;
  MatchObj Match{};
  index_t* Index = nullptr;
};

anbool RecordMatch(MatchObj*, void*) { return TRUE; }

void Silent(void*, enum log_level, const char*, int, const char*, const char*, va_list) {}

// The library reports its matches on stdout, where the command line writes its JSON.
void QuietLibrary() {
  log_init(LOG_NONE);
  log_use_function(Silent, nullptr);
}

}  // namespace

TSolveHints HintsFromImage(const TAImage& image) {
  TSolveHints h;
  const TFitsStrings& hd = image.Header;
  const double diagonal = std::hypot(image.Width(), image.Height());
  if (image.HasAstrometry) {
    double ra, dec;
    image.PixelToSky((image.Width() - 1) / 2.0, (image.Height() - 1) / 2.0, ra, dec);
    const double* A = image.Astrometry;
    const double scale = std::sqrt(std::fabs(A[2] * A[6] - A[3] * A[5])) / kDeg * 3600;
    if (std::isfinite(ra) && std::isfinite(dec) && scale > 0) {
      h.HavePosition = true;
      h.Ra = ra;
      h.Dec = dec;
      h.Radius = std::max(1.0, diagonal * scale / 3600);
      h.ScaleLow = scale * 0.9;
      h.ScaleHigh = scale * 1.1;
      h.PositionFrom = h.ScaleFrom = "solution";
      return h;
    }
  }
  std::string raText, decText;
  hd.ReadPointing(raText, decText);
  double ra, dec;
  if (!raText.empty() && !decText.empty() && ParseCoordinates(raText + " " + decText, ra, dec) &&
      dec >= -90 && dec <= 90) {
    h.HavePosition = true;
    h.Ra = ra;
    h.Dec = dec;
    h.PositionFrom = "header";
  }
  bool found = false;
  const double focal = hd.ReadNumber("FOCALLEN", found);
  if (found && focal > 0) {
    bool fx = false;
    double pixel = hd.ReadNumber("XPIXSZ", fx);  // as binned
    if (!fx) {
      pixel = hd.ReadNumber("PIXSIZE", fx);
      bool fb = false;
      const double bin = hd.ReadNumber("XBINNING", fb);
      if (fx && fb && bin >= 1) pixel *= bin;
    }
    if (fx && pixel > 0) {
      const double scale = 206.264806 * pixel / focal;
      h.ScaleLow = scale * 0.95;
      h.ScaleHigh = scale * 1.05;
      h.ScaleFrom = "header";
    }
  }
  if (h.HavePosition) {
    // A mount's pointing is good to a field or two; without a scale, to a few degrees.
    const double field = h.ScaleHigh > 0 ? diagonal * h.ScaleHigh / 3600 : 5.0;
    h.Radius = std::max(1.0, 2 * field);
  }
  return h;
}

void ApplyPlateSolveOptions(TSolveHints& hints, int imageWidth, double fieldArcmin,
                            double errorPercent, bool flipped) {
  if (fieldArcmin > 0 && imageWidth > 0 && hints.ScaleFrom.empty()) {
    const double scale = fieldArcmin * 60 / imageWidth;
    const double e = std::clamp(errorPercent, 1.0, 90.0) / 100;
    hints.ScaleLow = scale * (1 - e);
    hints.ScaleHigh = scale * (1 + e);
    hints.ScaleFrom = "options";
  }
  if (flipped && hints.Parity == 0) hints.Parity = 2;
}

TSolveResult PlateSolve(const TAImage& image, const TSolveHints& hints, const std::string& folder,
                        const std::atomic<bool>* cancel, const TSolveProgress& progress) {
  const auto start = std::chrono::steady_clock::now();
  TSolveResult r;
  auto finish = [&](const std::string& why) {
    r.Message = why;
    r.Seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return r;
  };
  auto cancelled = [&] { return cancel && cancel->load(); };
  QuietLibrary();
  const int w = image.Width(), h = image.Height();

  // The index files: those whose quads fit the field at the scales searched.
  const std::vector<std::string> files = IndexFileNames(folder);
  if (files.empty())
    return finish("No index files in " + folder + ": install the Debian package " + kIndexPackage);

  double low = hints.ScaleLow, high = hints.ScaleHigh;
  if (!(low > 0) || !(high >= low)) {
    low = 1;
    high = 60;
  }
  const double quadLow = 0.1 * std::min(w, h) * low, quadHigh = std::hypot(w, h) * high;
  TIndexSet indexes;
  for (const std::string& f : files) {
    index_t* ind = index_load(f.c_str(), INDEX_ONLY_LOAD_METADATA, nullptr);
    if (!ind) continue;
    if (!index_overlaps_scale_range(ind, quadLow, quadHigh) ||
        (hints.HavePosition && hints.Radius > 0 && !index_is_within_range(ind, hints.Ra, hints.Dec, hints.Radius))) {
      index_free(ind);
      continue;
    }
    indexes.All.push_back(ind);
  }
  if (indexes.All.empty())
    return finish("No index file in " + folder + " covers fields of this size: narrower fields need astrometry-data-tycho2-07 (or the 2MASS sets)");

  if (progress) progress("Finding stars...");
  const std::vector<TFieldStar> stars = FieldStars(image, 300);
  r.Stars = static_cast<int>(stars.size());
  if (stars.size() < 6) return finish("Too few stars (" + std::to_string(stars.size()) + ") to solve the field");
  if (cancelled()) return finish("Cancelled");

  for (index_t* ind : indexes.All)
    if (index_reload(ind) != 0) return finish("The index file " + BaseName(ind->indexname) + " does not read");

  // The search runs on every core (at most four): each lane is a solver of its own over a share
  // of the indexes, dealt in turn so that each lane holds small and large quads; all lanes look
  // at the same field quads, brightest stars first, and the first lane to solve stops the
  // others. The watcher below passes Cancel on to them.
  const int lanes = std::clamp(static_cast<int>(std::thread::hardware_concurrency()), 1,
                               std::min(4, static_cast<int>(indexes.All.size())));
  std::vector<TSearch> searches(static_cast<size_t>(lanes));
  const int used = std::min<int>(static_cast<int>(stars.size()), 150);
  for (int l = 0; l < lanes; ++l) {
    solver_t* sp = solver_new();
    searches[static_cast<size_t>(l)].Solver = sp;
    starxy_t* xy = starxy_new(used, TRUE, FALSE);
    for (int i = 0; i < used; ++i) {
      starxy_setx(xy, i, stars[static_cast<size_t>(i)].X);
      starxy_sety(xy, i, stars[static_cast<size_t>(i)].Y);
      starxy_set_flux(xy, i, stars[static_cast<size_t>(i)].Flux);
    }
    solver_set_field(sp, xy);
    solver_set_field_bounds(sp, 0, w, 0, h);
    sp->funits_lower = low;
    sp->funits_upper = high;
    solver_set_quad_size_fraction(sp, 0.1, 1.0);
    solver_set_keep_logodds(sp, std::log(1e9));
    sp->logratio_totune = std::log(1e6);
    sp->logratio_toprint = std::log(1e9);  // below this the library prints every near miss on stdout
    sp->record_match_callback = RecordMatch;
    sp->do_tweak = FALSE;
    solver_set_parity(sp, hints.Parity == 1 ? PARITY_NORMAL : hints.Parity == 2 ? PARITY_FLIP : PARITY_BOTH);
    if (hints.HavePosition && hints.Radius > 0) solver_set_radec(sp, hints.Ra, hints.Dec, hints.Radius);
    for (size_t i = static_cast<size_t>(l); i < indexes.All.size(); i += static_cast<size_t>(lanes))
      solver_add_index(sp, indexes.All[i]);
  }
  if (progress)
    progress("Searching " + std::to_string(indexes.All.size()) + " index files with " + std::to_string(used) +
             " stars...");
  std::atomic<int> finished{0};
  std::vector<std::thread> threads;
  for (TSearch& s : searches)
    threads.emplace_back([&s, &finished, &searches] {
      QuietLibrary();  // per thread
      solver_run(s.Solver);
      if (solver_did_solve(s.Solver)) {
        s.Solved = true;
        // One answer is enough: the other search stops.
        for (TSearch& o : searches) o.Solver->quit_now = TRUE;
      }
      ++finished;
    });
  // Cancel reaches the searches within a fraction of a second.
  while (finished < lanes) {
    if (cancelled())
      for (TSearch& s : searches) s.Solver->quit_now = TRUE;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  for (std::thread& t : threads) t.join();
  auto freeSolvers = [&] {
    for (TSearch& s : searches) solver_free(s.Solver);
    searches.clear();
  };
  TSearch* win = nullptr;
  for (TSearch& s : searches)
    if (s.Solved && !win) win = &s;
  if (cancelled()) {
    freeSolvers();
    return finish("Cancelled");
  }
  if (!win) {
    freeSolvers();
    return finish("No match: the " + std::to_string(used) + " stars found fit no part of the sky the index files " +
                  (hints.HavePosition ? "cover near the given position" : "cover") + " at " +
                  std::to_string(low).substr(0, 5) + " to " + std::to_string(high).substr(0, 5) + "\"/px");
  }
  tan_t tan = solver_get_best_match(win->Solver)->wcstan;
  index_t* index = win->Solver->best_index;
  r.Index = BaseName(index ? index->indexname : nullptr);
  // The refinement's reference stars come from the densest index at hand.
  index = DensestIndex(indexes.All);
  tan.imagew = w;
  tan.imageh = h;

  // Refinement against every index star in the frame: match, refit, match again; then a SIP
  // distortion fit, kept only when it brings the residual down.
  double cra, cdec;
  tan_pixelxy2radec(&tan, (w + 1) / 2.0, (h + 1) / 2.0, &cra, &cdec);
  const double radius = std::hypot(w, h) / 2 * tan_pixel_scale(&tan) / 3600 * 1.05;
  const std::vector<double> ref = IndexStarsNear(index, cra, cdec, radius, false).Xyz;
  freeSolvers();

  sip_t best;
  std::memset(&best, 0, sizeof best);
  sip_wrap_tan(&tan, &best);
  TPairs pairs = MatchStars(best, true, ref, stars, w, h, 4.0);
  for (int pass = 0; pass < 3; ++pass) {
    sip_t refit;
    if (!FitSolution(pairs, best.wcstan, 1, w, h, refit)) break;
    best = refit;
    pairs = Clipped(MatchStars(best, true, ref, stars, w, h, pass == 0 ? 3.0 : 2.0));
  }
  double rms = Rms(pairs.D2);
  // A distortion fit (second order from a dozen stars, third from 40), matched again through
  // itself, which reaches the corners the linear solution misses.
  if (pairs.D2.size() >= 12) {
    const int order = pairs.D2.size() >= 40 ? 3 : 2;
    sip_t sip;
    TPairs again = pairs;
    bool fitted = false;
    for (int pass = 0; pass < 3; ++pass) {
      sip_t next;
      if (!FitSolution(again, best.wcstan, order, w, h, next)) break;
      sip = next;
      fitted = true;
      again = Clipped(MatchStars(sip, false, ref, stars, w, h, 2.0));
    }
    const double sipRms = Rms(again.D2);
    // Kept when it brings the residual down by a fifth without losing a tenth of the stars, or
    // reaches a tenth more of them.
    const size_t before = pairs.D2.size(), after = again.D2.size();
    if (fitted && ((sipRms < 0.8 * rms && 10 * after >= 9 * before) || 10 * after > 11 * before)) {
      best = sip;
      pairs = again;
      rms = sipRms;
      r.SipOrder = order;
    }
  }
  const tan_t& t = best.wcstan;
  ToAstro(t, r.Astro);
  if (r.SipOrder)
    for (int p = 0; p <= r.SipOrder + 1 && p < 10; ++p)
      for (int q = 0; q + p <= r.SipOrder + 1 && q < 10; ++q) {
        r.A[p][q] = p + q <= r.SipOrder ? best.a[p][q] : 0;
        r.B[p][q] = p + q <= r.SipOrder ? best.b[p][q] : 0;
        r.AP[p][q] = best.ap[p][q];
        r.BP[p][q] = best.bp[p][q];
      }
  r.Solved = true;
  sip_pixelxy2radec(&best, (w + 1) / 2.0, (h + 1) / 2.0, &r.CenterRa, &r.CenterDec);
  r.Scale = tan_pixel_scale(&t);
  r.Rotation = std::atan2(t.cd[0][1], t.cd[1][1]) / kDeg;
  r.Parity = tan_det_cd(&t) < 0 ? 1 : -1;
  r.Matched = static_cast<int>(pairs.D2.size());
  r.RmsPixels = rms;
  r.RmsArcsec = rms * r.Scale;
  return finish("");
}

void WriteSolutionCards(TFitsStrings& header, const TSolveResult& r) {
  DeleteDistortionCards(header);
  header.ClearAstrometryKeys();
  header.WriteAstrometry(r.Astro);
  if (!r.SipOrder) return;
  header.WriteString("CTYPE1", "RA---TAN-SIP", true);
  header.WriteString("CTYPE2", "DEC--TAN-SIP", true);
  auto terms = [&](const char* name, const double (*c)[10], int order, bool inverse) {
    header.WriteNumber(std::string(name) + "_ORDER", true, order);
    for (int p = 0; p <= order; ++p)
      for (int q = 0; p + q <= order; ++q)
        if (c[p][q] != 0 && (inverse || p + q >= 2))
          header.WriteNumber(std::string(name) + "_" + std::to_string(p) + "_" + std::to_string(q), true, c[p][q]);
  };
  terms("A", r.A, r.SipOrder, false);
  terms("B", r.B, r.SipOrder, false);
  terms("AP", r.AP, r.SipOrder + 1, true);
  terms("BP", r.BP, r.SipOrder + 1, true);
}
