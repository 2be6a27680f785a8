// A JPEG's EXIF orientation (read with libexif) and turning a picture
// upright by it.
#pragma once

#include "../image/dibimage.h"

#include <vector>

// The orientation tag (1 to 8) of an EXIF block; 1 when it has none.
int ExifOrientation(const std::vector<BYTE>& exif);

// A new block holding the 8- or 24-bit picture of dib as orientation (2 to
// 8) says it is to be seen; null when memory runs out.
HDIB OrientDib(HDIB dib, int orientation);
