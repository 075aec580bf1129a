// The libraries the file formats use, with their versions, for the viewer's About box.
#pragma once

#include <string>
#include <vector>

// "FreeImage 3.18.0", "zlib 1.2.13", ... in a fixed order.
std::vector<std::string> FormatLibraryVersions();
