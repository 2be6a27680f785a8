#include "window.h"

namespace {
CWnd* g_pDesktopWindow = nullptr;
} // namespace

CWnd* GetDesktopWindow()
{
    return g_pDesktopWindow;
}

void SetDesktopWindow(CWnd* desktop)
{
    g_pDesktopWindow = desktop;
}

UINT GetSystemPaletteEntries(UINT start, UINT count, PALETTEENTRY* out)
{
    // A palette display here shows the halftone palette, as a 256-colour
    // screen does when the halftone palette is realised.
    CPalette system;
    system.Attach(CreateHalftonePalette());
    return GetPaletteEntries(system, start, count, out);
}
