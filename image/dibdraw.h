// Drawing a packed DIB onto a device: unscaled, or scaled by dropping and
// repeating whole pixels. The screen, the printer and the command line's
// raster all draw through PaintDib.
#pragma once

#include "../platform/devicecontext.h"
#include "dibimage.h"

// Draws the source rectangle src of dib (image pixels, y counted from the top
// row) into the destination rectangle dest (device coordinates), writing only
// the part of dest inside the device's clip box.
//
// Without stretch, dest's size is copied 1:1 from src's top-left corner.
// With stretch, destination pixel (i, j) of dest shows source pixel
// (src.left + floor(i * srcWidth / destWidth), src.top + floor(j * srcHeight / destHeight)).
// Destination pixels whose source pixel lies outside the picture are left
// alone. When palette holds a palette it is selected into dc as the
// foreground palette for the call and the previous one restored afterwards.
//
// Returns the number of picture rows the transfer takes from the block (the
// rows of the source area that exist), whatever part of them the clip box
// lets through; 0 for a null block, an empty or inverted rectangle, a depth
// or compression that cannot be drawn, a block too short for its header, or
// a device that refuses the pixels.
int PaintDib(CDC* dc, const RECT* dest, HDIB dib, const RECT* src, CPalette* palette, BOOL stretch);

// PaintDib, stretching when the two rectangles differ in width or height.
int PaintDibRect(CDC* dc, const RECT* dest, HDIB dib, const RECT* src, CPalette* palette);
