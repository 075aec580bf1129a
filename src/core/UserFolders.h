// Where the user's own files (palettes, logo pictures) live, the same for the viewer and the
// command line tool.
#pragma once

#include <string>

// "$XDG_DATA_HOME/Nubila", or "~/.local/share/Nubila" when that variable is unset or not an
// absolute path (the XDG base directory rule).
std::string UserDataRoot();
