// The menu table: every item, triggered with images open, runs what it says; enabled states
// with and without an image; the toolbar, access keys and hints built from the table.

#include <gtest/gtest.h>

#include <QAction>
#include <QActionGroup>
#include <QClipboard>
#include <QImage>
#include <QMdiArea>
#include <QMenuBar>
#include <QScrollArea>
#include <QMenu>
#include <QMimeData>
#include <QToolBar>
#include <cmath>
#include <functional>
#include <map>
#include <set>
#include <string>

#include "GuiFixture.h"
#include "annot/uAnnotate.h"
#include "app/AccessKeys.h"
#include "app/MenuTable.h"
#include "app/ViewLock.h"
#include "app/uCelestor.h"
#include "doc/Commands.h"
#include "doc/DocClipboard.h"
#include "visual/Palette.h"
#include "visual/Visu.h"
#include "windows/AstroWindows.h"
#include "windows/InspectWindows.h"
#include "windows/OutputWindows.h"
#include "windows/fAnnotate.h"
#include "windows/fBlink.h"
#include "windows/fHeader.h"
#include "windows/fHisto.h"
#include "windows/fSeries.h"
#include "windows/fTexEdit.h"

namespace {

using guitest::TFrame;

// A w x h document whose pixels all differ, shown in its window.
TAstroDocument* OpenDoc(TFrame& f, int w = 40, int h = 30, bool color = false, bool isFloat = false) {
  // OpenDoc fills every plane with x + 50 * y + 5000 * i, so each pixel of a 40 x 30 plane has its
  // own value. For example, (3, 2) of plane 0 reads 103. The checks read single pixels back to
  // tell which way an image was flipped, shifted or filled.
  auto doc = TAstroDocument::NewBlank(w, h, color, true);
  // Only planes that Plane(i) hands back are filled. A grey document gets plane 0 alone; a colour
  // one gets up to three, each offset by 5000.
  for (int i = 0; i < 3; ++i)
    if (TBWImage* p = doc->Image->Plane(i))
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) p->Row(y)[x] = float(x + 50 * y + 5000 * i);
  // The header's bit depth follows the data format: -32 for a float image, 16 otherwise.
  doc->Image->IsFloat = isFloat;
  doc->Image->SetDefaultHeader(isFloat ? -32 : 16);
  // The pixels were written directly into the planes, so the statistics are recomputed before the
  // automatic view range is set on the image.
  doc->RecomputeStatistics();
  AutoViewRange(*doc->Image);
  doc->FileName = "/tmp/menu-test.fits";
  // The raw pointer is taken before ownership moves to the frame. It is the only handle the cases
  // get to the shown document.
  TAstroDocument* d = doc.get();
  f->ShowDocument(std::move(doc));
  // Showing the document may mark it modified. Clearing the flag here lets NewSize tell a freshly
  // made document by NeedsSave alone.
  d->ClearModified();
  // The window is shown and laid out before any menu item runs against it.
  QApplication::processEvents();
  return d;
}

// Reads the main plane at (x, y). After flip-h, for example, (0, 0) holds the old (39, 0), which
// is 39.
float Px(const TAstroDocument* d, int x, int y) { return d->Image->MainPlane.At(x, y); }

// A white picture as another program would put it on the clipboard.
QImage ForeignPicture(int w, int h) {
  // An RGB32 picture made outside the document code, so the frame's clipboard does not see it as
  // its own picture.
  QImage picture(w, h, QImage::Format_RGB32);
  picture.fill(Qt::white);
  return picture;
}

size_t DocCount(TFrame& f) { return f->Documents().size(); }

// True when any message shown so far contains part.
bool ShownContains(TFrame& f, const std::string& part) {
  for (const std::string& s : f.Shown())
    if (s.find(part) != std::string::npos) return true;
  return false;
}

// One case per menu item id. Images documents are opened, Prepare runs, the item is triggered,
// then Check runs. With no images the document passed to both is null.
struct TCase {
  int Images = 1;                                   // opened before the item runs
  // May be null. It runs after the images are open and before the menus are brought up to date, so
  // its changes can enable or check items.
  std::function<void(TFrame&, TAstroDocument*)> Prepare;
  std::function<void(TFrame&, TAstroDocument*)> Check;  // doc: the active document before
};

// Items that only announce a later version must have shown that notice, worded with their own
// name.
void Later(TFrame& f, TAstroDocument*, const char* what) {
  EXPECT_TRUE(ShownContains(f, std::string(what) + " comes in a later version")) << what;
}

std::function<void(TFrame&, TAstroDocument*)> LaterCheck(const char* what) {
  return [what](TFrame& f, TAstroDocument* d) { Later(f, d, what); };
}

// Zoom codes count steps from 0 for 100 %. Away from 100 % the window title must contain "%]"; at
// 100 % the check only rules out a title that begins with it.
std::function<void(TFrame&, TAstroDocument*)> ZoomCheck(int code) {
  return [code](TFrame& f, TAstroDocument* d) {
    EXPECT_EQ(d->Zoom(), code);
    EXPECT_NE(f->ActiveChild()->windowTitle().indexOf("%]"), code == 0 ? 0 : -1);
  };
}

// The item must leave the source alone and add a second, active document of w x h that still needs
// saving. Rotating the 40 x 30 ramp by a quarter turn, for example, gives 30 x 40.
std::function<void(TFrame&, TAstroDocument*)> NewSize(int w, int h) {
  return [w, h](TFrame& f, TAstroDocument* d) {
    ASSERT_EQ(DocCount(f), 2u);
    TAstroDocument* made = f->Active();
    ASSERT_NE(made, d);
    EXPECT_EQ(made->Image->Width(), w);
    EXPECT_EQ(made->Image->Height(), h);
    EXPECT_TRUE(made->NeedsSave());
    EXPECT_EQ(d->Image->Width(), 40) << "the source is left as it was";
  };
}

// Palette kinds as the cases below expect them: gray 0, negative 1, color 2, flame 3, rainbow 4,
// jazz 5, sawtooth 6.
std::function<void(TFrame&, TAstroDocument*)> PaletteCheck(int kind) {
  return [kind](TFrame&, TAstroDocument* d) { EXPECT_EQ(d->Image->Visu.Palette.Kind(), kind); };
}

// Transfer codes as the cases expect them: linear 0, log -15, exp 15, equalized kCodeEqualized.
std::function<void(TFrame&, TAstroDocument*)> TransferCheck(int code) {
  return [code](TFrame&, TAstroDocument* d) { EXPECT_EQ(d->Image->TransferCode, code); };
}

