// Palette objects standing in for the system's logical palettes, and the
// display-capabilities setting that decides whether true-colour pictures get
// a halftone palette.
#pragma once

#include "wintypes.h"

#include <vector>

// A palette of up to 256 entries. Handles are owned and released with
// DeleteObject.
struct CPaletteObject {
    std::vector<PALETTEENTRY> entries;
    bool bHalftone = false;
};
using HPALETTE = CPaletteObject*;

constexpr UINT MAX_PALETTE_ENTRIES = 256;

// Makes a palette from a logical-palette record (version 0x300, 1 to 256
// entries); null for a bad record.
HPALETTE CreatePalette(const LOGPALETTE* record);
// Our 256-entry halftone palette for true-colour pictures: a 6x6x6 colour
// cube (levels 0, 51, ..., 255) followed by a 40-step grey ramp.
HPALETTE CreateHalftonePalette();
// Releases a palette; null is accepted.
void DeleteObject(HPALETTE palette);
// Copies up to count entries from index start into out and returns how many
// were copied. With out null, returns the palette's entry count.
UINT GetPaletteEntries(HPALETTE palette, UINT start, UINT count, PALETTEENTRY* out);

// Whether the display draws through a palette (256-colour mode). False by
// default; tests turn it on to reach the palette-display paths.
bool IsPaletteDisplay();
void SetPaletteDisplay(bool paletteBased);

// Owner of one palette handle, in the way the image core expects a palette
// wrapper to behave: Attach takes over a handle (deleting the old one),
// Detach gives it back up without deleting it.
class CPalette {
public:
    CPalette() = default;
    ~CPalette() { DeleteObject(); }
    CPalette(const CPalette&) = delete;
    CPalette& operator=(const CPalette&) = delete;

    // Takes ownership of palette; non-zero when a non-null handle was attached.
    BOOL Attach(HPALETTE palette);
    HPALETTE Detach();
    // Deletes the held palette, leaving the wrapper empty.
    void DeleteObject();
    HPALETTE GetSafeHandle() const { return m_hObject; }
    operator HPALETTE() const { return m_hObject; }

private:
    HPALETTE m_hObject = nullptr;
};
