// GIF through giflib: the first frame on the logical screen, as an 8-bit
// picture with its colour table; a transparent colour becomes the alpha
// plane. Later frames are counted, not decoded.
#include "codec.h"
#include "decodelimits.h"

#include "../platform/stringtable.h"
#include "../res/resource.h"

#include <gif_lib.h>

#include <algorithm>
#include <cstring>
#include <new>

namespace {

// An LZW code of at least 3 bits stands for at most 4096 pixels.
constexpr double LZW_DENSITY = 4096.0 * 8.0 / 3.0;

// The file in memory as giflib's read callback sees it; at is the next unread byte and never
// passes size.
struct CSource {
    const BYTE* bytes;
    std::size_t size;
    std::size_t at;
};

// Hands giflib the next count bytes, or fewer at the end of the data. The short return value is
// how giflib learns that the file is cut off. A negative count reads nothing.
int ReadBytes(GifFileType* gif, GifByteType* out, int count)
{
    auto* source = static_cast<CSource*>(gif->UserData);
    const std::size_t taken = std::min<std::size_t>(std::size_t(std::max(count, 0)), source->size - source->at);
    std::memcpy(out, source->bytes + source->at, taken);
    source->at += taken;
    return int(taken);
}

// Closes the giflib handle on each way out of DecodeGif; gif is null when opening failed.
struct CCloser {
    GifFileType* gif;
    ~CCloser()
    {
        int error = 0;
        if (gif)
            DGifCloseFile(gif, &error);
    }
};

std::string GifReason(int error)
{
    if (error == D_GIF_ERR_READ_FAILED || error == D_GIF_ERR_EOF_TOO_SOON)
        return TruncatedReason();
    // GifErrorString gives null for a code it does not know, hence the fallback text.
    const char* text = GifErrorString(error);
    return LibraryReason("giflib", text ? text : "damaged file");
}

// Walks the records of the file in order. Extensions before the first image set the transparent
// colour, the first image is decoded onto the whole logical screen, and later images only add to
// the count. An error before that image is complete fails the read; one after it keeps the
// picture.
bool DecodeGif(const BYTE* bytes, std::size_t size, CDecodedPicture& picture)
{
    CSource source{bytes, size, 0};
    int error = 0;
    CCloser closer{DGifOpen(&source, ReadBytes, &error)};
    GifFileType* gif = closer.gif;
    if (!gif) {
        picture.strReason = GifReason(error);
        return false;
    }
    // Opening has already read the screen size, so the density can be judged before any record.
    // The memory check waits for the first image, when it is known whether an alpha plane is
    // needed.
    const LONG w = gif->SWidth, h = gif->SHeight;
    if (!CheckDensity(w, h, size, LZW_DENSITY, picture.strReason))
        return false;
    // -1 means no transparent colour; giflib uses the same value in TransparentColor when the
    // control block names none.
    int transparent = -1;
    int frames = 0;
    bool decoded = false;
    std::vector<BYTE> line;
    for (;;) {
        GifRecordType record;
        if (DGifGetRecordType(gif, &record) == GIF_ERROR) {
            if (decoded)
                break; // a damaged tail after a whole first frame
            picture.strReason = GifReason(gif->Error);
            return false;
        }
        if (record == TERMINATE_RECORD_TYPE)
            break;
        if (record == EXTENSION_RECORD_TYPE) {
            int code = 0;
            GifByteType* extension = nullptr;
            if (DGifGetExtension(gif, &code, &extension) == GIF_ERROR) {
                if (decoded)
                    break;
                picture.strReason = GifReason(gif->Error);
                return false;
            }
            bool first = true;
            while (extension) {
                // extension[0] is the length of the sub-block and its data starts at extension +
                // 1. A graphics control block holds 4 bytes and comes before the image it applies
                // to, so those after the first image are passed over.
                if (first && code == GRAPHICS_EXT_FUNC_CODE && extension[0] >= 4 && !decoded) {
                    GraphicsControlBlock control;
                    if (DGifExtensionToGCB(extension[0], extension + 1, &control) == GIF_OK)
                        transparent = control.TransparentColor;
                } else if (first && code == COMMENT_EXT_FUNC_CODE) {
                    picture.notes.AddMetadata("comment");
                } else if (first && code == APPLICATION_EXT_FUNC_CODE && extension[0] >= 11
                           && std::memcmp(extension + 1, "XMP DataXMP", 11) == 0) {
                    picture.notes.AddMetadata("XMP");
                }
                // Only the first sub-block names the kind of extension; the rest are its data and
                // must still be read to reach the next record.
                first = false;
                if (DGifGetExtensionNext(gif, &extension) == GIF_ERROR) {
                    // Ends the loop. After a decoded frame the error is not fatal, and the next
                    // record read decides whether to go on.
                    extension = nullptr;
                    if (!decoded) {
                        picture.strReason = GifReason(gif->Error);
                        return false;
                    }
                }
            }
            continue;
        }
        if (record != IMAGE_DESC_RECORD_TYPE)
            continue;
        if (DGifGetImageDesc(gif) == GIF_ERROR) {
            if (decoded)
                break;
            picture.strReason = GifReason(gif->Error);
            return false;
        }
        ++frames;
        if (decoded) {
            // Later frames are skipped code block by code block, undecoded.
            int codeSize = 0;
            GifByteType* block = nullptr;
            if (DGifGetCode(gif, &codeSize, &block) == GIF_ERROR)
                break;
            while (block)
                if (DGifGetCodeNext(gif, &block) == GIF_ERROR)
                    break;
            continue;
        }
        const GifImageDesc& frame = gif->Image;
        // The frame's own colour table goes before the screen's; with neither, the indexes are
        // shown as greys.
        const ColorMapObject* map = frame.ColorMap ? frame.ColorMap : gif->SColorMap;
        RGBQUAD table[256] = {};
        const int colours = map ? std::min(map->ColorCount, 256) : 0;
        for (int i = 0; i < colours; ++i)
            table[i] = RGBQUAD{map->Colors[i].Blue, map->Colors[i].Green, map->Colors[i].Red, 0};
        if (!map) {
            FillGreyTable(table);
        }
        const bool alpha = transparent >= 0;
        // The extra bytes are the line buffer, which has the width of the frame and not of the
        // screen.
        if (!CheckPictureSize(w, h, 8, alpha, std::uint64_t(std::max(frame.Width, 0)), picture.strReason))
            return false;
        picture.hDib = MakeDibBlock(w, h, 8, table, map ? colours : 256);
        try {
            // At least one byte is asked for, even for a frame of width 0, so an empty vector
            // below can only mean that memory ran out.
            line.resize(std::size_t(std::max(frame.Width, 1)));
        } catch (const std::bad_alloc&) {
            line.clear();
        }
        if (!picture.hDib || line.empty() || (alpha && !picture.alpha.Create(w, h))) {
            picture.strReason =
                FormatString(LoadStringText(IDS_REASON_NO_MEMORY), std::to_string(w), std::to_string(h));
            return false;
        }
        CGlobalLock lock(picture.hDib);
        BYTE* rows = GetDibBits(lock.Bytes());
        const std::uint64_t stride = DibStride(w, 8);
        // Pixels outside the first frame show the background colour (and
        // are transparent when the frame has a transparent colour).
        const BYTE background = BYTE(gif->SBackGroundColor);
        for (LONG y = 0; y < h; ++y)
            std::memset(rows + std::uint64_t(y) * stride, alpha ? transparent : background, std::size_t(w));
        if (alpha)
            for (LONG y = 0; y < h; ++y)
                std::memset(picture.alpha.Row(y), 0, std::size_t(w));
        // The rows in the order the file holds them: interlaced frames in
        // four passes.
        static constexpr int START[] = {0, 4, 2, 1}, STEP[] = {8, 8, 4, 2};
        // A frame 10 rows high and interlaced arrives as rows 0, 8, then 4, then 2, 6, then 1, 3,
        // 5, 7, 9.
        const int passes = frame.Interlace ? 4 : 1;
        for (int pass = 0; pass < passes; ++pass)
            for (int row = frame.Interlace ? START[pass] : 0; row < frame.Height;
                 row += frame.Interlace ? STEP[pass] : 1) {
                // Each row is read even if it falls outside the screen, because the LZW data has
                // to be decoded in sequence. A first frame that breaks off is refused, not shown
                // in part.
                if (DGifGetLine(gif, line.data(), frame.Width) == GIF_ERROR) {
                    picture.strReason = GifReason(gif->Error);
                    return false;
                }
                const LONG y = frame.Top + row;
                if (y < 0 || y >= h)
                    continue;
                // The block is stored bottom-up while y counts from the top: with h = 10, y = 0
                // goes to stored row 9. The alpha plane is addressed by y directly.
                BYTE* target = rows + std::uint64_t(h - 1 - y) * stride;
                BYTE* plane = alpha ? picture.alpha.Row(y) : nullptr;
                for (int x = 0; x < frame.Width; ++x) {
                    // A frame may reach past the screen on either side. With Left = 5, w = 8 and
                    // Width = 6, only x = 0 to 2 are kept.
                    const LONG at = frame.Left + x;
                    if (at < 0 || at >= w)
                        continue;
                    target[at] = line[std::size_t(x)];
                    if (plane)
                        plane[at] = line[std::size_t(x)] == transparent ? 0 : 255;
                }
            }
        decoded = true;
    }
    // The file ended in good order but held no image.
    if (!decoded) {
        picture.strReason = GifReason(D_GIF_ERR_NO_IMAG_DSCR);
        return false;
    }
    if (frames > 1)
        picture.notes.nFurtherFrames = frames - 1;
    return true;
}

} // namespace

// The null stands where JPEG_CODEC has its encoder: GIF is read, not written.
const CPictureCodec GIF_CODEC{EPictureForm::Gif, "giflib", DecodeGif, nullptr};
