// Window capture: a window's pixels as a new packed DIB.
#pragma once

#include "../platform/window.h"
#include "dibimage.h"

// Copies rect of window (the whole window when rect is null) into a new
// packed DIB owned by the caller: 24 bits on true-colour displays, 8 bits
// with the system palette's 256 colours on palette displays. Null when the
// window gives no picture or memory runs out.
HDIB CaptureWindowDib(CWnd* window, const RECT* rect = nullptr);

// Turns a device bitmap into a new packed DIB: 1, 4 or 8 bits (pixels
// matched to palette, or to a default palette when null) for displays of up
// to 8 bits, 24 bits otherwise. Null for a null or malformed bitmap.
HDIB ConvertBitmapToDib(HBITMAP bitmap, HPALETTE palette);
