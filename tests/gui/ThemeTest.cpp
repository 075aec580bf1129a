// The dark and light looks: the palettes keep every text role readable, and with the dark one
// forced the windows really draw light text on dark ground (measured on the grabbed pixels of
// their labels and buttons) and the image window's surround is the palette's, not white.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QTableView>
#include <QTextBlock>
#include <QTextLayout>
#include <QToolButton>
#include <map>

#include "GuiFixture.h"
#include "app/fChild.h"
#include "app/fPref.h"
#include "widgets/ImaPanelWidget.h"
#include "widgets/Theme.h"
#include "windows/AstroWindows.h"
#include "windows/InspectWindows.h"
#include "windows/fHeader.h"
#include "windows/fHisto.h"
#include "windows/fStars.h"
#include "windows/fStats.h"
#include "windows/fZoom.h"

namespace {

void Settle() {
  for (int i = 0; i < 3; ++i) QApplication::processEvents();
}

// The ground of a grabbed widget (its most common colour) and the contrast of the pixel that
// stands out most from it: for a text widget, the glyphs' own colour against the ground.
double TextContrast(QWidget* w) {
  const QImage img = w->grab().toImage().convertToFormat(QImage::Format_RGB32);
  std::map<QRgb, int> count;
  for (int y = 0; y < img.height(); ++y)
    for (int x = 0; x < img.width(); ++x) ++count[img.pixel(x, y)];
  QRgb ground = 0;
  int most = -1;
  for (auto [c, n] : count)
    if (n > most) ground = c, most = n;
  double best = 1;
  for (auto [c, n] : count) best = std::max(best, ContrastRatio(QColor(c), QColor(ground)));
  return best;
}

struct TThemeReset {
  ~TThemeReset() { ApplyTheme(TTheme::System); }
};

}  // namespace

TEST(Theme, PalettesKeepEveryTextRoleReadable) {
  const std::pair<QPalette::ColorRole, QPalette::ColorRole> pairs[] = {
      {QPalette::Text, QPalette::Base},          {QPalette::Text, QPalette::AlternateBase},
      {QPalette::WindowText, QPalette::Window},  {QPalette::ButtonText, QPalette::Button},
      {QPalette::HighlightedText, QPalette::Highlight}, {QPalette::ToolTipText, QPalette::ToolTipBase},
      {QPalette::Link, QPalette::Base}};
  for (const QPalette& p : {DarkPalette(), LightPalette()}) {
    SCOPED_TRACE(PaletteIsDark(p) ? "dark" : "light");
    for (auto [fg, bg] : pairs)
      for (auto group : {QPalette::Active, QPalette::Inactive})
        EXPECT_GE(ContrastRatio(p.color(group, fg), p.color(group, bg)), 4.5) << fg << " on " << bg;
    EXPECT_GE(ContrastRatio(WarningTextColour(p), p.color(QPalette::Base)), 4.5);
    EXPECT_GE(ContrastRatio(p.color(QPalette::Disabled, QPalette::Text), p.color(QPalette::Base)), 3.0);
  }
  EXPECT_TRUE(PaletteIsDark(DarkPalette()));
  EXPECT_FALSE(PaletteIsDark(LightPalette()));
}

