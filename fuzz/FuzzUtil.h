// What the fuzz targets share: a private folder for the input file and the process setup.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace fuzzutil {
// A folder of this process under $TMPDIR (or /tmp), made on first use, removed at exit.
const std::string& WorkDir();
// Writes the input to WorkDir()/name and returns the path.
std::string WriteInput(const std::string& name, const uint8_t* data, size_t size);
// Once per process: Qt's offscreen platform for the font code, the outside decoders off.
void Setup();
}  // namespace fuzzutil
