// Drawing a picture of any form the core shows (RLE, 16 and 32 bits among
// them) into a plain 24-bit one: the render step of imagora-cli, and what
// saves in other forms write for pictures whose pixels cannot be read.
#pragma once

#include "../image/dibimage.h"

// Replaces the picture by what drawing it at scale 1 shows, as a 24-bit
// picture with the same selection and alpha plane; non-zero on success. The history is kept
// and nothing is recorded in it, as when a file is loaded.
BOOL RenderTo24Bit(CDibImage& image);
