/*
 * Reads the orientation number from a picture's Exif data and makes a turned or mirrored copy of
 * its DIB. ExifOrientation gives a value from 1 to 8, falling back to 1, the upright position,
 * when the data is missing or unusable. OrientDib takes such a value, makes a block of the final
 * size with MakeDibBlock, and moves each pixel to the place OrientedPlace names.
 */
#include "orientation.h"

#include "decodelimits.h"
#include "../image/pixels.h"

#include <libexif/exif-data.h>

#include <cstring>

int ExifOrientation(const std::vector<BYTE>& exif)
{
    // An Exif block comes from one JPEG marker, whose length field has 16 bits.
    if (exif.empty() || exif.size() > 0xFFFF)
        return 1;
    ExifData* data = exif_data_new_from_data(exif.data(), unsigned(exif.size()));
    if (!data)
        return 1;
    int orientation = 1;
    // Type and size are checked before the two bytes are read in the byte order the Exif data
    // states.
    if (ExifEntry* entry = exif_content_get_entry(data->ifd[EXIF_IFD_0], EXIF_TAG_ORIENTATION))
        if (entry->format == EXIF_FORMAT_SHORT && entry->components >= 1 && entry->data && entry->size >= 2)
            orientation = exif_get_short(entry->data, exif_data_get_byte_order(data));
    exif_data_unref(data);
    return orientation >= 1 && orientation <= 8 ? orientation : 1;
}

// Returns a new block and neither changes nor frees dib; null means no lock, another depth than 8
// or 24 bits, or no memory.
HDIB OrientDib(HDIB dib, int orientation)
{
    CGlobalLock lock(dib);
    if (!lock)
        return nullptr;
    BITMAPINFOHEADER info;
    std::memcpy(&info, lock.Bytes(), sizeof info);
    const int bits = info.biBitCount;
    if (bits != 8 && bits != 24)
        return nullptr;
    const LONG w = info.biWidth, h = info.biHeight;
    // Orientations 5 to 8 include a quarter turn, so 4000 x 3000 becomes 3000 x 4000.
    const bool swap = orientation >= 5;
    const LONG tw = swap ? h : w, th = swap ? w : h;
    RGBQUAD* table = bits == 8 ? reinterpret_cast<RGBQUAD*>(lock.Bytes() + sizeof info) : nullptr;
    HDIB turned = MakeDibBlock(tw, th, bits, table, bits == 8 ? 256 : 0);
    CGlobalLock target(turned);
    if (!target) {
        GlobalFree(turned);
        return nullptr;
    }
    const int bytes = bits / 8;
    const BYTE* from = GetDibBits(lock.Bytes());
    BYTE* to = GetDibBits(target.Bytes());
    const std::uint64_t fromStride = DibStride(w, bits), toStride = DibStride(tw, bits);
    for (LONG y = 0; y < h; ++y) {
        // x, y and the place are counted from the top, so both blocks need the bottom-up flip,
        // each with its own height and stride.
        const BYTE* row = from + std::uint64_t(h - 1 - y) * fromStride;
        for (LONG x = 0; x < w; ++x) {
            const COrientedPlace place = OrientedPlace(orientation, x, y, w, h);
            const LONG tx = place.x, ty = place.y;
            std::memcpy(to + std::uint64_t(th - 1 - ty) * toStride + std::uint64_t(tx) * bytes,
                        row + std::uint64_t(x) * bytes, std::size_t(bytes));
        }
    }
    return turned;
}
