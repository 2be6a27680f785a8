#include "dibdraw.h"

#include "diblayout.h"
#include "pixels.h"
#include "rle.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>
#include <new>
#include <vector>

namespace {

// What drawing needs of a block: its layout with the places of its table
// and pixels.
struct CDrawLayout : CDibLayout {
    const BYTE* pTable = nullptr;
    const BYTE* pBits = nullptr;
    std::uint64_t nBitsBytes = 0;
};

// Reads the layout of a block drawing can draw: a form of the supported
// table, at least one pixel, an RLE stream only bottom-up.
bool ReadLayout(const BYTE* block, std::uint64_t size, CDrawLayout& layout)
{
    if (!ParseDibLayout(block, size, layout))
        return false;
    layout.pTable = block + layout.nTableOffset;
    layout.pBits = block + layout.nPixelOffset;
    layout.nBitsBytes = layout.nPixelBytes;
    const LONG height = GetDibHeight(block);
    return IsSupportedForm(layout.nCompression, layout.nBits) && layout.nWidth > 0 && height != 0
           && height != std::numeric_limits<LONG>::min() && !(layout.bTopDown && layout.IsRle());
}

// Colours of the colour-table entries as device colours; indices beyond the
// table draw black.
std::vector<std::uint32_t> ColourLookup(const CDrawLayout& layout)
{
    std::vector<std::uint32_t> lookup(256, DEVICE_OPAQUE_BLACK);
    const UINT count = std::min<UINT>(layout.nTableCount, 256);
    for (UINT i = 0; i < count; ++i) {
        const BYTE* entry = layout.pTable + std::size_t(i) * layout.nEntryBytes; // blue, green, red
        lookup[i] = DevicePixelOf24(entry);
    }
    return lookup;
}

// One colour channel of a 16- or 32-bit pixel, scaled from its mask's width
// to 8 bits (value x 255 / maximum, rounded).
class CChannelScale {
public:
    explicit CChannelScale(DWORD mask)
    {
        if (mask == 0) {
            m_scaled.assign(1, 0);
            return;
        }
        m_nShift = std::countr_zero(mask);
        // Channels wider than 16 bits are scaled from their top 16 bits.
        const int width = std::bit_width(mask >> m_nShift);
        if (width > 16)
            m_nShift += width - 16;
        m_nMask = mask;
        const DWORD maximum = mask >> m_nShift;
        m_scaled.resize(std::size_t(maximum) + 1);
        for (DWORD value = 0; value <= maximum; ++value)
            m_scaled[value] = BYTE((std::uint64_t(value) * 255 + maximum / 2) / maximum);
    }

