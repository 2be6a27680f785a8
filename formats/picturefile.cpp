/*
 * Reads and writes pictures by handing them to a codec or, for BMP, to the image core. When a
 * codec reads, its result is turned upright and brought to sRGB, and only then do the pixels go to
 * the image and the rest to the extras. When saving, name and form are checked first, and a safe
 * writer holds the new file until Commit replaces the target. Memory failures are caught in the
 * outer functions and become a plain refusal.
 */
#include "picturefile.h"

#include "codec.h"
#include "colourprofile.h"
#include "decodelimits.h"
#include "orientation.h"
#include "render24.h"

#include "../image/bmpfile.h"
#include "../platform/stringtable.h"
#include "../res/resource.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <string_view>

// Null for a form without a codec, as Bmp is. The readers use the result unchecked once they have
// set Bmp aside, so each other form that SniffForm can return needs its entry here.
const CPictureCodec* FindCodec(EPictureForm form)
{
    static constexpr const CPictureCodec* CODECS[] = {&PNG_CODEC, &JPEG_CODEC, &TIFF_CODEC, &WEBP_CODEC,
                                                      &GIF_CODEC, &HEIF_CODEC, &AVIF_CODEC};
    for (const CPictureCodec* codec : CODECS)
        if (codec->form == form)
            return codec;
    return nullptr;
}

