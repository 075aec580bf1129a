// The astronomy windows of the viewer, registered with the frame in one place: the stars window
// (TToolKind::Stars, and the reader of star lists dropped on the frame) and the coordinates
// dialog "Find" (TToolKind::Coordinates, Ctrl+Shift+O of an image window). Also the few frame
// services they share.
#pragma once

class QDialog;
class QWidget;
class TAstroDocument;

void RegisterAstroWindows();

// Runs a modal dialog through the frame's hook, so that tests can answer it; exec() without a
// frame. True when accepted.
bool RunAstroDialog(QDialog& dialog);
// The help page at one of its sections ("stars", "find").
void ShowAstroHelp(QWidget* from, const char* section);
