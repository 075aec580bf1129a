// The toolbar icons: SVG drawings of the project, rendered at every size the toolbar and the
// screen scale ask for (16, 20 and their 2x), so they stay sharp.
#pragma once

#include <QIcon>

// name: "open", "save-data" ... (":/icons/NAME.svg"); a null icon for an unknown name.
QIcon ToolbarIcon(const char* name);
QIcon ApplicationIcon();
