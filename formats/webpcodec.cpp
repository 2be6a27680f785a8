// WebP through libwebp (and its demuxer for animations and metadata).
#include "codec.h"
#include "decodelimits.h"

#include "../platform/stringtable.h"
#include "../res/resource.h"

#include <webp/decode.h>
#include <webp/demux.h>
#include <webp/encode.h>

#include <algorithm>
#include <cstring>
#include <new>

namespace {

// A lossless WebP can code a plain picture in next to no bytes; this bounds
// what a file may claim (WebP pictures are at most 16383 pixels a side).
constexpr double WEBP_DENSITY = 32768.0;

std::string NoMemory(LONG w, LONG h)
{
    return FormatString(LoadStringText(IDS_REASON_NO_MEMORY), std::to_string(w), std::to_string(h));
}

// Copies 4-byte blue-green-red-alpha rows (top first) into the block and the plane.
void SplitRows(const BYTE* pixels, std::size_t pitch, LONG w, LONG h, BYTE* rows, std::uint64_t stride,
               CAlphaPlane* alpha)
{
    for (LONG y = 0; y < h; ++y) {
        // The source rows lie pitch bytes apart from the top, the block's stride bytes apart from
        // the bottom.
        const BYTE* source = pixels + std::size_t(y) * pitch;
        BYTE* target = rows + std::uint64_t(h - 1 - y) * stride;
        BYTE* plane = alpha ? alpha->Row(y) : nullptr;
        for (LONG x = 0; x < w; ++x) {
            // The first three bytes are already in the block's order of blue, green, red; the
            // fourth goes to the plane, or is dropped if there is none.
            std::memcpy(target + 3 * std::size_t(x), source + 4 * std::size_t(x), 3);
            if (plane)
                plane[x] = source[4 * std::size_t(x) + 3];
        }
    }
}

// Reads size and metadata through the demuxer, then decodes a still picture or the first frame of
// an animation. The demuxer is handed out by reference so that DecodeWebP can release it if an
// exception leaves this function while it is open.
bool DecodeWebPPicture(const BYTE* bytes, std::size_t size, CDecodedPicture& picture, WebPDemuxer*& demux)
{
    WebPBitstreamFeatures features;
    if (WebPGetFeatures(bytes, size, &features) != VP8_STATUS_OK) {
        picture.strReason = LibraryReason("libwebp", "not a WebP picture the library can read");
        return false;
    }
    // Refers to the caller's bytes without copying them; the animation decoder below uses it too.
    WebPData data{bytes, size};
    demux = WebPDemux(&data);
    // The demuxer refuses a file that is incomplete. The size from the header then stands in, and
    // the decoder further down gets to say what is wrong.
    LONG w = features.width, h = features.height;
    int frames = 1;
    if (demux) {
        // The canvas counts, since a frame of an animation may be smaller than it.
        w = LONG(WebPDemuxGetI(demux, WEBP_FF_CANVAS_WIDTH));
        h = LONG(WebPDemuxGetI(demux, WEBP_FF_CANVAS_HEIGHT));
        frames = int(WebPDemuxGetI(demux, WEBP_FF_FRAME_COUNT));
        WebPChunkIterator chunk;
        if (WebPDemuxGetChunk(demux, "EXIF", 1, &chunk)) {
            picture.notes.AddMetadata("EXIF");
            WebPDemuxReleaseChunkIterator(&chunk);
        }
        if (WebPDemuxGetChunk(demux, "XMP ", 1, &chunk)) {
            picture.notes.AddMetadata("XMP");
            WebPDemuxReleaseChunkIterator(&chunk);
        }
        if (WebPDemuxGetChunk(demux, "ICCP", 1, &chunk)) {
            // The chunk points into the file's bytes, so the profile is copied for the picture to
            // keep. This copy may run out of memory while the demuxer is open.
            picture.icc.assign(chunk.chunk.bytes, chunk.chunk.bytes + chunk.chunk.size);
            WebPDemuxReleaseChunkIterator(&chunk);
        }
        WebPDemuxDelete(demux);
        // Cleared because later steps may still throw, and DecodeWebP would then delete the
        // demuxer a second time.
        demux = nullptr;
    }
    if (frames > 1)
        picture.notes.nFurtherFrames = frames - 1;
    const bool alpha = features.has_alpha != 0;
    // The last figure is the extra buffer of 4 bytes a pixel, needed for alpha and animations. A
    // plain still picture decodes straight into the block and counts 0. Both checks come before
    // the block is made.
    if (!CheckDensity(w, h, size, WEBP_DENSITY, picture.strReason)
        || !CheckPictureSize(w, h, 24, alpha, alpha || features.has_animation ? std::uint64_t(w) * h * 4 : 0,
                             picture.strReason))
        return false;
    picture.hDib = MakeDibBlock(w, h, 24, nullptr, 0);
    if (!picture.hDib || (alpha && !picture.alpha.Create(w, h))) {
        picture.strReason = NoMemory(w, h);
        return false;
    }
    CGlobalLock lock(picture.hDib);
    BYTE* rows = GetDibBits(lock.Bytes());
    const std::uint64_t stride = DibStride(w, 24);
    bool read = false;
    if (features.has_animation) {
        // The first frame as it shows on the canvas.
        WebPAnimDecoderOptions options;
        WebPAnimDecoderOptionsInit(&options);
        options.color_mode = MODE_BGRA;
        // The options must be initialised before single ones are changed, as the call fills in the
        // whole structure.
        options.use_threads = 0;
        WebPAnimDecoder* decoder = WebPAnimDecoderNew(&data, &options);
        std::uint8_t* canvas = nullptr;
        int timestamp = 0;
        // The canvas belongs to the decoder and lasts until its next call or its deletion, so it
        // is split into the block before the decoder goes.
        if (decoder && WebPAnimDecoderGetNext(decoder, &canvas, &timestamp) && canvas) {
            SplitRows(canvas, std::size_t(w) * 4, w, h, rows, stride, alpha ? &picture.alpha : nullptr);
            read = true;
        }
        WebPAnimDecoderDelete(decoder);
    } else {
        WebPDecoderConfig config;
        WebPInitDecoderConfig(&config);
        BYTE* scratch = nullptr;
        if (alpha) {
            // Alpha comes interleaved with the colours while the picture keeps it in a plane of
            // its own, so the pixels pass through this buffer first.
            scratch = static_cast<BYTE*>(::operator new(std::size_t(w) * std::size_t(h) * 4, std::nothrow));
            if (!scratch) {
                picture.strReason = NoMemory(w, h);
                return false;
            }
            config.output.colorspace = MODE_BGRA;
            config.output.u.RGBA.rgba = scratch;
            config.output.u.RGBA.stride = w * 4;
            config.output.u.RGBA.size = std::size_t(w) * std::size_t(h) * 4;
        } else {
            // Straight into the block, bottom row first.
            config.output.colorspace = MODE_BGR;
            config.output.u.RGBA.rgba = rows;
            config.output.u.RGBA.stride = int(stride);
            config.output.u.RGBA.size = std::size_t(stride) * std::size_t(h);
            // The flip makes libwebp write the last row first, which matches the block without a
            // second pass. The stride given above includes the block's row padding.
            config.options.flip = 1;
        }
        // Marks the buffer as ours: libwebp decodes into it and WebPFreeDecBuffer leaves it alone,
        // so the scratch is deleted separately.
        config.output.is_external_memory = 1;
        const VP8StatusCode status = WebPDecode(bytes, size, &config);
        read = status == VP8_STATUS_OK;
        if (read && alpha)
            SplitRows(scratch, std::size_t(w) * 4, w, h, rows, stride, &picture.alpha);
        // Data that ends too early is told apart from damaged data, so the user hears that the
        // file is cut short.
        if (!read)
            picture.strReason = status == VP8_STATUS_NOT_ENOUGH_DATA ? TruncatedReason()
                                                                     : LibraryReason("libwebp", "damaged picture data");
        WebPFreeDecBuffer(&config.output);
        ::operator delete(scratch);
    }
    // Covers the animation way, which sets no reason of its own.
    if (!read && picture.strReason.empty())
        picture.strReason = LibraryReason("libwebp", "damaged picture data");
    return read;
}

// The demuxer is released here also when a note runs out of memory.
bool DecodeWebP(const BYTE* bytes, std::size_t size, CDecodedPicture& picture)
{
    // Stays null until the demuxer is opened and is null again after its release; WebPDemuxDelete
    // accepts null, so the handler below needs no test.
    WebPDemuxer* demux = nullptr;
    try {
        return DecodeWebPPicture(bytes, size, picture, demux);
    } catch (const std::bad_alloc&) {
        WebPDemuxDelete(demux);
        picture.strReason = LibraryReason("libwebp", "out of memory");
        return false;
    }
}

// Builds one buffer of rows from the top, with 3 bytes a pixel or 4 with alpha, and gives it to
// libwebp's one-call encoder. WebP has no colour tables here, so indexed pictures are written as
// the colours they show.
bool EncodeWebP(const CPictureToEncode& picture, CByteSink& out, std::string& reason)
{
    // Checked before the buffer is allocated, as a larger picture could not be encoded anyway.
    if (picture.nWidth > WEBP_MAX_DIMENSION || picture.nHeight > WEBP_MAX_DIMENSION) {
        reason = LibraryReason("libwebp", "WebP pictures are at most 16383 pixels wide and high");
        return false;
    }
    const bool alpha = picture.pAlpha != nullptr;
    const int channels = alpha ? 4 : 3;
    // The rows follow one another without padding: 5 pixels with alpha take 20 bytes, without it
    // 15.
    const std::size_t pitch = std::size_t(picture.nWidth) * std::size_t(channels);
    BYTE* pixels = static_cast<BYTE*>(::operator new(pitch* std::size_t(picture.nHeight), std::nothrow));
    if (!pixels) {
        reason = LibraryReason("libwebp", "out of memory");
        return false;
    }
    for (LONG y = 0; y < picture.nHeight; ++y) {
        const BYTE* source = picture.Row(y);
        BYTE* target = pixels + std::size_t(y) * pitch;
        const BYTE* plane = alpha ? picture.pAlpha->Row(y) : nullptr;
        for (LONG x = 0; x < picture.nWidth; ++x, target += channels) {
            // The 24-bit source already has the order blue, green, red that the encoder is given.
            // Other depths are looked up in the palette.
            if (picture.nBits == 24) {
                std::memcpy(target, source + 3 * std::size_t(x), 3);
            } else {
                int index;
                if (picture.nBits == 8)
                    index = source[x];
                else if (picture.nBits == 4)
                    index = (source[x / 2] >> (x % 2 ? 0 : 4)) & 0x0F;
                else
                    index = (source[x / 8] >> (7 - x % 8)) & 1;
                // An index past the end of the palette becomes black.
                const RGBQUAD colour =
                    std::size_t(index) < picture.palette.size() ? picture.palette[std::size_t(index)] : RGBQUAD{};
                target[0] = colour.rgbBlue;
                target[1] = colour.rgbGreen;
                target[2] = colour.rgbRed;
            }
            if (plane)
                target[3] = plane[x];
        }
    }
    std::uint8_t* encoded = nullptr;
    // A quality outside 1 to 100 is brought to the nearer end, so 0 encodes as 1.
    const float quality = float(std::clamp(picture.nQuality, 1, 100));
    const std::size_t bytes =
        alpha ? WebPEncodeBGRA(pixels, picture.nWidth, picture.nHeight, int(pitch), quality, &encoded)
              : WebPEncodeBGR(pixels, picture.nWidth, picture.nHeight, int(pitch), quality, &encoded);
    ::operator delete(pixels);
    // A size of 0 means that encoding failed, and encoded is then still null, which WebPFree
    // accepts. The bytes go to the sink before they are freed. A sink that cannot take them gives
    // the same reason as a failed encoding.
    const bool appended = bytes > 0 && out.Append(encoded, bytes);
    WebPFree(encoded);
    if (!appended)
        reason = LibraryReason("libwebp", "cannot encode the picture");
    return appended;
}

} // namespace

const CPictureCodec WEBP_CODEC{EPictureForm::WebP, "libwebp", DecodeWebP, EncodeWebP};
