// A plate solution enters the document: its cards go into the header (with an undo copy) and
// everything that reads a solution sees it at once.
#pragma once

#include <string>

#include "doc/Commands.h"

class TAstroDocument;
struct TSolveResult;

// Nothing changes unless result.Solved.
bool ApplyPlateSolution(TAstroDocument& doc, const TSolveResult& result);

// Image > "Plate solve": hints from the header and the preferences, the solve as long work
// (progress, Cancel), then the solution applied; a failure says why and changes nothing.
TCommandStatus RunPlateSolveRow(const TCommand& row, TCommandCall& call);
// The lines that tell the user what was found.
std::string SolutionSummary(const TSolveResult& result);
