// The per-pixel helpers every operation shares: packed colours and their
// channels, channel clipping, 24-bit pixel bytes, index pixels, and the
// device pixels of drawing targets and captured bitmaps.
#pragma once

#include "../platform/wintypes.h"

#include <cstdint>

// Packed colour 0x00BBGGRR from three channels (each taken modulo 256).
constexpr DWORD PackColour(int red, int green, int blue)
{
    return DWORD(red & 0xFF) | (DWORD(green & 0xFF) << 8) | (DWORD(blue & 0xFF) << 16);
}
constexpr int RedOf(DWORD colour)
{
    return int(colour & 0xFF);
}
constexpr int GreenOf(DWORD colour)
{
    return int((colour >> 8) & 0xFF);
}
constexpr int BlueOf(DWORD colour)
{
    return int((colour >> 16) & 0xFF);
}
// R + G + B, the key by which the median orders its samples.
constexpr int ChannelSum(DWORD colour)
{
    return RedOf(colour) + GreenOf(colour) + BlueOf(colour);
}

// Clips a computed channel to 0..255: 255 or more gives 255, then 0 or less
// gives 0.
constexpr int ClampChannel(std::int64_t value)
{
    if (value >= 255)
        return 255;
    if (value <= 0)
        return 0;
    return int(value);
}

// The channel of a convolution: sum / divisor (truncating toward zero) +
// bias, all in 64 bits, then clipped.
constexpr BYTE FinishChannel(std::int64_t sum, int divisor, int bias)
{
    return BYTE(ClampChannel((divisor == 1 ? sum : sum / divisor) + bias));
}

// A 24-bit pixel lies in its row as the bytes blue, green, red.
inline DWORD LoadPixel24(const BYTE* pixel)
{
    return DWORD(pixel[2]) | (DWORD(pixel[1]) << 8) | (DWORD(pixel[0]) << 16);
}
inline void StorePixel24(BYTE* pixel, DWORD colour)
{
    pixel[0] = BYTE(colour >> 16);
    pixel[1] = BYTE(colour >> 8);
    pixel[2] = BYTE(colour);
}

// Colour-table index of pixel x in a row of 1, 4 or 8 bits per pixel. The
// leftmost pixel of a byte sits in its most significant bits.
template <int Bits>
inline unsigned IndexAt(const BYTE* row, std::int64_t x)
{
    if constexpr (Bits == 1)
        return (row[x / 8] >> (7 - x % 8)) & 1u;
    else if constexpr (Bits == 4)
        return x % 2 == 0 ? row[x / 2] >> 4 : row[x / 2] & 0x0Fu;
    else
        return row[x];
}

// Writes index (its low Bits bits) into pixel x of a row of 1, 4 or 8 bits
// per pixel, keeping the other pixels of its byte.
template <int Bits>
inline void StoreIndexAt(BYTE* row, std::int64_t x, unsigned index)
{
    if constexpr (Bits == 8) {
        row[x] = BYTE(index);
    } else {
        constexpr int perByte = 8 / Bits;
        constexpr unsigned mask = (1u << Bits) - 1;
        const int shift = int(perByte - 1 - x % perByte) * Bits;
        BYTE& byte = row[x / perByte];
        byte = BYTE((byte & ~(mask << shift)) | ((index & mask) << shift));
    }
}

// ---- Device pixels ----
//
// A drawing target's raster and a captured bitmap hold device pixels,
// 0xAARRGGBB: blue in bits 0 to 7, green in 8 to 15, red in 16 to 23 (in
// memory the bytes blue, green, red of a 24-bit pixel, then alpha).

constexpr std::uint32_t DEVICE_OPAQUE_BLACK = 0xFF000000u;

// The opaque device pixel of three channels.
constexpr std::uint32_t DevicePixel(int red, int green, int blue)
{
    return DEVICE_OPAQUE_BLACK | std::uint32_t(red & 0xFF) << 16 | std::uint32_t(green & 0xFF) << 8
           | std::uint32_t(blue & 0xFF);
}
constexpr int DeviceRed(std::uint32_t device)
{
    return int((device >> 16) & 0xFF);
}
constexpr int DeviceGreen(std::uint32_t device)
{
    return int((device >> 8) & 0xFF);
}
constexpr int DeviceBlue(std::uint32_t device)
{
    return int(device & 0xFF);
}

// The opaque device pixel of the bytes blue, green, red of a 24-bit pixel
// or a colour-table entry.
inline std::uint32_t DevicePixelOf24(const BYTE* pixel)
{
    return DevicePixel(pixel[2], pixel[1], pixel[0]);
}
// Writes the colour of a device pixel as a 24-bit pixel's bytes.
inline void StoreDevicePixel24(BYTE* pixel, std::uint32_t device)
{
    pixel[0] = BYTE(DeviceBlue(device));
    pixel[1] = BYTE(DeviceGreen(device));
    pixel[2] = BYTE(DeviceRed(device));
}

// Where the pixel at column x, row y (rows from the top) of a w x h picture
// lands when the picture is turned to an EXIF orientation (1 to 8, as a
// camera records it; 5 to 8 swap the sides, so the turned picture is h x w).
struct COrientedPlace {
    LONG x;
    LONG y;
};
constexpr COrientedPlace OrientedPlace(int orientation, LONG x, LONG y, LONG w, LONG h)
{
    switch (orientation) {
    case 2: return {w - 1 - x, y};
    case 3: return {w - 1 - x, h - 1 - y};
    case 4: return {x, h - 1 - y};
    case 5: return {y, x};
    case 6: return {h - 1 - y, x};
    case 7: return {h - 1 - y, w - 1 - x};
    case 8: return {y, w - 1 - x};
    default: return {x, y};
    }
}
