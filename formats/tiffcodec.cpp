// TIFF through libtiff, on the file's bytes in memory. Stripped pictures of
// palette, grey and RGB samples are read a row at a time into the block
// (palette and grey ones keep 8 bits with their table); every other kind
// libtiff knows (tiles, CMYK, YCbCr, separate planes) goes through its RGBA
// interface into a 24-bit picture.
#include "codec.h"
#include "decodelimits.h"

#include "../platform/stringtable.h"
#include "../res/resource.h"

#include <tiffio.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>
#include <stdexcept>

namespace {

// The densest each compression can be, in pixels a byte of the file
// (CheckDensity): uncompressed data holds its samples as they are.
double Density(int compression, int bitsPerPixel)
{
    // A depth of 0 would divide by zero, so it counts as 1. Uncompressed 24-bit pixels give 8 /
    // 24, a third of a pixel a byte, and 1-bit ones give 8; PackBits at 1 bit then allows 64 x 8 =
    // 512.
    const double pixelsPerRawByte = 8.0 / std::max(bitsPerPixel, 1);
    switch (compression) {
    case COMPRESSION_NONE: return pixelsPerRawByte;
    case COMPRESSION_PACKBITS: return 64.0 * pixelsPerRawByte;
    case COMPRESSION_LZW: return 3641.0 * pixelsPerRawByte;
    case COMPRESSION_ADOBE_DEFLATE:
    case COMPRESSION_DEFLATE: return 1032.0 * pixelsPerRawByte;
    // From here on the bound is a flat number of pixels a byte, whatever the depth. A compression
    // not named above falls to the loosest bound rather than being refused.
    case COMPRESSION_JPEG:
    case COMPRESSION_OJPEG: return 512.0;
    default: return 32768.0;
    }
}

// The file as libtiff's callbacks see it. With a sink set, the sink's own bytes are the file for
// reading, writing and sizing; without one the file is the fixed range of bytes and size, and
// writes fail. The position is shared by reads, writes and seeks.
struct CMemoryStream {
    const BYTE* bytes = nullptr; // reading
    std::size_t size = 0;
    CByteSink* sink = nullptr; // writing
    std::uint64_t at = 0;
};

// Hands out what is left when less than count remains, and 0 at or past the end. With 10 bytes,
// the position at 8 and a count of 4, it copies 2 and moves to 10.
tmsize_t ReadProc(thandle_t handle, void* buffer, tmsize_t count)
{
    auto* stream = static_cast<CMemoryStream*>(handle);
    const std::uint64_t size = stream->sink ? stream->sink->Bytes().size() : stream->size;
    const BYTE* bytes = stream->sink ? stream->sink->Bytes().data() : stream->bytes;
    // This test comes before the subtraction below, which would wrap round for a position past the
    // end; a seek may leave the position there.
    if (count < 0 || stream->at >= size)
        return 0;
    const std::uint64_t taken = std::min<std::uint64_t>(std::uint64_t(count), size - stream->at);
    std::memcpy(buffer, bytes + stream->at, taken);
    stream->at += taken;
    return tmsize_t(taken);
}

// Writes at the current position, which may lie inside bytes already written: libtiff goes back to
// fill in offsets once it knows them. The sink therefore grows just when the write ends past its
// end, and a gap left by a seek is filled with zeros.
tmsize_t WriteProc(thandle_t handle, void* buffer, tmsize_t count)
{
    auto* stream = static_cast<CMemoryStream*>(handle);
    if (!stream->sink || count < 0)
        return -1;
    std::vector<BYTE>& bytes = stream->sink->Bytes();
    const std::uint64_t end = stream->at + std::uint64_t(count);
    // No exception may pass through libtiff's C code. A failed growth is recorded in the sink,
    // which EncodeTiff asks about at the end, and is reported to libtiff as a failed write.
    try {
        if (end > bytes.size())
            bytes.resize(end);
    } catch (...) {
        stream->sink->Fail();
        return -1;
    }
    std::memcpy(bytes.data() + stream->at, buffer, std::size_t(count));
    stream->at = end;
    return count;
}

// Moves the position without checking it against the size; ReadProc and WriteProc deal with a
// position past the end. The offset type is unsigned, so a step back arrives as a huge number and
// the addition wraps to the right place: 100 plus the unsigned form of -4 gives 96.
toff_t SeekProc(thandle_t handle, toff_t offset, int whence)
{
    auto* stream = static_cast<CMemoryStream*>(handle);
    const std::uint64_t size = stream->sink ? stream->sink->Bytes().size() : stream->size;
    std::uint64_t base = whence == SEEK_CUR ? stream->at : whence == SEEK_END ? size : 0;
    stream->at = base + offset;
    return stream->at;
}

// There is nothing to close: the bytes or the sink belong to the caller and outlive the TIFF
// handle.
int CloseProc(thandle_t)
{
    return 0;
}

toff_t SizeProc(thandle_t handle)
{
    auto* stream = static_cast<CMemoryStream*>(handle);
    return stream->sink ? stream->sink->Bytes().size() : stream->size;
}

// Returning 0 says that the file cannot be mapped, so libtiff fetches its data through ReadProc.
int MapProc(thandle_t, void**, toff_t*)
{
    return 0;
}

void UnmapProc(thandle_t, void*, toff_t) {}

// The first error libtiff reports during one decode or encode. An empty string means no error so
// far, and the callers then use a wording of their own.
struct CMessages {
    char error[256] = {};
};

// Keeps the first message and drops later ones, which tend to be consequences of it. Text beyond
// 255 characters is cut off. The 1 returned tells libtiff that the message is dealt with, so its
// global handler does not print it as well.
int OnError(TIFF*, void* user, const char*, const char* format, va_list arguments)
{
    auto* messages = static_cast<CMessages*>(user);
    if (!messages->error[0])
        std::vsnprintf(messages->error, sizeof messages->error, format, arguments);
    return 1;
}

// Warnings are swallowed: the picture can still be read, and the 1 returned keeps them from the
// global handler.
int OnWarning(TIFF*, void*, const char*, const char*, va_list)
{
    return 1;
}

// Opens the stream with handlers of its own instead of libtiff's process-wide ones, so messages
// land with the call they belong to. The TIFF handle keeps pointers to both stream and messages,
// so both must outlive it. Null means failure, with the reason in messages if libtiff gave one.
TIFF* OpenStream(CMemoryStream& stream, const char* mode, CMessages& messages)
{
    TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
    if (!options)
        return nullptr;
    TIFFOpenOptionsSetErrorHandlerExtR(options, OnError, &messages);
    TIFFOpenOptionsSetWarningHandlerExtR(options, OnWarning, &messages);
    TIFF* tiff = TIFFClientOpenExt("picture", mode, &stream, ReadProc, WriteProc, SeekProc, CloseProc, SizeProc,
                                   MapProc, UnmapProc, options);
    // libtiff has taken over the handlers by now, so the options can go whether or not the open
    // succeeded.
    TIFFOpenOptionsFree(options);
    return tiff;
}

// Closes the handle on every way out of a function, exceptions included. EncodeTiff sets the
// pointer to null after closing by hand, so the handle is not closed twice.
struct CCloser {
    TIFF* tiff;
    ~CCloser()
    {
        if (tiff)
            TIFFClose(tiff);
    }
};

// Unpacks one row of 1, 2 or 4-bit samples (or copies 8-bit ones) into
// bytes; MINISWHITE grey is turned the right way round.
void UnpackSamples(const BYTE* source, int bits, LONG count, bool invert, BYTE* out, bool scaleToGrey)
{
    // Samples are packed from the high bit down. For 2-bit samples perByte is 4 and mask is 3;
    // sample 1 is shifted right by 8 - 2 x 2 = 4 bits. The caller passes 1, 2, 4 or 8 bits, so no
    // sample straddles two bytes.
    const int perByte = 8 / bits;
    const int mask = (1 << bits) - 1;
    for (LONG x = 0; x < count; ++x) {
        int value = bits == 8 ? source[x] : (source[x / perByte] >> (8 - bits * (x % perByte + 1))) & mask;
        // Grey is stretched over the full range, as 2-bit 2 becomes 2 x 255 / 3 = 170, and
        // inverted 85. Palette samples must stay as they are, being indexes into the table.
        if (scaleToGrey && bits < 8)
            value = value * 255 / mask;
        out[x] = BYTE(invert ? (scaleToGrey ? 255 : mask) - value : value);
    }
}

// Whether a strip or tile of the picture lies past the end of the file of
// size bytes: a file cut short.
bool CutShort(TIFF* tiff, std::size_t size)
{
    // Strips and tiles share one numbering in libtiff, so one loop serves both layouts.
    const std::uint32_t count = TIFFIsTiled(tiff) ? TIFFNumberOfTiles(tiff) : TIFFNumberOfStrips(tiff);
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint64_t offset = TIFFGetStrileOffset(tiff, i), bytes = TIFFGetStrileByteCount(tiff, i);
        // Compared by subtraction, since offset + bytes could overflow with made-up values. The
        // first test makes sure size - offset does not wrap. For a file of 1000 bytes, a strip at
        // 900 with 200 bytes is cut short, as 200 > 100.
        if (offset > size || bytes > size - offset)
            return true;
    }
    return false;
}