// Maps each menu item id to its case. EveryItemRunsItsCommand fails for any item row of the menu
// table that has no entry here.
std::map<std::string, TCase> Cases() {
  std::map<std::string, TCase> c;
  // ---- File ----
  c["new"] = {0, [](TFrame& f, TAstroDocument*) { f.Prompts.NewImage = {30, 20, true}, f.Prompts.NewGiven = true; },
              [](TFrame& f, TAstroDocument*) {
                // The scripted new-image answer of 30, 20, true must give exactly one document, 30
                // wide and in colour.
                ASSERT_EQ(DocCount(f), 1u);
                EXPECT_EQ(f->Active()->Image->Width(), 30);
                EXPECT_TRUE(f->Active()->Image->IsColor());
              }};
  // Only the type of the last dialog is checked. The dialog answer is cleared for the whole run.
  c["open"] = {0, nullptr, [](TFrame& f, TAstroDocument*) { EXPECT_EQ(f.DialogTypes.back(), "TOpenDialog"); }};
  c["save-data"] = {1, nullptr, [](TFrame& f, TAstroDocument*) { EXPECT_EQ(f.DialogTypes.back(), "QFileDialog"); }};
  c["save-view"] = {1, nullptr, [](TFrame& f, TAstroDocument*) { EXPECT_EQ(f.DialogTypes.back(), "QFileDialog"); }};
  // Events are processed first so the closed window is gone before counting. The document left
  // must be the one that was not active.
  c["close"] = {2, nullptr, [](TFrame& f, TAstroDocument* d) {
                  QApplication::processEvents();
                  ASSERT_EQ(DocCount(f), 1u);
                  EXPECT_NE(f->Documents()[0], d);
                }};
  c["close-all"] = {2, nullptr, [](TFrame& f, TAstroDocument*) {
                      QApplication::processEvents();
                      EXPECT_EQ(DocCount(f), 0u);
                    }};
  // Shown messages read "title|text". A rfind at position 0 that returns 0 means the message
  // starts with that prefix.
  c["mpc-report"] = {0, nullptr, [](TFrame& f, TAstroDocument*) {
                       ASSERT_FALSE(f.Shown().empty());
                       EXPECT_EQ(f.Shown().back().rfind("MPC report|No measurements", 0), 0u) << f.Shown().back();
                     }};
  c["preferences"] = {0, nullptr, [](TFrame& f, TAstroDocument*) { EXPECT_EQ(f.DialogTypes.back(), "TFormOptions"); }};
  // Exit hides the frame and closes its documents. The frame is shown again so the items after
  // this one run in a visible window.
  c["exit"] = {1, nullptr, [](TFrame& f, TAstroDocument*) {
                 QApplication::processEvents();
                 EXPECT_FALSE(f->isVisible());
                 EXPECT_EQ(DocCount(f), 0u);
                 f->show();
               }};
  // ---- Edit ----
  c["undo"] = {1, [](TFrame&, TAstroDocument* d) { MasterImage().ApplyOperation(31, d, nullptr); },
               [](TFrame&, TAstroDocument* d) { EXPECT_EQ(Px(d, 0, 0), 0.0f) << "the flip is undone"; }};
  // Copying gives the clipboard image serial 1. It also puts a 40 x 30 picture on the system
  // clipboard, which the frame's clipboard knows as its own.
  c["copy"] = {1, nullptr, [](TFrame& f, TAstroDocument*) {
                 EXPECT_EQ(ClipImage().Serial, 1);
                 EXPECT_EQ(ClipImage().Width(), 40);
                 EXPECT_TRUE(f.Clipboard.HoldsOwnPicture());
                 EXPECT_EQ(QApplication::clipboard()->image().size(), QSize(40, 30));
               }};
  // A picture of another program becomes a new image.
  c["paste-new"] = {1, [](TFrame&, TAstroDocument*) { QApplication::clipboard()->setImage(ForeignPicture(6, 5)); },
                    [](TFrame& f, TAstroDocument* d) {
                      // The 6 x 5 foreign picture must become a new, active document that needs
                      // saving, beside the one already open.
                      ASSERT_EQ(DocCount(f), 2u);
                      EXPECT_NE(f->Active(), d);
                      EXPECT_EQ(f->Active()->Image->Width(), 6);
                      EXPECT_TRUE(f->Active()->NeedsSave());
                    }};
  // The 4 x 4 white picture lands centred in the 10 x 10 rectangle.
  c["paste-into"] = {1, [](TFrame&, TAstroDocument* d) {
                       // The selection spans 0..9 on both axes inclusive, so it is 10 x 10, the
                       // same counting crop relies on.
                       d->SelectRect(0, 9, 0, 9);
                       QApplication::clipboard()->setImage(ForeignPicture(4, 4));
                     },
                     [](TFrame&, TAstroDocument* d) {
                       // Centring puts the 4 x 4 picture at 3..6 on both axes, since (10 - 4) / 2
                       // = 3. So (3, 3) and (6, 6) are white 255, while (2, 2) keeps its ramp
                       // value 2 + 50 * 2 = 102. The paste can be undone.
                       EXPECT_EQ(Px(d, 3, 3), 255.0f);
                       EXPECT_EQ(Px(d, 6, 6), 255.0f);
                       EXPECT_EQ(Px(d, 2, 2), 102.0f);
                       EXPECT_TRUE(d->CanUndo());
                     }};
  // Prepare copies the document first so the item has something to empty. Afterwards the serial is
  // back to 0 and paste-new is disabled.
  c["empty-clipboard"] = {1, [](TFrame&, TAstroDocument* d) { MasterImage().CopyToClipboard(d); },
                          [](TFrame& f, TAstroDocument*) {
                            EXPECT_EQ(ClipImage().Serial, 0);
                            EXPECT_FALSE(f.Clipboard.HasPicture());
                            EXPECT_FALSE(f->Action("paste-new")->isEnabled());
                          }};
  // The scripted numbers 5, 6 must become the document's only selected point.
  c["select-point"] = {1, [](TFrame& f, TAstroDocument*) { f.Prompts.Numbers = {{5, 6}}; },
                       [](TFrame&, TAstroDocument* d) {
                         ASSERT_EQ(d->Points.size(), 1u);
                         EXPECT_EQ(d->Points[0].X, 5);
                         EXPECT_EQ(d->Points[0].Y, 6);
                       }};
  // The scripted rectangle 2, 3, 10, 12 gives selection kind 1 with corner (10, 12).
  c["select-rect"] = {1, [](TFrame& f, TAstroDocument*) { f.Prompts.Rect = {2, 3, 10, 12}, f.Prompts.RectGiven = true; },
                      [](TFrame&, TAstroDocument* d) {
                        EXPECT_EQ(d->SelectionKind, 1);
                        EXPECT_EQ(d->SelRect.X2, 10);
                        EXPECT_EQ(d->SelRect.Y2, 12);
                      }};
  // The image chooser is scripted to pick the first of three documents, which must then be the
  // active one.
  c["select-image"] = {3, [](TFrame& f, TAstroDocument*) { f.Prompts.Choice = f->Documents()[0]; },
                       [](TFrame& f, TAstroDocument*) {
                         EXPECT_EQ(f.Prompts.Chosen, 1);
                         EXPECT_EQ(f->Active(), f.Prompts.Choice);
                       }};
  // Creating an annotation turns on annotation mode, checks the item and shows the editor.
  c["annot-create"] = {1, nullptr, [](TFrame& f, TAstroDocument*) {
                         EXPECT_TRUE(KOOptions().IsAnnotationMode());
                         EXPECT_TRUE(f->Action("annot-create")->isChecked());
                         ASSERT_NE(TFormAnnotate::Existing(), nullptr);
                         EXPECT_TRUE(TFormAnnotate::Existing()->isVisible());
                         TFormAnnotate::Existing()->close();  // the editor takes the mode with it
                         EXPECT_FALSE(KOOptions().IsAnnotationMode());
                       }};
  // Shared by the annotation cases: one default annotation is added and the views are refreshed,
  // so copy and delete have something to act on.
  auto withAnnotation = [](TFrame&, TAstroDocument* d) {
    d->Annotations.Add(std::make_unique<TAnnotation>());
    d->UpdateViews();
  };
  // With two documents, the annotation goes to the other one, after a confirmation whose text
  // starts with the expected prompt.
  c["annot-copy"] = {2, withAnnotation, [](TFrame& f, TAstroDocument* d) {
                       TAstroDocument* other = OtherDocument(d);
                       ASSERT_NE(other, nullptr);
                       EXPECT_EQ(other->Annotations.Count(), 1);
                       ASSERT_FALSE(f.Notes.Asked.empty());
                       EXPECT_EQ(f.Notes.Asked.back().rfind("Confirm|Copy all annotations to:\r#", 0), 0u);
                     }};
  // The confirmation must be asked with this exact text. The annotation is gone afterwards, so the
  // scripted notes agree to it.
  c["annot-delete"] = {1, withAnnotation, [](TFrame& f, TAstroDocument* d) {
                         EXPECT_EQ(d->Annotations.Count(), 0);
                         EXPECT_EQ(f.Notes.Asked.back(), "Confirm|Delete all annotations?");
                       }};
  // A checked hide item goes with ShowAnnotations turned off.
  c["annot-hide"] = {1, nullptr, [](TFrame& f, TAstroDocument*) {
                       EXPECT_FALSE(KOOptions().ShowAnnotations);
                       EXPECT_TRUE(f->Action("annot-hide")->isChecked());
                     }};
  // Star marking: a star peaking above the marking level gets its circle.
  c["mark-stars"] = {1, [](TFrame&, TAstroDocument* d) {
                       // ShowSaturateV1 is set to 3000 and applied to the engine. The image is
                       // then rebuilt at 200 x 160 with one Gaussian star.
                       KOOptions().CameraImage.ShowSaturateV1 = 3000;
                       KOOptions().ApplyToEngine();
                       TAImage& im = *d->Image;
                       im.Allocate(200, 160, false);  // room for the finder's tiles
                       for (int y = 0; y < im.Height(); ++y)
                         for (int x = 0; x < im.Width(); ++x) {
                           // The background is 1000 plus a 0..20 pattern. At the nearest pixel
                           // (100, 80), r2 is 0.13, so it reads about 1000 + 8000 * e^-0.0325,
                           // roughly 8740, far above 3000. The check expects exactly one circle.
                           const double r2 = (x - 100.3) * (x - 100.3) + (y - 80.2) * (y - 80.2);
                           im.MainPlane.Row(y)[x] = float(1000 + 5 * ((x * 7 + y * 13) % 5) + 8000 * std::exp(-r2 / 4));
                         }
                       // Both size and pixels changed, so the statistics are recomputed before the
                       // item runs.
                       d->RecomputeStatistics();
                     },
                     [](TFrame&, TAstroDocument* d) { EXPECT_EQ(d->Annotations.Count(), 1); }};
  // The astro windows are registered so that find can open TFormGoto.
  c["find"] = {1, [](TFrame&, TAstroDocument*) { RegisterAstroWindows(); },
               [](TFrame& f, TAstroDocument*) { EXPECT_EQ(f.DialogTypes.back(), "TFormGoto"); }};
  // Prepare marks the image as float so the conversion to integer has work to do. The item ends up
  // checked.
  c["to-int"] = {1, [](TFrame&, TAstroDocument* d) { d->Image->IsFloat = true; },
                 [](TFrame& f, TAstroDocument* d) {
                   EXPECT_FALSE(d->Image->IsFloat);
                   EXPECT_TRUE(f->Action("to-int")->isChecked());
                 }};
  // The two format items are exclusive: after to-float, to-int is no longer checked.
  c["to-float"] = {1, nullptr, [](TFrame& f, TAstroDocument* d) {
                     EXPECT_TRUE(d->Image->IsFloat);
                     EXPECT_TRUE(f->Action("to-float")->isChecked());
                     EXPECT_FALSE(f->Action("to-int")->isChecked());
                   }};
  // After ConvertDataFormat(3, d) in Prepare, the item must leave a grey image.
  c["to-grey"] = {1, [](TFrame& f, TAstroDocument* d) { MasterImage().ConvertDataFormat(3, d); },
                  [](TFrame&, TAstroDocument* d) { EXPECT_FALSE(d->Image->IsColor()); }};
  // A one-shot-colour mosaic (BAYERPAT) becomes colour.
  for (const char* id : {"debayer-bilinear", "debayer-ahd", "debayer-rcd"})
    c[id] = {1, [](TFrame&, TAstroDocument* d) { d->Image->Header.WriteString("BAYERPAT", "RGGB", true); },
             [](TFrame&, TAstroDocument* d) {
               // Each debayer method turns the RGGB-tagged mosaic into colour and drops the
               // BAYERPAT key.
               EXPECT_TRUE(d->Image->IsColor());
               EXPECT_FALSE(d->Image->Header.HasKey("BAYERPAT"));
             }};
  c["to-color"] = {1, nullptr, [](TFrame& f, TAstroDocument* d) {
                     EXPECT_TRUE(d->Image->IsColor());
                     EXPECT_TRUE(f->Action("to-color")->isChecked());
                   }};
  // Exactly one text editor must be open and visible. It is closed so that later items do not find
  // it.
  c["text-editor"] = {1, nullptr, [](TFrame& f, TAstroDocument*) {
                        const QList<TFormText*> editors = f->findChildren<TFormText*>();
                        ASSERT_EQ(editors.size(), 1);
                        EXPECT_TRUE(editors[0]->isVisible());
                        editors[0]->close();
                      }};
  // ---- View ----
  // The inspection windows open bound to the active document.
  auto inspect = [](TFrame&, TAstroDocument*) { RegisterInspectionWindows(); };
  // Each inspection window is registered in Prepare and then looked up for the active document.
  c["local-zoom"] = {1, inspect, [](TFrame&, TAstroDocument* d) { EXPECT_TRUE(HasZoomWindow(d)); }};
  c["histogram"] = {1, inspect, [](TFrame&, TAstroDocument* d) { EXPECT_NE(TFormHisto::For(d), nullptr); }};
  // This passes as long as no message was shown while the statistics ran.
  c["statistics"] = {1, inspect, [](TFrame& f, TAstroDocument*) { EXPECT_TRUE(f.Shown().empty()); }};
  c["header"] = {1, inspect, [](TFrame&, TAstroDocument* d) { EXPECT_NE(TFormHeader::For(d), nullptr); }};
  c["stars"] = {1, [](TFrame&, TAstroDocument*) { RegisterAstroWindows(); },
                [](TFrame&, TAstroDocument* d) { EXPECT_NE(d->StarsWindow, nullptr); }};
  // The lock is turned off again by the check itself, so later cases start unlocked.
  c["lock"] = {2, nullptr, [](TFrame& f, TAstroDocument*) {
                 EXPECT_TRUE(f->ViewLock().Enabled());
                 f->ViewLock().SetEnabled(false);
               }};
  c["grid"] = {1, nullptr, [](TFrame& f, TAstroDocument*) {
                 EXPECT_TRUE(KOOptions().ShowGrid);
                 EXPECT_TRUE(f->Action("grid")->isChecked());
               }};
  c["sky-overlay"] = {1, nullptr, [](TFrame& f, TAstroDocument*) {
                        EXPECT_TRUE(KOOptions().ShowSkyOverlay);
                        EXPECT_TRUE(f->Action("sky-overlay")->isChecked());
                      }};
  // Each zoom item starts from 100 %, code 0. Enlargements count up (200 % is 1, 1600 % is 7) and
  // reductions count down (50 % is -1, 12 % is -5).
  const std::pair<const char*, int> zooms[] = {{"zoom-12", -5}, {"zoom-16", -4}, {"zoom-25", -3},
                                               {"zoom-33", -2}, {"zoom-50", -1}, {"zoom-200", 1},
                                               {"zoom-300", 2}, {"zoom-400", 3}, {"zoom-600", 4},
                                               {"zoom-800", 5}, {"zoom-1200", 6}, {"zoom-1600", 7}};
  for (auto [id, code] : zooms) c[id] = {1, nullptr, ZoomCheck(code)};
  // Prepare sets code 2 first so zoom-100 has to bring the view back to code 0. Zoom in and out go
  // one step either way from 0.
  c["zoom-100"] = {1, [](TFrame&, TAstroDocument* d) { d->ApplyZoom(2); }, ZoomCheck(0)};
  c["zoom-in"] = {1, nullptr, ZoomCheck(1)};
  c["zoom-out"] = {1, nullptr, ZoomCheck(-1)};
  // Prepare sets kind 4 first so pal-gray has to change the palette back to 0.
  c["pal-gray"] = {1, [](TFrame&, TAstroDocument* d) { d->SetPalette(4, 0); }, PaletteCheck(0)};
  c["pal-negative"] = {1, nullptr, PaletteCheck(1)};
  c["pal-color"] = {1, nullptr, PaletteCheck(2)};
  c["pal-flame"] = {1, nullptr, PaletteCheck(3)};
  c["pal-rainbow"] = {1, nullptr, PaletteCheck(4)};
  c["pal-jazz"] = {1, nullptr, PaletteCheck(5)};
  // Sawtooth asks "Cycles ?", is answered 7, and gives kind 6.
  c["pal-sawtooth"] = {1, [](TFrame& f, TAstroDocument*) { f.Prompts.Numbers = {{7}}; },
                       [](TFrame& f, TAstroDocument* d) {
                         EXPECT_EQ(d->Image->Visu.Palette.Kind(), 6);
                         EXPECT_EQ(f.Prompts.Asked.back(), "Cycles ?");
                       }};
  // The file dialog is declined, so the palette stays gray (kind 0).
  c["pal-open"] = {1, nullptr, [](TFrame& f, TAstroDocument* d) {
                     EXPECT_EQ(f.DialogTypes.back(), "QFileDialog");
                     EXPECT_EQ(d->Image->Visu.Palette.Kind(), 0) << "cancelled: the palette stays";
                   }};
  // SetVisualization takes (code, high, low). This sets high 333 and low 222, a range none of the
  // range items yields, so each one must replace it.
  auto offRange = [](TFrame&, TAstroDocument* d) { d->SetVisualization(d->Image->TransferCode, 333, 222); };
  // Auto range must equal ComputeAutoView's bounds, rounded to the nearest integer.
  c["range-auto"] = {1, offRange, [](TFrame&, TAstroDocument* d) {
                       const TAImage& im = *d->Image;
                       const TAutoView a = ComputeAutoView(im.MainPlane, nullptr, nullptr);
                       EXPECT_EQ(im.ViewHigh, std::nearbyint(a.High));
                       EXPECT_EQ(im.ViewLow, std::nearbyint(a.Low));
                     }};
  // Min-max takes the data range. For the ramp that is 0 to 39 + 50 * 29 = 1489.
  c["range-minmax"] = {1, offRange, [](TFrame&, TAstroDocument* d) {
                         EXPECT_EQ(d->Image->ViewLow, d->Image->DataMin);
                         EXPECT_EQ(d->Image->ViewHigh, d->Image->DataMax);
                       }};
  // DataMax of 1489 is above 255, so the CCD range is 0..65535, and the transfer goes linear.
  c["range-ccd"] = {1, offRange, [](TFrame&, TAstroDocument* d) {
                      EXPECT_EQ(d->Image->ViewLow, 0.0f);
                      EXPECT_EQ(d->Image->ViewHigh, 65535.0f) << "DataMax is above 255";
                      EXPECT_EQ(d->Image->TransferCode, 0);
                    }};
  // The scripted numbers 100 and 900 become the user range.
  c["range-user"] = {1, [](TFrame& f, TAstroDocument*) { f.Prompts.Numbers = {{100, 900}}; },
                     [](TFrame&, TAstroDocument* d) {
                       EXPECT_EQ(d->Image->ViewLow, 100.0f);
                       EXPECT_EQ(d->Image->ViewHigh, 900.0f);
                     }};
  // Prepare sets code 15 (exp) first so the linear item has to bring the code back to 0.
  c["tf-linear"] = {1, [](TFrame&, TAstroDocument* d) { d->SetVisualization(15, d->Image->ViewHigh, d->Image->ViewLow); },
                    TransferCheck(0)};
  c["tf-log"] = {1, nullptr, TransferCheck(-15)};
  c["tf-exp"] = {1, nullptr, TransferCheck(15)};
  c["tf-equalized"] = {1, nullptr, TransferCheck(kCodeEqualized)};
  // After the same exp start, tf-auto must set the code that ComputeAutoView picks for the plane.
  c["tf-auto"] = {1, [](TFrame&, TAstroDocument* d) { d->SetVisualization(15, d->Image->ViewHigh, d->Image->ViewLow); },
                  [](TFrame&, TAstroDocument* d) {
                    const TAImage& im = *d->Image;
                    EXPECT_EQ(im.TransferCode, ComputeAutoView(im.MainPlane, nullptr, nullptr).Code);
                  }};
  // ---- Image ----
  c["duplicate"] = {1, nullptr, NewSize(40, 30)};
  // Flip-h brings old (39, 0) to the corner, which is 39. Flip-v brings (0, 29), which is 50 * 29
  // = 1450. Both together bring 39 + 1450 = 1489.
  c["flip-h"] = {1, nullptr, [](TFrame&, TAstroDocument* d) { EXPECT_EQ(Px(d, 0, 0), 39.0f); }};
  c["flip-v"] = {1, nullptr, [](TFrame&, TAstroDocument* d) { EXPECT_EQ(Px(d, 0, 0), 50.0f * 29); }};
  c["flip-both"] = {1, nullptr, [](TFrame&, TAstroDocument* d) { EXPECT_EQ(Px(d, 0, 0), 39.0f + 50 * 29); }};
  // A half turn moves the same pixel to (0, 0) as flipping both ways, so it shares that check.
  c["rotate-180"] = c["flip-both"];
  // A quarter turn, or a turn by 90, makes a new 30 x 40 document.
  c["rotate-left"] = {1, nullptr, NewSize(30, 40)};
  c["rotate-right"] = {1, nullptr, NewSize(30, 40)};
  c["rotate-angle"] = {1, [](TFrame& f, TAstroDocument*) { f.Prompts.Numbers = {{90}}; }, NewSize(30, 40)};
  c["resize"] = {1, [](TFrame& f, TAstroDocument*) { f.Prompts.Resize = {20, 15}, f.Prompts.ResizeGiven = true; },
                 NewSize(20, 15)};
  // The selection spans 2..11 by 3..12 inclusive, so cropping it gives 10 x 10.
  c["crop"] = {1, [](TFrame&, TAstroDocument* d) { d->SelectRect(2, 11, 3, 12); }, NewSize(10, 10)};
  // A shift of 1, 0 moves content one pixel right: (5, 4) now holds the old (4, 4), which is 4 +
  // 200 = 204.
  c["shift"] = {1, [](TFrame& f, TAstroDocument*) { f.Prompts.Numbers = {{1, 0}}; },
                [](TFrame&, TAstroDocument* d) { EXPECT_EQ(Px(d, 5, 4), 4.0f + 50 * 4); }};
  // With this fill answer, (1, 1) lies inside the filled region and becomes 7, while (5, 5) keeps
  // 5 + 250 = 255.
  c["fill-inside"] = {1, [](TFrame& f, TAstroDocument*) {
                        f.Prompts.Fill = TFillAnswer{7, 0, 0, 0, 0, 3, 3};
                        f.Prompts.FillGiven = true;
                      },
                      [](TFrame&, TAstroDocument* d) {
                        EXPECT_EQ(Px(d, 1, 1), 7.0f);
                        EXPECT_EQ(Px(d, 5, 5), 5.0f + 250);
                      }};
  // The same answer outside: (1, 1) keeps 1 + 50 = 51 and (5, 5) becomes 7.
  c["fill-outside"] = {1, [](TFrame& f, TAstroDocument*) {
                         f.Prompts.Fill = TFillAnswer{7, 0, 0, 0, 0, 3, 3};
                         f.Prompts.FillGiven = true;
                       },
                       [](TFrame&, TAstroDocument* d) {
                         EXPECT_EQ(Px(d, 1, 1), 1.0f + 50);
                         EXPECT_EQ(Px(d, 5, 5), 7.0f);
                       }};
  // 9999 is planted at (5, 4) and column 5 is repaired. The pixel returns to 205, the ramp value,
  // which is also the mean of its row neighbours 204 and 206.
  c["repair-col"] = {1, [](TFrame& f, TAstroDocument* d) {
                       d->Image->MainPlane.Row(4)[5] = 9999;
                       f.Prompts.Numbers = {{5}};
                     },
                     [](TFrame&, TAstroDocument* d) { EXPECT_EQ(Px(d, 5, 4), 5.0f + 200); }};
  // Repairing row 4 gives 205 back as well, which is also the mean of 155 and 255 above and below.
  c["repair-row"] = {1, [](TFrame& f, TAstroDocument* d) {
                       d->Image->MainPlane.Row(4)[5] = 9999;
                       f.Prompts.Numbers = {{4}};
                     },
                     [](TFrame&, TAstroDocument* d) { EXPECT_EQ(Px(d, 5, 4), 5.0f + 200); }};
  // The scripted numbers 2, 5 set the band. Column 3 lies in it and gets a nonzero value, while
  // column 0 lies outside it and is zeroed.
  auto band = [](TFrame& f, TAstroDocument*) { f.Prompts.Numbers = {{2, 5}}; };
  auto banded = [](TFrame&, TAstroDocument* d) {
    EXPECT_EQ(Px(d, 0, 10), 0.0f) << "outside the band";
    EXPECT_NE(Px(d, 3, 10), 0.0f);
  };
  c["x-average"] = {1, band, banded};
  c["x-median"] = {1, band, banded};
  // On the y axis the same band zeroes (10, 0), whose ramp value was 10.
  c["y-average"] = {1, band, [](TFrame&, TAstroDocument* d) { EXPECT_EQ(Px(d, 10, 0), 0.0f); }};
  c["y-median"] = {1, band, [](TFrame&, TAstroDocument* d) { EXPECT_EQ(Px(d, 10, 0), 0.0f); }};
  // The sizes are truncated: 40 / 1.5 = 26.7 gives 26, and 40 / 3 = 13.3 gives 13.
  c["bin-1.5"] = {1, nullptr, NewSize(26, 20)};
  c["bin-2"] = {1, nullptr, NewSize(20, 15)};
  c["bin-3"] = {1, nullptr, NewSize(13, 10)};
  // The series commands on two starless ramps: the second frame does not align and is left
  // out (said so); the track needs a solution the ramps lack.
  auto seriesDialog = [](TFrame& f, TAstroDocument*) {
    RegisterSeriesDialog();
    f.DialogAnswer = [](QDialog& d) { return d.objectName() == "TFormSeries"; };
  };
  // The dialog answer is cleared before checking so later cases do not inherit it. A third window
  // holds the result, and a message says a frame was left out.
  auto leftOut = [](TFrame& f, TAstroDocument*) {
    f.DialogAnswer = nullptr;
    EXPECT_EQ(f->Children().size(), 3);
    ASSERT_FALSE(f.Shown().empty());
    EXPECT_NE(f.Shown().back().find("left out"), std::string::npos) << f.Shown().back();
  };
  c["align-series"] = {2, seriesDialog, leftOut};
  c["combine"] = {2, seriesDialog, leftOut};
  // Without a solution nothing is added: still two windows, and the message names the astrometric
  // solution.
  c["track-combine"] = {2, seriesDialog, [](TFrame& f, TAstroDocument*) {
                          f.DialogAnswer = nullptr;
                          EXPECT_EQ(f->Children().size(), 2);
                          ASSERT_FALSE(f.Shown().empty());
                          EXPECT_NE(f.Shown().back().find("astrometric solution"), std::string::npos);
                        }};
  // A smooth ramp has no stars: the solve fails, says so, and writes nothing.
  c["plate-solve"] = {1, nullptr, [](TFrame& f, TAstroDocument* d) {
                        // The message title starts with "Plate solve", the text says the header is
                        // unchanged, and no CTYPE1 key has been written.
                        ASSERT_FALSE(f.Shown().empty());
                        EXPECT_EQ(f.Shown().back().rfind("Plate solve|", 0), 0u) << f.Shown().back();
                        EXPECT_NE(f.Shown().back().find("The header is unchanged."), std::string::npos);
                        EXPECT_FALSE(d->Image->HasAstrometry);
                        EXPECT_TRUE(d->Image->Header.ReadString("CTYPE1").empty());
                      }};
  // ---- Window ----
  c["cascade"] = {2, nullptr, [](TFrame& f, TAstroDocument*) {
                    // After cascading, the two windows no longer share a position.
                    const QList<TMainChild*> k = f->Children();
                    EXPECT_NE(k[0]->pos(), k[1]->pos());
                  }};
  // Tiling one way gives every child the viewport's full width; tiling the other way gives it the
  // full height.
  c["tile-h"] = {2, nullptr, [](TFrame& f, TAstroDocument*) {
                   for (TMainChild* k : f->Children()) EXPECT_EQ(k->width(), f->MdiArea()->viewport()->width());
                 }};
  c["tile-v"] = {2, nullptr, [](TFrame& f, TAstroDocument*) {
                   for (TMainChild* k : f->Children()) EXPECT_EQ(k->height(), f->MdiArea()->viewport()->height());
                 }};
  // Every child must be minimised.
  c["minimize-all"] = {2, nullptr, [](TFrame& f, TAstroDocument*) {
                         for (TMainChild* k : f->Children()) EXPECT_TRUE(k->isMinimized());
                       }};
  // The minimised child must sit at the bottom left. bottom() is inclusive, so one is added before
  // comparing with the viewport height.
  c["arrange"] = {2, [](TFrame& f, TAstroDocument*) { f->Children()[0]->showMinimized(); },
                  [](TFrame& f, TAstroDocument*) {
                    TMainChild* k = f->Children()[0];
                    EXPECT_EQ(k->x(), 0);
                    EXPECT_EQ(k->geometry().bottom() + 1, f->MdiArea()->viewport()->height());
                  }};
  // Full screen only announces a later version.
  c["full-screen"] = {1, nullptr, LaterCheck("Full screen")};
  // The blink window opens with both documents as frames, and is deleted so the next case starts
  // without it.
  c["blink"] = {2, [](TFrame&, TAstroDocument*) { RegisterBlinkWindow(); },
                [](TFrame&, TAstroDocument*) {
                  TFormBlink* b = OpenBlinkWindow();
                  ASSERT_NE(b, nullptr);
                  EXPECT_EQ(b->FrameCount(), 2);
                  delete b;
                }};
  // Prepare sets code 5, which is 800 %. The item must drop to the panel's own fit step, below 5,
  // leaving no horizontal scroll bar.
  c["fit-window"] = {1, [](TFrame&, TAstroDocument* d) { d->ApplyZoom(5); },
                     [](TFrame& f, TAstroDocument* d) {
                       // The largest zoom whose picture fits the window: at 800 % the 40 x 30
                       // image would not.
                       EXPECT_EQ(d->Zoom(), f->ActiveChild()->Panel()->FitStep());
                       EXPECT_LT(d->Zoom(), 5);
                       EXPECT_FALSE(f->ActiveChild()->Panel()->Layout().HBar.Visible);
                     }};
  // The window is enlarged to 600 x 500 first. Fitting it to the tiny ramp shrinks it to its
  // minimum size without a scroll bar.
  c["fit-image"] = {1, [](TFrame& f, TAstroDocument*) { f->ActiveChild()->resize(600, 500); },
                    [](TFrame& f, TAstroDocument*) {
                      // Down to the picture, or to the window's smallest size for a tiny one.
                      TMainChild* k = f->ActiveChild();
                      EXPECT_LT(k->width(), 600);
                      EXPECT_EQ(k->size(), k->minimumSize());
                      EXPECT_FALSE(k->Panel()->Layout().HBar.Visible);
                    }};
  // ---- Help ----
  c["help-topics"] = {0, nullptr, [](TFrame& f, TAstroDocument*) {
                        // Help items open pages under the installed help folder. The opened
                        // addresses are recorded in f.Urls.
                        ASSERT_FALSE(f.Urls.empty());
                        EXPECT_TRUE(f.Urls.back().endsWith("share/nubila/help/index.html"));
                      }};
  c["help-keys"] = {0, nullptr, [](TFrame& f, TAstroDocument*) { EXPECT_TRUE(f.Urls.back().endsWith("index.html#keys")); }};
  c["web-site"] = {0, nullptr, [](TFrame& f, TAstroDocument*) { EXPECT_TRUE(f.Urls.back().endsWith("index.html#about")); }};
  // The version 2.0 set at the start of the run shows in the About text, next to the libraries it
  // names.
  c["about"] = {0, nullptr, [](TFrame& f, TAstroDocument*) {
                  ASSERT_FALSE(f.Shown().empty());
                  const std::string& a = f.Shown().back();
                  EXPECT_EQ(a.rfind("About Nubila|Nubila 2.0", 0), 0u) << a;
                  EXPECT_NE(a.find("Qt 6"), std::string::npos);
                  EXPECT_NE(a.find("FreeImage"), std::string::npos);
                }};
  return c;
}

