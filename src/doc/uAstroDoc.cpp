/*
 * Keeps an image together with its annotations, marked points, stars and selection, and manages
 * its life, names, modified state, undo and header. A document is made with NewBlank, FromImage,
 * NewLike or Duplicate. CreateView then hands it to the view factory's window, or to the headless
 * set when no factory is installed, and gives it its number; Close releases it by the same route.
 * Undo uses one process-wide backup image plus TDocUndoExtras, both tagged with the image's
 * Serial, so only the document whose Serial matches can swap with them.
 */
#include "doc/uAstroDoc.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <utility>

#include "core/Errors.h"
#include "core/LibOS.h"
#include "core/Notify.h"
#include "core/SkyWcs.h"
#include "files/ImaFiles.h"
#include "visual/Visu.h"

// ---------------------------------------------------------------------------------------------
// Process-wide state

TDocOptions& DocOptions() {
  // A single instance is shared by every document; AddPoint and SelectRect write the remembered
  // points and last rectangle into it.
  static TDocOptions options;
  return options;
}

namespace {

// When this is null, CreateView keeps documents in the headless set instead of windows.
TDocViewFactory* gFactory = nullptr;
// Atomic: the open path may make a document on a loading thread while the user interface
// thread numbers another one.
std::atomic<int32_t> gDocCounter{0};
// There is one counter per AssignDefaultName kind, each wrapping from 99 back to 0.
int gDefaultNameCounters[6] = {};

#ifdef _WIN32
constexpr char kPathSeparator = '\\';
// On Windows both '\' and '/' separate folders.
inline bool IsSeparator(char c) { return c == '\\' || c == '/'; }
#else
constexpr char kPathSeparator = '/';
inline bool IsSeparator(char c) { return c == kPathSeparator; }
#endif

// Scans from the end and returns the index of the last separator, or npos when there is none.
size_t LastSeparator(const std::string& path) {
  for (size_t i = path.size(); i > 0; --i)
    if (IsSeparator(path[i - 1])) return i - 1;
  return std::string::npos;
}

std::string FolderPart(const std::string& path) {
  size_t p = LastSeparator(path);
  // The result keeps the trailing separator: "/img/m31.fit" gives "/img/", and a bare name gives
  // "".
  return p == std::string::npos ? std::string() : path.substr(0, p + 1);
}

int ZoomPercent(int code) {
  static const int kPercent[15] = {6, 8, 12, 16, 25, 33, 50, 100, 200, 300, 400, 600, 800, 1200, 1600};
  // The code is clamped to -7 ... 7 and offset by 7: code 0 gives 100, -2 gives 33 and 3 gives
  // 400.
  return kPercent[std::clamp(code, -7, 7) + 7];
}

}  // namespace

// What the undo copy carries beside the image: the document's annotations, selection,
// marked points and stars as they were when the snapshot was taken. It belongs to the image
// whose Serial it holds, like BackupImage itself.
struct TDocUndoExtras {
  // A Serial of 0 means the extras hold nothing; otherwise it must equal the owning image's
  // Serial.
  int32_t Serial = 0;
  TAnnotationList Annotations;
  TPointList Points;
  TStarList Stars;
  TPlaneRect SelRect{0, 0, 0, 0};
  uint8_t SelectionKind = 0;
  bool SolutionChanged = false;
};

namespace {
TDocUndoExtras& UndoExtras() {
  // Allocated once and never deleted, like the headless set.
  static TDocUndoExtras* extras = new TDocUndoExtras();
  return *extras;
}
}  // namespace

void SetDocViewFactory(TDocViewFactory* factory) { gFactory = factory; }
TDocViewFactory* DocViewFactory() { return gFactory; }

namespace {
// The headless set: the documents made while no shell is installed. Never destroyed, so that
// no document outlives the process-wide undo copy its image may point at.
std::vector<std::unique_ptr<TAstroDocument>>& Headless() {
  // Each document here is owned by the set until Close removes it.
  static auto* docs = new std::vector<std::unique_ptr<TAstroDocument>>();
  return *docs;
}
}  // namespace

int HeadlessDocumentCount() { return static_cast<int>(Headless().size()); }

