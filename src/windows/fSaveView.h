// File > Save view: the view save dialog and the save. The dialog's type and folder are kept
// for the run (ViewDialogState), so the next save starts where the last one ended; the saved
// file joins the recent files with the image window's thumbnail.
#pragma once

#include <QString>
#include <QStringList>

class TAstroDocument;
class TWindowHost;

// The dialog's filters, in type order (type index 1 ... 7), as "JPEG, *.jpg (8 bit) (*.jpg
// *.jpeg)".
QStringList ViewSaveFilters();

// Asks for the name and type, then writes the view of doc (null: the active document).
// True when a file was written.
bool SaveViewWithDialog(TWindowHost& frame, TAstroDocument* doc);