namespace {

// Reads the whole file, after checking that memory has room for it.
std::unique_ptr<BYTE[]> ReadWhole(CFile& file, std::uint64_t& size, std::string& reason)
{
    size = file.GetLength();
    // The first limit also keeps the doubling from overflowing. Twice the file's size must be
    // available: a file of 300 MB is refused when less than 600 MB is left.
    if (size > 0x7FFFFFFFFFull || size * 2 > AvailableMemory()) {
        reason = LibraryReason("Imagora", "the file is larger than the memory available");
        return nullptr;
    }
    // The nothrow form turns a failed allocation into a reason here instead of an exception. An
    // empty file gets a buffer of one byte while size stays 0.
    std::unique_ptr<BYTE[]> bytes(new (std::nothrow) BYTE[std::size_t(std::max<std::uint64_t>(size, 1))]);
    if (!bytes) {
        reason = LibraryReason("Imagora", "out of memory");
        return nullptr;
    }
    if (file.ReadAt(bytes.get(), size, 0) != size) {
        reason = TruncatedReason();
        return nullptr;
    }
    return bytes;
}

// The conversions every reader's picture gets: upright by its EXIF
// orientation, colours from its profile to sRGB.
void FinishPicture(CDecodedPicture& picture)
{
    const int orientation = ExifOrientation(picture.exif);
    // Pixels and alpha plane are turned together or not at all. The new block replaces the old one
    // only once the plane has been turned too; when either fails, the picture stays as it was
    // stored and no orientation is noted.
    if (orientation != 1) {
        if (HDIB turned = OrientDib(picture.hDib, orientation)) {
            CAlphaPlane plane = picture.alpha.IsEmpty() ? CAlphaPlane() : picture.alpha.Oriented(orientation);
            if (picture.alpha.IsEmpty() || !plane.IsEmpty()) {
                GlobalFree(picture.hDib);
                picture.hDib = turned;
                picture.alpha = std::move(plane);
                picture.notes.nOrientation = orientation;
            } else {
                GlobalFree(turned);
            }
        }
    }
    // This comes after the turning, so it works on the block that hDib holds by now. A profile
    // that was not applied is noted among the metadata.
    if (!picture.icc.empty()) {
        std::string description;
        switch (ConvertToSrgb(picture.icc, picture.hDib, description)) {
        case EProfileResult::Converted: picture.notes.strProfile = description; break;
        case EProfileResult::AlreadySrgb: break;
        case EProfileResult::NotApplied: picture.notes.AddMetadata("ICC profile"); break;
        }
    }
    picture.notes.bHasAlpha = !picture.alpha.IsEmpty();
}

bool DecodeWithCodec(const CPictureCodec& codec, const BYTE* bytes, std::size_t size, CDibImage& image,
                     CPictureExtras& extras, std::string& reason)
{
    CDecodedPicture picture;
    bool decoded = false;
    bool outOfMemory = false;
    try {
        decoded = codec.Decode(bytes, size, picture);
        if (decoded)
            FinishPicture(picture);
    } catch (const std::bad_alloc&) {
        // Finishing may run out of memory after a good decode, so decoded is taken back: a
        // half-finished picture must not reach image.
        decoded = false;
        outOfMemory = true;
    }
    if (!decoded || !picture.hDib) {
        reason = outOfMemory ? LibraryReason(codec.pszLibrary, "out of memory") : std::move(picture.strReason);
        return false;
    }
    const HDIB block = picture.hDib;
    picture.hDib = nullptr; // Attach takes it, whatever happens
    if (!image.Attach(block)) {
        reason = LibraryReason("Imagora", "out of memory");
        return false;
    }
    // extras is filled only after the image has taken the pixels, so a failure above leaves it
    // alone.
    extras.form = codec.form;
    extras.alpha = std::move(picture.alpha);
    extras.notes = std::move(picture.notes);
    return true;
}

bool LoadWithCodec(const CPictureCodec& codec, CFile& file, CDibImage& image, CPictureExtras& extras,
                   std::string& reason)
{
    std::uint64_t size = 0;
    const std::unique_ptr<BYTE[]> bytes = ReadWhole(file, size, reason);
    return bytes && DecodeWithCodec(codec, bytes.get(), std::size_t(size), image, extras, reason);
}

bool DecodeUnguarded(const BYTE* bytes, std::size_t size, CDibImage& image, CPictureExtras& extras, std::string* reason)
{
    extras = CPictureExtras();
    std::string why;
    const std::optional<EPictureForm> form = SniffForm(bytes, std::min(size, SNIFF_BYTES));
    // The test for Bmp must come before the call, as FindCodec has no codec to dereference for it.
    // Unknown bytes and BMP ones are refused with an empty reason.
    const bool decoded =
        form && *form != EPictureForm::Bmp && DecodeWithCodec(*FindCodec(*form), bytes, size, image, extras, why);
    if (!decoded) {
        image.Attach(nullptr);
        extras = CPictureExtras();
    }
    if (reason)
        *reason = why;
    return decoded;
}

bool LoadUnguarded(const std::string& path, CDibImage& image, CPictureExtras& extras, std::string* reason)
{
    std::string why;
    extras = CPictureExtras();
    // The name is refused before the image is touched, so the image keeps the picture it had.
    if (!HasPictureExtension(path))
        return false;
    CFile file;
    if (!file.Open(path, CFile::modeRead | CFile::shareDenyWrite))
        return false;
    BYTE head[SNIFF_BYTES] = {};
    const std::uint64_t headBytes = file.ReadAt(head, sizeof head, 0);
    const std::optional<EPictureForm> form = SniffForm(head, std::size_t(headBytes));
    if (form && *form != EPictureForm::Bmp) {
        extras.form = *form;
        const bool loaded = LoadWithCodec(*FindCodec(*form), file, image, extras, why);
        if (!loaded) {
            image.Attach(nullptr);
            extras = CPictureExtras();
        }
        if (reason)
            *reason = why;
        return loaded;
    }
    // Everything else is the image core's: BMP files (and whatever else its
    // reader knows) through its own entry points.
    extras.form = EPictureForm::Bmp;
    if (HasBmpExtension(path))
        return image.Load(path) != FALSE;
    // BMP data or unknown bytes under another picture name, such as scan.png, are read from the
    // file already open, from its start.
    file.Seek(0);
    return image.Attach(ReadBmpFile(file)) != FALSE;
}

// Reading runs out of memory in many places, the texts of its reasons among
// them: wherever it does, the picture is refused without a reason.
template <class Read>
bool ReadGuarded(CDibImage& image, CPictureExtras& extras, std::string* reason, Read&& read)
{
    try {
        return read();
    } catch (const std::bad_alloc&) {
        // Whatever was read so far is dropped. The reason is cleared rather than worded, since a
        // new text could run out of memory again.
        image.Attach(nullptr);
        extras = CPictureExtras();
        if (reason)
            reason->clear();
        return false;
    }
}

} // namespace

bool DecodePicture(const BYTE* bytes, std::size_t size, CDibImage& image, CPictureExtras& extras, std::string* reason)
{
    return ReadGuarded(image, extras, reason, [&] { return DecodeUnguarded(bytes, size, image, extras, reason); });
}

bool LoadPicture(const std::string& path, CDibImage& image, CPictureExtras& extras, std::string* reason)
{
    return ReadGuarded(image, extras, reason, [&] { return LoadUnguarded(path, image, extras, reason); });
}

