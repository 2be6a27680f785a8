// JPEG through libjpeg-turbo's libjpeg interface, which decodes straight
// into the block's blue-green-red rows. Errors arrive by longjmp, so the
// functions that call the library keep no object with a destructor alive
// across the jump.
#include "codec.h"
#include "decodelimits.h"

#include "../platform/stringtable.h"
#include "../res/resource.h"

#include <cstdio>
#include <jpeglib.h>
#include <jerror.h>

#include <algorithm>
#include <csetjmp>
#include <cstring>
#include <new>

namespace {

// A Huffman-coded block of 8 x 8 pixels takes at least one bit; an
// arithmetic-coded one can take less, so those get a bound of their own.
constexpr double HUFFMAN_DENSITY = 64.0 * 8.0;
// This allows 32768 pixels for each byte of the file, against 512 with Huffman coding: a 1000-byte
// file may claim 32,768,000 pixels instead of 512,000.
constexpr double ARITHMETIC_DENSITY = 64.0 * 8.0 * 64.0;

// The library's error manager with our fields behind it. manager must stay the first member,
// because the handlers get only a pointer to it and cast that back to CJpegError.
struct CJpegError {
    jpeg_error_mgr manager;
    jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
    bool damaged; // a warning that the data is cut short or broken
};

// Takes the place of libjpeg's own handler, which would end the program. It keeps the message and
// jumps to the setjmp of ReadPicture or WritePicture; it must not return, since libjpeg does not
// expect to go on after an error.
void OnError(j_common_ptr info)
{
    auto* error = reinterpret_cast<CJpegError*>(info->err);
    (*info->err->format_message)(info, error->message);
    std::longjmp(error->jump, 1);
}

// Warnings that mean the picture would be incomplete or wrong end the read;
// the harmless ones (stray bytes between markers, an unknown JFIF version)
// do not.
void OnMessage(j_common_ptr info, int level)
{
    // Levels from 0 up are trace messages; -1 is a warning.
    if (level >= 0)
        return;
    auto* error = reinterpret_cast<CJpegError*>(info->err);
    switch (info->err->msg_code) {
    case JWRN_EXTRANEOUS_DATA:
    case JWRN_JFIF_MAJOR:
    case JWRN_ADOBE_XFORM:
    case JWRN_TOO_MUCH_DATA:
    case JWRN_BOGUS_ICC: return;
    default: break;
    }
    // Lets DecodeJpeg tell a warning that ended the read from a true error.
    error->damaged = true;
    (*info->err->format_message)(info, error->message);
    std::longjmp(error->jump, 1);
}

// The segments that carry Exif and XMP (APP1), the ICC profile (APP2) and IPTC (APP13).
constexpr int APP1 = JPEG_APP0 + 1;
constexpr int APP2 = JPEG_APP0 + 2;
constexpr int APP13 = JPEG_APP0 + 13;

// The length is passed in because the text may hold zero bytes, as "Exif\0\0" does. It is compared
// first, so a short marker is not read past its end.
bool StartsWith(const jpeg_saved_marker_ptr marker, const char* text, std::size_t length)
{
    return marker->data_length >= length && std::memcmp(marker->data, text, length) == 0;
}

// What ReadPicture holds at any moment. It lives in DecodeJpeg, outside the function the longjmp
// returns to, so its values survive the jump and can be released there. reasonSet says that
// strReason is already written and must not be replaced by the library's message.
struct CReadState {
    HDIB locked = nullptr;
    BYTE* row = nullptr; // one CMYK row
    JOCTET* icc = nullptr;
    unsigned iccBytes = 0;
    bool reasonSet = false;
};

// Does the library calls of a read, and releases nothing itself: on success, failure or exception,
// DecodeJpeg does so through state.
bool ReadPicture(jpeg_decompress_struct& info, CJpegError& error, const BYTE* bytes, std::size_t size,
                 CReadState& state, CDecodedPicture& picture)
{
    // Must come before the first library call. A later error returns here a second time with a
    // value other than 0.
    if (setjmp(error.jump))
        return false;
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, bytes, static_cast<unsigned long>(std::min<std::size_t>(size, 0xFFFFFFFFu)));
    // Markers have to be asked for before the header is read, or libjpeg skips them. 0xFFFF keeps
    // them at full length.
    jpeg_save_markers(&info, APP1, 0xFFFF);
    jpeg_save_markers(&info, APP2, 0xFFFF);
    jpeg_save_markers(&info, APP13, 0xFFFF);
    jpeg_save_markers(&info, JPEG_COM, 0xFFFF);
    jpeg_read_header(&info, TRUE);
    const LONG w = LONG(info.image_width), h = LONG(info.image_height);
    if (!CheckDensity(w, h, size, info.arith_code ? ARITHMETIC_DENSITY : HUFFMAN_DENSITY, picture.strReason)) {
        state.reasonSet = true;
        return false;
    }

