// The drawing surface the image core paints into: a plain raster target for
// the command line and the tests, and (outside the core) a painter-backed one
// for the screen and the printer.
#pragma once

#include "palette.h"
#include "wintypes.h"

#include <cstdint>
#include <vector>

// Colours handed to a device are 32-bit 0xFFRRGGBB values.
class CDC {
public:
    virtual ~CDC() = default;

    // The part of the device, in its logical coordinates, that needs pixels
    // (the exposed area of a window, the whole page of a printer).
    virtual RECT GetClipBox() const = 0;
    // Gives a buffer for the pixels of area (inside the clip box): row r,
    // column c of area is pixels[r * pitch + c]. Null refuses the transfer.
    virtual std::uint32_t* BeginPixels(const RECT& area, long& pitch) = 0;
    // The buffer of the last BeginPixels is complete; show it.
    virtual void EndPixels(const RECT& area) = 0;

    // Palette selection; devices without a palette keep these as they are.
    virtual HPALETTE SelectPalette(HPALETTE palette, bool /*background*/)
    {
        HPALETTE previous = m_hPalette;
        m_hPalette = palette;
        return previous;
    }
    virtual UINT RealizePalette() { return m_hPalette ? UINT(m_hPalette->entries.size()) : 0; }
    HPALETTE GetCurrentPalette() const { return m_hPalette; }

private:
    HPALETTE m_hPalette = nullptr;
};

// A device that is an in-memory picture: width x height pixels, all of which
// are in the clip box.
class CRasterDC : public CDC {
public:
    CRasterDC(int width, int height, std::uint32_t background = 0xFFFFFFFFu);

    RECT GetClipBox() const override { return m_clip; }
    std::uint32_t* BeginPixels(const RECT& area, long& pitch) override;
    void EndPixels(const RECT&) override {}

    // Limits drawing to a part of the raster, as an exposed window area does.
    void SetClipBox(const RECT& clip);
    int GetWidth() const { return m_nWidth; }
    int GetHeight() const { return m_nHeight; }
    std::uint32_t GetPixel(int x, int y) const
    {
        return m_pixels[std::size_t(y) * std::size_t(m_nWidth) + std::size_t(x)];
    }
    const std::vector<std::uint32_t>& Pixels() const { return m_pixels; }

private:
    int m_nWidth;
    int m_nHeight;
    RECT m_clip;
    std::vector<std::uint32_t> m_pixels;
};