TMadeDocument& TMadeDocument::operator=(TMadeDocument&& other) noexcept {
  if (this != &other) {
    // The document held before is closed before the other's is taken over.
    if (Doc) Doc->Close();
    Doc = other.Doc;
    other.Doc = nullptr;
  }
  return *this;
}

TMadeDocument::~TMadeDocument() {
  // Dropping a TMadeDocument that still holds a document closes it, through the factory or the
  // headless set.
  if (Doc) Doc->Close();
}

// The number most recently given by CreateView.
int32_t TAstroDocument::DocumentCounter() { return gDocCounter; }

// ---------------------------------------------------------------------------------------------
// Creation

TAstroDocument::TAstroDocument() : Number(gDocCounter.load()), Image(std::make_unique<TAImage>()) {}

TAstroDocument::~TAstroDocument() {
  // Its owner frees it: the window (which has let go of it by now) or the headless set. Annotations first, then the
  // lists, then the image (whose destructor empties an undo copy that was its own).
  View = nullptr;
  Annotations.Clear();
  Stars.Clear();
  Points.clear();
  Image.reset();
}

std::unique_ptr<TAstroDocument> TAstroDocument::NewBlank(int width, int height, bool color,
                                                         bool quiet) {
  std::unique_ptr<TAstroDocument> doc;
  try {
    doc = std::make_unique<TAstroDocument>();
    doc->Image->Allocate(width, height, color);
    // Allocation can fail in three ways (the OutOfMemory flag, EImageError or bad_alloc); each
    // yields null. quiet only suppresses the message.
    if (doc->Image->OutOfMemory) doc.reset();
  } catch (const EImageError&) {
    doc.reset();
  } catch (const std::bad_alloc&) {
    doc.reset();
  }
  if (!doc && !quiet) ShowError("Error", OutOfMemoryText());
  return doc;
}

std::unique_ptr<TAstroDocument> TAstroDocument::FromImage(std::unique_ptr<TAImage> image) {
  // Null or out-of-memory images give null without a message.
  if (!image || image->OutOfMemory) return nullptr;
  auto doc = std::make_unique<TAstroDocument>();
  doc->Image = std::move(image);
  return doc;
}

TMadeDocument TAstroDocument::NewLike(int width, int height) const {
  // The pixels are not copied; only size, colour, attributes and flags follow the source.
  auto doc = NewBlank(width, height, Image->IsColor(), true);
  if (!doc) return nullptr;
  TAImage& im = *doc->Image;
  Image->CopyAttributes(im, true, true, true);
  // The dimension cards follow the new size; the sample format stays the source's.
  bool found = false;
  double bitpix = Image->Header.ReadNumber("BITPIX", found);
  const int bp = static_cast<int>(bitpix);
  // A valid BITPIX is kept: 16 stays 16, while 12 or a missing card becomes 32.
  const bool validBitpix = found && (bp == 8 || bp == 16 || bp == 32 || bp == 64 || bp == -32 ||
                                     bp == -64);
  im.SetDefaultHeader(validBitpix ? bp : 32);
  doc->AstrometryAllowed = AstrometryAllowed;
  doc->PhotometryAllowed = PhotometryAllowed;
  doc->FileName = FileName;
  doc->SolutionChanged = SolutionChanged;
  doc->KeepsUndo = KeepsUndo;
  // The new window opens at the source's zoom. The result closes the document unless its holder
  // keeps it.
  return TMadeDocument(CreateView(std::move(doc), Zoom()));
}

TMadeDocument TAstroDocument::Duplicate() const {
  TMadeDocument doc = NewLike(Image->Width(), Image->Height());
  if (!doc) return doc;
  try {
    Image->CloneInto(*doc->Image);
  } catch (const EImageError&) {
    ShowError("Error", OutOfMemoryText());
    // Returning an empty result lets the local doc go out of scope, which closes the half-made
    // copy.
    return TMadeDocument();
  }
  doc->Stars = Stars;
  doc->Points = Points;
  Annotations.CopyTo(doc->Annotations);
  doc->SelRect = SelRect;
  doc->SetSelectionKind(SelectionKind);
  // The mask is copied only when it is active.
  if (Image->Mask.IsActive()) doc->Image->Mask.CopyFrom(Image->Mask);
  // The name follows the source's folder, as in "NoName00.fit", because NewLike copied FileName
  // first.
  doc->AssignDefaultName(0);
  doc->SetModified(true);
  doc->Image->Mask.Changed();
  doc->RefreshAndShow();
  return doc;
}

