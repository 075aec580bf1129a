// The notification hub the tool windows observe their document through: which document is
// active, what changed in a document, and which one is about to close. The image window and the
// frame post here; tool windows connect to the signals and never reach into the child window.
#pragma once

#include <QObject>
#include <cstdint>

class TAstroDocument;

// What changed (bits).
enum TDocChange : uint32_t {
  kChangedPixels = 1,     // the image data (and with it the rendered view)
  kChangedView = 2,       // view range, transfer function or palette
  kChangedOverlays = 4,   // selection, marked points, stars, grid
  kChangedCaption = 8,    // title or modified mark
  kChangedShape = 16,     // size or colour-ness
  kChangedZoom = 32,
};

class TDocHub : public QObject {
  Q_OBJECT
 public:
  // Posting (the frame and the image windows).
  void SetActive(TAstroDocument* doc);
  void Changed(TAstroDocument* doc, uint32_t what) { emit DocumentChanged(doc, what); }
  void Closing(TAstroDocument* doc) { emit DocumentClosing(doc); }
  // The pointer over a document's image window, in image pixels (row 0 at the bottom); posted
  // by the image window on every move (the local zoom and the stars window follow it).
  void Pointer(TAstroDocument* doc, double x, double y) { emit PointerMoved(doc, x, y); }
  // The annotation mouse tool selected, moved or reshaped annotations of doc (the annotation
  // editor follows it).
  void AnnotationsEdited(TAstroDocument* doc) { emit AnnotationSelectionChanged(doc); }
  // The edit mode of the image windows (0 normal, 2 annotation mode) changed.
  void SetEditMode(int mode) {
    Mode = mode;
    emit EditModeChanged(mode);
  }
  int EditMode() const { return Mode; }
  TAstroDocument* Active() const { return Current; }

 signals:
  // doc may be null: no image window is open.
  void ActiveDocumentChanged(TAstroDocument* doc);
  void DocumentChanged(TAstroDocument* doc, uint32_t what);
  // The document's window is closing: a bound tool window closes or lets go of it now.
  void DocumentClosing(TAstroDocument* doc);
  void PointerMoved(TAstroDocument* doc, double x, double y);
  void AnnotationSelectionChanged(TAstroDocument* doc);
  void EditModeChanged(int mode);

 private:
  TAstroDocument* Current = nullptr;
  int Mode = 0;
};

TDocHub& DocHub();
