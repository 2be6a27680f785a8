// PNG: read through libpng, written through libdeflate. libpng reports
// errors by longjmp, so the functions that call it keep no object with a
// destructor alive across the jump: all they own lies in a plain state
// record that the caller frees. The writer frames libdeflate's stream in the
// file's few chunks itself, since libpng compresses only through zlib.
#include "codec.h"
#include "decodelimits.h"

#include "../platform/stringtable.h"
#include "../res/resource.h"

#include "../image/parallel.h"

#include <libdeflate.h>
#include <png.h>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <new>

namespace {

// Deflate gives at most 1032 bytes for one byte of its stream.
constexpr double DEFLATE_DENSITY = 1032.0;

// The writer's compression level: libdeflate's fastest.
constexpr int PNG_LEVEL = 1;
// The most bytes of the compressed stream in one IDAT chunk.
constexpr std::size_t IDAT_BYTES = std::size_t(1) << 20;

// The colour-table index of pixel x of a row of 1, 4 or 8 bits.
int IndexAt(const BYTE* row, int bits, LONG x)
{
    if (bits == 8)
        return row[x];
    if (bits == 4)
        return (row[x / 2] >> (x % 2 ? 0 : 4)) & 0x0F;
    return (row[x / 8] >> (7 - x % 8)) & 1;
}

void WriteBigEndian(BYTE* at, std::uint32_t value)
{
    at[0] = BYTE(value >> 24);
    at[1] = BYTE(value >> 16);
    at[2] = BYTE(value >> 8);
    at[3] = BYTE(value);
}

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
    bool outOfMemory = false;
    try {
        read = ReadPixels(png, info, state, picture);
    } catch (const std::bad_alloc&) {
        outOfMemory = true;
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
        // Made once everything is freed: the text needs memory too.
        if (outOfMemory)
            picture.strReason = LibraryReason("libpng", "out of memory");
        else if (!state.reasonSet)
            picture.strReason = state.truncated ? TruncatedReason() : LibraryReason("libpng", state.message);
        return false;
    }
    return true;
}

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
            const int index = IndexAt(row, picture.nBits, x);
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

// What the file holds: the colour type and depth of its samples, and for a
// colour-table picture its table and the alpha of each entry.
struct CPngLayout {
    enum EMode { plain, withAlpha, expanded } mode = plain;
    BYTE colourType = 2;
    BYTE depth = 8;
    int channels = 3;
    std::vector<BYTE> palette; // PLTE: red, green, blue per entry
    std::vector<BYTE> opacity; // tRNS: one alpha per entry, up to the last that is not opaque

    // The bytes of one row of samples, and the distance of the Sub filter.
    std::size_t RowBytes(LONG width) const { return (std::size_t(width) * channels * depth + 7) / 8; }
    std::size_t FilterDistance() const { return std::max<std::size_t>(1, std::size_t(channels) * depth / 8); }
};

CPngLayout PlanLayout(const CPictureToEncode& picture)
{
    CPngLayout layout;
    const bool alpha = picture.pAlpha != nullptr;
    BYTE opacity[256];
    int used = 0;
    const bool indexed = picture.nBits <= 8 && !picture.bGrey;
    const bool tableAlpha = indexed && AlphaByIndex(picture, opacity, used);
    if (picture.nBits == 24) {
        layout.colourType = alpha ? 6 : 2;
        layout.channels = alpha ? 4 : 3;
        layout.mode = alpha ? CPngLayout::withAlpha : CPngLayout::plain;
    } else if (picture.bGrey) {
        layout.colourType = alpha ? 4 : 0;
        layout.channels = alpha ? 2 : 1;
        layout.mode = alpha ? CPngLayout::withAlpha : CPngLayout::plain;
    } else if (!alpha || tableAlpha) {
        layout.colourType = 3;
        layout.channels = 1;
        layout.depth = BYTE(picture.nBits);
        const int count = std::clamp(used, 1, int(picture.palette.size()));
        for (int i = 0; i < count; ++i) {
            const RGBQUAD colour = picture.palette[std::size_t(i)];
            layout.palette.insert(layout.palette.end(), {colour.rgbRed, colour.rgbGreen, colour.rgbBlue});
        }
        if (alpha) {
            int last = count;
            while (last > 0 && opacity[last - 1] == 255)
                --last;
            layout.opacity.assign(opacity, opacity + last);
        }
    } else {
        // A colour table whose colours do not each have one alpha.
        layout.colourType = 6;
        layout.channels = 4;
        layout.mode = CPngLayout::expanded;
    }
    return layout;
}