// The reason a read of the picture's data failed.
std::string ReadFailure(TIFF* tiff, std::size_t size, const CMessages& messages, const char* otherwise)
{
    // A short file is looked for first: libtiff's own message would name just the symptom, such as
    // a decoder error in the strip that is missing its end.
    if (CutShort(tiff, size))
        return TruncatedReason();
    return LibraryReason("libtiff", messages.error[0] ? messages.error : otherwise);
}

// libtiff hands 16-bit samples in the machine's byte order.
BYTE Round16(const BYTE* sample)
{
    // Copied out rather than read through a cast pointer, as the sample need not lie on an even
    // address.
    std::uint16_t value;
    std::memcpy(&value, sample, sizeof value);
    // Rounds to the nearest of 256 levels: 65535 gives 255, 128 gives 0 and 129 gives 1. The
    // largest product stays far below the range of unsigned.
    return BYTE((unsigned(value) * 255 + 32767) / 65535);
}

// Reads the strips into a block of 8 or 24 bits. It relies on DecodeTiff's rowsFit test for its
// combinations of depth, samples and layout. On failure it sets the reason and may leave a block
// and alpha plane behind, which DecodeTiff releases.
bool ReadRows(TIFF* tiff, std::size_t size, LONG w, LONG h, int photometric, int bits, int samples, bool alpha,
              bool associated, CDecodedPicture& picture, CMessages& messages)
{
    const bool palette = photometric == PHOTOMETRIC_PALETTE;
    const bool grey = photometric == PHOTOMETRIC_MINISBLACK || photometric == PHOTOMETRIC_MINISWHITE;
    const int outBits = palette || grey ? 8 : 24;
    RGBQUAD table[256] = {};
    if (palette) {
        std::uint16_t *red = nullptr, *green = nullptr, *blue = nullptr;
        if (!TIFFGetField(tiff, TIFFTAG_COLORMAP, &red, &green, &blue)) {
            picture.strReason = LibraryReason("libtiff", "a palette picture without a colour map");
            return false;
        }
        // Colour maps hold 16-bit values, of which the high byte is the
        // colour, as libtiff's own reader takes it: exact for the maps
        // writers make as value x 257 and as value x 256 alike. Some writers
        // put 8-bit values there.
        const int entries = 1 << bits;
        // One value above 255 in the map proves that it holds 16-bit values. An entry of 65535 or
        // 65280 then gives 255 by the shift of 8; in a map whose values stay within 255, an entry
        // of 200 is taken as 200.
        bool eightBit = true;
        for (int i = 0; i < entries; ++i)
            if (red[i] > 255 || green[i] > 255 || blue[i] > 255)
                eightBit = false;
        const int shift = eightBit ? 0 : 8;
        for (int i = 0; i < entries; ++i)
            table[i] = RGBQUAD{BYTE(blue[i] >> shift), BYTE(green[i] >> shift), BYTE(red[i] >> shift), 0};
    }
    // The length of a row as the file packs it, samples and padding bits included; it differs from
    // the stride of the block.
    const tmsize_t lineBytes = TIFFScanlineSize(tiff);
    if (lineBytes <= 0) {
        picture.strReason = LibraryReason("libtiff", messages.error[0] ? messages.error : "no rows");
        return false;
    }
    // The rows come a strip at a time: libtiff then decodes each strip at
    // one go (through libdeflate for deflate), where row by row it streams
    // through zlib.
    std::uint32_t rowsPerStrip = 0;
    TIFFGetFieldDefaulted(tiff, TIFFTAG_ROWSPERSTRIP, &rowsPerStrip);
    // A file without the tag gets libtiff's default, the largest 32-bit number, which stands for
    // one strip and is brought down to the height. The lower bound of 1 keeps the remainder in the
    // row loop from dividing by zero.
    const std::uint32_t stripRows = std::clamp<std::uint32_t>(rowsPerStrip, 1, std::uint32_t(h));
    const std::uint64_t stripBytes = std::uint64_t(lineBytes) * stripRows;
    // The strip buffer is counted with the picture, and the check comes before the allocations, as
    // one strip can hold the whole picture.
    if (!CheckPictureSize(w, h, outBits, alpha, stripBytes, picture.strReason))
        return false;
    // Palette pictures bring a table of 2 to the power of bits colours, so 16 for 4 bits, though
    // the block itself has 8 bits a pixel.
    picture.hDib = MakeDibBlock(w, h, outBits, palette ? table : nullptr, palette ? 1 << bits : 256);
    std::vector<BYTE> strip;
    try {
        // Both failures, no memory and a length beyond what a vector can hold, leave the strip
        // empty. As stripBytes is at least 1, an empty strip below means just that.
        strip.resize(std::size_t(stripBytes));
    } catch (const std::bad_alloc&) {
    } catch (const std::length_error&) {
    }
    if (!picture.hDib || strip.empty() || (alpha && !picture.alpha.Create(w, h))) {
        picture.strReason = FormatString(LoadStringText(IDS_REASON_NO_MEMORY), std::to_string(w), std::to_string(h));
        return false;
    }
    if (bits == 16)
        picture.notes.bDeepChannels = true;
    CGlobalLock lock(picture.hDib);
    BYTE* rows = GetDibBits(lock.Bytes());
    const std::uint64_t stride = DibStride(w, outBits);
    const int step = bits / 8; // bytes a sample for 8 and 16 bits
    for (LONG y = 0; y < h; ++y) {
        // The row's place within its strip. At 0 a new strip is decoded over the old one, so rows
        // must be visited in order from the top.
        const std::uint32_t within = std::uint32_t(y) % stripRows;
        if (within == 0) {
            // The last strip may be shorter: with 10 rows in strips of 4, row 8 starts a strip of
            // 2. Asking for 4 rows there would make a good file look unreadable.
            const std::uint32_t count = std::min<std::uint32_t>(stripRows, std::uint32_t(h - y));
            const tmsize_t wanted = tmsize_t(std::uint64_t(lineBytes) * count);
            // An error comes back as -1 and a strip with too little data as a smaller count; both
            // are below wanted and end the read.
            if (TIFFReadEncodedStrip(tiff, TIFFComputeStrip(tiff, std::uint32_t(y), 0), strip.data(), wanted)
                < wanted) {
                picture.strReason = ReadFailure(tiff, size, messages, "unreadable row");
                return false;
            }
        }
        const BYTE* line = strip.data() + std::size_t(within) * std::size_t(lineBytes);
        // The block is stored bottom row first while the strips run from the top, so row 0 goes to
        // the block's row h - 1. The alpha plane takes y unchanged.
        BYTE* target = rows + std::uint64_t(h - 1 - y) * stride;
        BYTE* plane = alpha ? picture.alpha.Row(y) : nullptr;
        // One-sample rows up to 8 bits are done in one go. Depths below 8 must not reach the loop
        // below, where step would be 0; rowsFit lets them in with one sample a pixel.
        if (bits < 8 || (bits == 8 && samples == 1)) {
            UnpackSamples(line, bits, w, photometric == PHOTOMETRIC_MINISWHITE, target, grey);
            continue;
        }
        for (LONG x = 0; x < w; ++x) {
            const BYTE* pixel = line + std::size_t(x) * std::size_t(samples * step);
            // Gives sample s of the pixel in 8 bits, whatever the depth of the file. The factor 2
            // is the size of a 16-bit sample.
            auto sample = [&](int s) { return step == 2 ? Round16(pixel + 2 * s) : pixel[s]; };
            // Alpha follows the colours: second sample for grey, fourth for RGB.
            const BYTE opacity = alpha ? sample(grey ? 1 : 3) : 255;
            auto unpremultiply = [&](BYTE value) {
                // Associated alpha means the colours were multiplied by the opacity, and the block
                // wants them plain. Value 64 at opacity 128 becomes (64 x 255 + 64) / 128 = 128.
                // The minimum catches a value larger than its opacity, and opacity 0 is left
                // alone, as it cannot be divided by.
                return associated && opacity != 0 ? BYTE(std::min(255, (value * 255 + opacity / 2) / opacity)) : value;
            };
            if (grey) {
                BYTE value = unpremultiply(sample(0));
                target[x] = photometric == PHOTOMETRIC_MINISWHITE ? BYTE(255 - value) : value;
            } else {
                // The block holds blue, green, red, the reverse of the file's order.
                target[3 * x] = unpremultiply(sample(2));
                target[3 * x + 1] = unpremultiply(sample(1));
                target[3 * x + 2] = unpremultiply(sample(0));
            }
            if (plane)
                plane[x] = opacity;
        }
    }
    return true;
}

