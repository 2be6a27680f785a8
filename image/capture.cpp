/*
 * Turns what a window shows into a packed DIB held in one memory block. CaptureWindowDib settles
 * the area, has the window fill a device bitmap and, on palette displays, builds a palette from
 * the system's entries. It passes both to ConvertBitmapToDib, which writes header, colour table
 * and pixel rows one behind the other. A null handle reports failure at each stage, and
 * CaptureWindow replaces its picture only when a block comes back.
 */
#include "capture.h"

#include "bmpfile.h"
#include "pixels.h"

#include <cstring>
#include <limits>
#include <memory>
#include <unordered_map>
#include <vector>

namespace {

// Rounds up to the next depth written here, so 2 gives 4, 5 gives 8, and 16 or 32 give 24.
int DibDepthForDevice(int deviceBits)
{
    if (deviceBits <= 1)
        return 1;
    if (deviceBits <= 4)
        return 4;
    if (deviceBits <= 8)
        return 8;
    return 24;
}

// The colour table of a palette-based capture: the palette's first entries,
// or a black-to-white ramp when there is no palette, padded with black.
std::vector<RGBQUAD> ColourTableFor(HPALETTE palette, int colours)
{
    // Starting from black covers the entries a short palette leaves unset. With colours 0 (24-bit
    // output) the table is empty and neither loop runs.
    std::vector<RGBQUAD> table(std::size_t(colours), RGBQUAD{0, 0, 0, 0});
    if (palette && !palette->entries.empty()) {
        for (int i = 0; i < colours && std::size_t(i) < palette->entries.size(); ++i) {
            const PALETTEENTRY& entry = palette->entries[std::size_t(i)];
            table[std::size_t(i)] = RGBQUAD{entry.peBlue, entry.peGreen, entry.peRed, 0};
        }
        return table;
    }
    for (int i = 0; i < colours; ++i) {
        // For 16 colours the step is 255 / 15 = 17, giving 0, 17, 34 up to 255; for 2 colours it
        // gives 0 and 255.
        const BYTE level = BYTE(colours > 1 ? i * 255 / (colours - 1) : 0);
        table[std::size_t(i)] = RGBQUAD{level, level, level, 0};
    }
    return table;
}

int NearestEntry(const std::vector<RGBQUAD>& table, std::uint32_t colour)
{
    const int red = DeviceRed(colour), green = DeviceGreen(colour), blue = DeviceBlue(colour);
    int best = 0;
    long bestDistance = std::numeric_limits<long>::max();
    for (std::size_t i = 0; i < table.size(); ++i) {
        const long dr = table[i].rgbRed - red, dg = table[i].rgbGreen - green, db = table[i].rgbBlue - blue;
        const long distance = dr * dr + dg * dg + db * db;
        // The strict comparison keeps the lowest index on a tie, so black matches the first black
        // entry and not the padding behind it.
        if (distance < bestDistance) {
            bestDistance = distance;
            best = int(i);
        }
    }
    return best;
}

} // namespace

