// PNG through libpng. libpng reports errors by longjmp, so the functions
// that call it keep no object with a destructor alive across the jump: all
// they own lies in a plain state record that the caller frees.
#include "codec.h"
#include "decodelimits.h"

#include "../platform/stringtable.h"
#include "../res/resource.h"

#include <png.h>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <new>

namespace {

// Deflate gives at most 1032 bytes for one byte of its stream.
constexpr double DEFLATE_DENSITY = 1032.0;

png_voidp Allocate(png_structp, png_alloc_size_t size)
{
    return ::operator new(size, std::nothrow);
}

void Release(png_structp, png_voidp memory)
{
    ::operator delete(memory);
}

struct CReadState {
    const BYTE* bytes = nullptr;
    std::size_t size = 0;
    std::size_t at = 0;
    char message[256] = {};
    bool truncated = false;
    bool reasonSet = false;
    std::uint32_t animationFrames = 0;
    BYTE* row = nullptr;   // one decoded row with alpha, or the whole picture when interlaced
    HDIB locked = nullptr; // the block while its rows are written
};

void OnError(png_structp png, png_const_charp message)
{
    auto* state = static_cast<CReadState*>(png_get_error_ptr(png));
    if (state && !state->reasonSet)
        std::snprintf(state->message, sizeof state->message, "%s", message);
    png_longjmp(png, 1);
}

void OnWarning(png_structp, png_const_charp) {}

void ReadBytes(png_structp png, png_bytep out, png_size_t count)
{
    auto* state = static_cast<CReadState*>(png_get_io_ptr(png));
    if (count > state->size - state->at) {
        state->truncated = true;
        png_error(png, "the file ends early");
    }
    std::memcpy(out, state->bytes + state->at, count);
    state->at += count;
}

int OnUnknownChunk(png_structp png, png_unknown_chunkp chunk)
{
    auto* state = static_cast<CReadState*>(png_get_user_chunk_ptr(png));
    if (std::memcmp(chunk->name, "acTL", 4) == 0 && chunk->size >= 4)
        state->animationFrames = (std::uint32_t(chunk->data[0]) << 24) | (std::uint32_t(chunk->data[1]) << 16)
                                 | (std::uint32_t(chunk->data[2]) << 8) | chunk->data[3];
    return 1;
}

void NoteMetadata(png_structp png, png_infop info, CDecodedPicture& picture)
{
    png_textp texts = nullptr;
    int count = 0;
    if (png_get_text(png, info, &texts, &count) > 0)
        for (int i = 0; i < count; ++i)
            picture.notes.AddMetadata(std::strcmp(texts[i].key, "XML:com.adobe.xmp") == 0 ? "XMP" : "text");
    png_uint_32 exifBytes = 0;
    png_bytep exif = nullptr;
    if (png_get_eXIf_1(png, info, &exifBytes, &exif) != 0 && exifBytes > 0)
        picture.notes.AddMetadata("EXIF");
}

// Everything between png_read_info and the end of the pixels. Returns false
// after a libpng error.
bool ReadPixels(png_structp png, png_infop info, CReadState& state, CDecodedPicture& picture)
{
    if (setjmp(png_jmpbuf(png)))
        return false;
    png_set_read_user_chunk_fn(png, &state, OnUnknownChunk);
    png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_ALWAYS, reinterpret_cast<png_const_bytep>("acTL"), 1);
    png_read_info(png, info);
    png_uint_32 width = 0, height = 0;
    int depth = 0, colourType = 0, interlace = 0;
    png_get_IHDR(png, info, &width, &height, &depth, &colourType, &interlace, nullptr, nullptr);
    const int channels = png_get_channels(png, info);
    if (width > 0x7FFFFFFF || height > 0x7FFFFFFF) {
        std::snprintf(state.message, sizeof state.message, "%s", "");
        picture.strReason = UnsupportedReason("size");
        state.reasonSet = true;
        return false;
    }
    const LONG w = LONG(width), h = LONG(height);
    if (!CheckDensity(w, h, state.size, DEFLATE_DENSITY * 8.0 / double(channels * depth), picture.strReason)) {
        state.reasonSet = true;
        return false;
    }

