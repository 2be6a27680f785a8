// Tiny images built in code for the core tests: 24-bit pictures filled with
// a colour or a function of (x, y), index pictures with a colour table of
// their own, and reading a pixel back.
#pragma once

#include "image/alphaplane.h"
#include "image/dibimage.h"

#include <cstring>
#include <functional>
#include <utility>
#include <vector>

namespace fixtures {

// Packed colour 0x00BBGGRR, the value ReadPixel gives for a 24-bit pixel.
constexpr DWORD Rgb(int red, int green, int blue)
{
    return DWORD(red & 0xFF) | (DWORD(green & 0xFF) << 8) | (DWORD(blue & 0xFF) << 16);
}

// Makes image a width x height 24-bit picture whose pixel (x, y) is
// colour(x, y); true on success. The selection is the whole picture.
inline bool Make24(CDibImage& image, int width, int height, const std::function<DWORD(int, int)>& colour)
{
    if (!image.CreateBlank(width, height, 24))
        return false;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const DWORD value = colour(x, y);
            if (!image.WritePixel(x, y, &value))
                return false;
        }
    return true;
}

// A 24-bit picture of one colour.
inline bool Make24(CDibImage& image, int width, int height, DWORD fill)
{
    return Make24(image, width, height, [fill](int, int) { return fill; });
}

// Makes image a width x height picture of 1, 4 or 8 bits whose colour table
// is table (biClrUsed = table.size()) and whose pixel (x, y) holds the index
// index(x, y); true on success. The display palette is built from the table.
inline bool MakeIndexed(CDibImage& image, int width, int height, int bits, const std::vector<RGBQUAD>& table,
                        const std::function<DWORD(int, int)>& index)
{
    BITMAPINFOHEADER header{};
    header.biSize = sizeof header;
    header.biWidth = width;
    header.biHeight = height;
    header.biPlanes = 1;
    header.biBitCount = WORD(bits);
    header.biClrUsed = DWORD(table.size());
    const std::uint64_t stride = DibStride(width, bits);
    const std::uint64_t tableBytes = table.size() * sizeof(RGBQUAD);
    HDIB dib = GlobalAlloc(sizeof header + tableBytes + stride * std::uint64_t(height));
    if (!dib)
        return false;
    {
        CGlobalLock lock(dib);
        std::memcpy(lock.Bytes(), &header, sizeof header);
        if (!table.empty())
            std::memcpy(lock.Bytes() + sizeof header, table.data(), tableBytes);
    }
    if (!image.Attach(dib))
        return false;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const DWORD value = index(x, y);
            if (!image.WritePixel(x, y, &value))
                return false;
        }
    return true;
}

// A colour-table entry from red, green, blue.
constexpr RGBQUAD Entry(int red, int green, int blue)
{
    return RGBQUAD{BYTE(blue), BYTE(green), BYTE(red), 0};
}

// The value ReadPixel gives for (x, y), or 0xFFFFFFFF when it fails.
inline DWORD PixelAt(const CDibImage& image, int x, int y)
{
    DWORD value = 0xFFFFFFFF;
    if (!image.ReadPixel(x, y, &value))
        return 0xFFFFFFFF;
    return value;
}

// Every pixel value in walk order (rows top to bottom, columns left to right).
inline std::vector<DWORD> AllPixels(const CDibImage& image)
{
    std::vector<DWORD> values;
    for (int y = 0; y < image.GetHeight(); ++y)
        for (int x = 0; x < image.GetWidth(); ++x)
            values.push_back(PixelAt(image, x, y));
    return values;
}

// True when both images hold blocks of the same size and bytes (or both
// hold none).
inline bool SameBlock(const CDibImage& first, const CDibImage& second)
{
    if (!first.GetDibHandle() || !second.GetDibHandle())
        return !first.GetDibHandle() && !second.GetDibHandle();
    const std::uint64_t size = GlobalSize(first.GetDibHandle());
    if (size != GlobalSize(second.GetDibHandle()))
        return false;
    CGlobalLock a(first.GetDibHandle());
    CGlobalLock b(second.GetDibHandle());
    return std::memcmp(a.Bytes(), b.Bytes(), size) == 0;
}

// Gives image an alpha plane whose pixel (x, y) is alpha(x, y); true on
// success.
inline bool GiveAlpha(CDibImage& image, const std::function<int(int, int)>& alpha)
{
    CAlphaPlane plane;
    if (!plane.Create(image.GetWidth(), image.GetHeight()))
        return false;
    for (int y = 0; y < image.GetHeight(); ++y)
        for (int x = 0; x < image.GetWidth(); ++x)
            plane.Row(y)[x] = BYTE(alpha(x, y));
    return image.SetAlpha(std::move(plane)) && image.GetAlpha();
}

// The alpha of every pixel in walk order; empty without a plane.
inline std::vector<int> AllAlpha(const CDibImage& image)
{
    std::vector<int> values;
    if (const CAlphaPlane* plane = image.GetAlpha())
        for (int y = 0; y < plane->GetHeight(); ++y)
            for (int x = 0; x < plane->GetWidth(); ++x)
                values.push_back(plane->Row(y)[x]);
    return values;
}

// Replaces the selection with the rectangle (left, top, right, bottom).
inline void Select(CDibImage& image, LONG left, LONG top, LONG right, LONG bottom)
{
    image.SetSelection(new CImageSelection(RECT{left, top, right, bottom}));
}

} // namespace fixtures
