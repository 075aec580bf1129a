// The geometric and format commands at the document level: the pixel work is in ops/, this
// layer takes the undo copy for the in-place ones, makes the new document for the
// size-changing ones, and moves what the document owns beside the pixels (annotations,
// selection rectangle, marked points and stars) along the operation's TGeoMap.
#pragma once

#include <memory>

#include "doc/uAstroDoc.h"
#include "ops/IPFormat.h"
#include "ops/IPTransform.h"

// Moves annotations, selection, points and stars of doc from the old pixels to the new ones.
// Annotations use the list's own moves where they are exact (mirror, move and clip, scale);
// turns move every figure about its centre, and arrows and rulers by their end points.
void MoveDocumentExtras(TAstroDocument& doc, const TGeoMap& map);

// --- in place, undoable (the caller refreshes through CommitChange or UpdateViews) ---
// Operations 31 and 32 without the undo copy (the registry takes it).
TGeoMap FlipDocument(TAstroDocument& doc, bool horizontal);
// Operation 47 without the undo copy.
TGeoMap ShiftDocument(TAstroDocument& doc, double dx, double dy);
// Image > Flip > Both and Rotate > 180°: undo copy, half turn, repaint. The statistics stay.
void Rotate180Document(TAstroDocument& doc);
// Edit > Data format: false (and no undo copy) when the image already has that form.
bool ConvertDocumentFormat(TAstroDocument& doc, TDataFormat target);

// --- into a new document; the source is left as it was, its undo copy untouched ---
// Null when the new document could not be made or the progress window cancelled (the window
// made for it is closed again then).
TMadeDocument Rotate90ToNew(TAstroDocument& doc, bool left);
// Null for an angle of 0.
TMadeDocument RotateToNew(TAstroDocument& doc, double angle);
// Both sides 1 .. 20000, else the "Resize" error box and null.
bool CheckNewSize(int height, int width);
TMadeDocument ResizeToNew(TAstroDocument& doc, int width, int height, TResizeMethod method);
// The rectangle is inclusive; parts outside the source take its outside value.
TMadeDocument CropToNew(TAstroDocument& doc, const TPlaneRect& rect);
// factor 1 = 1.5 x 1.5, 2, 3.
TMadeDocument BinToNew(TAstroDocument& doc, int factor);

// The last steps of every command that makes a new image: integer data rounded, unnamed file
// name, mask redrawn, statistics and show, marked modified.
void FinishNewDocument(TAstroDocument& doc);