namespace {

// True when entry i is the grey level i throughout the table, so that a pixel's index is its
// brightness. The same greys in reverse order do not pass.
bool IsGreyTable(const std::vector<RGBQUAD>& table)
{
    if (table.size() != 256)
        return false;
    for (std::size_t i = 0; i < 256; ++i)
        if (table[i].rgbRed != i || table[i].rgbGreen != i || table[i].rgbBlue != i)
            return false;
    return true;
}

// Encodes the picture of image (drawn into a 24-bit copy first when its
// rows cannot be read as they are).
bool Encode(const CPictureCodec& codec, CDibImage& image, const CSaveRequest& request, CByteSink& out,
            std::string& reason)
{
    CDibImage rendered;
    CDibImage* source = &image;
    if (!image.CanAccessPixels()) {
        rendered.Assign(image);
        rendered.SetUndoLevels(0);
        if (!rendered.GetDibHandle() || !RenderTo24Bit(rendered)) {
            reason = LibraryReason("Imagora", "out of memory");
            return false;
        }
        source = &rendered;
    }
    // picture gets bare pointers into this block, so the lock has to last until the codec returns.
    // A failed lock leaves reason as it is, and EncodePicture words an empty one as want of
    // memory.
    CGlobalLock lock(source->GetDibHandle());
    if (!lock)
        return false;
    CPictureToEncode picture;
    picture.nWidth = source->GetWidth();
    picture.nHeight = source->GetHeight();
    picture.nBits = source->GetBitsPerPixel();
    picture.pRows = GetDibBits(lock.Bytes());
    picture.nStride = std::uint64_t(source->GetStride());
    picture.nQuality = request.nQuality;
    // A plane of another size or a form without alpha does not stop the save: the picture is
    // written without its alpha.
    if (request.pAlpha && request.pAlpha->GetWidth() == picture.nWidth && request.pAlpha->GetHeight() == picture.nHeight
        && FormInfo(codec.form).bKeepsAlpha)
        picture.pAlpha = request.pAlpha;
    if (picture.nBits <= 8) {
        const RGBQUAD* table = reinterpret_cast<const RGBQUAD*>(lock.Bytes() + sizeof(BITMAPINFOHEADER));
        // The table is cut to what the depth can index and then filled up with black, so that an
        // index beyond the stored colours still finds an entry. A 4-bit picture with 10 colours
        // gets 6 black ones; an 8-bit one with only 200 greys ends in zeros and so does not count
        // as grey.
        const int colours = std::min<int>(GetDibColorCount(lock.Bytes()), 1 << picture.nBits);
        picture.palette.assign(table, table + colours);
        picture.palette.resize(std::size_t(1) << picture.nBits, RGBQUAD{});
        picture.bGrey = picture.nBits == 8 && IsGreyTable(picture.palette);
    }
    return codec.Encode(picture, out, reason);
}

} // namespace

bool EncodePicture(CDibImage& image, const CSaveRequest& request, std::vector<BYTE>& bytes, std::string& reason)
{
    try {
        const CPictureCodec* codec = FindCodec(request.form);
        // A form without a codec, such as Bmp, and a codec without an encoder both end here, with
        // the form's name in the reason.
        if (!codec || !codec->Encode) {
            reason = FormatString(LoadStringText(IDS_REASON_NOT_WRITTEN), FormInfo(request.form).pszName);
            return false;
        }
        CByteSink out;
        // The sink is asked as well, so that a codec's success does not hide bytes the sink could
        // not take.
        if (!Encode(*codec, image, request, out, reason) || out.Failed()) {
            if (reason.empty())
                reason = LibraryReason("Imagora", "out of memory");
            return false;
        }
        bytes = std::move(out.Bytes());
        return true;
    } catch (const std::bad_alloc&) {
        reason.clear();
        try {
            reason = LibraryReason("Imagora", "out of memory");
        } catch (const std::bad_alloc&) {
        }
        return false;
    }
}

