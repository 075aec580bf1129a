// Where the parts of Nubila lie, found from the running program's own location so that a
// build tree, an installation under any prefix and a moved installation all work. Nothing
// here is an absolute path fixed at build time.
//
// Build tree:   build/src/nubila, build/src/nubila-decode(-*.so), build/src/nubila-text.so,
//               build/share/nubila/{sample.fits,help/}
// Installed:    PREFIX/bin/nubila, PREFIX/libexec/nubila/nubila-decode(-*.so),
//               PREFIX/libexec/nubila/nubila-text.so, PREFIX/share/nubila/{sample.fits,help/}
//               (the folders as GNUInstallDirs names them at configure time)
#pragma once

#include <string>
#include <vector>

// The folder of the running program, from the kernel's link (not argv[0], which the caller
// chooses); empty when it cannot be read.
std::string ProgramFolder();

// The folders a private part (the decoder helper, its modules, the text plugin) is looked
// for in, in order: beside the program (build tree), then the installed private folder.
// Empty entries are left out.
std::vector<std::string> PrivateFolders();

// The data folder (sample image, help page): the installed one when it exists, else the
// build tree's. Never empty when the program folder is known.
std::string DataFolder();
