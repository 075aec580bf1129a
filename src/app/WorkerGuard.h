// The last line of defence of the viewer's worker threads: an exception that left one would end
// the program with every open window. Out of memory becomes the "Out of memory" message and
// anything else its own text, shown on the interface thread; the other windows live on.
#pragma once

#include <functional>

void RunGuarded(const std::function<void()>& work);
