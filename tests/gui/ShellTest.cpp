// The frame's own work: the close question (Save / Don't save / Cancel, failed saves), the
// recent files, dropped files, and the progress window's Cancel.

#include <gtest/gtest.h>

#include <QDropEvent>
#include <QMdiArea>
#include <QPointer>
#include <QFileDialog>
#include <QMenu>
#include <QMimeData>
#include <QTimer>
#include <QUrl>
#include <chrono>
#include <filesystem>
#include <thread>

#include "GuiFixture.h"
#include "TestUtil.h"
#include "app/fWait.h"
#include "app/uRecent.h"
#include "core/Bitmap32.h"
#include "doc/Commands.h"
#include "doc/DocOpen.h"
#include "files/SafeFile.h"
#include "ops/Progress.h"
#include "windows/AstroWindows.h"
#include "windows/DocHub.h"

namespace {

using guitest::Q;
using guitest::TFrame;
using guitest::WriteRamp;

// Opens path and changes one pixel, so the image needs saving.
TAstroDocument* OpenModified(TFrame& f, const std::string& path) {
  TMainChild* child = f->OpenFile(Q(path));
  EXPECT_NE(child, nullptr);
  TAstroDocument* d = child->Document();
  d->Image->MainPlane.SetPixel(1, 1, 4242);
  d->CommitChange();
  EXPECT_TRUE(d->NeedsSave());
  return d;
}

float SavedPixel(const std::string& path) {
  TLoadResult r = LoadImage(path);
  return r.Image ? r.Image->GetPixel(1, 1) : -1;
}

TEST(GuiClose, SaveDontSaveCancel) {
  const std::string dir = testutil::ScratchDir();
  const std::string path = WriteRamp(dir, "image.fits", 20, 10);
  const float original = SavedPixel(path);
  TFrame f;
  int asked = 0;
  TSaveAnswer answer = TSaveAnswer::Cancel;
  f->SaveQuestion = [&](TMainChild&) { return ++asked, answer; };

  // Cancel: the window and the change stay.
  TAstroDocument* d = OpenModified(f, path);
  answer = TSaveAnswer::Cancel;
  f->ActiveChild()->close();
  QApplication::processEvents();
  EXPECT_EQ(asked, 1);
  ASSERT_EQ(f->Children().size(), 1);
  EXPECT_TRUE(d->NeedsSave());
  // Don't save: the window goes, the file is as it was.
  answer = TSaveAnswer::DontSave;
  f->ActiveChild()->close();
  QApplication::processEvents();
  EXPECT_TRUE(f->Children().isEmpty());
  EXPECT_EQ(SavedPixel(path), original);
  // Save: to its own file, then the window goes.
  OpenModified(f, path);
  answer = TSaveAnswer::Save;
  f->ActiveChild()->close();
  QApplication::processEvents();
  EXPECT_TRUE(f->Children().isEmpty());
  EXPECT_EQ(SavedPixel(path), 4242.0f);
  // An unmodified image closes without a question.
  asked = 0;
  f->OpenFile(Q(path));
  f->ActiveChild()->close();
  QApplication::processEvents();
  EXPECT_EQ(asked, 0);
  EXPECT_TRUE(f->Children().isEmpty());
}

TEST(GuiClose, AFailedSaveKeepsTheWindowAndTheImage) {
  const std::string dir = testutil::ScratchDir();
  const std::string path = WriteRamp(dir, "keep.fits", 20, 10);
  const std::string before = testutil::ReadFile(path);
  TFrame f;
  f->SaveQuestion = [](TMainChild&) { return TSaveAnswer::Save; };
  TAstroDocument* d = OpenModified(f, path);
  SetSafeFileFaults(TSafeFileFaults{0, 1000, ENOSPC});
  f->ActiveChild()->close();
  ClearSafeFileFaults();
  QApplication::processEvents();
  ASSERT_EQ(f->Children().size(), 1);
  EXPECT_TRUE(d->NeedsSave());
  EXPECT_EQ(d->Image->GetPixel(1, 1), 4242.0f);
  EXPECT_EQ(testutil::ReadFile(path), before) << "the old file is whole";
  ASSERT_FALSE(f.Shown().empty());
  EXPECT_EQ(f.Shown().back().rfind("ERROR|", 0), 0u);
  // Exit asks too, and a Cancel there keeps the program running.
  f->SaveQuestion = [](TMainChild&) { return TSaveAnswer::Cancel; };
  EXPECT_FALSE(f->close());
  EXPECT_TRUE(f->isVisible());
}

TEST(GuiClose, SaveAsAndCloseAll) {
  const std::string dir = testutil::ScratchDir();
  const std::string a = WriteRamp(dir, "a.fits", 20, 10), b = WriteRamp(dir, "b.fits", 20, 10);
  const std::string copy = dir + "/copy.fits";
  TFrame f;
  std::vector<std::string> asked;
  f->SaveQuestion = [&](TMainChild& c) {
    asked.push_back(c.Document()->ShortName());
    return c.Document()->ShortName() == "a.fits" ? TSaveAnswer::SaveAs : TSaveAnswer::DontSave;
  };
  // The save dialog proposes the name and the FITS type; the test types another name.
  f.DialogAnswer = [&](QDialog& d) {
    auto* fd = qobject_cast<QFileDialog*>(&d);
    EXPECT_NE(fd, nullptr);
    if (!fd) return false;
    EXPECT_TRUE(fd->selectedNameFilter().startsWith("FITS"));
    fd->selectFile(Q(copy));
    return true;
  };
  OpenModified(f, a);
  OpenModified(f, b);
  EXPECT_TRUE(f->CloseAll());
  QApplication::processEvents();
  EXPECT_EQ(asked.size(), 2u);
  EXPECT_TRUE(f->Children().isEmpty());
  EXPECT_EQ(SavedPixel(copy), 4242.0f);
  EXPECT_NE(SavedPixel(a), 4242.0f);
  // The saved file joins the recent list.
  ASSERT_FALSE(f->Recent().Entries().empty());
  EXPECT_EQ(f->Recent().Entries().front().FileName, copy);
}

TEST(GuiRecent, ListRoundTripsWithThumbnails) {
  const std::string dir = testutil::ScratchDir() + "/";
  TRecentFilesManager m;
  TBitmap32 icon(16, 16);
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) icon.SetPixel(x, y, Rgb32(x * 16, y * 16, 200));
  for (int i = 0; i < 18; ++i) m.Add("/images/f" + std::to_string(i) + ".fits", "", i % 2 ? &icon : nullptr);
  ASSERT_EQ(m.Entries().size(), 16u) << "the oldest are dropped";
  EXPECT_EQ(m.Entries().front().FileName, "/images/f17.fits");
  m.Add("/images/f5.fits", "", &icon);
  EXPECT_EQ(m.Entries().front().FileName, "/images/f5.fits") << "an old entry moves to the top";
  EXPECT_EQ(m.Entries().size(), 16u);
  EXPECT_EQ(m.Entries().front().Thumb[0], Rgb32(0, 240, 200)) << "top-left, levels in 5 bits";
  ASSERT_TRUE(m.SaveToFolder(dir));