    const bool palette = colourType == PNG_COLOR_TYPE_PALETTE;
    const bool transparency = png_get_valid(png, info, PNG_INFO_tRNS) != 0;
    if (depth == 16) {
        png_set_scale_16(png);
        picture.notes.bDeepChannels = true;
    }
    if (palette) {
        png_set_packing(png);
    } else {
        if (colourType == PNG_COLOR_TYPE_GRAY && depth < 8)
            png_set_expand_gray_1_2_4_to_8(png);
        if (transparency)
            png_set_tRNS_to_alpha(png);
        png_set_bgr(png);
    }
    const int passes = png_set_interlace_handling(png);
    png_read_update_info(png, info);
    const bool grey = !(png_get_color_type(png, info) & PNG_COLOR_MASK_COLOR) && !palette;
    const bool alpha = (png_get_color_type(png, info) & PNG_COLOR_MASK_ALPHA) != 0 || (palette && transparency);
    const int bits = palette || grey ? 8 : 24;
    const std::size_t rowBytes = png_get_rowbytes(png, info);
    const bool split = (png_get_color_type(png, info) & PNG_COLOR_MASK_ALPHA) != 0;
    const std::uint64_t scratch = split ? (passes > 1 ? rowBytes * std::uint64_t(h) : rowBytes) : 0;
    if (!CheckPictureSize(w, h, bits, alpha, scratch, picture.strReason)) {
        state.reasonSet = true;
        return false;
    }

    RGBQUAD table[256] = {};
    int colours = 0;
    if (palette) {
        png_colorp entries = nullptr;
        png_get_PLTE(png, info, &entries, &colours);
        colours = std::clamp(colours, 0, 256);
        for (int i = 0; i < colours; ++i)
            table[i] = RGBQUAD{entries[i].blue, entries[i].green, entries[i].red, 0};
    }
    picture.hDib = MakeDibBlock(w, h, bits, palette ? table : nullptr, palette ? colours : 256);
    if (!picture.hDib || (alpha && !picture.alpha.Create(w, h))) {
        picture.strReason = FormatString(LoadStringText(IDS_REASON_NO_MEMORY), std::to_string(w), std::to_string(h));
        state.reasonSet = true;
        return false;
    }
    NoteMetadata(png, info, picture);
    if (png_get_valid(png, info, PNG_INFO_iCCP)) {
        png_charp name = nullptr;
        int compression = 0;
        png_bytep profile = nullptr;
        png_uint_32 length = 0;
        if (png_get_iCCP(png, info, &name, &compression, &profile, &length) && length > 0)
            picture.icc.assign(profile, profile + length);
    }

    // Locked by hand: a lock object would not be released by the jump.
    BYTE* bits0 = GetDibBits(static_cast<BYTE*>(GlobalLock(picture.hDib)));
    state.locked = picture.hDib;
    const std::uint64_t stride = DibStride(w, bits);
    auto dibRow = [&](LONG y) { return bits0 + std::uint64_t(h - 1 - y) * stride; };
    if (!split) {
        // Rows go straight into the block, every pass of an interlaced picture.
        for (int pass = 0; pass < passes; ++pass)
            for (LONG y = 0; y < h; ++y)
                png_read_row(png, dibRow(y), nullptr);
    } else {
        // With alpha a row is read whole and then split; the passes of an
        // interlaced picture need every row kept until the last.
        const std::uint64_t scratchRows = passes > 1 ? std::uint64_t(h) : 1;
        state.row = static_cast<BYTE*>(::operator new(rowBytes* scratchRows, std::nothrow));
        if (!state.row)
            png_error(png, "out of memory");
        std::memset(state.row, 0, rowBytes * scratchRows);
        const int stepBytes = grey ? 2 : 4;
        auto splitRow = [&](LONG y, const BYTE* source) {
            BYTE* target = dibRow(y);
            BYTE* plane = picture.alpha.Row(y);
            for (LONG x = 0; x < w; ++x) {
                std::memcpy(target + std::size_t(x) * std::size_t(stepBytes - 1),
                            source + std::size_t(x) * std::size_t(stepBytes), std::size_t(stepBytes - 1));
                plane[x] = source[std::size_t(x) * std::size_t(stepBytes) + std::size_t(stepBytes - 1)];
            }
        };
        if (passes == 1) {
            for (LONG y = 0; y < h; ++y) {
                png_read_row(png, state.row, nullptr);
                splitRow(y, state.row);
            }
        } else {
            for (int pass = 0; pass < passes; ++pass)
                for (LONG y = 0; y < h; ++y)
                    png_read_row(png, state.row + std::uint64_t(y) * rowBytes, nullptr);
            for (LONG y = 0; y < h; ++y)
                splitRow(y, state.row + std::uint64_t(y) * rowBytes);
        }
    }
    if (palette && transparency) {
        png_bytep alphas = nullptr;
        int count = 0;
        png_get_tRNS(png, info, &alphas, &count, nullptr);
        BYTE opacity[256];
        std::fill(std::begin(opacity), std::end(opacity), BYTE(255));
        for (int i = 0; i < std::min(count, 256); ++i)
            opacity[i] = alphas[i];
        for (LONG y = 0; y < h; ++y) {
            const BYTE* indices = dibRow(y);
            BYTE* plane = picture.alpha.Row(y);
            for (LONG x = 0; x < w; ++x)
                plane[x] = opacity[indices[x]];
        }
    }
    if (state.animationFrames > 1)
        picture.notes.nFurtherFrames = int(std::min<std::uint32_t>(state.animationFrames - 1, 0x7FFFFFFF));
    return true;
}

