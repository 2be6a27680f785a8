/*
 * Builds palettes as heap objects owned through raw handles, reads their entries back, and keeps
 * one atomic process-wide flag for palette display. Both creators turn a failed allocation into
 * null rather than an exception. CPalette deletes its handle through the free DeleteObject unless
 * Detach hands it back first.
 */
#include "palette.h"

#include <atomic>
#include <new>

namespace {
std::atomic<bool> g_paletteDisplay{false};
}

HPALETTE CreatePalette(const LOGPALETTE* record)
{
    if (!record || record->palVersion != 0x300 || record->palNumEntries == 0
        || record->palNumEntries > MAX_PALETTE_ENTRIES)
        return nullptr;
    auto* palette = new (std::nothrow) CPaletteObject;
    if (!palette)
        return nullptr;
    // The vector can still throw after the nothrow new succeeded; the object is then deleted so it
    // does not leak.
    try {
        palette->entries.assign(record->palPalEntry, record->palPalEntry + record->palNumEntries);
    } catch (const std::bad_alloc&) {
        delete palette;
        return nullptr;
    }
    return palette;
}

HPALETTE CreateHalftonePalette()
{
    auto* palette = new (std::nothrow) CPaletteObject;
    if (!palette)
        return nullptr;
    palette->bHalftone = true;
    // Reserving all entries here means the push_back calls below never reallocate, so none can
    // throw outside this try.
    try {
        palette->entries.reserve(MAX_PALETTE_ENTRIES);
    } catch (const std::bad_alloc&) {
        delete palette;
        return nullptr;
    }
    // Blue varies fastest: the colour at steps r, g, b has index 36r + 6g + b, so 1, 2, 3 lands at
    // 51.
    for (int r = 0; r < 6; ++r)
        for (int g = 0; g < 6; ++g)
            for (int b = 0; b < 6; ++b)
                palette->entries.push_back({BYTE(r * 51), BYTE(g * 51), BYTE(b * 51), 0});
    // 216 cube colours; the remaining 40 entries form a grey ramp.
    for (int i = 0; palette->entries.size() < MAX_PALETTE_ENTRIES; ++i) {
        // i runs from 0 to 39, so the ramp includes both black and white; i = 20 gives 130.
        const BYTE v = BYTE((i * 255) / 39);
        palette->entries.push_back({v, v, v, 0});
    }
    return palette;
}

void DeleteObject(HPALETTE palette)
{
    delete palette;
}

UINT GetPaletteEntries(HPALETTE palette, UINT start, UINT count, PALETTEENTRY* out)
{
    if (!palette)
        return 0;
    const UINT size = UINT(palette->entries.size());
    if (!out)
        return size;
    if (start >= size)
        return 0;
    UINT copied = 0;
    for (; copied < count && start + copied < size; ++copied)
        out[copied] = palette->entries[start + copied];
    return copied;
}

bool IsPaletteDisplay()
{
    return g_paletteDisplay.load();
}

void SetPaletteDisplay(bool paletteBased)
{
    g_paletteDisplay = paletteBased;
}

BOOL CPalette::Attach(HPALETTE palette)
{
    DeleteObject();
    m_hObject = palette;
    return palette != nullptr;
}

HPALETTE CPalette::Detach()
{
    HPALETTE palette = m_hObject;
    m_hObject = nullptr;
    return palette;
}

void CPalette::DeleteObject()
{
    ::DeleteObject(m_hObject);
    m_hObject = nullptr;
}