// Lets libtiff convert the whole picture to 8-bit RGBA in one raster, then splits that into block
// and alpha plane. It needs 4 bytes a pixel on top of the result, which the size check takes into
// account. The raster is released on both the failing and the good way out.
bool ReadRgba(TIFF* tiff, std::size_t size, LONG w, LONG h, bool alpha, CDecodedPicture& picture, CMessages& messages)
{
    const std::uint64_t raster = std::uint64_t(w) * std::uint64_t(h) * 4;
    if (!CheckPictureSize(w, h, 24, alpha, raster, picture.strReason))
        return false;
    char message[1024] = {};
    // Asks libtiff beforehand whether it can convert this kind of picture, so an unknown kind is
    // told as unsupported and not as damaged. The text it fills in gives the reason.
    if (!TIFFRGBAImageOK(tiff, message)) {
        picture.strReason = UnsupportedReason(message);
        return false;
    }
    std::uint32_t* pixels = static_cast<std::uint32_t*>(::operator new(std::size_t(raster), std::nothrow));
    picture.hDib = pixels ? MakeDibBlock(w, h, 24, nullptr, 0) : nullptr;
    // When the raster could not be had, the block was not tried either, so testing the block
    // covers both.
    if (!picture.hDib || (alpha && !picture.alpha.Create(w, h))) {
        ::operator delete(pixels);
        picture.strReason = FormatString(LoadStringText(IDS_REASON_NO_MEMORY), std::to_string(w), std::to_string(h));
        return false;
    }
    // Bottom-left first: the raster's rows are then the block's rows.
    const bool read =
        TIFFReadRGBAImageOriented(tiff, std::uint32_t(w), std::uint32_t(h), pixels, ORIENTATION_BOTLEFT, 1) != 0;
    if (read) {
        CGlobalLock lock(picture.hDib);
        BYTE* rows = GetDibBits(lock.Bytes());
        const std::uint64_t stride = DibStride(w, 24);
        for (LONG row = 0; row < h; ++row) {
            const std::uint32_t* source = pixels + std::size_t(row) * std::size_t(w);
            BYTE* target = rows + std::uint64_t(row) * stride;
            // The raster runs from the bottom and the alpha plane from the top, hence the turned
            // row number here and not for the block.
            BYTE* plane = alpha ? picture.alpha.Row(h - 1 - row) : nullptr;
            for (LONG x = 0; x < w; ++x) {
                const std::uint32_t value = source[x];
                const BYTE opacity = BYTE(TIFFGetA(value));
                // libtiff hands out colours multiplied by alpha, also for files that store them
                // plain, so they are divided again here. Channel 100 at opacity 200 becomes (25500
                // + 100) / 200 = 128. At 255 nothing would change and at 0 there is nothing to
                // divide by.
                auto unpremultiply = [&](unsigned channel) {
                    return alpha && opacity != 0 && opacity != 255
                               ? BYTE(std::min(255u, (channel * 255 + opacity / 2) / opacity))
                               : BYTE(channel);
                };
                target[3 * x] = unpremultiply(TIFFGetB(value));
                target[3 * x + 1] = unpremultiply(TIFFGetG(value));
                target[3 * x + 2] = unpremultiply(TIFFGetR(value));
                if (plane)
                    plane[x] = opacity;
            }
        }
    } else {
        picture.strReason = ReadFailure(tiff, size, messages, "unreadable picture");
    }
    ::operator delete(pixels);
    return read;
}