// ---------------------------------------------------------------------------------------------
// Views

TAstroDocument* TAstroDocument::CreateView(std::unique_ptr<TAstroDocument> doc, int zoom) {
  // Null in gives null out; a document that already has a view is refused with a throw.
  if (!doc) return nullptr;
  if (doc->View) throw EImageError("Create view failed");
  TAstroDocument* d = doc.get();
  if (gFactory) {
    TDocView* view = nullptr;
    try {
      // On success the window owns the document; d stays usable as a plain pointer.
      view = gFactory->CreateView(std::move(doc), zoom);
    } catch (const std::exception&) {
      view = nullptr;
    }
    if (!view) {
      ShowError("Error", OutOfMemoryText());
      return nullptr;
    }
    d->View = view;
  } else {
    Headless().push_back(std::move(doc));
  }
  // Numbers are given only on success and start at 1, since the counter is pre-incremented.
  d->Number = ++gDocCounter;
  return d;
}

TAstroDocument* TAstroDocument::CreateAndShow(std::unique_ptr<TAstroDocument> doc, int zoom) {
  TAstroDocument* d = CreateView(std::move(doc), zoom);
  // A failed creation shows nothing.
  if (d) d->ShowView();
  return d;
}

void TAstroDocument::Close() {
  if (View) {
    // Without a factory, a document with a view is left as it is.
    if (gFactory) gFactory->CloseDocument(*this);
    return;
  }
  auto& docs = Headless();
  const auto it = std::find_if(docs.begin(), docs.end(), [this](const auto& d) { return d.get() == this; });
  if (it == docs.end()) return;
  // The document is moved out before erase and destroyed when gone leaves scope, so the set never
  // points at a half-destroyed document. A document that is in neither place is left alone.
  std::unique_ptr<TAstroDocument> gone = std::move(*it);
  docs.erase(it);
}

void TAstroDocument::ShowView() {
  if (!View) return;
  UpdateCaption(false);
  UpdateViews();
  View->Show();
}

void TAstroDocument::RefreshAndShow() {
  // The statistics are recomputed before the views draw, so the display uses the new minimum,
  // maximum and background.
  Image->RecomputeMinMax();
  Image->RecomputeBackground();
  ShowView();
}

void TAstroDocument::CloseViews() {
  if (View) View->CloseViews();
}

void TAstroDocument::UpdateViews() {
  if (View) View->UpdateViews();
}

void TAstroDocument::UpdateOverlays() {
  if (View) View->UpdateOverlays();
}

std::string TAstroDocument::CaptionText(bool selected) const {
  // For example, "#3 m31.fit  [SCI]  [200%]", with the zoom part omitted at zoom 0.
  if (selected) return "<< Selected >>  " + Title();
  std::string caption = Title();
  // An image from an extension says which one: its EXTNAME, else its number.
  if (Image && Image->Source.Hdu > 0) {
    std::string name = Image->Header.ReadString("EXTNAME");
    while (!name.empty() && name.back() == ' ') name.pop_back();
    caption += "  [" + (name.empty() ? "HDU " + std::to_string(Image->Source.Hdu) : name) + "]";
  }
  const int zoom = Zoom();
  if (zoom != 0) caption += "  [" + std::to_string(ZoomPercent(zoom)) + "%]";
  return caption;
}

void TAstroDocument::UpdateCaption(bool selected) {
  if (View) View->SetCaption(CaptionText(selected), selected);
}

// A document without a view reports zoom 0, which is 100%.
int TAstroDocument::Zoom() const { return View ? View->Zoom() : 0; }

void TAstroDocument::SetZoom(int code) {
  // The code is clamped to the -7 ... 7 range that ZoomPercent maps.
  if (View) View->SetZoom(std::clamp(code, -7, 7), false);
}

