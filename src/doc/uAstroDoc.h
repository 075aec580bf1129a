// The document: one open image with everything that belongs to it while it is open but is
// not pixel data (file name, title number, selection, marked points, measured stars,
// annotations), the single-level undo through the process-wide BackupImage, and the header
// completion before a save. Windows are reached only through TDocView, which the application
// shell implements; without one the document works headless (command line, tests).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "annot/uAnnotate.h"
#include "core/StarList.h"
#include "core/ImaColor.h"
#include "doc/DocOptions.h"

class TAstroDocument;

// What a document's windows must do for it. The image child window implements it; every
// call is on the user interface thread.
class TDocView {
 public:
  virtual ~TDocView() = default;
  // Renders the image again and repaints the zoom and histogram windows and the tone bar.
  virtual void UpdateViews() = 0;
  // Redraws selection, points, stars, grid and compass over the rendered image.
  virtual void UpdateOverlays() = 0;
  virtual void SetCaption(const std::string& caption, bool selected) = 0;
  // Status panel (1 = selection text) of the main window.
  virtual void ShowStatus(int panel, const std::string& text) = 0;
  virtual void Show() = 0;
  // Closes the bound tool windows (stars, zoom, histogram, header) and the child itself.
  virtual void CloseViews() = 0;
  virtual int Zoom() const = 0;
  virtual void SetZoom(int code, bool relayout) = 0;
  // The pixel at the centre of the visible area.
  virtual void ViewCentre(int& x, int& y) const = 0;
  // The header editor, when open, may hold edits not yet applied to the image. Applying them
  // (ApplyHeaderText of doc/DocHeaderEdit.h) returns false when they were refused: the editor
  // then shows why and keeps them, and a save waiting for them does not go on.
  virtual bool HeaderEditsPending() const { return false; }
  virtual bool ApplyHeaderEdits() { return true; }
  virtual void ClearHeaderEdits() {}
  // The image changed size or colour-ness under the view (undo of a format conversion).
  virtual void ImageShapeChanged() {}
  // The highlight of one star (a dotted cross around image pixel (x, y)) and the flag that
  // tells whether one is showing.
  virtual void HighlightStar(int /*x*/, int /*y*/) {}
  virtual bool StarHighlighted() const { return false; }
  virtual void SetStarHighlighted(bool /*on*/) {}
};

// The stars window of a document, as far as the document needs it.
class TStarsView {
 public:
  virtual ~TStarsView() = default;
  virtual void RefreshGrid() = 0;
  virtual void RefreshWithRow(int row) = 0;
  // "Mark stars" of the window: while it is off the image window draws no star rings.
  virtual bool StarMarksShown() const { return true; }
};

// The owner of the open documents: a document belongs to it from the moment its view is made
// (TAstroDocument::CreateView) until it is closed, so that no window ever shows a document
// nobody owns. The application shell installs one (the frame: each image window holds its
// document and frees it when it closes); without one a headless set keeps the documents, as in
// the command line and the engine tests.
class TDocViewFactory {
 public:
  virtual ~TDocViewFactory() = default;
  // Takes doc and makes its window, hidden. Null when the window cannot be made: doc is gone
  // then (the caller shows "Out of memory").
  virtual TDocView* CreateView(std::unique_ptr<TAstroDocument> doc, int zoom) = 0;
  // Closes doc's window without asking and frees doc.
  virtual void CloseDocument(TAstroDocument& doc) = 0;
};
void SetDocViewFactory(TDocViewFactory* factory);
TDocViewFactory* DocViewFactory();
// How many documents the headless set holds (the tests watch it).
int HeadlessDocumentCount();

class TMadeDocument;

// A marked point: the click position and, once measured, its centroid (0 when not measured).
struct TMarkedPoint {
  int X = 0, Y = 0;
  double CX = 0, CY = 0;
};
using TPointList = std::vector<TMarkedPoint>;

// The shared undo copy also carries what the document keeps beside its image, so that an
// undo of a flip brings the annotations and the selection back with the pixels.
struct TDocUndoExtras;

class TAstroDocument {
 public:
  TAstroDocument();
  ~TAstroDocument();
  TAstroDocument(const TAstroDocument&) = delete;
  TAstroDocument& operator=(const TAstroDocument&) = delete;

