// The one way an image file is opened, for the viewer, the command line and the tests: the
// loader decodes, then the steps every format shares run here (integer rounding and statistics,
// the view on load from the display keywords, the 8-bit range or the automatic view, the open
// dialog's thumbnail), then the document is made around the image with the annotations its
// header carries.
#pragma once

#include <memory>
#include <string>

#include "files/ImaFiles.h"

class TAImage;
class TAstroDocument;
class TBitmap32;

// The steps after decoding, on an image a reader has just filled. Throws std::bad_alloc or
// EImageError when memory runs out.
void FinishLoadedImage(TAImage& image);
// The view on load: display keywords of a FITS-headed file, the 0 ... 255 range of 8-bit data,
// else the automatic view.
void ApplyViewOnLoad(TAImage& image);

// Decodes path and finishes the image; with preview (the open dialog's thumbnail, its width
// the size wanted) the thumbnail is drawn instead of the import cards being written. A failure
// of the common steps is a failed load.
void LoadImage(const std::string& path, TBitmap32* preview, TAImage& image,
               const TLoadOptions& options = {});
// Convenience form: a new image, or null with the message ("Incompatible file format", "Out of
// memory").
TLoadResult LoadImage(const std::string& path, const TLoadOptions& options = {},
                      TBitmap32* preview = nullptr);

struct TOpenResult {
  std::unique_ptr<TAstroDocument> Document;  // null on failure
  std::string Message;
  uint32_t Flags = 0;
};
// The whole open of a file as a document (no window): the image loaded and finished, the
// annotations of its header read, FileName set.
TOpenResult OpenDocumentFile(const std::string& path, const TLoadOptions& options = {});
// As OpenDocumentFile, telling the user of a failure ("Open", message + "\n" + path) through
// the notifier when showErrors.
std::unique_ptr<TAstroDocument> OpenDocumentReporting(const std::string& path, bool showErrors,
                                                      const TLoadOptions& options = {});
// True once a document was opened in this run.
bool DocumentOpenedSinceStart();