    std::uint32_t operator()(DWORD pixel) const { return m_scaled[(pixel & m_nMask) >> m_nShift]; }

private:
    DWORD m_nMask = 0;
    int m_nShift = 0;
    std::vector<BYTE> m_scaled;
};

// Pixel readers: the device colour of pixel x of one stored row.
template <int Bits>
struct CIndexFetch {
    const std::uint32_t* pLookup;
    std::uint32_t operator()(const BYTE* row, LONG x) const { return pLookup[IndexAt<Bits>(row, x)]; }
};

struct CRgb24Fetch {
    std::uint32_t operator()(const BYTE* row, LONG x) const { return DevicePixelOf24(row + std::size_t(x) * 3); }
};

template <int Bytes>
struct CMaskedFetch {
    const CChannelScale* pRed;
    const CChannelScale* pGreen;
    const CChannelScale* pBlue;
    std::uint32_t operator()(const BYTE* row, LONG x) const
    {
        const BYTE* pixel = row + std::size_t(x) * Bytes;
        DWORD value = pixel[0] | DWORD(pixel[1]) << 8;
        if constexpr (Bytes == 4)
            value |= DWORD(pixel[2]) << 16 | DWORD(pixel[3]) << 24;
        return DevicePixel(int((*pRed)(value)), int((*pGreen)(value)), int((*pBlue)(value)));
    }
};

// The destination area to write and, for each of its columns and rows, the
// picture column and row it shows.
struct CTransferPlan {
    RECT area{};
    std::vector<LONG> columns;
    std::vector<LONG> rows;
};

// Maps destination offsets first .. last - 1 (relative to the destination
// origin) to picture coordinates and keeps the run that lands inside the
// picture; the mapping never decreases, so that run is contiguous. Gives the
// offset of the run's first entry.
std::int64_t MapAxis(std::int64_t first, std::int64_t last, LONG sourceOrigin, std::int64_t sourceSize,
                     std::int64_t destSize, bool stretch, LONG pictureSize, std::vector<LONG>& map)
{
    map.clear();
    std::int64_t start = last;
    for (std::int64_t offset = first; offset < last; ++offset) {
        const std::int64_t step =
            stretch ? std::int64_t(std::uint64_t(offset) * std::uint64_t(sourceSize) / std::uint64_t(destSize))
                    : offset;
        const std::int64_t source = sourceOrigin + step;
        if (source >= pictureSize)
            break;
        if (source < 0)
            continue;
        if (map.empty())
            start = offset;
        map.push_back(LONG(source));
    }
    return start;
}

bool PlanTransfer(const RECT& clip, const RECT& dest, const RECT& src, bool stretch, const CDrawLayout& layout,
                  CTransferPlan& plan)
{
    const std::int64_t destWidth = std::int64_t(dest.right) - dest.left;
    const std::int64_t destHeight = std::int64_t(dest.bottom) - dest.top;
    const std::int64_t srcWidth = std::int64_t(src.right) - src.left;
    const std::int64_t srcHeight = std::int64_t(src.bottom) - src.top;

    // Only the part of the destination that the device shows is computed.
    const std::int64_t left = std::max<std::int64_t>(dest.left, clip.left);
    const std::int64_t right = std::min<std::int64_t>(dest.right, clip.right);
    const std::int64_t top = std::max<std::int64_t>(dest.top, clip.top);
    const std::int64_t bottom = std::min<std::int64_t>(dest.bottom, clip.bottom);
    if (left >= right || top >= bottom)
        return false;

    const std::int64_t firstColumn = MapAxis(left - dest.left, right - dest.left, src.left, srcWidth, destWidth,
                                             stretch, layout.nWidth, plan.columns);
    const std::int64_t firstRow =
        MapAxis(top - dest.top, bottom - dest.top, src.top, srcHeight, destHeight, stretch, layout.nRows, plan.rows);
    if (plan.columns.empty() || plan.rows.empty())
        return false;
    plan.area.left = LONG(dest.left + firstColumn);
    plan.area.right = LONG(plan.area.left + LONG(plan.columns.size()));
    plan.area.top = LONG(dest.top + firstRow);
    plan.area.bottom = LONG(plan.area.top + LONG(plan.rows.size()));
    return true;
}

// Writes the planned area; row is the stored row that shows picture row y.
template <class Fetch, class RowOf>
void FillArea(const CTransferPlan& plan, const Fetch& fetch, const RowOf& rowOf, std::uint32_t* pixels, long pitch)
{
    const std::size_t width = plan.columns.size();
    for (std::size_t r = 0; r < plan.rows.size(); ++r) {
        std::uint32_t* out = pixels + std::ptrdiff_t(r) * pitch;
        // Zooming in repeats a picture row: copy the row just written.
        if (r > 0 && plan.rows[r] == plan.rows[r - 1]) {
            std::memcpy(out, out - pitch, width * sizeof *out);
            continue;
        }
        const BYTE* row = rowOf(plan.rows[r]);
        for (std::size_t c = 0; c < width; ++c)
            out[c] = fetch(row, plan.columns[c]);
    }
}

template <class Fetch>
void FillStored(const CTransferPlan& plan, const CDrawLayout& layout, const BYTE* bits, std::uint64_t stride,
                const Fetch& fetch, std::uint32_t* pixels, long pitch)
{
    // Row y of the picture is stored row height - 1 - y, or row y when the
    // block is stored top-down.
    const auto rowOf = [&](LONG y) {
        const LONG stored = layout.bTopDown ? y : layout.nRows - 1 - y;
        return bits + std::uint64_t(stored) * stride;
    };
    FillArea(plan, fetch, rowOf, pixels, long(pitch));
}

// Writes the planned area of an RLE picture while its stream is decoded a
// row at a time: the stream runs bottom-up, so the destination rows are
// filled from the last up, each as its picture row comes by, and decoding
// stops after the topmost one. Only one row of indices is held, whatever
// the picture's size.
void FillRle(const CTransferPlan& plan, const CDrawLayout& layout, const std::uint32_t* lookup, std::vector<BYTE>& row,
             std::uint32_t* pixels, long pitch)
{
    const std::size_t width = plan.columns.size();
    std::ptrdiff_t next = std::ptrdiff_t(plan.rows.size()) - 1; // the next destination row to fill
    const CIndexFetch<8> fetch{lookup};
    // A stream that breaks off draws as far as it decoded; pixels it skips
    // or never reaches show colour-table entry 0.
    DecodeRleRows(layout.pBits, layout.nBitsBytes, layout.nCompression, layout.nWidth, layout.nRows, row.data(),
                  [&](LONG stored, const BYTE* indices) {
                      // Row y of the picture is stored row height - 1 - y.
                      const LONG y = layout.nRows - 1 - stored;
                      for (; next >= 0 && plan.rows[std::size_t(next)] == y; --next) {
                          std::uint32_t* out = pixels + next * pitch;
                          if (std::size_t(next) + 1 < plan.rows.size() && plan.rows[std::size_t(next) + 1] == y) {
                              // Zooming in repeats a picture row: copy the row just written.
                              std::memcpy(out, out + pitch, width * sizeof *out);
                              continue;
                          }
                          for (std::size_t c = 0; c < width; ++c)
                              out[c] = fetch(indices, plan.columns[c]);
                      }
                      return next >= 0;
                  });
}

bool Transfer(CDC* dc, const RECT& dest, const RECT& src, bool stretch, const CDrawLayout& layout)
{
    CTransferPlan plan;
    if (!PlanTransfer(dc->GetClipBox(), dest, src, stretch, layout, plan))
        return true; // nothing of the picture is visible: done

    // Everything the fill needs is made before the device hands out its buffer.
    const bool rle = layout.nCompression == BI_RLE8 || layout.nCompression == BI_RLE4;
    const std::vector<std::uint32_t> lookup = layout.nBits <= 8 ? ColourLookup(layout) : std::vector<std::uint32_t>{};
    std::vector<BYTE> rleRow(rle ? std::size_t(layout.nWidth) : 0);
    const bool masked = !rle && (layout.nBits == 16 || layout.nBits == 32);
    const CChannelScale red(masked ? layout.masks[0] : 0), green(masked ? layout.masks[1] : 0),
        blue(masked ? layout.masks[2] : 0);

    long pitch = 0;
    std::uint32_t* pixels = dc->BeginPixels(plan.area, pitch);
    if (!pixels)
        return false;

    if (rle) {
        FillRle(plan, layout, lookup.data(), rleRow, pixels, pitch);
    } else if (masked) {
        if (layout.nBits == 16)
            FillStored(plan, layout, layout.pBits, layout.nStride, CMaskedFetch<2>{&red, &green, &blue}, pixels, pitch);
        else
            FillStored(plan, layout, layout.pBits, layout.nStride, CMaskedFetch<4>{&red, &green, &blue}, pixels, pitch);
    } else {
        switch (layout.nBits) {
        case 1:
            FillStored(plan, layout, layout.pBits, layout.nStride, CIndexFetch<1>{lookup.data()}, pixels, pitch);
            break;
        case 4:
            FillStored(plan, layout, layout.pBits, layout.nStride, CIndexFetch<4>{lookup.data()}, pixels, pitch);
            break;
        case 8:
            FillStored(plan, layout, layout.pBits, layout.nStride, CIndexFetch<8>{lookup.data()}, pixels, pitch);
            break;
        default: FillStored(plan, layout, layout.pBits, layout.nStride, CRgb24Fetch{}, pixels, pitch); break;
        }
    }
    dc->EndPixels(plan.area);
    return true;
}

// Number of picture rows in [top, top + height).
int RowsTaken(std::int64_t top, std::int64_t height, LONG pictureRows)
{
    const std::int64_t first = std::max<std::int64_t>(top, 0);
    const std::int64_t last = std::min<std::int64_t>(top + height, pictureRows);
    return last > first ? int(last - first) : 0;
}

} // namespace