// Row y of the picture as the file's samples: red, green, blue (and alpha)
// for colour pictures, the picture's own packed indices for a colour table.
void SampleRow(const CPictureToEncode& picture, const CPngLayout& layout, LONG y, BYTE* out)
{
    const BYTE* source = picture.Row(y);
    const LONG width = picture.nWidth;
    const BYTE* plane = picture.pAlpha ? picture.pAlpha->Row(y) : nullptr;
    if (layout.colourType == 3 || layout.colourType == 0) {
        std::memcpy(out, source, layout.RowBytes(width));
    } else if (layout.colourType == 2) {
        for (LONG x = 0; x < width; ++x, out += 3, source += 3) {
            out[0] = source[2];
            out[1] = source[1];
            out[2] = source[0];
        }
    } else if (layout.mode == CPngLayout::withAlpha && !picture.bGrey) {
        for (LONG x = 0; x < width; ++x, out += 4, source += 3) {
            out[0] = source[2];
            out[1] = source[1];
            out[2] = source[0];
            out[3] = plane[x];
        }
    } else if (picture.bGrey) {
        for (LONG x = 0; x < width; ++x, out += 2) {
            out[0] = source[x];
            out[1] = plane[x];
        }
    } else {
        for (LONG x = 0; x < width; ++x, out += 4) {
            const int index = IndexAt(source, picture.nBits, x);
            const RGBQUAD colour =
                std::size_t(index) < picture.palette.size() ? picture.palette[std::size_t(index)] : RGBQUAD{};
            out[0] = colour.rgbRed;
            out[1] = colour.rgbGreen;
            out[2] = colour.rgbBlue;
            out[3] = plane[x];
        }
    }
}

// The Sub filter: each sample less the one distance bytes before it.
template <std::size_t DISTANCE>
void SubFilter(BYTE* samples, std::size_t count)
{
    for (std::size_t i = count; i-- > DISTANCE;)
        samples[i] = BYTE(samples[i] - samples[i - DISTANCE]);
}

void SubFilter(BYTE* samples, std::size_t count, std::size_t distance)
{
    switch (distance) {
    case 1: SubFilter<1>(samples, count); break;
    case 2: SubFilter<2>(samples, count); break;
    case 3: SubFilter<3>(samples, count); break;
    default: SubFilter<4>(samples, count); break;
    }
}

// Appends one chunk: its length, type, data and the CRC of type and data.
void AppendChunk(CByteSink& out, const char (&type)[5], const BYTE* data, std::size_t size)
{
    BYTE head[8];
    WriteBigEndian(head, std::uint32_t(size));
    std::memcpy(head + 4, type, 4);
    std::uint32_t crc = libdeflate_crc32(0, type, 4);
    // libdeflate gives its initial value, not crc, for a null buffer: an
    // empty chunk (IEND) keeps the CRC of its type.
    if (size > 0)
        crc = libdeflate_crc32(crc, data, size);
    BYTE tail[4];
    WriteBigEndian(tail, crc);
    out.Append(head, sizeof head);
    out.Append(data, size);
    out.Append(tail, sizeof tail);
}

struct CCompressor {
    libdeflate_compressor* compressor = libdeflate_alloc_compressor(PNG_LEVEL);
    ~CCompressor() { libdeflate_free_compressor(compressor); }
};