void TAstroDocument::ApplyZoom(int code) {
  if (View) View->SetZoom(std::clamp(code, -7, 7), true);
}

// ---------------------------------------------------------------------------------------------
// Names

std::string TAstroDocument::Title() const {
  // Appended piece by piece: GCC 12 warns (-Wrestrict, wrongly) about the chain of operator+.
  std::string title = "#";
  title += std::to_string(Number);
  title += ' ';
  title += ShortName();
  return title;
}

std::string TAstroDocument::ShortName() const {
  size_t p = LastSeparator(FileName);
  return p == std::string::npos ? FileName : FileName.substr(p + 1);
}

std::string TAstroDocument::NameWithExtension(const std::string& ext) const {
  std::string name = ShortName();
  // Only the last extension goes, and a dot is added unless ext has one: "m31.fit" with "png" or
  // ".png" gives "m31.png".
  size_t dot = name.rfind('.');
  if (dot != std::string::npos) name.erase(dot);
  if (ext.find('.') == std::string::npos) name += '.';
  return name + ext;
}

bool TAstroDocument::CanSaveInPlace() const {
  const std::string ext = LowerCaseExtension(ShortName());
  // The extension is compared with its leading dot.
  if (ext != ".fit" && ext != ".fits" && ext != ".fts") return false;
  // An image of a file holding more (other HDUs, the other planes of a cube) would replace
  // the whole file.
  if (Image->Source.IsPartOfFile()) return false;
  // A name without a folder, such as a fresh "NoName00.fit", cannot be saved in place.
  return LastSeparator(FileName) != std::string::npos;
}

void TAstroDocument::AssignDefaultName(int kind) {
  static const char* const kWords[6] = {"NoName", "Dark", "Flat", "FDark", "Bias", "Mask"};
  // Out-of-range kinds fall back to "NoName".
  if (kind < 0 || kind > 5) kind = 0;
  char number[8];
  std::snprintf(number, sizeof number, "%.2d", gDefaultNameCounters[kind]);
  // Kind 1 with counter 7 gives "Dark07.fit". After 99 the counter wraps to 00, so names can
  // repeat.
  gDefaultNameCounters[kind] = (gDefaultNameCounters[kind] + 1) % 100;
  FileName = FolderPart(FileName) + kWords[kind] + number + ".fit";
  UpdateCaption(false);
}

// ---------------------------------------------------------------------------------------------
// Modified state

void TAstroDocument::SetModified(bool flag) { Image->Modified = flag; }

void TAstroDocument::ClearModified() {
  Image->Modified = false;
  Annotations.Modified = false;
  // The view's header edits are cleared too, so NeedsSave turns false.
  if (View) View->ClearHeaderEdits();
}

bool TAstroDocument::NeedsSave() const {
  return Image->Modified || Annotations.Modified || (View && View->HeaderEditsPending());
}

bool TAstroDocument::ApplyPendingHeaderEdits() {
  // Returns true when nothing is pending.
  if (View && View->HeaderEditsPending()) return View->ApplyHeaderEdits();
  return true;
}

// ---------------------------------------------------------------------------------------------
// Statistics and commit

void TAstroDocument::RecomputeStatistics() {
  Image->RecomputeMinMax();
  Image->RecomputeBackground();
}

void TAstroDocument::RecomputeStatisticsForFormat() {
  Image->RecomputeMinMaxForFormat();
  Image->RecomputeBackground();
}

void TAstroDocument::CommitChange() {
  // Statistics come first so the redraw uses them; the document is then marked modified.
  RecomputeStatisticsForFormat();
  UpdateViews();
  SetModified(true);
}

void TAstroDocument::SetVisualization(int32_t code, float high, float low) {
  // Low is capped at high: high 100 with low 200 stores 100 for both. Views are not refreshed
  // here.
  SetViewRange(*Image, code, high, std::min(low, high));
}

void TAstroDocument::SetPalette(int kind, int arg) {
  // Kind 8 leaves the palette unchanged.
  if (kind == 8) return;
  Image->Visu.Palette.SetKind(kind, arg);
  UpdateViews();
}