    const bool grey = info.jpeg_color_space == JCS_GRAYSCALE;
    const bool cmyk = info.jpeg_color_space == JCS_CMYK || info.jpeg_color_space == JCS_YCCK;
    // Has to be set between reading the header and starting to decompress. libjpeg turns YCCK into
    // CMYK but not CMYK into RGB, so that last step is done in the row loop below.
    info.out_color_space = grey ? JCS_GRAYSCALE : cmyk ? JCS_CMYK : JCS_EXT_BGR;
    const int bits = grey ? 8 : 24;
    // The extra bytes are the single CMYK row, four bytes a pixel.
    if (!CheckPictureSize(w, h, bits, false, cmyk ? std::uint64_t(w) * 4 : 0, picture.strReason)) {
        state.reasonSet = true;
        return false;
    }
    for (jpeg_saved_marker_ptr marker = info.marker_list; marker; marker = marker->next) {
        if (marker->marker == APP1 && StartsWith(marker, "Exif\0\0", 6)) {
            picture.notes.AddMetadata("EXIF");
            // Kept for the orientation, which is applied once the picture is read.
            if (picture.exif.empty())
                picture.exif.assign(marker->data, marker->data + marker->data_length);
        } else if (marker->marker == APP1 && StartsWith(marker, "http://ns.adobe.com/xap/1.0/", 28))
            picture.notes.AddMetadata("XMP");
        else if (marker->marker == APP13)
            picture.notes.AddMetadata("IPTC");
        else if (marker->marker == JPEG_COM)
            picture.notes.AddMetadata("comment");
    }
    // Joins the pieces of the profile from the APP2 markers into memory from malloc. state owns
    // it, so it is still freed if the copy into picture.icc throws.
    if (jpeg_read_icc_profile(&info, &state.icc, &state.iccBytes) && state.iccBytes > 0)
        picture.icc.assign(state.icc, state.icc + state.iccBytes);