namespace {

// The first bytes of each written form: what the sweep of a later save
// looks for before it removes a temporary file a killed writer left.
struct CFormSignature {
    EPictureForm form;
    std::string_view bytes;
};
// The TIFF entry gives its length because a plain literal would end at its zero byte. WebP lists
// only RIFF, as the four bytes after it hold a size that differs between files.
constexpr CFormSignature SIGNATURES[] = {
    {EPictureForm::Bmp, "BM"},
    {EPictureForm::Png, std::string_view("\x89PNG\r\n\x1a\n", 8)},
    {EPictureForm::Jpeg, "\xFF\xD8\xFF"},
    {EPictureForm::Tiff, std::string_view("II*\0", 4)},
    {EPictureForm::WebP, "RIFF"},
};

std::string SignatureOf(EPictureForm form)
{
    for (const CFormSignature& signature : SIGNATURES)
        if (signature.form == form)
            return std::string(signature.bytes);
    return {};
}

void Refuse(CFileException* refusal, unsigned reasonId, const std::string& argument)
{
    if (!refusal)
        return;
    // Only the reason is set: the path must have been filled in before, as WritePicture and
    // AcceptsPictureName do.
    refusal->m_nReasonId = reasonId;
    refusal->m_strReasonArgument = argument;
}

// A refusal for want of memory, worded as the system's error (as
// CDibImage::Save words it), without taking any.
void RefuseForMemory(CFileException* refusal) noexcept
{
    if (!refusal)
        return;
    refusal->m_cause = CFileException::genericException;
    refusal->m_lOsError = ENOMEM;
    refusal->m_nReasonId = 0;
}

// The extension of path's file name as it is written, from its last dot.
std::optional<std::string> WrittenExtension(const std::string& path)
{
    const auto slash = path.find_last_of('/');
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const auto dot = name.find_last_of('.');
    if (dot == std::string::npos)
        return std::nullopt;
    return name.substr(dot);
}

// Writes a BMP picture as CDibImage::Save does, into writer: a picture
// the writer cannot write (or none) is refused with its reason before any
// file is made.
bool WriteBmp(CSafeFileWriter& writer, const std::string& path, CDibImage& image, CFileException* refusal)
{
    const HDIB dib = image.GetDibHandle();
    const std::uint64_t bytes = BmpFileBytes(dib);
    if (bytes == 0) {
        Refuse(refusal, IDS_SAVE_UNWRITABLE_PICTURE, {});
        return false;
    }
    if (!writer.Open(path, PictureWriteOptions(path, EPictureForm::Bmp, bytes), refusal))
        return false;
    // By now the writer has been opened. False keeps SavePicture from calling Commit, so the
    // target is not replaced.
    if (!WriteBmpFile(dib, writer.File())) {
        Refuse(refusal, IDS_SAVE_UNWRITABLE_PICTURE, {});
        return false;
    }
    return true;
}

} // namespace

bool AcceptsPictureName(const std::string& path, CFileException* refusal)
{
    if (HasPictureExtension(path))
        return true;
    if (refusal) {
        *refusal = CFileException(CFileException::none, 0, path);
        // The two cases get different texts: notes.txt is refused with .txt as the argument, notes
        // with an empty one.
        const std::optional<std::string> extension = WrittenExtension(path);
        Refuse(refusal, extension ? IDS_SAVE_OTHER_PICTURE_EXTENSION : IDS_SAVE_NO_PICTURE_EXTENSION,
               extension.value_or(""));
    }
    return false;
}

CSafeWriteOptions PictureWriteOptions(const std::string& path, EPictureForm form, std::uint64_t bytes)
{
    CSafeWriteOptions options;
    // A BMP under another picture name, such as scan.png, takes the second branch too, with BM as
    // its signature.
    if (form == EPictureForm::Bmp && HasBmpExtension(path)) {
        options = BmpWriteOptions(nullptr);
    } else {
        // A link is followed only to a file that is a picture by its name too.
        options.pAcceptFinal = [](const std::string& final) { return HasPictureExtension(final); };
        options.nFinalRefusalId = IDS_SAVE_LINK_TO_NON_PICTURE;
        options.strSignature = SignatureOf(form);
    }
    // Set last, because the BMP branch replaces the whole of options.
    options.nExpectedBytes = bytes;
    return options;
}

bool WritePicture(CSafeFileWriter& writer, const std::string& path, CDibImage& image, const CSaveRequest& request,
                  CFileException* refusal)
{
    if (refusal)
        *refusal = CFileException(CFileException::none, 0, path);
    if (!image.GetDibHandle() || !AcceptsPictureName(path, refusal))
        return false;
    const CPictureFormInfo& info = FormInfo(request.form);
    if (!info.bWritable) {
        Refuse(refusal, IDS_SAVE_FORM_NOT_WRITTEN, info.pszName);
        return false;
    }
    try {
        if (request.form == EPictureForm::Bmp)
            return WriteBmp(writer, path, image, refusal);
        // The whole file is made before the target is touched; the safe
        // writer then puts it in place.
        std::vector<BYTE> bytes;
        std::string reason;
        if (!EncodePicture(image, request, bytes, reason)) {
            Refuse(refusal, IDS_SAVE_NOT_ENCODED, reason);
            return false;
        }
        if (!writer.Open(path, PictureWriteOptions(path, request.form, bytes.size()), refusal))
            return false;
        // A CFileException from here is not caught below and goes on to the caller.
        writer.File().Write(bytes.data(), bytes.size());
        return true;
    } catch (const std::bad_alloc&) {
        // Out of memory for a name or an error text: nothing was replaced.
        RefuseForMemory(refusal);
        return false;
    }
}

bool SavePicture(const std::string& path, CDibImage& image, const CSaveRequest& request, CFileException* refusal)
{
    CSafeFileWriter writer;
    if (!WritePicture(writer, path, image, request, refusal))
        return false;
    writer.Commit();
    return true;
}