void TAstroDocument::ClearStars() {
  // An empty list returns early, without a redraw.
  if (Stars.IsEmpty()) return;
  Stars.Clear();
  UpdateOverlays();
  if (StarsWindow) StarsWindow->RefreshWithRow(1);
}

void TAstroDocument::SelectStar(int i) {
  if (!View) return;
  // A negative index removes the highlight; an index past the list is ignored.
  if (i < 0) {
    View->UpdateOverlays();
    View->SetStarHighlighted(false);
    return;
  }
  if (i >= Stars.Count()) return;
  // The old highlight is wiped before the new one is drawn at the rounded centroid.
  if (View->StarHighlighted()) View->UpdateOverlays();
  const TStarItem& s = Stars[i];
  View->HighlightStar(static_cast<int>(std::nearbyint(s.CentroidX)),
                      static_cast<int>(std::nearbyint(s.CentroidY)));
  View->SetStarHighlighted(true);
}

// ---------------------------------------------------------------------------------------------
// Undo

void TAstroDocument::StoreExtras(TDocUndoExtras& e) const {
  // The target is cleared before copying so it holds only this document's annotations, with their
  // Modified flag.
  e.Annotations.Clear();
  Annotations.CopyTo(e.Annotations);
  e.Annotations.Modified = Annotations.Modified;
  e.Points = Points;
  e.Stars = Stars;
  e.SelRect = SelRect;
  e.SelectionKind = SelectionKind;
  e.SolutionChanged = SolutionChanged;
}

void TAstroDocument::SwapExtras(TDocUndoExtras& e) {
  // Swapping rather than copying means a second call undoes the first, so undo and redo are the
  // same operation.
  std::swap(Annotations, e.Annotations);
  std::swap(Points, e.Points);
  std::swap(Stars, e.Stars);
  std::swap(SelRect, e.SelRect);
  std::swap(SelectionKind, e.SelectionKind);
  std::swap(SolutionChanged, e.SolutionChanged);
}

void TAstroDocument::SnapshotForUndo(bool force) {
  if (!KeepsUndo && !force) {
    // With undo off, a backup of this image is dropped so that a later undo cannot bring back a
    // state older than this change.
    if (CanUndo()) DiscardUndo();
    return;
  }
  TDocUndoExtras& e = UndoExtras();
  // The extras count as stored only after StoreBackup returns; if it throws, they stay marked
  // empty. Image->Serial is read after it.
  e.Serial = 0;
  Image->StoreBackup();
  StoreExtras(e);
  e.Serial = Image->Serial;
}

void TAstroDocument::RestoreFromBackup() { Image->RestoreBackup(); }

bool TAstroDocument::CanUndo() const {
  // The backup is shared by all documents; it belongs to this one only when the serials match and
  // are non-zero, so another document's snapshot disables this undo.
  return Image->Serial != 0 && BackupImage().Serial == Image->Serial;
}

bool TAstroDocument::SwapWithBackup() {
  if (!CanUndo()) return false;
  TAImage& backup = BackupImage();
  // A backup mask is released when the current image has none active, so the swap does not bring a
  // mask back.
  if (!Image->Mask.IsActive() && backup.Mask.IsActive()) backup.Mask.Release();
  Image->Swap(backup);
  TDocUndoExtras& e = UndoExtras();
  // The extras are swapped only when they belong to this image's Serial.
  if (e.Serial == Image->Serial) SwapExtras(e);
  return true;
}

void TAstroDocument::SwapWithBackupIfSameShape() {
  // The swap is skipped when the shapes differ, because no shape-change notice is sent here.
  if (!CanUndo() || !Image->SameSize(BackupImage(), true)) return;
  SwapWithBackup();
  UpdateViews();
}

bool TAstroDocument::UndoRedo() {
  if (!CanUndo()) return false;
  const TAImage& backup = BackupImage();
  // Shape and solution are compared before the swap exchanges the two images.
  const bool sameShape = Image->SameSize(backup, true);
  const bool sameSolution = Image->HasAstrometry == backup.HasAstrometry && Image->Sky == backup.Sky &&
                            std::equal(std::begin(Image->Astrometry), std::end(Image->Astrometry),
                                       std::begin(backup.Astrometry));
  SwapWithBackup();
  if (!sameShape && View) View->ImageShapeChanged();
  // Undoing a plate solve (or redoing it) moves the stars' sky positions with it.
  if (!sameSolution) RefreshStarSky();
  UpdateViews();
  return true;
}