// Every item row of the menu table is triggered in turn on a clean frame, with its case's images,
// preparation and check.
TEST(GuiMenu, EveryItemRunsItsCommand) {
  // Puts a picture on the clipboard before the run.
  QApplication::clipboard()->setImage(QImage(4, 4, QImage::Format_RGB32));  // paste enabled
  const std::map<std::string, TCase> cases = Cases();
  TFrame f;
  RegisterOutputWindows(*f);
  f.DialogAnswer = nullptr;
  QApplication::setApplicationVersion("2.0");
  int ran = 0;
  // Rows of other kinds, such as separators and submenus, are skipped.
  for (const TMenuRow& row : MenuTable()) {
    if (row.Kind != TRowKind::Item) continue;
    SCOPED_TRACE(row.Id);
    const auto it = cases.find(row.Id);
    // A new menu item makes this fail until a case is added for it.
    ASSERT_NE(it, cases.end()) << "menu item " << row.Id << " has no case here";
    const TCase& c = it->second;
    // Windows are closed discarding changes, so no save prompt stops the run. The events let the
    // closes complete.
    for (TMainChild* k : f->Children()) k->CloseDiscarding();
    QApplication::processEvents();
    f.Notes.Shown.clear();
    f.Notes.Asked.clear();
    // Fresh scripted prompts and run-time options each time, so one item's answers or toggles
    // never reach the next.
    f.Prompts = guitest::TScriptedPrompts();
    TFrame::ResetRunTimeOptions();
    TAstroDocument* doc = nullptr;
    // doc ends up as the last document opened, which is brought to front when there are several,
    // so checks know which one was active.
    for (int i = 0; i < c.Images; ++i) doc = OpenDoc(f);
    if (c.Images > 1) f->BringToFront(*doc);
    if (c.Prepare) c.Prepare(f, doc);
    // Menus are updated after Prepare, so enabled and checked states reflect what Prepare changed.
    f->UpdateAnyimageMenus();
    QAction* a = f->Action(row.Id);
    ASSERT_NE(a, nullptr);
    // Every item must be enabled in its prepared state; otherwise trigger would do nothing.
    ASSERT_TRUE(a->isEnabled());
    a->trigger();
    QApplication::processEvents();
    c.Check(f, doc);
    ++ran;
  }
  // Guards against an empty table or a loop that skipped everything.
  EXPECT_GT(ran, 90);
  QApplication::clipboard()->clear();
}

