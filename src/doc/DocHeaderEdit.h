// Edited header text back into a document: checked first, applied only when sound, and not at
// all when it says what the header already says. The header editor calls ApplyHeaderText when it
// closes and before the document is saved (the document's ApplyPendingHeaderEdits).
#pragma once

#include <string>
#include <vector>

#include "core/HeaderCheck.h"

class TAstroDocument;

struct THeaderApplyResult {
  // Refused: the problems, in line order; the header and the document are untouched.
  std::vector<THeaderProblem> Problems;
  bool Unchanged = false;  // the text holds the header's own cards: nothing was done
  bool Applied = false;    // the header was replaced and the image marked modified
  // What else followed the cards: the caller repaints (UpdateViews) when any is set.
  bool ViewChanged = false;         // edited display keywords became the view
  bool CalibrationChanged = false;  // edited solution cards became the image's solution
  bool AnnotationsChanged = false;  // edited annotation cards became the annotation list
  // The problems as the editor reports them, one per line.
  std::string Message() const;
};

// The editor's "Export to file": the text as it stands, through a safe file (a failed write
// leaves what was there). False on failure.
bool ExportHeaderText(const std::string& path, const std::string& text);
// The editor's "Insert from file": the lines of a text file (LF or CR LF), unchanged; false with
// a message for a file that cannot be read or is too large to be a header (over 1 MB).
bool ReadHeaderTextFile(const std::string& path, std::vector<std::string>& lines,
                        std::string& message);

// Replaces the document image's header by the edited text (one card per line). Beside the
// cards only what the edit itself changed follows: the astrometric or photometric solution
// when its cards now read differently, the view when the display keywords do, the annotations
// when their comment cards do. Pixels, size, selection and everything else stay.
THeaderApplyResult ApplyHeaderText(TAstroDocument& doc, const std::string& text);