  TRecentFilesManager back;
  ASSERT_TRUE(back.LoadFromFolder(dir));
  ASSERT_EQ(back.Entries().size(), m.Entries().size());
  for (size_t i = 0; i < m.Entries().size(); ++i) {
    EXPECT_EQ(back.Entries()[i].FileName, m.Entries()[i].FileName);
    EXPECT_EQ(back.Entries()[i].HasThumb, m.Entries()[i].HasThumb);
    EXPECT_EQ(back.Entries()[i].Thumb, m.Entries()[i].Thumb);
  }
  // Unchanged: not written again.
  std::filesystem::remove(dir + "KORecentU.ini");
  EXPECT_TRUE(back.SaveToFolder(dir));
  EXPECT_FALSE(std::filesystem::exists(dir + "KORecentU.ini"));

  // Lines the file may hold: a name starting with "*", no thumbnail, a short thumbnail.
  testutil::WriteFile(dir + "KORecentU.ini",
                      "File=*odd.fits\nnonsense\nFile=\nFile=/a.fits*0O0\nFile=/b.fits\n");
  TRecentFilesManager odd;
  odd.LoadFromFolder(dir);
  ASSERT_EQ(odd.Entries().size(), 3u);
  EXPECT_EQ(odd.Entries()[0].FileName, "*odd.fits");
  EXPECT_FALSE(odd.Entries()[0].HasThumb);
  EXPECT_EQ(odd.Entries()[1].FileName, "/a.fits");
  EXPECT_EQ(odd.Entries()[1].Thumb[0], 0u) << "short text: black";
  // A failed save keeps the old file.
  odd.Add("/c.fits", "", nullptr);
  const std::string before = testutil::ReadFile(dir + "KORecentU.ini");
  SetSafeFileFaults(TSafeFileFaults{1});
  EXPECT_FALSE(odd.SaveToFolder(dir));
  ClearSafeFileFaults();
  EXPECT_EQ(testutil::ReadFile(dir + "KORecentU.ini"), before);
}