void TAstroDocument::DiscardUndo() {
  TAImage& backup = BackupImage();
  // Zeroing the serials makes CanUndo false for every document; the backup's pixels are not freed
  // here.
  backup.Serial = 0;
  backup.Mask.Serial = 0;
  UndoExtras().Serial = 0;
}

// ---------------------------------------------------------------------------------------------
// Selection

void TAstroDocument::AddPoint(int x, int y) {
  Points.push_back(TMarkedPoint{x, y, 0, 0});
  TDocOptions& o = DocOptions();
  // Only the first and second points are remembered.
  if (Points.size() == 1) o.RememberedX1 = x, o.RememberedY1 = y;
  if (Points.size() == 2) o.RememberedX2 = x, o.RememberedY2 = y;
}

void TAstroDocument::SelectPoint(int x, int y) {
  // A point replaces any rectangle and any earlier points.
  SetSelectionKind(0);
  Points.clear();
  AddPoint(x, y);
  if (View) View->ShowStatus(1, SelectionText());
  UpdateOverlays();
}

bool TAstroDocument::RemovePointNear(int x, int y) {
  // "At the click": within the few pixels the point mark covers.
  constexpr int kReach = 3;
  for (size_t i = 0; i < Points.size(); ++i) {
    // The first point within a 3-pixel square wins: a click at (10,10) removes (12,13) but not
    // (14,10).
    if (std::abs(Points[i].X - x) <= kReach && std::abs(Points[i].Y - y) <= kReach) {
      Points.erase(Points.begin() + static_cast<ptrdiff_t>(i));
      return true;
    }
  }
  return false;
}

void TAstroDocument::SelectRect(int x1, int x2, int y1, int y2) {
  // A click without a drag is ignored.
  if (x1 == x2 && y1 == y2) return;
  Points.clear();
  const int mx = Image->Width() - 1, my = Image->Height() - 1;
  // Corners are clamped to the image and ordered. On an image 100 pixels wide, a drag from x 120
  // to -5 gives X1 0 and X2 99.
  x1 = std::clamp(x1, 0, mx);
  x2 = std::clamp(x2, 0, mx);
  y1 = std::clamp(y1, 0, my);
  y2 = std::clamp(y2, 0, my);
  SelRect.X1 = std::min(x1, x2);
  SelRect.X2 = std::max(x1, x2);
  SelRect.Y1 = std::min(y1, y2);
  SelRect.Y2 = std::max(y1, y2);
  TDocOptions& o = DocOptions();
  o.LastRect = SelRect;
  o.RememberedX1 = SelRect.X1, o.RememberedY1 = SelRect.Y1;
  o.RememberedX2 = SelRect.X2, o.RememberedY2 = SelRect.Y2;
  SetSelectionKind(1);
  if (View) View->ShowStatus(1, SelectionText());
  UpdateOverlays();
}

std::string TAstroDocument::SelectionText() const {
  std::string text;
  if (Points.size() == 1)
    text += "Point:  X = " + std::to_string(Points[0].X) + "  Y = " + std::to_string(Points[0].Y) +
            "    ";
  if (SelectionKind == 1) {
    char size[64];
    // Sizes count both edges, so X1 0 to X2 9 is 10 wide.
    std::snprintf(size, sizeof size, "%dx%d  ", std::abs(SelRect.X2 - SelRect.X1) + 1,
                  std::abs(SelRect.Y2 - SelRect.Y1) + 1);
    text += std::string("Rectangle:  ") + size + "[" + std::to_string(SelRect.X1) + "," +
            std::to_string(SelRect.Y1) + "] [" + std::to_string(SelRect.X2) + "," +
            std::to_string(SelRect.Y2) + "]";
  }
  return text;
}

