// A plate solution enters the document: its cards go into the header (with an undo copy) and
// everything that reads a solution sees it at once.
#pragma once

class TAstroDocument;
struct TSolveResult;

// Nothing changes unless result.Solved.
bool ApplyPlateSolution(TAstroDocument& doc, const TSolveResult& result);
