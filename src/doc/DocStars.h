// The star tools acting on a document: star marking and carrying the stars of another image
// over to this one. (The document's own star passthroughs, AddMeasuredStar and FindStarNear,
// are defined in DocStars.cpp too, beside the measurement they use.)
#pragma once

class TAstroDocument;

// Star marking (Ctrl+Shift+S): marks the bright stars of the image with circle annotations and
// refreshes the views. False when nothing changed.
bool MarkDocumentStars(TAstroDocument& doc);

// "Copy all to ..": the stars of other, moved by the shift between the two images, measured
// again here where a star is found, with their reference positions and magnitudes. Nothing
// changes (false) when other has no stars or no shift is found. Returns the stars added
// through count.
bool CopyStarsFrom(TAstroDocument& doc, const TAstroDocument& other, int* count = nullptr);