bool TAstroDocument::GetSelectionRect(int& x1, int& x2, int& y1, int& y2) const {
  if (SelectionKind == 1) {
    x1 = SelRect.X1, x2 = SelRect.X2, y1 = SelRect.Y1, y2 = SelRect.Y2;
    return true;
  }
  // Without a rectangle the outputs cover the whole image and false tells the caller so.
  x1 = 0, x2 = Image->Width() - 1, y1 = 0, y2 = Image->Height() - 1;
  return false;
}

bool TAstroDocument::GetWorkRect(int& x1, int& x2, int& y1, int& y2) const {
  if (GetSelectionRect(x1, x2, y1, y2)) return true;
  const TAMask& m = Image->Mask;
  if (m.IsActive()) {
    TPlaneRect b = m.Bounds();
    // An empty mask bounds box is skipped. On false, the outputs keep the whole-image rectangle
    // set above.
    if (b.X2 >= b.X1 && b.Y2 >= b.Y1) {
      x1 = b.X1, x2 = b.X2, y1 = b.Y1, y2 = b.Y2;
      return true;
    }
  }
  return false;
}

int TAstroDocument::PointCount() const {
  // Marked points take precedence over stars.
  return Points.empty() ? Stars.Count() : static_cast<int>(Points.size());
}

namespace {
// A marked point's or a star's position: its centroid when measured, else the click pixel.
void PointPosition(const TMarkedPoint& p, double& x, double& y) {
  // A centroid of 0 means it was not measured, so a centroid exactly on 0 falls back to the click
  // pixel.
  if (p.CX > 0 && p.CY > 0)
    x = p.CX, y = p.CY;
  else
    x = p.X, y = p.Y;
}
void PointPosition(const TStarItem& p, double& x, double& y) {
  if (p.CentroidX > 0 && p.CentroidY > 0)
    x = p.CentroidX, y = p.CentroidY;
  else
    x = p.X, y = p.Y;
}
}  // namespace

bool TAstroDocument::PointAt(int i, double& x, double& y) const {
  // The outputs are zeroed first, so a false return leaves 0, 0.
  x = y = 0;
  if (!Points.empty()) {
    if (i < 0 || i >= static_cast<int>(Points.size())) return false;
    PointPosition(Points[static_cast<size_t>(i)], x, y);
    return true;
  }
  if (i < 0 || i >= Stars.Count()) return false;
  PointPosition(Stars[i], x, y);
  return true;
}

bool TAstroDocument::PointAtRounded(int i, int& x, int& y) const {
  double fx, fy;
  const bool ok = PointAt(i, fx, fy);
  x = static_cast<int>(std::nearbyint(fx));
  y = static_cast<int>(std::nearbyint(fy));
  return ok;
}

bool TAstroDocument::TwoPoints(double& x1, double& y1, double& x2, double& y2) const {
  if (PointCount() == 2) {
    PointAt(0, x1, y1);
    PointAt(1, x2, y2);
    return true;
  }
  if (Stars.Count() == 2 && Points.empty()) {
    PointPosition(Stars[0], x1, y1);
    PointPosition(Stars[1], x2, y2);
    return true;
  }
  // One marked point and one star: the point is returned first.
  if (Points.size() == 1 && Stars.Count() == 1) {
    PointPosition(Points[0], x1, y1);
    PointPosition(Stars[0], x2, y2);
    return true;
  }
  return false;
}

void TAstroDocument::ViewCentre(int& x, int& y) const {
  if (View) {
    View->ViewCentre(x, y);
    return;
  }
  // Without a view the image centre is used, by integer division: 101 wide gives 50.
  x = Image->Width() / 2;
  y = Image->Height() / 2;
}

// ---------------------------------------------------------------------------------------------
// Header

