// The colour palette bar's read-out, worked out without a window: the six
// texts and the swatch colour for the pixel under the cursor, and the
// swatch's fill rectangle.
#pragma once

#include "../platform/wintypes.h"

#include <array>
#include <string>

using COLORREF = DWORD; // 0x00BBGGRR

// Texts of the fields R, G, B, I, X and Y, in this order.
enum CReadoutField { kReadoutRed, kReadoutGreen, kReadoutBlue, kReadoutIntensity, kReadoutX, kReadoutY };

struct CReadout {
    std::array<std::string, 6> texts;
    COLORREF swatch = 0x00FFFFFF;
};

// With a pixel under the cursor: its channels, the intensity (R + G + B) / 3
// with the remainder dropped, and the image position, all in decimal, and
// the swatch in the colour. Without (valid false): every text "..." and a
// white swatch.
CReadout FormatReadout(bool valid, COLORREF colour = 0, int x = 0, int y = 0);

// The part of the swatch control that is filled: its client rectangle less
// 2 pixels on every side (the etched frame stays).
RECT SwatchFillRect(const RECT& swatchClient);