  int32_t Number = 0;
  uint8_t SelectionKind = 0;  // 0 none (points live in Points), 1 rectangle
  bool AstrometryAllowed = true, PhotometryAllowed = true;
  std::unique_ptr<TAImage> Image;
  std::string FileName;
  TDocView* View = nullptr;          // not owned
  TStarsView* StarsWindow = nullptr;  // not owned; set and cleared by the stars window
  TStarList Stars;
  TPointList Points;
  TPlaneRect SelRect{0, 0, 0, 0};  // inclusive, normalized
  TAnnotationList Annotations;
  // The image's solution was moved or dropped by a geometric operation: the header's solution
  // cards no longer describe it and are rewritten on save whatever AddPolyKeys says.
  bool SolutionChanged = false;
  // Changes keep an undo copy of the image while this is set. The command line clears it:
  // nobody can undo there, and the copy would double the memory an operation needs.
  bool KeepsUndo = true;
  // Set by the command line too: an operation that makes a new image from this one is the last
  // to read its pixels, so it may give their memory back as it goes and leave this image empty
  // (a rotation by an angle does: it never holds the source and its larger result whole).
  bool PixelsReadOnce = false;

  // ---- creation ----
  // Null (with the "Out of memory" box unless quiet) when the image cannot be allocated.
  static std::unique_ptr<TAstroDocument> NewBlank(int width, int height, bool color, bool quiet);
  // Takes ownership of image; null for a null image or one that ran out of memory.
  static std::unique_ptr<TAstroDocument> FromImage(std::unique_ptr<TAImage> image);
  // A document that looks like this one with another size (header, palette, calibration,
  // file folder), viewed at this one's zoom (its window made, hidden). Null when it cannot be
  // made.
  TMadeDocument NewLike(int width, int height) const;
  // A modified copy named NoNN.fit in the same folder, shown.
  TMadeDocument Duplicate() const;

  // ---- views ----
  // Hands doc to the document set, which makes its window (hidden) and owns it from here on;
  // the document is numbered. Null when the window could not be made (the "Out of memory" box
  // was shown and doc is gone). Throws EImageError("Create view failed") when doc has a view.
  static TAstroDocument* CreateView(std::unique_ptr<TAstroDocument> doc, int zoom);
  // The same, then shown: how every path that opens a document into a window ends.
  static TAstroDocument* CreateAndShow(std::unique_ptr<TAstroDocument> doc, int zoom);
  // Closes the window without asking and frees the document (the set's CloseDocument). A
  // document no set owns is left alone.
  void Close();
  bool HasView() const { return View != nullptr; }
  void ShowView();
  void RefreshAndShow();
  void CloseViews();
  void UpdateViews();
  void UpdateOverlays();
  void UpdateCaption(bool selected);
  std::string CaptionText(bool selected) const;
  int Zoom() const;
  void SetZoom(int code);
  void ApplyZoom(int code);
  void ZoomIn() { ApplyZoom(Zoom() + 1); }
  void ZoomOut() { ApplyZoom(Zoom() - 1); }

  // ---- names ----
  std::string Title() const;
  std::string ShortName() const;
  std::string NameWithExtension(const std::string& ext) const;
  bool CanSaveInPlace() const;
  // 0 NoName, 1 Dark, 2 Flat, 3 FDark, 4 Bias, 5 Mask.
  void AssignDefaultName(int kind);

  // ---- modified state ----
  void SetModified(bool flag);
  void ClearModified();
  bool NeedsSave() const;
  // False when the header editor holds edits it could not apply (the save must stop).
  bool ApplyPendingHeaderEdits();

  // ---- statistics, view and commit ----
  void RecomputeStatistics();
  void RecomputeStatisticsForFormat();
  void CommitChange();
  void SetVisualization(int32_t code, float high, float low);
  // Palette of the image's visualization (kind 8 is ignored), then repaint.
  void SetPalette(int kind, int arg);

