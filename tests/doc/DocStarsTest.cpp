// The document's measured stars: adding, finding near the pointer, clearing, highlighting,
// star marking, copying the stars of a shifted image, stars moving with the pixels, and their
// sky positions following a plate solution and its undo.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "astro/PlateSolve.h"
#include "astro/StarField.h"
#include "doc/DocStars.h"
#include "astro/StarOptions.h"
#include "core/Errors.h"
#include "doc/DocGeometry.h"
#include "doc/DocPlateSolve.h"
#include "doc/DocTestUtil.h"

using namespace startest;

namespace {

// Adds a highlight flag to the recording view, so SelectStar's highlighting and un-highlighting
// can be checked after each call.
class TStarView : public doctest::TFakeView {
 public:
  bool Highlighted = false;
  void HighlightStar(int x, int y) override { Calls.push_back("Highlight " + std::to_string(x) + "," + std::to_string(y)); }
  bool StarHighlighted() const override { return Highlighted; }
  void SetStarHighlighted(bool on) override { Highlighted = on; }
};

// Records each refresh the document asks of the star list window, as text, in the order the calls
// arrive.
class TFakeStarsWindow : public TStarsView {
 public:
  std::vector<std::string> Calls;
  void RefreshGrid() override { Calls.push_back("RefreshGrid"); }
  void RefreshWithRow(int row) override { Calls.push_back("RefreshWithRow " + std::to_string(row)); }
};

// Five stars at fractional positions, so a centroid differs from the pixel found: the first, at
// 60.3, 70.6, is found at pixel 60, 71.
const std::vector<TTrueStar> kStars = {{60.3, 70.6, 200000, 3.2}, {150.8, 40.2, 120000, 3.2},
                                       {200.1, 170.4, 300000, 3.2}, {90.5, 180.7, 90000, 3.2},
                                       {230.6, 90.3, 150000, 3.2}};

// A 280 x 220 synthetic field holding the given stars; the seed goes into the field spec, so two
// seeds give two different frames of the same stars.
std::unique_ptr<TAstroDocument> FieldDoc(const std::vector<TTrueStar>& stars, uint64_t seed = 1) {
  TFieldSpec f;
  f.Width = 280, f.Height = 220, f.Seed = seed;
  auto doc = TAstroDocument::FromImage(MakeField(f, stars));
  return doc;
}

}  // namespace

TEST(DocStars, AddFindClearSelect) {
  auto doc = FieldDoc(kStars);
  TStarView view;
  TFakeStarsWindow window;
  doc->View = &view;
  doc->StarsWindow = &window;
  int fx, fy;
  // The pointer on the star's brightest pixel returns that pixel itself.
  ASSERT_TRUE(doc->FindStarNear(60, 71, true, fx, fy));
  EXPECT_EQ(fx, 60);
  EXPECT_EQ(fy, 71);
  EXPECT_FALSE(doc->FindStarNear(120, 120, true, fx, fy));  // sky
  // Zoomed out, the pointer first snaps to the brightest pixel around it.
  view.ZoomCode = -2;
  // The pointer sits two pixels away from the star; with the third argument false the same spot
  // finds nothing, so the snap depends on that argument.
  EXPECT_TRUE(doc->FindStarNear(62, 72, true, fx, fy));
  EXPECT_FALSE(doc->FindStarNear(62, 72, false, fx, fy));

  // With the default settings the aperture comes from StarOptions, and the pixel is remembered in
  // the document options.
  const int i = doc->AddMeasuredStar(fx, fy);
  ASSERT_EQ(i, 0);
  const TStarItem& s = doc->Stars[0];
  EXPECT_EQ(s.R1, StarOptions().R1);
  EXPECT_NEAR(s.CentroidX, 60.3, 0.1);
  EXPECT_GT(s.Flux, 150000);
  EXPECT_EQ(window.Calls.back(), "RefreshGrid");
  EXPECT_EQ(DocOptions().RememberedX1, 60);
  // With 0 in the place where kMeasureBackground goes below, the flux equals the bare aperture
  // sum.
  doc->AddMeasuredStar(150, 40, 0, 10, 2, 9);  // the zoom window's Enter: its own settings
  EXPECT_EQ(doc->Stars[1].R1, 9);
  EXPECT_DOUBLE_EQ(doc->Stars[1].Flux, doc->Stars[1].ApertureSum);
  EXPECT_EQ(DocOptions().RememberedY2, 40);
  // An aperture beyond 200 is refused before anything is added.
  EXPECT_THROW(doc->AddMeasuredStar(200, 170, kMeasureBackground, 10, 1, 201), EImageError);
  EXPECT_EQ(doc->Stars.Count(), 2);

  doc->SelectStar(0);
  EXPECT_EQ(view.Calls.back(), "Highlight 60,71");
  EXPECT_TRUE(view.Highlighted);
  const int overlays = view.Count("UpdateOverlays");
  // Moving the selection to another star erases the old highlight, which costs exactly one more
  // overlay update.
  doc->SelectStar(1);  // the old highlight is erased first
  EXPECT_EQ(view.Count("UpdateOverlays"), overlays + 1);
  doc->SelectStar(-1);
  EXPECT_FALSE(view.Highlighted);

  doc->ClearStars();
  EXPECT_TRUE(doc->Stars.IsEmpty());
  // Clearing the two stars ends with a refresh at row 1.
  EXPECT_EQ(window.Calls.back(), "RefreshWithRow 1");
  window.Calls.clear();
  doc->ClearStars();  // already empty: nothing to refresh
  EXPECT_TRUE(window.Calls.empty());
  // The document is declared first and so is destroyed last; clearing its pointers keeps it from
  // holding the fakes after they are gone.
  doc->View = nullptr;
  doc->StarsWindow = nullptr;
}

