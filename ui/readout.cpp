/*
 * Turns a packed colour and a position into texts, stored in the order of CReadoutField, which
 * callers use as the index.
 */
#include "readout.h"

CReadout FormatReadout(bool valid, COLORREF colour, int x, int y)
{
    CReadout readout;
    if (!valid) {
        readout.texts.fill("...");
        return readout;
    }
    const int red = int(colour & 0xFF);
    const int green = int((colour >> 8) & 0xFF);
    const int blue = int((colour >> 16) & 0xFF);
    // Colour 0x000A1410 gives red 16, green 20 and blue 10; their sum 46 gives intensity 15.
    readout.texts = {std::to_string(red),  std::to_string(green),
                     std::to_string(blue), std::to_string((red + green + blue) / 3),
                     std::to_string(x),    std::to_string(y)};
    readout.swatch = colour & 0x00FFFFFF;
    return readout;
}

RECT SwatchFillRect(const RECT& swatchClient)
{
    return RECT{swatchClient.left + 2, swatchClient.top + 2, swatchClient.right - 2, swatchClient.bottom - 2};
}
