// Edit > Copy as the viewer runs it: the copy of the work area (the clip and the picture) is
// made on a worker thread while the window goes on painting, so a copy of a large image does
// not freeze the viewer. Input waits until it is done, so the image cannot change under the
// copy; the clip becomes ClipImage and the picture goes onto the system clipboard afterwards,
// on the interface thread.
#pragma once

class TAstroDocument;

// As the command table's "copy" (CopyToClipboard): false without a document or when it
// failed (reported).
bool CopyWithoutFreezing(TAstroDocument* doc);