    // The null table gives greys at 8 bits; at 24 bits MakeDibBlock cuts the count of 256 to 0.
    picture.hDib = MakeDibBlock(w, h, bits, nullptr, 256);
    if (!picture.hDib) {
        picture.strReason = FormatString(LoadStringText(IDS_REASON_NO_MEMORY), std::to_string(w), std::to_string(h));
        state.reasonSet = true;
        return false;
    }
    // Locked by hand, not with CGlobalLock, because a longjmp would skip its destructor.
    // DecodeJpeg unlocks the block through state.locked.
    BYTE* rows = GetDibBits(static_cast<BYTE*>(GlobalLock(picture.hDib)));
    state.locked = picture.hDib;
    const std::uint64_t stride = DibStride(w, bits);
    jpeg_start_decompress(&info);
    if (cmyk) {
        // The nothrow form gives null when memory is short, so this case sets its own reason
        // below.
        state.row = static_cast<BYTE*>(::operator new(std::size_t(w) * 4, std::nothrow));
        if (!state.row) {
            picture.strReason =
                FormatString(LoadStringText(IDS_REASON_NO_MEMORY), std::to_string(w), std::to_string(h));
            state.reasonSet = true;
            return false;
        }
        picture.notes.bCmyk = true;
    }
    // Adobe's CMYK files store the inks inverted.
    const bool inverted = info.saw_Adobe_marker;
    // jpeg_read_scanlines moves output_scanline on, so the loop has no counter of its own. Grey
    // and BGR rows are decoded straight into the block, and only CMYK passes through state.row.
    while (info.output_scanline < info.output_height) {
        const LONG y = LONG(info.output_scanline);
        BYTE* target = rows + std::uint64_t(h - 1 - y) * stride;
        JSAMPROW line = cmyk ? state.row : target;
        jpeg_read_scanlines(&info, &line, 1);
        if (cmyk)
            for (LONG x = 0; x < w; ++x) {
                const BYTE* ink = state.row + 4 * std::size_t(x);
                // Here k and value are light, not ink: 255 is none of the ink. Each channel is
                // value * k / 255, rounded: a stored cyan of 200 and black of 128 in an Adobe file
                // give red (25600 + 127) / 255 = 100. Index 2 - c pairs yellow with blue, magenta
                // with green and cyan with red.
                const int k = inverted ? ink[3] : 255 - ink[3];
                for (int c = 0; c < 3; ++c) {
                    const int value = inverted ? ink[2 - c] : 255 - ink[2 - c];
                    target[3 * std::size_t(x) + std::size_t(c)] = BYTE((value * k + 127) / 255);
                }
            }
    }
    jpeg_finish_decompress(&info);
    return true;
}

bool DecodeJpeg(const BYTE* bytes, std::size_t size, CDecodedPicture& picture)
{
    // Zeroed at the start, so that jpeg_destroy_decompress below has nothing to free if creating
    // the decompressor fails early.
    jpeg_decompress_struct info{};
    CJpegError error{};
    // The handlers are in place before ReadPicture creates the decompressor, since that call can
    // already report an error.
    info.err = jpeg_std_error(&error.manager);
    error.manager.error_exit = OnError;
    error.manager.emit_message = OnMessage;
    CReadState state;
    bool read = false;
    bool outOfMemory = false;
    // The vectors and strings filled in ReadPicture can throw. That exception is caught here so
    // that the clean-up below runs for it too.
    try {
        read = ReadPicture(info, error, bytes, size, state, picture);
    } catch (const std::bad_alloc&) {
        outOfMemory = true;
    }
    // From here on the clean-up is the same for success and failure. The block is unlocked before
    // it may be freed.
    if (state.locked)
        GlobalUnlock(state.locked);
    ::operator delete(state.row);
    std::free(state.icc);
    jpeg_destroy_decompress(&info);
    if (!read) {
        GlobalFree(picture.hDib);
        // Cleared so that the caller is not left with a handle to the freed block.
        picture.hDib = nullptr;
        picture.icc.clear();
        // Made once everything is freed: the text needs memory too.
        if (outOfMemory)
            picture.strReason = LibraryReason("libjpeg", "out of memory");
        else if (!state.reasonSet)
            picture.strReason = error.damaged && error.manager.msg_code == JWRN_JPEG_EOF
                                    ? TruncatedReason()
                                    : LibraryReason("libjpeg", error.message);
        return false;
    }
    return true;
}

// The output of a write. libjpeg allocates buffer with malloc and enlarges it as needed; row is
// used only when the pixels have to be converted. Like CReadState, it lives in the caller to
// survive a jump.
struct CWriteState {
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    BYTE* row = nullptr;
};

