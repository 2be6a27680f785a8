// HEIC and AVIF through libheif, reading only, with whatever decoders
// Debian's libheif has (libde265 for HEVC, dav1d or aom for AV1). libheif
// applies the file's rotation and mirroring itself.
#include "codec.h"
#include "decodelimits.h"

#include "../platform/stringtable.h"
#include "../res/resource.h"

#include <libheif/heif.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

namespace {

// HEVC and AV1 code a plain picture in very few bytes; this bounds what a
// file may claim.
constexpr double HEIF_DENSITY = 32768.0;

// One deleter with an overload for each libheif type, so that CHeifPtr frees its object with the
// matching library call on every return.
struct CHeifDeleter {
    void operator()(heif_context* context) const { heif_context_free(context); }
    void operator()(heif_image_handle* handle) const { heif_image_handle_release(handle); }
    void operator()(heif_image* image) const { heif_image_release(image); }
    void operator()(heif_decoding_options* options) const { heif_decoding_options_free(options); }
};
template <class T>
using CHeifPtr = std::unique_ptr<T, CHeifDeleter>;

// Returns true when the call failed, with strReason set, so callers can write "if (Failed(...))
// return false". A success leaves the picture untouched.
bool Failed(const heif_error& error, CDecodedPicture& picture)
{
    if (error.code == heif_error_Ok)
        return false;
    // The subcode is looked at first: a file that is cut short gets the truncated text whatever
    // its main code is.
    if (error.subcode == heif_suberror_End_of_data)
        picture.strReason = TruncatedReason();
    else if (error.code == heif_error_Unsupported_feature || error.code == heif_error_Unsupported_filetype)
        picture.strReason = UnsupportedReason(error.message ? error.message : "HEIF");
    else
        picture.strReason = LibraryReason("libheif", error.message ? error.message : "damaged file");
    return true;
}

// Reads the size and the notes from the primary image's handle, checks the limits, and only then
// has libheif decode the pixels, which are copied into a bottom-up block and an alpha plane.
bool DecodeHeif(const BYTE* bytes, std::size_t size, CDecodedPicture& picture)
{
    CHeifPtr<heif_context> context(heif_context_alloc());
    if (!context) {
        picture.strReason = LibraryReason("libheif", "out of memory");
        return false;
    }
    // The largest side a block can hold at 24 bits, as libheif's own check.
    heif_context_set_maximum_image_size_limit(context.get(), 0x7FFFFFFF / 3);
    // libheif keeps pointing into bytes instead of copying them, so the buffer must outlive the
    // context. It does, as the context is freed before this function returns.
    if (Failed(heif_context_read_from_memory_without_copy(context.get(), bytes, size, nullptr), picture))
        return false;
    heif_image_handle* primary = nullptr;
    if (Failed(heif_context_get_primary_image_handle(context.get(), &primary), picture))
        return false;
    CHeifPtr<heif_image_handle> handle(primary);
    const LONG w = heif_image_handle_get_width(primary), h = heif_image_handle_get_height(primary);
    const bool alpha = heif_image_handle_has_alpha_channel(primary) != 0;
    // While the rows are copied, libheif's decoded picture exists beside the block, so it counts
    // as extra bytes. At 4000 x 3000 with alpha that makes 36,000,040 for the block, 12,000,000
    // for the plane and 48,000,000 for the decoded picture.
    if (!CheckDensity(w, h, size, HEIF_DENSITY, picture.strReason)
        || !CheckPictureSize(w, h, 24, alpha, std::uint64_t(w) * std::uint64_t(h) * (alpha ? 4 : 3), picture.strReason))
        return false;
    // The primary image is one of the top-level images, so the others are one fewer.
    const int images = heif_context_get_number_of_top_level_images(context.get());
    if (images > 1)
        picture.notes.nFurtherFrames = images - 1;
    const int blocks = heif_image_handle_get_number_of_metadata_blocks(primary, nullptr);
    if (blocks > 0) {
        std::vector<heif_item_id> ids(static_cast<std::size_t>(blocks));
        heif_image_handle_get_list_of_metadata_block_IDs(primary, nullptr, ids.data(), blocks);
        for (heif_item_id id : ids) {
            // Exif is known by its item type, while XMP is a general MIME item and only its
            // content type tells it apart. Any other block is noted under its type, or as "other"
            // when that is empty.
            const char* type = heif_image_handle_get_metadata_type(primary, id);
            const char* content = heif_image_handle_get_metadata_content_type(primary, id);
            if (type && std::strcmp(type, "Exif") == 0)
                picture.notes.AddMetadata("EXIF");
            else if (content && std::strcmp(content, "application/rdf+xml") == 0)
                picture.notes.AddMetadata("XMP");
            else
                picture.notes.AddMetadata(type && *type ? type : "other");
        }
    }
    if (heif_image_handle_has_depth_image(primary))
        picture.notes.AddMetadata("depth");
    const heif_color_profile_type profile = heif_image_handle_get_color_profile_type(primary);
    // Only these two kinds are raw ICC data. Colours described by code numbers (nclx) have no
    // profile bytes to keep.
    if (profile == heif_color_profile_type_prof || profile == heif_color_profile_type_rICC) {
        const std::size_t length = heif_image_handle_get_raw_color_profile_size(primary);
        if (length > 0) {
            picture.icc.resize(length);
            // A profile that cannot be read is dropped, and the picture is still decoded without
            // it.
            if (heif_image_handle_get_raw_color_profile(primary, picture.icc.data()).code != heif_error_Ok)
                picture.icc.clear();
        }
    }
    // The decode below asks for 8 bits a channel, so the note records that the file held more.
    if (heif_image_handle_get_luma_bits_per_pixel(primary) > 8)
        picture.notes.bDeepChannels = true;

    CHeifPtr<heif_decoding_options> options(heif_decoding_options_alloc());
    heif_image* decoded = nullptr;
    // libheif converts to interleaved RGB whatever the file's own coding is. The fourth channel is
    // asked for only with alpha, which fixes the pixel step of the copy loop.
    if (Failed(heif_decode_image(primary, &decoded, heif_colorspace_RGB,
                                 alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB, options.get()),
               picture))
        return false;
    CHeifPtr<heif_image> image(decoded);
    int pitch = 0;
    const std::uint8_t* pixels = heif_image_get_plane_readonly(decoded, heif_channel_interleaved, &pitch);
    // The loops below run to the w and h of the handle, for which the block was made. A decoded
    // picture of another size would be read past its end or left partly uncopied.
    if (!pixels || heif_image_get_width(decoded, heif_channel_interleaved) != w
        || heif_image_get_height(decoded, heif_channel_interleaved) != h) {
        picture.strReason = LibraryReason("libheif", "the decoded picture has another size");
        return false;
    }
    picture.hDib = MakeDibBlock(w, h, 24, nullptr, 0);
    if (!picture.hDib || (alpha && !picture.alpha.Create(w, h))) {
        picture.strReason = FormatString(LoadStringText(IDS_REASON_NO_MEMORY), std::to_string(w), std::to_string(h));
        return false;
    }
    CGlobalLock lock(picture.hDib);
    BYTE* rows = GetDibBits(lock.Bytes());
    const std::uint64_t stride = DibStride(w, 24);
    const int channels = alpha ? 4 : 3;
    for (LONG y = 0; y < h; ++y) {
        // Rows are pitch bytes apart, which can be more than w * channels because libheif may pad
        // them.
        const std::uint8_t* source = pixels + std::size_t(y) * std::size_t(pitch);
        BYTE* target = rows + std::uint64_t(h - 1 - y) * stride;
        BYTE* plane = alpha ? picture.alpha.Row(y) : nullptr;
        for (LONG x = 0; x < w; ++x, source += channels) {
            // Red and blue change places for the DIB: the source bytes 10, 20, 30, 40 become 30,
            // 20, 10 in the block and 40 in the alpha plane.
            target[3 * x] = source[2];
            target[3 * x + 1] = source[1];
            target[3 * x + 2] = source[0];
            if (plane)
                plane[x] = source[3];
        }
    }
    return true;
}

} // namespace

// Both forms share one decoder, as libheif finds out the coding from the file itself. Neither has
// an encoder here.
const CPictureCodec HEIF_CODEC{EPictureForm::Heif, "libheif", DecodeHeif, nullptr};
const CPictureCodec AVIF_CODEC{EPictureForm::Avif, "libheif", DecodeHeif, nullptr};
