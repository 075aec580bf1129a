// The viewer's command line: its options, the --help text and the manual page (nubila.1),
// the page's commands made from the menu table so that it lists every menu item as it is.
#pragma once

#include <string>

// The usage text of nubila --help.
std::string ViewerUsage();
// The manual page in troff.
std::string ViewerManPage();
// When args (without the program name) ask for --help, --version or --man: the text to print
// on stdout, its exit status and true, before any window exists (the build runs nubila --man
// without a display). Every other argument is a file name.
bool ViewerCommandLineAnswer(int argc, char** argv, std::string& text, int& status);
