// Menu operations by name, for running them without a window ("nubila-cli apply"): the
// parameters are given instead of asked for, and go through the same prompt ranges and
// the same document steps (undo copy, mask merge, annotations moved) as in the viewer.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "doc/uAstroDoc.h"

struct TNamedOperation {
  const char* Name;
  const char* Params;  // as the help shows them
  const char* Help;
};
// Every name apply knows, in the order the help lists them.
const std::vector<TNamedOperation>& NamedOperations();

// Runs the named operation on doc. In-place operations change doc; size-changing ones leave
// it and put the new document in result. Returns 0 when done, 2 with a message for an
// unknown name or wrong parameters (count, number syntax, outside the prompt's range), 1 with
// a message when the operation itself failed.
int ApplyNamedOperation(TAstroDocument& doc, const std::string& name,
                         const std::vector<std::string>& params,
                         std::unique_ptr<TAstroDocument>& result, std::string& message);

// Load IN, apply, complete the header and save OUT. Returns the process exit status
// (0 done, 1 failure, 2 usage error) with a message for the last two.
int RunApplyCommand(const std::string& in, const std::string& out, const std::string& name,
                    const std::vector<std::string>& params, std::string& message);