// The chunks behind the pixels (text, mostly): a file that ends or breaks
// there still holds its whole picture.
void ReadEnd(png_structp png, png_infop info, CDecodedPicture& picture)
{
    if (setjmp(png_jmpbuf(png)))
        return;
    png_read_end(png, info);
    NoteMetadata(png, info, picture);
}

bool DecodePng(const BYTE* bytes, std::size_t size, CDecodedPicture& picture)
{
    CReadState state;
    state.bytes = bytes;
    state.size = size;
    png_structp png =
        png_create_read_struct_2(PNG_LIBPNG_VER_STRING, &state, OnError, OnWarning, nullptr, Allocate, Release);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!info) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        picture.strReason = LibraryReason("libpng", "out of memory");
        return false;
    }
    png_set_read_fn(png, &state, ReadBytes);
    // Rows of interlaced pictures are split from alpha only at the end; the
    // plain ones are read into the block one at a time (ReadPixels).
    bool read = false;
    try {
        read = ReadPixels(png, info, state, picture);
    } catch (const std::bad_alloc&) {
        picture.strReason = LibraryReason("libpng", "out of memory");
        state.reasonSet = true;
    }
    ::operator delete(state.row);
    state.row = nullptr;
    if (state.locked)
        GlobalUnlock(state.locked);
    if (read) {
        try {
            ReadEnd(png, info, picture);
        } catch (const std::bad_alloc&) {
        }
    }
    png_destroy_read_struct(&png, &info, nullptr);
    if (!read) {
        GlobalFree(picture.hDib);
        picture.hDib = nullptr;
        picture.alpha.Clear();
        if (!state.reasonSet)
            picture.strReason = state.truncated ? TruncatedReason() : LibraryReason("libpng", state.message);
        return false;
    }
    return true;
}

struct CWriteState {
    CByteSink* out = nullptr;
    char message[256] = {};
    BYTE* row = nullptr;
};

void OnWriteError(png_structp png, png_const_charp message)
{
    auto* state = static_cast<CWriteState*>(png_get_error_ptr(png));
    std::snprintf(state->message, sizeof state->message, "%s", message);
    png_longjmp(png, 1);
}

void WriteBytes(png_structp png, png_bytep bytes, png_size_t count)
{
    auto* state = static_cast<CWriteState*>(png_get_io_ptr(png));
    if (!state->out->Append(bytes, count))
        png_error(png, "out of memory");
}

void FlushBytes(png_structp) {}

// Whether every pixel of one colour-table index has the same alpha; the
// alphas per index then go to opacity.
bool AlphaByIndex(const CPictureToEncode& picture, BYTE (&opacity)[256], int& used)
{
    bool seen[256] = {};
    std::fill(std::begin(opacity), std::end(opacity), BYTE(255));
    used = 0;
    for (LONG y = 0; y < picture.nHeight; ++y) {
        const BYTE* row = picture.Row(y);
        const BYTE* plane = picture.pAlpha ? picture.pAlpha->Row(y) : nullptr;
        for (LONG x = 0; x < picture.nWidth; ++x) {
            int index;
            if (picture.nBits == 8)
                index = row[x];
            else if (picture.nBits == 4)
                index = (row[x / 2] >> (x % 2 ? 0 : 4)) & 0x0F;
            else
                index = (row[x / 8] >> (7 - x % 8)) & 1;
            used = std::max(used, index + 1);
            if (!plane)
                continue;
            if (!seen[index]) {
                seen[index] = true;
                opacity[index] = plane[x];
            } else if (opacity[index] != plane[x]) {
                return false;
            }
        }
    }
    return true;
}