// Opens the file, checks what the first directory claims, notes what the picture cannot carry, and
// picks ReadRows or ReadRgba. The size and density checks come before any pixel memory is taken.
// On failure the block and alpha plane are released here for both readers.
bool DecodeTiff(const BYTE* bytes, std::size_t size, CDecodedPicture& picture)
{
    CMemoryStream stream;
    stream.bytes = bytes;
    stream.size = size;
    CMessages messages;
    // The stream and messages are declared before the closer, so they are destroyed after it:
    // TIFFClose may still call back into them. The m in the mode turns memory mapping off.
    CCloser closer{OpenStream(stream, "rm", messages)};
    TIFF* tiff = closer.tiff;
    if (!tiff) {
        picture.strReason = LibraryReason("libtiff", messages.error[0] ? messages.error : "not a TIFF file");
        return false;
    }
    std::uint32_t width = 0, height = 0;
    std::uint16_t bits = 1, samples = 1, photometric = PHOTOMETRIC_MINISBLACK, planar = PLANARCONFIG_CONTIG,
                  compression = COMPRESSION_NONE;
    // A missing tag leaves the variable untouched, so a file without a size keeps 0 and is refused
    // below.
    TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &height);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLESPERPIXEL, &samples);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_PLANARCONFIG, &planar);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_COMPRESSION, &compression);
    // Without the tag the kind is guessed from the sample count: three or more samples are taken
    // as RGB, fewer as grey with 0 as black.
    if (!TIFFGetField(tiff, TIFFTAG_PHOTOMETRIC, &photometric))
        photometric = samples >= 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK;
    std::uint16_t extraCount = 0;
    std::uint16_t* extraKinds = nullptr;
    TIFFGetFieldDefaulted(tiff, TIFFTAG_EXTRASAMPLES, &extraCount, &extraKinds);
    // Just the first extra sample is looked at, and one of unspecified meaning does not count as
    // alpha.
    const bool alpha = extraCount > 0 && extraKinds
                       && (extraKinds[0] == EXTRASAMPLE_ASSOCALPHA || extraKinds[0] == EXTRASAMPLE_UNASSALPHA);
    const bool associated = alpha && extraKinds[0] == EXTRASAMPLE_ASSOCALPHA;
    // Sizes are unsigned in the file and signed in LONG, so anything above 0x7FFFFFFF would turn
    // negative in the conversion below.
    if (width == 0 || height == 0 || width > 0x7FFFFFFF || height > 0x7FFFFFFF) {
        picture.strReason =
            FormatString(LoadStringText(IDS_REASON_NO_PICTURE), std::to_string(width), std::to_string(height));
        return false;
    }
    const LONG w = LONG(width), h = LONG(height);
    if (!CheckDensity(w, h, size, Density(compression, bits * samples), picture.strReason))
        return false;

    // Everything beside the first picture, told rather than lost unseen.
    const int directories = TIFFNumberOfDirectories(tiff);
    // The count includes the picture being read: three directories give two further frames.
    if (directories > 1)
        picture.notes.nFurtherFrames = directories - 1;
    std::uint32_t count = 0;
    void* data = nullptr;
    // The profile's memory belongs to libtiff and goes with the handle, so it is copied now.
    if (TIFFGetField(tiff, TIFFTAG_ICCPROFILE, &count, &data) && count > 0 && data)
        picture.icc.assign(static_cast<const BYTE*>(data), static_cast<const BYTE*>(data) + count);
    toff_t exifOffset = 0;
    if (TIFFGetField(tiff, TIFFTAG_EXIFIFD, &exifOffset))
        picture.notes.AddMetadata("EXIF");
    // For these tags just their presence matters; count and data are filled in and not used.
    if (TIFFGetField(tiff, TIFFTAG_XMLPACKET, &count, &data))
        picture.notes.AddMetadata("XMP");
    if (TIFFGetField(tiff, TIFFTAG_RICHTIFFIPTC, &count, &data))
        picture.notes.AddMetadata("IPTC");
    if (TIFFGetField(tiff, TIFFTAG_PHOTOSHOP, &count, &data))
        picture.notes.AddMetadata("Photoshop");
    char* text = nullptr;
    // The first of the three tags found ends the search, so the note is added once however many
    // there are.
    if (TIFFGetField(tiff, TIFFTAG_IMAGEDESCRIPTION, &text) || TIFFGetField(tiff, TIFFTAG_ARTIST, &text)
        || TIFFGetField(tiff, TIFFTAG_COPYRIGHT, &text))
        picture.notes.AddMetadata("text");

    // The layouts ReadRows understands. Separate planes with a single sample are the same as
    // interleaved ones, so they pass. A palette picture with an extra sample or a 16-bit palette
    // does not, nor does RGB with a fourth sample that is not alpha; these go to ReadRgba.
    const bool rowsFit =
        !TIFFIsTiled(tiff) && (planar == PLANARCONFIG_CONTIG || samples == 1)
        && ((photometric == PHOTOMETRIC_PALETTE && samples == 1 && (bits == 1 || bits == 2 || bits == 4 || bits == 8))
            || ((photometric == PHOTOMETRIC_MINISBLACK || photometric == PHOTOMETRIC_MINISWHITE)
                && ((samples == 1 && (bits == 1 || bits == 2 || bits == 4 || bits == 8 || bits == 16))
                    || (samples == 2 && alpha && (bits == 8 || bits == 16))))
            || (photometric == PHOTOMETRIC_RGB && (samples == 3 || (samples == 4 && alpha))
                && (bits == 8 || bits == 16)));
    const bool read = rowsFit
                          ? ReadRows(tiff, size, w, h, photometric, bits, samples, alpha, associated, picture, messages)
                          : ReadRgba(tiff, size, w, h, alpha, picture, messages);
    if (!read) {
        // A read that stopped halfway has left a partly filled block. Its lock was released when
        // the reader returned, and the pointer is cleared so that nobody uses the freed handle.
        GlobalFree(picture.hDib);
        picture.hDib = nullptr;
        picture.alpha.Clear();
        if (picture.strReason.empty())
            picture.strReason = LibraryReason("libtiff", messages.error);
        return false;
    }
    // ReadRows sets this note itself for 16 bits; here it covers the RGBA way, which comes down to
    // 8 bits too.
    if (!rowsFit && bits > 8)
        picture.notes.bDeepChannels = true;
    if (!rowsFit && (photometric == PHOTOMETRIC_SEPARATED))
        picture.notes.bCmyk = true;
    return true;
}