// Writes the file: the rows filtered (Sub for colour and grey samples, which
// suits photographs and gradients, none for colour-table indices), then
// compressed at one go by libdeflate at its fastest level, which takes half
// the time of zlib's fastest and makes files a third smaller. The rows are
// filtered in parallel; the picture and its filtered copy are in memory.
bool EncodePng(const CPictureToEncode& picture, CByteSink& out, std::string& reason)
{
    const CPngLayout layout = PlanLayout(picture);
    const std::size_t rowBytes = layout.RowBytes(picture.nWidth);
    const std::size_t lineBytes = rowBytes + 1;
    const std::uint64_t filteredBytes = std::uint64_t(lineBytes) * std::uint64_t(picture.nHeight);
    CCompressor deflater;
    if (!deflater.compressor || filteredBytes > std::numeric_limits<std::size_t>::max() / 2) {
        reason = LibraryReason("libdeflate", "out of memory");
        return false;
    }
    const std::size_t bound = libdeflate_zlib_compress_bound(deflater.compressor, std::size_t(filteredBytes));
    std::unique_ptr<BYTE[]> filtered(new (std::nothrow) BYTE[std::size_t(filteredBytes)]);
    std::unique_ptr<BYTE[]> compressed(filtered ? new (std::nothrow) BYTE[bound] : nullptr);
    if (!compressed) {
        reason = LibraryReason("libdeflate", "out of memory");
        return false;
    }
    const bool sub = layout.colourType != 3;
    const std::size_t distance = layout.FilterDistance();
    ParallelRanges(
        0, int(picture.nHeight),
        [&](int first, int last) {
            for (int y = first; y < last; ++y) {
                BYTE* line = filtered.get() + std::size_t(y) * lineBytes;
                BYTE* samples = line + 1;
                SampleRow(picture, layout, y, samples);
                line[0] = sub ? 1 : 0;
                if (sub)
                    SubFilter(samples, rowBytes, distance);
            }
        },
        std::int64_t(lineBytes));
    const std::size_t size = libdeflate_zlib_compress(deflater.compressor, filtered.get(), std::size_t(filteredBytes),
                                                      compressed.get(), bound);
    filtered.reset();
    if (size == 0) {
        reason = LibraryReason("libdeflate", "the compressed picture does not fit its bound");
        return false;
    }

    // Signature, header, table and transparency, the compressed stream in
    // chunks of 12 bytes besides their data, and the end.
    constexpr std::size_t CHUNK_BYTES = 12;
    out.Reserve(8 + (CHUNK_BYTES + 13) + (CHUNK_BYTES + 768) + (CHUNK_BYTES + 256)
                + (size / IDAT_BYTES + 1) * CHUNK_BYTES + size + CHUNK_BYTES);
    static constexpr BYTE SIGNATURE[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    out.Append(SIGNATURE, sizeof SIGNATURE);
    BYTE header[13];
    WriteBigEndian(header, std::uint32_t(picture.nWidth));
    WriteBigEndian(header + 4, std::uint32_t(picture.nHeight));
    header[8] = layout.depth;
    header[9] = layout.colourType;
    header[10] = header[11] = header[12] = 0; // deflate, adaptive filters, not interlaced
    AppendChunk(out, "IHDR", header, sizeof header);
    if (!layout.palette.empty())
        AppendChunk(out, "PLTE", layout.palette.data(), layout.palette.size());
    if (!layout.opacity.empty())
        AppendChunk(out, "tRNS", layout.opacity.data(), layout.opacity.size());
    for (std::size_t at = 0; at < size; at += IDAT_BYTES)
        AppendChunk(out, "IDAT", compressed.get() + at, std::min(IDAT_BYTES, size - at));
    AppendChunk(out, "IEND", nullptr, 0);
    if (out.Failed())
        reason = LibraryReason("libdeflate", "out of memory");
    return !out.Failed();
}

} // namespace

const CPictureCodec PNG_CODEC{EPictureForm::Png, "libpng", DecodePng, EncodePng};
