// A synthetic star field: the bundled sample image and a handy fixture for tools and tests.
#pragma once

#include <cstdint>

class TAImage;

// Fills img with a grey 16-bit star field (sky near 1000 with noise, about 150 stars, a faint
// galaxy), its header (OBJECT, DATE-OBS, EXPOSURE, an astrometric solution) and statistics.
// The same arguments give the same pixels on every run and machine. Throws EImageError
// ("Out of memory") when the planes cannot be allocated.
void MakeSampleStarField(TAImage& img, int width = 512, int height = 384, uint32_t seed = 1);