// Sets the tags, writes the rows from the top and then the directory, into the sink. Up to 8 bits
// without alpha the picture keeps its indexes and table; grey stays grey, and the rest is written
// as RGB, with alpha as one more sample.
bool EncodeTiff(const CPictureToEncode& picture, CByteSink& out, std::string& reason)
{
    CMemoryStream stream;
    stream.sink = &out;
    CMessages messages;
    CCloser closer{OpenStream(stream, "w", messages)};
    TIFF* tiff = closer.tiff;
    // Prefers libtiff's own message to the wording given. The handle is closed by the closer after
    // this.
    auto fail = [&](const char* what) {
        reason = LibraryReason("libtiff", messages.error[0] ? messages.error : what);
        return false;
    };
    if (!tiff)
        return fail("cannot write");
    const bool alpha = picture.pAlpha != nullptr;
    const bool indexed = picture.nBits <= 8 && !picture.bGrey && !alpha;
    // A colour-table picture with alpha is written as the colours it shows.
    const bool expand = picture.nBits <= 8 && !picture.bGrey && alpha;
    const int samples = indexed ? 1 : picture.bGrey ? (alpha ? 2 : 1) : (alpha ? 4 : 3);
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, std::uint32_t(picture.nWidth));
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, std::uint32_t(picture.nHeight));
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, std::uint16_t(indexed ? picture.nBits : 8));
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, std::uint16_t(samples));
    TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tiff, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
    TIFFSetField(tiff, TIFFTAG_COMPRESSION, COMPRESSION_ADOBE_DEFLATE);
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC,
                 indexed         ? PHOTOMETRIC_PALETTE
                 : picture.bGrey ? PHOTOMETRIC_MINISBLACK
                                 : PHOTOMETRIC_RGB);
    // The predictor is a tag of the deflate codec, so libtiff knows it just after the compression
    // has been set; earlier the call would fail.
    if (!indexed)
        TIFFSetField(tiff, TIFFTAG_PREDICTOR, PREDICTOR_HORIZONTAL);
    if (alpha) {
        const std::uint16_t kind = EXTRASAMPLE_UNASSALPHA;
        TIFFSetField(tiff, TIFFTAG_EXTRASAMPLES, 1, &kind);
    }
    std::vector<std::uint16_t> map;
    try {
        if (indexed) {
            // The format wants a full map of 2 to the power of nBits entries, reds first, then
            // greens, then blues. For 4 bits that is 48 values, with greens from 16 and blues from
            // 32. Entries beyond a shorter palette stay black.
            const std::size_t entries = std::size_t(1) << picture.nBits;
            map.assign(entries * 3, 0);
            for (std::size_t i = 0; i < entries && i < picture.palette.size(); ++i) {
                // A factor of 257 spreads 0 to 255 over 0 to 65535 exactly, and the high byte
                // gives the old value back on reading.
                map[i] = std::uint16_t(picture.palette[i].rgbRed * 257);
                map[entries + i] = std::uint16_t(picture.palette[i].rgbGreen * 257);
                map[2 * entries + i] = std::uint16_t(picture.palette[i].rgbBlue * 257);
            }
            TIFFSetField(tiff, TIFFTAG_COLORMAP, map.data(), map.data() + entries, map.data() + 2 * entries);
        }
        // libtiff works out the strip size from the length of a row, so width, depth and samples
        // must be set by now.
        TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(tiff, 0));
        std::vector<BYTE> line(std::size_t(picture.nWidth) * std::size_t(samples) + 4);
        for (LONG y = 0; y < picture.nHeight; ++y) {
            const BYTE* source = picture.Row(y);
            const BYTE* plane = alpha ? picture.pAlpha->Row(y) : nullptr;
            BYTE* target = line.data();
            if (indexed) {
                // Indexed rows are packed alike in both places and copied whole. Ten 1-bit pixels
                // take (10 + 7) / 8 = 2 bytes.
                std::memcpy(target, source, std::size_t((std::int64_t(picture.nWidth) * picture.nBits + 7) / 8));
            } else {
                for (LONG x = 0; x < picture.nWidth; ++x) {
                    if (picture.bGrey) {
                        *target++ = source[x];
                    } else if (expand) {
                        int index;
                        if (picture.nBits == 8)
                            index = source[x];
                        else if (picture.nBits == 4)
                            index = (source[x / 2] >> (x % 2 ? 0 : 4)) & 0x0F;
                        else
                            index = (source[x / 8] >> (7 - x % 8)) & 1;
                        // An index beyond the palette is written as black instead of reading past
                        // its end.
                        const RGBQUAD colour = std::size_t(index) < picture.palette.size()
                                                   ? picture.palette[std::size_t(index)]
                                                   : RGBQUAD{};
                        *target++ = colour.rgbRed;
                        *target++ = colour.rgbGreen;
                        *target++ = colour.rgbBlue;
                    } else {
                        *target++ = source[3 * x + 2];
                        *target++ = source[3 * x + 1];
                        *target++ = source[3 * x];
                    }
                    if (plane)
                        *target++ = plane[x];
                }
            }
            // Rows must go out in order from the top, as deflate cannot go back within a strip.
            if (TIFFWriteScanline(tiff, line.data(), std::uint32_t(y), 0) < 0)
                return fail("cannot write a row");
        }
    } catch (const std::bad_alloc&) {
        return fail("out of memory");
    }
    if (!TIFFWriteDirectory(tiff))
        return fail("cannot write the directory");
    // Closed by hand so that whatever libtiff still writes has reached the sink before it is asked
    // about failure.
    TIFFClose(tiff);
    closer.tiff = nullptr;
    if (out.Failed()) {
        reason = LibraryReason("libtiff", "out of memory");
        return false;
    }
    return true;
}

} // namespace

const CPictureCodec TIFF_CODEC{EPictureForm::Tiff, "libtiff", DecodeTiff, EncodeTiff};
