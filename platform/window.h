// The window seam of the screen capture: a window that knows its rectangle
// and can copy its pixels into a plain device bitmap. The program's window
// layer supplies the desktop window; tests supply their own.
#pragma once

#include "palette.h"
#include "wintypes.h"

#include <cstdint>
#include <vector>

// A device-dependent bitmap as the display hands it over: width x height
// pixels, rows top-down, each pixel a 32-bit 0xFFRRGGBB value; nBitsPerPixel
// is the depth of the display it came from (planes x bits), which decides the
// depth of the DIB made from it.
struct CDeviceBitmap {
    int nWidth = 0;
    int nHeight = 0;
    int nBitsPerPixel = 32;
    std::vector<std::uint32_t> pixels;

    bool IsValid() const
    {
        return nWidth > 0 && nHeight > 0 && pixels.size() == std::size_t(nWidth) * std::size_t(nHeight);
    }
};
using HBITMAP = const CDeviceBitmap*;

class CWnd {
public:
    virtual ~CWnd() = default;
    // The window's rectangle in screen coordinates.
    virtual RECT GetWindowRect() const = 0;
    // Copies the part rect (in the window's own coordinates) of what the
    // window shows into bitmap; false when the platform gives no picture.
    virtual bool GrabBitmap(const RECT& rect, CDeviceBitmap& bitmap) = 0;
};

// The desktop window: the whole screen. Null when no window layer installed
// one (the command line, the core tests).
CWnd* GetDesktopWindow();
// Installs the desktop window; the caller keeps ownership. Null removes it.
void SetDesktopWindow(CWnd* desktop);

// The entries of the system palette of a palette-based display: copies up to
// count entries from start into out and returns the number copied.
UINT GetSystemPaletteEntries(UINT start, UINT count, PALETTEENTRY* out);