TEST(GuiMenu, EnabledWithAndWithoutAnImage) {
  QApplication::clipboard()->clear();
  TFrame f;
  // Without any image, only these items may be enabled.
  const std::set<std::string> always = {"new",       "open",      "preferences", "exit", "mpc-report",
                                        "help-topics", "help-keys", "web-site",    "about"};
  f->UpdateAnyimageMenus();
  for (const TMenuRow& row : MenuTable()) {
    if (row.Kind != TRowKind::Item) continue;
    EXPECT_EQ(f->Action(row.Id)->isEnabled(), always.count(row.Id) == 1) << row.Id << " without an image";
  }
  // The Reopen submenu is disabled while no file has been opened yet.
  EXPECT_FALSE(f->Menu("File/Reopen")->menuAction()->isEnabled()) << "no recent file yet";
  EXPECT_FALSE(f->Menu("Image/Flip")->menuAction()->isEnabled());

  TAstroDocument* doc = OpenDoc(f);
  f->UpdateAnyimageMenus();
  // With an image all but the clipboard and annotation items; those follow their rules.
  const std::set<std::string> off = {"paste-new",    "paste-into", "empty-clipboard", "annot-copy", "annot-delete",
                                     "align-series", "combine",    "track-combine"};  // two images
  // With one plain image open, the items in the set below stay disabled and every other item is
  // enabled.
  for (const TMenuRow& row : MenuTable()) {
    if (row.Kind != TRowKind::Item) continue;
    EXPECT_EQ(f->Action(row.Id)->isEnabled(), off.count(row.Id) == 0) << row.Id << " with an image";
  }
  // The fresh integer grey ramp starts at 100 % with the integer and grey items checked.
  EXPECT_TRUE(f->Action("zoom-100")->isChecked());
  EXPECT_TRUE(f->Action("to-int")->isChecked());
  EXPECT_TRUE(f->Action("to-grey")->isChecked());
  // One annotation and a clipboard picture turn on the five items that were off for lack of them.
  doc->Annotations.Add(std::make_unique<TAnnotation>());
  QApplication::clipboard()->setImage(QImage(4, 4, QImage::Format_RGB32));
  QApplication::processEvents();
  f->UpdateAnyimageMenus();
  for (const char* id : {"paste-new", "paste-into", "empty-clipboard", "annot-copy", "annot-delete"})
    EXPECT_TRUE(f->Action(id)->isEnabled()) << id;
  QApplication::clipboard()->clear();

  // Closing the last image takes everything back, and the undo copy is gone.
  MasterImage().ApplyOperation(31, doc, nullptr);
  // The operation leaves an undo copy. Closing the last image must empty it, which shows as backup
  // serial 0.
  EXPECT_TRUE(doc->CanUndo());
  f->ActiveChild()->CloseDiscarding();
  QApplication::processEvents();
  EXPECT_FALSE(f->Action("flip-h")->isEnabled());
  EXPECT_FALSE(f->Action("cascade")->isEnabled());
  EXPECT_EQ(BackupImage().Serial, 0);
}