void TAstroDocument::PrepareHeaderForSave(const TDocOptions& o) {
  TAImage& im = *Image;
  TFitsStrings& h = im.Header;
  // An empty header gets a default 32-bit header before any cards are written.
  if (h.Count() == 0) im.SetDefaultHeader(32);
  h.WriteObservatoryCards(o, o.AddObsKeysOnSave, o.AddInsKeysOnSave, !o.DontOverwriteKeys);
  // After a geometric operation the cards the file came with describe the old pixels: they
  // are replaced (or removed with the solution) even when the preference says not to write
  // the solution, or a reload would put every star elsewhere.
  if (o.AddPolyKeys || SolutionChanged) {
    if (im.HasAstrometry) {
      // The program's own polynomial cards are read before the WCS ones.
      static const char* const kPoly[] = {"APOLY0", "APOLY1", "APOLY2", "APOLY3",
                                          "APOLY4", "APOLY5", "APOLY6", "APOLY7"};
      for (const char* k : kPoly) h.DeleteKey(k);
      // A full solution the file came with stays as its cards say until the pixels move.
      if (!im.Sky)
        h.WriteAstrometry(im.Astrometry);
      else if (SolutionChanged)
        WriteMovedSolution(h, *im.Sky, im.Astrometry);
    } else if (SolutionChanged) {
      h.ClearAstrometryKeys();
    }
    if (im.HasPhotometry)
      h.WritePhotometry(im.Photometry);
    else if (SolutionChanged)
      h.ClearPhotometryKeys();
  }
  // The curve is written only when the transfer code is kCodeCurve.
  if (o.AddVisuKeys)
    h.WriteDisplayKeys(im.TransferCode, im.ViewHigh, im.ViewLow,
                       im.TransferCode == kCodeCurve ? &im.Visu.Curve : nullptr);
  // An emptied list that was changed must remove the cards the file came with, or the deleted
  // annotations would return on the next load.
  if (!Annotations.IsEmpty() || Annotations.Modified) WriteAnnotationCards(h, Annotations);
}

void TAstroDocument::ReadAnnotationsFromHeader() {
  Annotations.Clear();
  ReadAnnotationCards(Image->Header, Annotations);
  // Freshly read annotations match the file, so they are not marked modified.
  Annotations.Modified = false;
}

bool TAstroDocument::ObservationJD(double& jd, const TDocOptions& o) const {
  if (!Image->JulianDate(jd)) return false;
  // The offset is in hours; 2 adds 2 / 24 = 0.0833 days.
  jd += o.FITSTimeOffset / 24.0;
  return true;
}

namespace {
// "hh mm ss.s" or "dd:mm:ss" style text to a number of the first unit; false when no number.
bool ParseSexagesimal(const std::string& text, double& value) {
  std::string t = text;
  for (char& c : t)
    if (c == ':' || c == '\'' || c == 'h' || c == 'm' || c == 's' || c == 'd') c = ' ';
  // A '-' anywhere makes the whole value negative. This keeps the sign of "-00 30 00", which is
  // -0.5, where parts[0] alone would lose it.
  const bool negative = t.find('-') != std::string::npos;
  for (char& c : t)
    if (c == '-' || c == '+') c = ' ';
  double parts[3] = {0, 0, 0};
  int n = 0;
  const char* p = t.c_str();
  while (n < 3) {
    char* end = nullptr;
    double v = std::strtod(p, &end);
    if (end == p) break;
    parts[n++] = v;
    p = end;
  }
  if (n == 0) return false;
  // "12h30m" gives 12 + 30/60 = 12.5.
  value = parts[0] + parts[1] / 60.0 + parts[2] / 3600.0;
  if (negative) value = -value;
  return std::isfinite(value);
}
}  // namespace

bool TAstroDocument::CentreSkyPosition(double& ra, double& dec) const {
  const TAImage& im = *Image;
  // The solution is used only when astrometry is allowed, at the pixel centre (W-1)/2, (H-1)/2.
  if (im.HasAstrometry && AstrometryAllowed) {
    im.PixelToSky((im.Width() - 1) / 2.0, (im.Height() - 1) / 2.0, ra, dec);
    return true;
  }
  bool fr = false, fd = false;
  std::string raText = im.Header.ReadString("RA", fr), decText = im.Header.ReadString("DEC", fd);
  double h, d;
  if (!fr || !fd || !ParseSexagesimal(raText, h) || !ParseSexagesimal(decText, d)) return false;
  // RA is read in hours and turned into degrees: "05 30 00" is 5.5 h, which gives 82.5.
  ra = h * 15.0;
  dec = d;
  return true;
}
