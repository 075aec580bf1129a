// The stars window: a table of one document's measured stars (centroid, flux, reference flags,
// sky position, magnitude, residuals, widths, signal-to-noise ratio, apertures). From it the
// user sorts by any column, points a star out in the image window, edits a star, marks
// reference stars, deletes stars, measures the separation of two stars, carries the stars of
// another image over, switches the image window's star rings off and on, and writes the list
// to a star list file or the clipboard. It follows the pointer over the image window,
// selecting the row of the star under it.
//
// One window per document at most. It sits in the frame's window area, or floats above the
// frame when the image window is maximized (so that it does not cover the image). The document
// reaches it through TStarsView; everything else comes through the document hub.
#pragma once

#include <QPointer>
#include <QWidget>
#include <string>

#include "doc/uAstroDoc.h"
#include "windows/ToolWindows.h"

class QAction;
class QMenu;
class QTableView;
class TStarTableModel;

class TFormStars : public QWidget, public TStarsView, public TBoundWindow {
  Q_OBJECT
 public:
  // ShowStarsWindow: the document's window, made when it has none; when it has one, that one
  // comes to the front (or, when it is the active window already, the image window does).
  // Null for no document.
  static TFormStars* ShowStarsWindow(TAstroDocument* doc);
  // The window of doc, if one is open.
  static TFormStars* Of(const TAstroDocument* doc);

  ~TFormStars() override;

  // ---- TStarsView ----
  void RefreshGrid() override;
  void RefreshWithRow(int row) override;
  bool StarMarksShown() const override { return MarkStars; }
  // ---- TBoundWindow ----
  TAstroDocument* BoundDocument() const override { return Doc; }

  // The window as the frame holds it: the sub-window around it, or itself when it floats.
  QWidget* Frame() const;
  bool Floating() const { return Float; }
  QTableView* Grid() const { return Table; }
  QMenu* Popup() const { return PopupMenu; }
  // A popup item by its object name ("EditStar1", "DeleteCurrent1", ... see the source).
  QAction* Item(const char* name) const;
  // Enables the popup's items for the list as it is (done when it opens).
  void UpdatePopup();

  // Rows as the caption counts them: 1 .. count for the stars; the current star (-1: none).
  int CurrentRow() const;
  int CurrentStar() const;
  void SetCurrentRow(int row);
  void UpdateStarsCaption(int row);
  int SortColumn() const { return SortCol; }

  // What the mouse, the keys and the popup do.
  void SortBy(int col);
  void ToggleAstro(int star);
  void TogglePhoto(int star);
  void EditStar(int star);
  void DeleteCurrent();
  void DeleteToTheLast();
  void DeleteAll();
  void ResetCurrent();
  void ResetAll();
  void SetMarkStars(bool on);
  void ShowSeparation();
  void OpenStarList();
  void SaveStarList();
  void CopyAllTo();
  void CopyToClipboard();
  // The star list file reader: the list replaced by the file's stars, or (with an error box
  // naming the faulty line) left as it was. Asks first when it would replace measured stars.
  bool ReadStarList(const std::string& path);
  // SaveStarFile with the error box on failure.
  bool WriteStarList(const std::string& path);
  // Called with each pointer move over the image window (image pixels).
  void TrackPointer(int x, int y);

 protected:
  bool eventFilter(QObject* o, QEvent* e) override;

 private:
  explicit TFormStars(TAstroDocument& doc);
  void Place();
  void BuildPopup();
  void SizeColumns();
  void StarsChanged(int row);
  void LetGo();

  TAstroDocument* Doc;
  TStarTableModel* Model = nullptr;
  QTableView* Table = nullptr;
  QMenu* PopupMenu = nullptr;
  QPointer<QWidget> Sub;  // the sub-window around the window, when it has one
  int SortCol = -1;
  int LastX = 0, LastY = 0;
  bool MarkStars = true;
  bool Float = false;
  bool Closing = false;
};