int PaintDib(CDC* dc, const RECT* dest, HDIB dib, const RECT* src, CPalette* palette, BOOL stretch)
{
    if (!dib || !dc || !dest || !src)
        return 0;
    CGlobalLock lock(dib);
    if (!lock)
        return 0;
    CDrawLayout layout;
    if (!ReadLayout(lock.Bytes(), GlobalSize(dib), layout))
        return 0;

    const std::int64_t destWidth = std::int64_t(dest->right) - dest->left;
    const std::int64_t destHeight = std::int64_t(dest->bottom) - dest->top;
    const std::int64_t srcWidth = std::int64_t(src->right) - src->left;
    const std::int64_t srcHeight = std::int64_t(src->bottom) - src->top;
    if (destWidth <= 0 || destHeight <= 0 || (stretch && (srcWidth <= 0 || srcHeight <= 0)))
        return 0;
    // An unscaled transfer reads a destination-sized area at the source origin.
    const int rows = RowsTaken(src->top, stretch ? srcHeight : destHeight, layout.nRows);
    if (rows == 0 || RowsTaken(src->left, stretch ? srcWidth : destWidth, layout.nWidth) == 0)
        return 0;

    HPALETTE previous = nullptr;
    const bool selected = palette && palette->GetSafeHandle();
    if (selected) {
        previous = dc->SelectPalette(palette->GetSafeHandle(), false);
        dc->RealizePalette();
    }
    // The plan and the tables of a transfer are small, but a failed
    // allocation draws nothing rather than leave the call.
    bool drawn = false;
    try {
        drawn = Transfer(dc, *dest, *src, stretch != FALSE, layout);
    } catch (const std::bad_alloc&) {
        drawn = false;
    }
    // The previous palette goes back even when it was none, so the device
    // never keeps a palette that the caller may delete.
    if (selected) {
        dc->SelectPalette(previous, false);
        dc->RealizePalette();
    }
    return drawn ? rows : 0;
}

int PaintDibRect(CDC* dc, const RECT* dest, HDIB dib, const RECT* src, CPalette* palette)
{
    if (!dest || !src)
        return 0;
    const bool stretch = std::int64_t(dest->right) - dest->left != std::int64_t(src->right) - src->left
                         || std::int64_t(dest->bottom) - dest->top != std::int64_t(src->bottom) - src->top;
    return PaintDib(dc, dest, dib, src, palette, stretch ? TRUE : FALSE);
}

int CDibImage::Draw(CDC* dc, const RECT* dest, const RECT* src, CPalette* palette)
{
    const RECT whole{0, 0, m_nWidth, m_nHeight};
    // Without a palette object the image's own palette is lent for the call.
    CPalette own;
    if (!palette) {
        if (m_hPalette)
            own.Attach(m_hPalette);
        palette = &own;
    }
    const int result = PaintDibRect(dc, dest ? dest : &whole, m_hDib, src ? src : &whole, palette);
    own.Detach();
    return result;
}