TEST(GuiRecent, ReopenMenuAndMissingFiles) {
  const std::string dir = testutil::ScratchDir();
  const std::string good = WriteRamp(dir, "good.fits", 12, 8), gone = dir + "/gone.fits";
  TFrame f;
  f->Recent().Add(gone, "", nullptr);
  f->Recent().Add(good, "", nullptr);
  f->UpdateAnyimageMenus();
  EXPECT_TRUE(f->ReopenMenu()->menuAction()->isEnabled());
  ASSERT_EQ(f->ReopenMenu()->actions().size(), 2);
  // A file that is gone: the error box, the entry stays, nothing opens.
  f->ReopenMenu()->actions()[1]->trigger();
  EXPECT_TRUE(f->Children().isEmpty());
  ASSERT_EQ(f.Shown().size(), 1u);
  EXPECT_EQ(f.Shown()[0], std::string("Error|Cannot find file:\r").append(gone));
  EXPECT_EQ(f->Recent().Entries().size(), 2u);
  // A file that is there opens and gets its thumbnail.
  f->ReopenMenu()->actions()[0]->trigger();
  ASSERT_EQ(f->Children().size(), 1);
  EXPECT_TRUE(f->Recent().Entries().front().HasThumb);
  EXPECT_FALSE(f->ReopenMenu()->actions()[0]->icon().isNull());
}