TEST(Theme, ForcedDarkReachesEveryWindowAndItsText) {
  TThemeReset reset;
  guitest::TFrame f;
  RegisterInspectionWindows();
  RegisterAstroWindows();
  // Dark after the frame exists: open windows follow a change of the preference too.
  ApplyTheme(TTheme::Dark);
  EXPECT_EQ(CurrentTheme(), TTheme::Dark);
  auto img = std::make_unique<TAImage>();
  img->Allocate(40, 30, false);
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 40; ++x) img->MainPlane.SetPixel(x, y, float(x * 20 + y * 7));
  img->Header.SetDefaultHeader(40, 30, false, 16);
  img->Header.WriteString("OBJECT", "M 42", true);  // a string value for the header's colours
  img->RecomputeMinMax();
  TMainChild* child = f->AddImage(std::move(img), "ramp.fits");
  ASSERT_NE(child, nullptr);
  TAstroDocument* doc = child->Document();
  Settle();

  // The surround of a small picture in a large window: the dark window colour, not white.
  child->parentWidget()->resize(500, 400);
  Settle();
  TImaPanel* panel = child->Panel();
  const QImage shot = panel->grab().toImage();
  const QColor corner = shot.pixelColor(shot.width() - 20, shot.height() - 20);
  EXPECT_EQ(corner.rgb(), DarkPalette().color(QPalette::Window).rgb());

  // Every inspection and star window, and the preferences: all labels and buttons that show
  // text do so at 4.5:1 or better on their ground.
  std::vector<QWidget*> windows = {TFormHisto::ShowHistogram(doc), TFormStats::ShowStatistics(doc),
                                   TFormHeader::OpenHeaderEditor(doc), TFormZoom::OpenZoomWindow(doc),
                                   TFormStars::ShowStarsWindow(doc)};
  TFormOptions prefs(*f);
  windows.push_back(&prefs);
  prefs.show();
  windows.push_back(&*f);
  Settle();
  int checked = 0;
  for (QWidget* w : windows) {
    ASSERT_NE(w, nullptr);
    SCOPED_TRACE(w->metaObject()->className());
    EXPECT_TRUE(PaletteIsDark(w->palette()));
    for (QWidget* t : w->findChildren<QWidget*>()) {
      if (!t->isVisible() || t->width() < 4 || t->height() < 4) continue;
      QString text;
      if (auto* l = qobject_cast<QLabel*>(t); l && l->pixmap().isNull()) text = l->text();
      if (auto* b = qobject_cast<QAbstractButton*>(t)) text = b->text();
      // Toolbar buttons show their icon, not their text.
      if (auto* tb = qobject_cast<QToolButton*>(t); tb && tb->toolButtonStyle() == Qt::ToolButtonIconOnly &&
                                                      !tb->icon().isNull())
        continue;
      if (text.trimmed().isEmpty()) continue;
      EXPECT_GE(TextContrast(t), 4.5) << text.toStdString();
      ++checked;
    }
  }
  EXPECT_GT(checked, 20);

  // The header editor's coloured spans (keyword ground, string and comment text) on the dark
  // base: every span's text against its ground.
  THeaderEdit* editor = TFormHeader::For(doc)->Editor();
  const QColor base = editor->palette().color(QPalette::Base), text = editor->palette().color(QPalette::Text);
  int spans = 0, coloured = 0;
  for (QTextBlock b = editor->document()->firstBlock(); b.isValid(); b = b.next())
    for (const QTextLayout::FormatRange& r : b.layout()->formats()) {
      const QColor fg = r.format.hasProperty(QTextFormat::ForegroundBrush) ? r.format.foreground().color() : text;
      const QColor bg = r.format.hasProperty(QTextFormat::BackgroundBrush) ? r.format.background().color() : base;
      EXPECT_GE(ContrastRatio(fg, bg), 4.5) << b.text().toStdString();
      ++spans;
      coloured += r.format.hasProperty(QTextFormat::ForegroundBrush);
    }
  EXPECT_GT(spans, 5);
  EXPECT_GT(coloured, 0) << "the string value";
  prefs.hide();

  // Back to light at run time: the windows made dark follow, also those that keep colours of
  // their own (the stars table's selection, the area behind the image windows, the surround).
  ApplyTheme(TTheme::Light);
  Settle();
  const QColor lightBase = LightPalette().color(QPalette::Base);
  EXPECT_EQ(TFormStars::Of(doc)->Grid()->palette().color(QPalette::Base), lightBase);
  EXPECT_EQ(TFormStars::Of(doc)->Grid()->palette().color(QPalette::Inactive, QPalette::Highlight),
            LightPalette().color(QPalette::Active, QPalette::Highlight));
  QMdiArea* mdi = f->findChild<QMdiArea*>();
  ASSERT_NE(mdi, nullptr);
  EXPECT_EQ(mdi->background().color(), LightPalette().color(QPalette::Dark));
  EXPECT_EQ(panel->PanelColour, LightPalette().color(QPalette::Window));
  for (TMainChild* c : f->Children()) c->CloseDiscarding();
  Settle();
}