TEST(DocStars, SolutionsTheDocumentDoesNotAllow) {
  auto doc = FieldDoc(kStars);
  doc->Image->HasAstrometry = true;
  // Eight astrometry coefficients set by hand, so a star added now gets a sky position.
  const double a[8] = {150, 30, 140, 110, -1.0 / 3600, 0, 0, 1.0 / 3600};
  std::copy(a, a + 8, doc->Image->Astrometry);
  doc->AddMeasuredStar(60, 71);
  EXPECT_TRUE(doc->Stars[0].SkyValid);
  // With astrometry disallowed, a newly added star gets no sky position even though the image has
  // one.
  doc->AstrometryAllowed = false;
  doc->AddMeasuredStar(150, 40);
  EXPECT_FALSE(doc->Stars[1].SkyValid);
}

TEST(DocStars, CopyAllFromAShiftedImage) {
  // Both frames wide enough for the pattern search: stars spread over 600 x 500.
  TFieldSpec f;
  f.Width = 600, f.Height = 500;
  auto stars = GridStars(600, 500, 90, 3.2, false, 3);
  auto other = TAstroDocument::FromImage(MakeField(f, stars));
  // The second frame holds the same stars moved by +6.4 in x and -3.2 in y, on different noise
  // from another seed.
  for (TTrueStar& t : stars) t.X += 6.4, t.Y -= 3.2;
  f.Seed = 2;
  auto self = TAstroDocument::FromImage(MakeField(f, stars));

  int fx, fy;
  for (int k : {0, 7, 12}) {
    const TTrueStar& t = stars[size_t(k)];
    // Each star is found in the first frame by undoing the shift from its position in the second.
    ASSERT_TRUE(other->FindStarNear(int(std::nearbyint(t.X - 6.4)), int(std::nearbyint(t.Y + 3.2)), false, fx, fy));
    other->AddMeasuredStar(fx, fy);
  }
  TStarItem& ref = other->Stars[1];
  ref.AstroReference = ref.SkyValid = true;
  ref.RA = 10.5, ref.Dec = -20.25;
  other->Stars[2].PhotoReference = other->Stars[2].MagnitudeValid = true;
  other->Stars[2].Magnitude = 11.75;

  // Copying replaces this star, so the count afterwards is the three copied stars.
  self->AddMeasuredStar(300, 250);  // replaced by the copy
  int count = 0;
  ASSERT_TRUE(CopyStarsFrom(*self, *other, &count));
  ASSERT_EQ(count, 3);
  ASSERT_EQ(self->Stars.Count(), 3);
  // Each copied centroid must sit at the source's x plus 6.4, within 0.2 pixel.
  for (int i = 0; i < 3; ++i)
    EXPECT_NEAR(self->Stars[i].CentroidX, other->Stars[i].CentroidX + 6.4, 0.2) << i;
  EXPECT_TRUE(self->Stars[1].AstroReference);
  EXPECT_EQ(self->Stars[1].RA, 10.5);
  EXPECT_TRUE(self->Stars[2].PhotoReference && self->Stars[2].MagnitudeValid);
  EXPECT_EQ(self->Stars[2].Magnitude, 11.75);
  EXPECT_FALSE(self->Stars[0].AstroReference || self->Stars[0].PhotoReference);

  // Nothing to copy, or no shift: the list stays as it is.
  auto empty = TAstroDocument::FromImage(MakeField(f, {}));
  // A source with no stars gives nothing to copy and returns false.
  EXPECT_FALSE(CopyStarsFrom(*self, *empty));
  EXPECT_EQ(self->Stars.Count(), 3);
  // A flat 1000-count image has no stars to match against, so the copy fails and the star already
  // added stays.
  auto blank = TAstroDocument::NewBlank(600, 500, false, true);
  blank->Image->MainPlane.Fill(1000);
  EXPECT_FALSE(CopyStarsFrom(*blank, *other));
  blank->AddMeasuredStar(10, 10);
  EXPECT_FALSE(CopyStarsFrom(*blank, *other));
  EXPECT_EQ(blank->Stars.Count(), 1);
}

