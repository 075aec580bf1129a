// The output windows and the system glue, registered with the frame in one call at start-up:
// File > Save view, the system clipboard (QClipboard) with Edit > Copy on a worker thread, the
// "Paste into image" window (the image popup's Paste, TToolKind::PasteInto), the annotation
// editor, and the text editor with its photometry plot.
#pragma once

class TWindowHost;

// Installs the system clipboard (unless one is installed already) and registers the windows'
// openers; both are taken back when the frame goes.
void RegisterOutputWindows(TWindowHost& frame);