bool WritePicture(jpeg_compress_struct& info, CJpegError& error, const CPictureToEncode& picture, CWriteState& state)
{
    if (setjmp(error.jump))
        return false;
    jpeg_create_compress(&info);
    jpeg_mem_dest(&info, &state.buffer, &state.size);
    info.image_width = JDIMENSION(picture.nWidth);
    info.image_height = JDIMENSION(picture.nHeight);
    const bool grey = picture.bGrey;
    info.input_components = grey ? 1 : 3;
    info.in_color_space = grey ? JCS_GRAYSCALE : JCS_EXT_BGR;
    // Picks the defaults from in_color_space, so that comes first. The quality comes after, since
    // the defaults would overwrite it.
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, std::clamp(picture.nQuality, 1, 100), TRUE);
    jpeg_start_compress(&info, TRUE);
    // These rows already have the layout libjpeg was told to expect, so they are passed on without
    // a copy.
    const bool direct = picture.nBits == 24 || grey;
    if (!direct) {
        state.row = static_cast<BYTE*>(::operator new(std::size_t(picture.nWidth) * 3, std::nothrow));
        // No library error is involved, so error.message stays empty, and from that EncodeJpeg
        // concludes that memory ran out.
        if (!state.row)
            return false;
    }
    while (info.next_scanline < info.image_height) {
        const LONG y = LONG(info.next_scanline);
        const BYTE* source = picture.Row(y);
        if (!direct) {
            // Colour-table pictures are written as the colours they show.
            for (LONG x = 0; x < picture.nWidth; ++x) {
                // The leftmost pixel is in the highest bits. At 4 bits, x = 3 is the low half of
                // byte 1; at 1 bit, x = 10 is byte 1 shifted right by 5.
                int index;
                if (picture.nBits == 8)
                    index = source[x];
                else if (picture.nBits == 4)
                    index = (source[x / 2] >> (x % 2 ? 0 : 4)) & 0x0F;
                else
                    index = (source[x / 8] >> (7 - x % 8)) & 1;
                // An index beyond the palette is written as black.
                const RGBQUAD colour =
                    std::size_t(index) < picture.palette.size() ? picture.palette[std::size_t(index)] : RGBQUAD{};
                state.row[3 * x] = colour.rgbBlue;
                state.row[3 * x + 1] = colour.rgbGreen;
                state.row[3 * x + 2] = colour.rgbRed;
            }
            source = state.row;
        }
        // libjpeg's interface takes a pointer that is not const, but compressing only reads the
        // row.
        JSAMPROW line = const_cast<JSAMPROW>(source);
        jpeg_write_scanlines(&info, &line, 1);
    }
    // Writes out the last data and sets the final buffer and size in state, so state.buffer is
    // complete only after this call.
    jpeg_finish_compress(&info);
    return true;
}

bool EncodeJpeg(const CPictureToEncode& picture, CByteSink& out, std::string& reason)
{
    jpeg_compress_struct info{};
    CJpegError error{};
    info.err = jpeg_std_error(&error.manager);
    error.manager.error_exit = OnError;
    CWriteState state;
    // WritePicture leaves all releasing to this function, which does it whether or not the write
    // succeeded.
    const bool written = WritePicture(info, error, picture, state);
    jpeg_destroy_compress(&info);
    ::operator delete(state.row);
    bool appended = false;
    if (written)
        appended = out.Append(state.buffer, state.size);
    // Only after Append has copied the data; the memory came from malloc inside libjpeg, so it
    // goes back with free.
    std::free(state.buffer);
    if (!written || !appended) {
        // The library's message is used only if the write itself failed and left one. A failed
        // Append or a missing row buffer is reported as lack of memory.
        reason = LibraryReason("libjpeg", written            ? "out of memory"
                                          : error.message[0] ? error.message
                                                             : "out of memory");
        return false;
    }
    return true;
}

} // namespace

const CPictureCodec JPEG_CODEC{EPictureForm::Jpeg, "libjpeg", DecodeJpeg, EncodeJpeg};