HDIB ConvertBitmapToDib(HBITMAP bitmap, HPALETTE palette)
{
    if (!bitmap || !bitmap->IsValid())
        return nullptr;
    const int depth = DibDepthForDevice(bitmap->nBitsPerPixel);
    const int colours = depth <= 8 ? 1 << depth : 0;
    const std::uint64_t stride = DibStride(bitmap->nWidth, depth);
    const std::uint64_t imageBytes = stride * std::uint64_t(bitmap->nHeight);
    const std::uint64_t tableBytes = std::uint64_t(colours) * sizeof(RGBQUAD);
    // biSizeImage is a DWORD and could not hold a larger size; the product is formed in 64 bits so
    // that this test sees the real value.
    if (imageBytes > std::numeric_limits<DWORD>::max())
        return nullptr;

    HDIB dib = GlobalAlloc(sizeof(BITMAPINFOHEADER) + tableBytes + imageBytes, BMP_BLOCK_PAGE_OFFSET);
    if (!dib)
        return nullptr;
    CGlobalLock lock(dib);
    BYTE* bytes = lock.Bytes();
    BITMAPINFOHEADER header{};
    header.biSize = sizeof(BITMAPINFOHEADER);
    header.biWidth = bitmap->nWidth;
    header.biHeight = bitmap->nHeight;
    header.biPlanes = 1;
    header.biBitCount = WORD(depth);
    header.biCompression = BI_RGB;
    header.biSizeImage = DWORD(imageBytes);
    header.biClrUsed = DWORD(colours);
    std::memcpy(bytes, &header, sizeof header);

    const std::vector<RGBQUAD> table = ColourTableFor(palette, colours);
    if (!table.empty())
        std::memcpy(bytes + sizeof header, table.data(), tableBytes);
    BYTE* rows = bytes + sizeof header + tableBytes;

    // Remembers the index found for each colour, so the search through up to 256 entries runs once
    // per distinct colour and not once per pixel. The key leaves out the top byte of the pixel
    // word.
    std::unordered_map<std::uint32_t, int> indexCache;
    for (int y = 0; y < bitmap->nHeight; ++y) {
        // Device rows are top-down, DIB rows bottom-up.
        BYTE* row = rows + std::uint64_t(bitmap->nHeight - 1 - y) * stride;
        const std::uint32_t* source = bitmap->pixels.data() + std::size_t(y) * std::size_t(bitmap->nWidth);
        for (int x = 0; x < bitmap->nWidth; ++x) {
            const std::uint32_t colour = source[x];
            if (depth == 24) {
                StoreDevicePixel24(row + 3 * x, colour);
                continue;
            }
            auto found = indexCache.find(colour & 0xFFFFFFu);
            if (found == indexCache.end())
                found = indexCache.emplace(colour & 0xFFFFFFu, NearestEntry(table, colour)).first;
            const unsigned index = unsigned(found->second);
            if (depth == 8)
                StoreIndexAt<8>(row, x, index);
            else if (depth == 4)
                StoreIndexAt<4>(row, x, index);
            else
                StoreIndexAt<1>(row, x, index);
        }
    }
    return dib;
}

HDIB CaptureWindowDib(CWnd* window, const RECT* rect)
{
    if (!window)
        return nullptr;
    // The default is the whole window, in the window's own coordinates: for
    // the desktop this is the screen from its origin.
    RECT area;
    if (rect) {
        area = *rect;
    } else {
        const RECT bounds = window->GetWindowRect();
        area = RECT{0, 0, bounds.right - bounds.left, bounds.bottom - bounds.top};
    }
    // An empty or inverted rectangle ends here, before the window is asked for pixels.
    if (area.right <= area.left || area.bottom <= area.top)
        return nullptr;

    CDeviceBitmap bitmap;
    if (!window->GrabBitmap(area, bitmap) || !bitmap.IsValid())
        return nullptr;

    // Stays empty unless the display uses a palette.
    CPalette palette;
    if (IsPaletteDisplay()) {
        std::vector<BYTE> record(sizeof(LOGPALETTE) + MAX_PALETTE_ENTRIES * sizeof(PALETTEENTRY));
        auto* logical = reinterpret_cast<LOGPALETTE*>(record.data());
        logical->palVersion = 0x300;
        logical->palNumEntries = WORD(GetSystemPaletteEntries(0, MAX_PALETTE_ENTRIES, logical->palPalEntry));
        palette.Attach(CreatePalette(logical));
        // Only the stated depth changes, as the pixels are 32-bit words at every depth. It makes
        // ConvertBitmapToDib match them to the palette; left above 8, they would come out as
        // 24-bit colour.
        if (bitmap.nBitsPerPixel > 8)
            bitmap.nBitsPerPixel = 8;
    }
    return ConvertBitmapToDib(&bitmap, palette.GetSafeHandle());
}

void CDibImage::CaptureWindow(CWnd* window, const RECT* rect)
{
    if (HDIB dib = CaptureWindowDib(window, rect))
        Attach(dib);
}