  // ---- measured stars (defined with the star tools, doc/DocStars.cpp) ----
  // Measures a star at (x, y) and appends it. A background of kMeasureBackground is measured
  // in the ring, any other is subtracted as it is; an R1 <= 0 takes the star options' R1, R2,
  // R3. Returns the new star's index. Throws EImageError("Star R1") for an R1 above 200.
  int AddMeasuredStar(int x, int y, float background = kMeasureBackground, int r3 = 0, int r2 = 0,
                      int r1 = 0);
  void ClearStars();
  // The sky positions of the measured stars from the image's solution as it is now (after a
  // plate solve, or the undo of one); astrometric reference stars keep the positions given.
  void RefreshStarSky();
  // Highlights star i in the image window; i < 0 removes the highlight.
  void SelectStar(int i);
  // Whether a valid star lies at or next to (x, y) (snap: zoomed-out views first move to the
  // brightest pixel around); (fx, fy) is its brightest pixel. The star as measured there goes
  // to measured when given (the pointer readout shows it).
  bool FindStarNear(int x, int y, bool snap, int& fx, int& fy, TStarItem* measured = nullptr) const;

  // ---- undo ----
  // The undo copy before a change. Without KeepsUndo it is taken only when force is set (a
  // masked operation merges its result with the copy); otherwise a copy of this image left
  // from before is dropped, since the change makes it stale.
  void SnapshotForUndo(bool force = false);
  void RestoreFromBackup();
  bool CanUndo() const;
  // False (nothing done) when the undo copy belongs to another image.
  bool SwapWithBackup();
  void SwapWithBackupIfSameShape();
  // Edit > Undo/Redo: swap, re-layout when the shape changed, repaint.
  bool UndoRedo();
  // Empties the shared undo copy (after a failed operation).
  static void DiscardUndo();

  // ---- selection ----
  void SetSelectionKind(int kind) { SelectionKind = static_cast<uint8_t>(kind); }
  void SelectPoint(int x, int y);
  void AddPoint(int x, int y);
  void ClearPoints() { Points.clear(); }
  bool RemovePointNear(int x, int y);
  void SelectRect(int x1, int x2, int y1, int y2);
  std::string SelectionText() const;
  bool GetSelectionRect(int& x1, int& x2, int& y1, int& y2) const;
  bool GetWorkRect(int& x1, int& x2, int& y1, int& y2) const;
  int PointCount() const;
  bool PointAt(int i, double& x, double& y) const;
  bool PointAtRounded(int i, int& x, int& y) const;
  bool TwoPoints(double& x1, double& y1, double& x2, double& y2) const;
  void ViewCentre(int& x, int& y) const;

  // ---- header ----
  // Completes the header before a data save: observatory and instrument cards, solution,
  // display keywords and annotation cards, as the options say.
  void PrepareHeaderForSave(const TDocOptions& options);
  // The annotations stored in the header of a freshly loaded FITS-headed file.
  void ReadAnnotationsFromHeader();

  // Observation time (Julian date plus the time offset); false without one.
  bool ObservationJD(double& jd, const TDocOptions& options) const;
  // Sky position of the image centre, degrees; false without solution or RA/DEC cards.
  bool CentreSkyPosition(double& ra, double& dec) const;

  // The document counter (a new document's Number before it gets a view).
  static int32_t DocumentCounter();

 private:
  void StoreExtras(TDocUndoExtras& e) const;
  void SwapExtras(TDocUndoExtras& e);
};

// A document a command is making: already in the document set (its window made, hidden), and
// closed again, window and all, unless the command keeps it. Every path that makes a new
// document holds it in one, so that a cancel, a refusal or an error leaves nothing behind.
class TMadeDocument {
 public:
  TMadeDocument() = default;
  TMadeDocument(std::nullptr_t) {}  // NOLINT: "return nullptr" reads as it means
  explicit TMadeDocument(TAstroDocument* doc) : Doc(doc) {}
  TMadeDocument(TMadeDocument&& other) noexcept : Doc(other.Doc) { other.Doc = nullptr; }
  TMadeDocument& operator=(TMadeDocument&& other) noexcept;
  TMadeDocument(const TMadeDocument&) = delete;
  TMadeDocument& operator=(const TMadeDocument&) = delete;
  ~TMadeDocument();

  TAstroDocument* get() const { return Doc; }
  TAstroDocument* operator->() const { return Doc; }
  TAstroDocument& operator*() const { return *Doc; }
  explicit operator bool() const { return Doc != nullptr; }
  friend bool operator==(const TMadeDocument& d, std::nullptr_t) { return d.Doc == nullptr; }
  // The command keeps the document: it stays in the set, and the plain pointer is returned.
  TAstroDocument* Keep() {
    TAstroDocument* d = Doc;
    Doc = nullptr;
    return d;
  }

 private:
  TAstroDocument* Doc = nullptr;
};