TEST(DocStars, MarkingAndGeometry) {
  auto doc = FieldDoc({{100.2, 100.6, 1e6, 3.0}});
  TStarView view;
  doc->View = &view;
  // Marking the single star adds one annotation and redraws the views.
  ASSERT_TRUE(MarkDocumentStars(*doc));
  EXPECT_EQ(doc->Annotations.Count(), 1);
  EXPECT_EQ(view.Calls.back(), "UpdateViews");
  doc->View = nullptr;

  // Stars move with the pixels (and keep their measurements); those pushed out are dropped.
  doc->AddMeasuredStar(100, 101);
  const TStarItem before = doc->Stars[0];
  FlipDocument(*doc, true);
  ASSERT_EQ(doc->Stars.Count(), 1);
  // A horizontal flip on the 280-wide image sends x = 100 to 280 - 1 - 100 = 179, and the centroid
  // moves the same way.
  EXPECT_EQ(doc->Stars[0].X, 280 - 1 - 100);
  EXPECT_FLOAT_EQ(doc->Stars[0].CentroidX, float(280 - 1 - before.CentroidX));
  EXPECT_EQ(doc->Stars[0].Flux, before.Flux);
}

TEST(DocStars, APlateSolutionGivesTheStarsTheirSkyAndUndoTakesItBack) {
  auto doc = FieldDoc(kStars);
  TStarView view;
  TFakeStarsWindow window;
  doc->View = &view;
  doc->StarsWindow = &window;
  const int i = doc->AddMeasuredStar(60, 71);
  const int ref = doc->AddMeasuredStar(150, 40);
  doc->Stars[ref].AstroReference = doc->Stars[ref].SkyValid = true;
  doc->Stars[ref].RA = 12.5, doc->Stars[ref].Dec = 45.25;
  ASSERT_FALSE(doc->Stars[i].SkyValid);
  const std::vector<std::string> before = doc->Image->Header.Lines;

  // An unsolved result leaves the header lines and the astrometry flag as they were.
  EXPECT_FALSE(ApplyPlateSolution(*doc, TSolveResult{}));  // unsolved: nothing changes
  EXPECT_EQ(doc->Image->Header.Lines, before);
  EXPECT_FALSE(doc->Image->HasAstrometry);

  // 1.5"/px, north up, about RA 180 Dec 0.
  TSolveResult r;
  r.Solved = true;
  // 1.5 arcseconds per pixel expressed in radians.
  const double a = 1.5 / 3600 * 3.14159265358979323846 / 180;
  const double sol[8] = {3.14159265358979323846, 0, a, 0, -a, 0, a, -a};
  std::copy(sol, sol + 8, r.Astro);
  window.Calls.clear();
  ASSERT_TRUE(ApplyPlateSolution(*doc, r));
  ASSERT_TRUE(doc->Image->HasAstrometry);
  const TStarItem& s = doc->Stars[i];
  ASSERT_TRUE(s.SkyValid);
  double ra, dec;
  doc->Image->PixelToSky(s.CentroidX, s.CentroidY, ra, dec);
  EXPECT_NEAR(s.RA, ra, 1e-6);
  EXPECT_NEAR(s.Dec, dec, 1e-6);
  EXPECT_EQ(doc->Stars[ref].RA, 12.5) << "a reference keeps the position given";
  // The plate solution refreshes the star list exactly once.
  EXPECT_EQ(window.Calls, std::vector<std::string>{"RefreshGrid"});

  // The first UndoRedo takes the solution away, but the reference star keeps the position it was
  // given; the second UndoRedo puts the solution back.
  ASSERT_TRUE(doc->UndoRedo());
  EXPECT_FALSE(doc->Image->HasAstrometry);
  EXPECT_EQ(doc->Image->Header.Lines, before);
  EXPECT_FALSE(doc->Stars[i].SkyValid);
  EXPECT_TRUE(doc->Stars[ref].SkyValid);
  ASSERT_TRUE(doc->UndoRedo());  // and redo
  EXPECT_TRUE(doc->Stars[i].SkyValid);
  EXPECT_NEAR(doc->Stars[i].RA, ra, 1e-6);
}
