/*
 * Makes the 24-bit pictures that paste and copy work with, and the BMP bytes of such a picture. A
 * pasted file goes through the general reader, takes over the alpha plane that came beside its
 * pixels and is drawn as 24 bits if need be. For a copy, the selection is cut to the picture, the
 * pixels are taken from a 24-bit source and the matching part of the alpha plane follows. A false
 * return can leave the output picture partly made.
 */
#include "pastepicture.h"

#include "decodelimits.h"
#include "picturefile.h"
#include "render24.h"

#include "../image/alphaplane.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>
#include <utility>

bool MakePastePicture(CDibImage& picture, std::string* reason)
{
    if (!picture.GetDibHandle() || picture.GetWidth() <= 0 || picture.GetHeight() <= 0) {
        if (reason)
            *reason = LibraryReason("Imagora", "the picture is empty");
        return false;
    }
    // Depth alone is not enough: a 24-bit block whose rows cannot be addressed directly is drawn
    // anew as well.
    if (picture.Is24Bit() && picture.CanAccessPixels())
        return true;
    if (RenderTo24Bit(picture))
        return true;
    if (reason)
        *reason = LibraryReason("Imagora", "not enough memory for the picture as 24 bits");
    return false;
}

bool LoadPastePicture(const std::string& path, CDibImage& picture, std::string* reason)
{
    CPictureExtras extras;
    std::string why;
    // why stays empty when the reader gives no cause, for instance for a name without a picture
    // extension; the general text then stands in.
    if (!LoadPicture(path, picture, extras, &why) || !picture.GetDibHandle()) {
        if (reason)
            *reason = why.empty() ? LibraryReason("Imagora", path + " is not a picture Imagora opens") : why;
        return false;
    }
    // The plane is attached before the picture is drawn as 24 bits, so that the drawing has it to
    // keep.
    if (!picture.SetAlpha(std::move(extras.alpha))) {
        if (reason)
            *reason = LibraryReason("Imagora", "out of memory");
        return false;
    }
    return MakePastePicture(picture, reason);
}

bool MakeCopyPicture(const CDibImage& image, CDibImage& picture, std::string* reason)
{
    const auto refuse = [reason](const char* why) {
        if (reason)
            *reason = LibraryReason("Imagora", why);
        return false;
    };
    if (!image.GetDibHandle() || image.GetWidth() <= 0 || image.GetHeight() <= 0)
        return refuse("the picture is empty");
    // The selection cut at the picture's edges; none, or one that holds no
    // pixel of the picture, stands for the whole picture.
    CSelectionBounds bounds{0, 0, image.GetWidth(), image.GetHeight()};
    if (const CImageSelection* selection = image.GetSelection()) {
        RECT rect;
        selection->GetRect(&rect);
        const CSelectionBounds selected = BoundsOf(rect);
        // The sums are made in 64 bits, as left plus width may pass the range of LONG. On a
        // picture 100 wide, a selection at -10 of width 50 gives left 0 and right 40; one at 120
        // of width 30 gives left 120 and right 100, so bounds keeps the whole picture.
        const std::int64_t left = std::max<std::int64_t>(selected.left, 0);
        const std::int64_t top = std::max<std::int64_t>(selected.top, 0);
        const std::int64_t right =
            std::min<std::int64_t>(std::int64_t(selected.left) + selected.width, image.GetWidth());
        const std::int64_t bottom =
            std::min<std::int64_t>(std::int64_t(selected.top) + selected.height, image.GetHeight());
        if (!selected.IsEmpty() && right > left && bottom > top)
            bounds = {LONG(left), LONG(top), LONG(right - left), LONG(bottom - top)};
    }

    const CDibImage* source = &image;
    CDibImage rendered;
    if (!image.Is24Bit() || !image.CanAccessPixels()) {
        rendered.Assign(image);
        if (!rendered.GetDibHandle() || !RenderTo24Bit(rendered))
            return refuse("not enough memory for the picture as 24 bits");
        source = &rendered;
    }
    if (!picture.CreateBlank(bounds.width, bounds.height, 24, false))
        return refuse("not enough memory for the copy");
    {
        CGlobalLock from(source->GetDibHandle());
        CGlobalLock to(picture.GetDibHandle());
        if (!from || !to)
            return refuse("not enough memory for the copy");
        BYTE* fromBits = GetDibBits(from.Bytes());
        BYTE* toBits = GetDibBits(to.Bytes());
        const std::size_t stride = std::size_t(picture.GetStride());
        for (LONG y = 0; y < bounds.height; ++y) {
            BYTE* row = picture.GetPixelAddress(0, y, toBits);
            // The row's padding too, so that every byte of the block is set.
            std::memset(row, 0, stride);
            // Each picture works out its own row address, so the two strides may differ. Only the
            // pixels are copied: a row 5 pixels wide takes 15 bytes of a 16-byte stride.
            std::memcpy(row, source->GetPixelAddress(bounds.left, bounds.top + y, fromBits),
                        std::size_t(bounds.width) * 3);
        }
    }
    if (const CAlphaPlane* alpha = source->GetAlpha()) {
        // A source with alpha must give a copy with alpha, so a cut that leaves no plane behind
        // counts as a failure too.
        if (!picture.SetAlpha(alpha->Cropped(bounds)) || !picture.GetAlpha())
            return refuse("out of memory");
    }
    return true;
}

bool BmpFileBytesOf(const CDibImage& picture, std::vector<BYTE>& bytes)
{
    if (!picture.GetDibHandle() || !picture.Is24Bit() || !picture.CanAccessPixels())
        return false;
    CGlobalLock lock(picture.GetDibHandle());
    if (!lock)
        return false;
    const BYTE* block = lock.Bytes();
    // The distance from the block's start to its rows. With a 40-byte header and a 2 by 2 picture
    // (stride 8), the block has 56 bytes, the file 70, and the rows start at 54 in the file.
    const std::uint64_t pixelOffset = std::uint64_t(GetDibBits(block) - block);
    const std::uint64_t blockBytes =
        pixelOffset + std::uint64_t(picture.GetStride()) * std::uint64_t(picture.GetHeight());
    const std::uint64_t fileBytes = sizeof(BITMAPFILEHEADER) + blockBytes;
    if (fileBytes > 0xFFFFFFFFull)
        return false;
    try {
        // Zeroing also sets the two reserved words, which nothing below writes.
        bytes.assign(std::size_t(fileBytes), 0);
    } catch (const std::bad_alloc&) {
        return false;
    }
    // The file header, little-endian: "BM", the file's size, two reserved
    // words and the offset of the pixel rows.
    const auto put32 = [&bytes](std::size_t at, std::uint32_t value) {
        for (int i = 0; i < 4; ++i)
            bytes[at + std::size_t(i)] = BYTE(value >> (8 * i));
    };
    bytes[0] = 'B';
    bytes[1] = 'M';
    put32(2, std::uint32_t(fileBytes));
    put32(10, std::uint32_t(sizeof(BITMAPFILEHEADER) + pixelOffset));
    std::memcpy(bytes.data() + sizeof(BITMAPFILEHEADER), block, std::size_t(blockBytes));
    return true;
}