// Each command with a non-empty Menu must appear as a row with the same command under that menu.
TEST(GuiMenu, MenusCarryTheCommandTable) {
  // Every command the table places in a menu is reached from that menu, under its caption.
  for (const TCommand& c : CommandTable()) {
    if (!*c.Menu) continue;
    bool found = false;
    for (const TMenuRow& r : MenuTable())
      found = found || (std::string(r.Command) == c.Id && std::string(r.Menu) == c.Menu);
    EXPECT_TRUE(found) << c.Id << " in " << c.Menu;
  }
  // Ids must be unique, named commands must exist, and each item row needs a command or a handler.
  std::set<std::string> ids;
  for (const TMenuRow& r : MenuTable()) {
    EXPECT_TRUE(ids.insert(r.Id).second) << "duplicate id " << r.Id;
    if (*r.Command) {
      EXPECT_NE(FindCommand(r.Command), nullptr) << r.Id;
    }
    EXPECT_TRUE(*r.Command || r.Handler || r.Kind != TRowKind::Item) << r.Id << " does nothing";
  }
}

TEST(GuiMenu, ToolbarIsMadeFromTheItems) {
  TFrame f;
  QStringList shown;
  // The toolbar is listed by tooltip, with "|" for each separator, in the order the table gives.
  for (QAction* a : f->CommandBar()->actions()) shown << (a->isSeparator() ? "|" : a->toolTip());
  EXPECT_EQ(shown.join(","),
            "Open,Save 16/32 bit,Save view,Close all,|,Undo/Redo,Duplicate,Copy,Paste,|,Zoom +,Zoom -,"
            "Full screen,Fit to window,Fit to image,|,Local zoom,Histogram,FITS Header,Statistics,|,"
            "Create annotation,Hide annotations");
  // Every button has an icon that renders at 1x and 2x.
  for (QAction* a : f->CommandBar()->actions()) {
    if (a->isSeparator()) continue;
    EXPECT_FALSE(a->icon().isNull()) << a->toolTip().toStdString();
    // Each icon must render 32 x 32 at double size. At 16 x 16, more than 12 of the 256 pixels
    // must be mostly opaque.
    const QImage small = a->icon().pixmap(16, 16).toImage(), big = a->icon().pixmap(32, 32).toImage();
    EXPECT_EQ(big.size(), QSize(32, 32)) << a->toolTip().toStdString();
    int opaque = 0;
    for (int y = 0; y < 16; ++y)
      for (int x = 0; x < 16; ++x) opaque += qAlpha(small.pixel(x, y)) > 128;
    EXPECT_GT(opaque, 12) << a->toolTip().toStdString() << " draws something";
  }
  // One action per item: the button follows the item's state.
  f->UpdateAnyimageMenus();
  // The button shares the undo action, so with no image it is disabled too.
  EXPECT_FALSE(f->Action("undo")->isEnabled());
  // Big icons make the bar 20 x 20.
  KOOptions().Misc.BigIcons = true;
  f->ApplyIconSize();
  EXPECT_EQ(f->CommandBar()->iconSize(), QSize(20, 20));
}