TEST(GuiDrop, DroppedFilesOpenAndStarListsGoToTheStarsWindow) {
  const std::string dir = testutil::ScratchDir();
  const std::string one = WriteRamp(dir, "one.fits", 12, 8), two = WriteRamp(dir, "two.fits", 14, 9);
  const std::string stars = dir + "/list.sta";
  testutil::WriteFile(stars, "Nubila  star file\n1 2 3\n");
  TFrame f;
  auto drop = [&](const std::vector<std::string>& files) {
    QMimeData mime;
    QList<QUrl> urls;
    for (const std::string& p : files) urls << QUrl::fromLocalFile(Q(p));
    mime.setUrls(urls);
    const QPoint at = f->rect().center();
    QDragEnterEvent enter(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(f.Form.get(), &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent dropped(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(f.Form.get(), &dropped);
    QApplication::processEvents();
  };
  drop({one, two});
  ASSERT_EQ(f->Children().size(), 2);
  ASSERT_EQ(f->Recent().Entries().size(), 1u) << "the first image joins the recent list";
  EXPECT_EQ(f->Recent().Entries()[0].FileName, one);
  RegisterAstroWindows();
  drop({stars});
  EXPECT_EQ(f->Children().size(), 2) << "a star list opens no image";
  int withStars = 0;
  for (TMainChild* c : f->Children()) withStars += c->Document()->StarsWindow != nullptr;
  EXPECT_EQ(withStars, 1) << "the list goes to the stars window of the active image";
}

TEST(GuiProgress, CancelLeavesTheImageAsItWas) {
  TFrame f;
  f->Wait().Bind();
  f->Wait().ShowDelay = 0;
  f->Wait().MinRemaining = 0;
  auto doc = TAstroDocument::NewBlank(1500, 1200, false, true);
  for (int y = 0; y < 1200; ++y)
    for (int x = 0; x < 1500; ++x) doc->Image->MainPlane.Row(y)[x] = float(x ^ y);
  doc->RecomputeStatistics();
  TAstroDocument* d = doc.get();
  f->ShowDocument(std::move(doc));
  // Cancel as soon as the window shows.
  auto cancelSoon = [&] {
    QTimer::singleShot(0, &f->Wait(), [&] { QMetaObject::invokeMethod(&f->Wait(), "reject"); });
  };
  // A resize into a new image: nothing is made.
  f.Prompts.Resize = {3000, 2400}, f.Prompts.ResizeGiven = true;
  cancelSoon();
  f->RunRow(*FindMenuRow("resize"));
  QApplication::processEvents();
  EXPECT_EQ(f->Documents().size(), 1u);
  EXPECT_EQ(f->MdiArea()->subWindowList().size(), 1) << "the window made for the dropped image is gone";
  EXPECT_FALSE(f->Wait().isVisible());
  // An operation in place: the pixels are back and there is nothing to undo.
  f.Prompts.Numbers = {{10, 1400}};
  cancelSoon();
  f->RunRow(*FindMenuRow("x-average"));
  QApplication::processEvents();
  EXPECT_EQ(d->Image->MainPlane.At(3, 7), float(3 ^ 7));
  EXPECT_EQ(d->Image->MainPlane.At(1499, 1199), float(1499 ^ 1199));
  EXPECT_FALSE(d->CanUndo());
  // Without a cancel the same operation runs through.
  f.Prompts.Numbers = {{10, 1400}};
  f->RunRow(*FindMenuRow("x-average"));
  EXPECT_EQ(d->Image->MainPlane.At(3, 7), 0.0f);
  SetProgressCallback(nullptr);
}

// The window owns its document: closing the window (here without the question) frees it,
// and the frame's set no longer lists it; a duplicate is the set's from its first moment.
TEST(GuiOwnership, ClosingAWindowFreesItsDocument) {
  TFrame f;
  TMainChild* child = f->ShowDocument(TAstroDocument::NewBlank(40, 30, false, true));
  ASSERT_TRUE(child);
  TAstroDocument* doc = child->Document();
  TAstroDocument* dup = MasterImage().Duplicate(doc);
  ASSERT_TRUE(dup);
  ASSERT_EQ(f->Documents().size(), 2u);
  std::vector<TAstroDocument*> closed;
  const QMetaObject::Connection hook =
      QObject::connect(&DocHub(), &TDocHub::DocumentClosing, [&](TAstroDocument* d) { closed.push_back(d); });
  QPointer<TMainChild> watch(dynamic_cast<TMainChild*>(dup->View));
  watch->CloseDiscarding();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(watch.isNull());
  QObject::disconnect(hook);
  EXPECT_EQ(closed, std::vector<TAstroDocument*>{dup});
  EXPECT_EQ(f->Documents(), std::vector<TAstroDocument*>{doc});
}

TEST(GuiProgress, BusyWaitShowsAndCancels) {
  TFrame f;
  f->Wait().ShowDelay = 50;
  auto done = std::make_shared<std::atomic<bool>>(false);
  QTimer::singleShot(120, &f->Wait(), [&] {
    EXPECT_TRUE(f->Wait().isVisible());
    QMetaObject::invokeMethod(&f->Wait(), "reject");
  });
  const bool finished = f->Wait().RunBusy("Loading", [done] {
    std::this_thread::sleep_for(std::chrono::milliseconds(350));
    *done = true;
  });
  EXPECT_FALSE(finished);
  EXPECT_FALSE(*done) << "the wait ended before the work";
  EXPECT_FALSE(f->Wait().isVisible());
  // Short work never shows the window.
  f->Wait().ShowDelay = 500;
  EXPECT_TRUE(f->Wait().RunBusy("Loading", [] {}));
  EXPECT_FALSE(f->Wait().isVisible());
}

}  // namespace

namespace {

TEST(GuiFrame, PlacementAndWindowMenu) {
  TFrame f;
  // Stored 9 x 9 means maximized; a stored rectangle comes back; a second viewer sits 36 pixels
  // right and down of it.
  TMainFormState& s = KOOptions().MainForm;
  s.WindowX = 40, s.WindowY = 30, s.WindowW = 700, s.WindowH = 500;
  f->RestorePlacement();
  EXPECT_EQ(f->geometry(), QRect(40, 30, 700, 500));
  f->SavePlacement();
  EXPECT_EQ(s.WindowW, 700);
  f->SecondInstance = true;
  f->RestorePlacement();
  EXPECT_EQ(f->geometry().topLeft(), QPoint(76, 66));
  f->SecondInstance = false;
  s.WindowW = s.WindowH = 9;
  f->RestorePlacement();
  EXPECT_TRUE(f->windowState() & Qt::WindowMaximized);
  f->SavePlacement();
  EXPECT_EQ(s.WindowW, 9);
  f->showNormal();

  // The Window menu lists the first ten images, the active one checked, and reaches the rest
  // through "More windows ...".
  const std::string dir = testutil::ScratchDir();
  const std::string path = WriteRamp(dir, "w.fits", 8, 6);
  for (int i = 0; i < 12; ++i) f->OpenFile(Q(path));
  emit f->WindowMenu()->aboutToShow();
  int entries = 0, checked = 0;
  QAction* more = nullptr;
  for (QAction* a : f->WindowMenu()->actions())
    if (a->objectName() == "more-windows") {
      more = a;
    } else if (a->property("documentEntry").toBool()) {
      ++entries;
      checked += a->isChecked();
    }
  EXPECT_EQ(entries, 10);
  EXPECT_EQ(checked, 0) << "the twelfth, active, has no entry";
  ASSERT_NE(more, nullptr);
  EXPECT_EQ(more->text(), "More windows ...");
  TAstroDocument* eleventh = f->Children()[10]->Document();
  f.Prompts.Choice = eleventh;
  more->trigger();
  EXPECT_EQ(f->Active(), eleventh);
  // Choosing an entry brings that image to the front.
  QAction* first = nullptr;
  emit f->WindowMenu()->aboutToShow();
  for (QAction* a : f->WindowMenu()->actions())
    if (a->property("documentEntry").toBool() && !first) first = a;
  first->trigger();
  EXPECT_EQ(Q(f->Active()->Title()), first->text());
  emit f->WindowMenu()->aboutToShow();
  checked = 0;
  for (QAction* a : f->WindowMenu()->actions()) checked += a->property("documentEntry").toBool() && a->isChecked();
  EXPECT_EQ(checked, 1);
}

}  // namespace
