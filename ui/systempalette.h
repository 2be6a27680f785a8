// Palette realisation for the image views. On a palette display (the
// display-capabilities setting of the platform stand-ins) the screen shows
// one foreground palette at a time; realising a different one in the
// foreground changes system palette entries, and the windows then redraw.
// On a true-colour display nothing is ever changed.
#pragma once

#include "../platform/devicecontext.h"

#include <cstdint>

using WPARAM = std::uintptr_t;
using LPARAM = std::intptr_t;
using LRESULT = std::intptr_t;

// The private message that asks a view to realise its image's palette;
// wParam names the view whose palette becomes the foreground palette.
constexpr UINT WM_REALIZE_PALETTE = 0x0400;

// A client device of a window, for palette selection only: it takes no
// pixels. Realising reports how many system palette entries changed.
class CPaletteDC : public CDC {
public:
    RECT GetClipBox() const override { return RECT{}; }
    std::uint32_t* BeginPixels(const RECT&, long&) override { return nullptr; }
    void EndPixels(const RECT&) override {}
    HPALETTE SelectPalette(HPALETTE palette, bool background) override;
    UINT RealizePalette() override;

private:
    bool m_bBackground = true;
};

// Forgets the realised foreground palette (a fresh display).
void ResetSystemPalette();