TEST(GuiMenu, AccessKeysAndHints) {
  // Used keys are indexed by character code. Codes 0..32, control characters and space, start out
  // taken.
  std::vector<bool> used(65536, false);
  for (int i = 0; i <= 32; ++i) used[static_cast<size_t>(i)] = true;
  // "Open" takes O. "Over" then falls to v, and "Ove" to e, since v is taken too. In "oov" the o
  // counts as taken after O, and v is taken, so the last character is marked.
  EXPECT_EQ(WithAccessKey("Open", used), "&Open");
  EXPECT_EQ(WithAccessKey("Over", used), "O&ver");
  EXPECT_EQ(WithAccessKey("Ove", used), "Ov&e");
  EXPECT_EQ(WithAccessKey("&Keep", used), "&Keep") << "an item with a key keeps it";
  EXPECT_EQ(WithAccessKey("oov", used), "oo&v") << "all taken: the last character";

  TFrame f;
  // Every item of every menu has a key.
  for (QAction* top : f->menuBar()->actions()) {
    // Keys are collected per top menu, its submenus included, through the recursive walk.
    std::set<QChar> keys;
    std::function<void(QMenu*)> walk = [&](QMenu* m) {
      for (QAction* a : m->actions()) {
        // Entries of the Reopen menu are file names and are skipped.
        if (a->isSeparator() || m == f->ReopenMenu()) continue;
        const QString t = a->text();
        const int amp = static_cast<int>(t.indexOf('&'));
        ASSERT_GE(amp, 0) << t.toStdString();
        // The first keys of a top menu are all different (later ones may repeat once the
        // characters run out).
        const TMenuRow* row = FindMenuRow(a->objectName().toUtf8().constData());
        // Only keys that were assigned automatically are compared, because the caption has no '&'
        // of its own, and only the first 8 of each top menu.
        if (row && !QString::fromUtf8(RowCaption(*row)).contains('&') && keys.size() < 8) {
          EXPECT_TRUE(keys.insert(t[amp + 1].toLower()).second) << "key of " << t.toStdString() << " taken";
        }
        if (a->menu()) walk(a->menu());
      }
    };
    walk(top->menu());
  }
  // The keys come out on the first characters: O for Open, 1 for 100 %.
  EXPECT_EQ(f->Action("open")->text(), "&Open");
  EXPECT_EQ(f->Action("zoom-100")->text(), "&100 %");

  // The hint of the item under the pointer shows in the status bar.
  f->Action("resize")->showStatusText(f.Form.get());
  // Field 1 shows the item's hint and field 2 the help reminder.
  EXPECT_EQ(f->StatusText(1), "Change image size");
  EXPECT_EQ(f->StatusText(2), "Press F1 for help");
  // A holding message keeps its place for a while.
  f->ShowStatus(1, "held", true);
  // A later message without the hold flag does not replace the held one.
  f->ShowStatus(1, "other");
  EXPECT_EQ(f->StatusText(1), "held");
}

}  // namespace