bool WriteRows(png_structp png, png_infop info, const CPictureToEncode& picture, CWriteState& state)
{
    if (setjmp(png_jmpbuf(png)))
        return false;
    // As OpenCV writes by default: the Sub filter, the fastest level and
    // run-length matching.
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_SUB);
    png_set_compression_level(png, 1);
    png_set_compression_strategy(png, 3 /* Z_RLE */);
    const png_uint_32 w = png_uint_32(picture.nWidth), h = png_uint_32(picture.nHeight);
    const CAlphaPlane* alpha = picture.pAlpha;
    BYTE opacity[256];
    int used = 0;
    const bool indexed = picture.nBits <= 8 && !picture.bGrey;
    const bool tableAlpha = indexed && AlphaByIndex(picture, opacity, used);
    enum { plain, withAlpha, expanded } mode = plain;
    if (picture.nBits == 24) {
        png_set_IHDR(png, info, w, h, 8, alpha ? PNG_COLOR_TYPE_RGBA : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                     PNG_COMPRESSION_TYPE_BASE, PNG_FILTER_TYPE_BASE);
        mode = alpha ? withAlpha : plain;
    } else if (picture.bGrey) {
        png_set_IHDR(png, info, w, h, 8, alpha ? PNG_COLOR_TYPE_GRAY_ALPHA : PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE,
                     PNG_COMPRESSION_TYPE_BASE, PNG_FILTER_TYPE_BASE);
        mode = alpha ? withAlpha : plain;
    } else if (!alpha || tableAlpha) {
        png_set_IHDR(png, info, w, h, picture.nBits, PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE,
                     PNG_COMPRESSION_TYPE_BASE, PNG_FILTER_TYPE_BASE);
        png_color entries[256];
        const int count = std::clamp(used, 1, int(picture.palette.size()));
        for (int i = 0; i < count; ++i)
            entries[i] = png_color{picture.palette[std::size_t(i)].rgbRed, picture.palette[std::size_t(i)].rgbGreen,
                                   picture.palette[std::size_t(i)].rgbBlue};
        png_set_PLTE(png, info, entries, count);
        if (alpha) {
            int last = count;
            while (last > 0 && opacity[last - 1] == 255)
                --last;
            if (last > 0)
                png_set_tRNS(png, info, opacity, last, nullptr);
        }
    } else {
        // A colour table whose colours do not each have one alpha.
        png_set_IHDR(png, info, w, h, 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_BASE,
                     PNG_FILTER_TYPE_BASE);
        mode = expanded;
    }
    png_write_info(png, info);
    if (picture.nBits == 24 || (mode == withAlpha))
        png_set_bgr(png);
    if (mode == plain) {
        for (LONG y = 0; y < picture.nHeight; ++y)
            png_write_row(png, picture.Row(y));
    } else {
        const int channels = mode == expanded ? 4 : picture.bGrey ? 2 : 4;
        state.row = static_cast<BYTE*>(::operator new(std::size_t(w) * std::size_t(channels), std::nothrow));
        if (!state.row)
            png_error(png, "out of memory");
        for (LONG y = 0; y < picture.nHeight; ++y) {
            const BYTE* source = picture.Row(y);
            const BYTE* plane = alpha->Row(y);
            BYTE* out = state.row;
            for (LONG x = 0; x < picture.nWidth; ++x, out += channels) {
                if (mode == expanded) {
                    int index;
                    if (picture.nBits == 8)
                        index = source[x];
                    else if (picture.nBits == 4)
                        index = (source[x / 2] >> (x % 2 ? 0 : 4)) & 0x0F;
                    else
                        index = (source[x / 8] >> (7 - x % 8)) & 1;
                    const RGBQUAD colour =
                        std::size_t(index) < picture.palette.size() ? picture.palette[std::size_t(index)] : RGBQUAD{};
                    out[0] = colour.rgbRed;
                    out[1] = colour.rgbGreen;
                    out[2] = colour.rgbBlue;
                } else if (picture.bGrey) {
                    out[0] = source[x];
                } else {
                    std::memcpy(out, source + 3 * std::size_t(x), 3);
                }
                out[channels - 1] = plane[x];
            }
            png_write_row(png, state.row);
        }
    }
    png_write_end(png, info);
    return true;
}

bool EncodePng(const CPictureToEncode& picture, CByteSink& out, std::string& reason)
{
    CWriteState state;
    state.out = &out;
    png_structp png =
        png_create_write_struct_2(PNG_LIBPNG_VER_STRING, &state, OnWriteError, OnWarning, nullptr, Allocate, Release);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        reason = LibraryReason("libpng", "out of memory");
        return false;
    }
    png_set_write_fn(png, &state, WriteBytes, FlushBytes);
    const bool written = WriteRows(png, info, picture, state);
    ::operator delete(state.row);
    png_destroy_write_struct(&png, &info);
    if (!written)
        reason = LibraryReason("libpng", state.message);
    return written && !out.Failed();
}

} // namespace

const CPictureCodec PNG_CODEC{EPictureForm::Png, "libpng", DecodePng, EncodePng};
