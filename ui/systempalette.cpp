#include "systempalette.h"

#include "../platform/palette.h"

#include <algorithm>
#include <vector>

namespace {

// The entries the display shows since the last foreground realisation.
std::vector<PALETTEENTRY>& SystemEntries()
{
    static std::vector<PALETTEENTRY> entries;
    return entries;
}

bool SameEntry(const PALETTEENTRY& a, const PALETTEENTRY& b)
{
    return a.peRed == b.peRed && a.peGreen == b.peGreen && a.peBlue == b.peBlue;
}

} // namespace

HPALETTE CPaletteDC::SelectPalette(HPALETTE palette, bool background)
{
    m_bBackground = background;
    return CDC::SelectPalette(palette, background);
}

UINT CPaletteDC::RealizePalette()
{
    HPALETTE palette = GetCurrentPalette();
    // A background palette maps onto what the screen shows and changes
    // nothing; so does any palette on a true-colour display.
    if (!palette || m_bBackground || !IsPaletteDisplay())
        return 0;
    std::vector<PALETTEENTRY>& system = SystemEntries();
    const std::vector<PALETTEENTRY>& wanted = palette->entries;
    UINT changed = 0;
    for (std::size_t i = 0; i < wanted.size(); ++i)
        if (i >= system.size() || !SameEntry(system[i], wanted[i]))
            ++changed;
    system = wanted;
    return changed;
}

void ResetSystemPalette()
{
    SystemEntries().clear();
}