TEST(GuiMenu, ViewChecksFollowTheActiveImage) {
  TFrame f;
  // The three groups of exclusive view items: palette, range and transfer.
  const std::vector<std::vector<std::string>> groups = {
      {"pal-gray", "pal-negative", "pal-sawtooth", "pal-color", "pal-rainbow", "pal-flame", "pal-jazz"},
      {"range-auto", "range-minmax", "range-ccd", "range-user"},
      {"tf-linear", "tf-log", "tf-equalized", "tf-exp"}};
  // The checked item of each group ("" when none is).
  auto checked = [&] {
    // Menus are updated first so checks follow the active image.
    f->UpdateAnyimageMenus();
    std::vector<std::string> on;
    for (const auto& g : groups) {
      std::string one;
      for (const std::string& id : g)
        if (f->Action(id.c_str())->isChecked()) one += (one.empty() ? "" : "+") + id;
      on.push_back(one);
    }
    return on;
  };
  TAstroDocument* first = OpenDoc(f);
  // Code 0 with the automatic bounds kept marks the new ramp as auto range and linear.
  SetViewRange(*first->Image, 0, first->Image->ViewHigh, first->Image->ViewLow);
  EXPECT_EQ(checked(), (std::vector<std::string>{"pal-gray", "range-auto", "tf-linear"}));
  struct TStep {
    const char* Item;
    std::vector<std::string> Checked;
  };
  const TStep steps[] = {
      {"pal-flame", {"pal-flame", "range-auto", "tf-linear"}},
      {"range-minmax", {"pal-flame", "range-minmax", "tf-linear"}},
      {"tf-log", {"pal-flame", "range-minmax", "tf-log"}},
      {"range-ccd", {"pal-flame", "range-ccd", "tf-linear"}},  // CCD Range is linear too
      {"tf-equalized", {"pal-flame", "range-ccd", "tf-equalized"}},
      {"pal-negative", {"pal-negative", "range-ccd", "tf-equalized"}},
      {"range-auto", {"pal-negative", "range-auto", "tf-equalized"}},
  };
  // Each step triggers one item and expects all three groups. CCD range resets the transfer to
  // linear as it sets the range.
  for (const TStep& s : steps) {
    f->Action(s.Item)->trigger();
    EXPECT_EQ(checked(), s.Checked) << s.Item;
  }
  // A range of the user's own (as the tone bar leaves it), and an automatic transfer code
  // that no item names.
  first->SetVisualization(-7, 1234, 17);
  // Bounds no item produces check range-user, and code -7 leaves the transfer group empty.
  EXPECT_EQ(checked(), (std::vector<std::string>{"pal-negative", "range-user", ""}));

  // Another image brings its own checks, and they come back with the first.
  TAstroDocument* second = OpenDoc(f);
  // The second image gets jazz, code 15 and its full data range, so its checks read jazz, min-max
  // and exp.
  second->SetPalette(PaletteKind::Jazz, 0);
  second->SetVisualization(15, second->Image->DataMax, second->Image->DataMin);
  EXPECT_EQ(checked(), (std::vector<std::string>{"pal-jazz", "range-minmax", "tf-exp"}));
  // Bringing the first image back restores its own checks.
  f->BringToFront(*first);
  EXPECT_EQ(checked(), (std::vector<std::string>{"pal-negative", "range-user", ""}));
  // The image popup shows the same checks.
  std::vector<std::string> popupChecked;
  // The popup is captured rather than shown. Checked actions in its submenus are recorded by
  // object name.
  f->ActiveChild()->RunPopup = [&](QMenu& m, QPoint) {
    for (QAction* sub : m.actions())
      if (sub->menu())
        for (QAction* a : sub->menu()->actions())
          if (a->isChecked()) popupChecked.push_back(a->objectName().toStdString());
  };
  f->ActiveChild()->OpenPopup(QPoint(0, 0));
  // The popup carries the same three checks, plus the zoom-100 item.
  EXPECT_EQ(popupChecked, (std::vector<std::string>{"pal-negative", "range-user", "zoom-100"}));
}
