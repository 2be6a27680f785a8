// Opening and saving pictures of every form: the one entry the document and
// imagora-cli call. BMP files go to the image core's own reader and writer
// unchanged; the other forms to their codec (codec.h). The form is found
// from the file's first bytes, among names that end in a readable form's
// extension.
#pragma once

#include "picturenotes.h"
#include "pictureform.h"

#include "../image/alphaplane.h"
#include "../image/dibimage.h"
#include "../platform/file.h"

#include <cstdint>
#include <string>
#include <vector>

// What a picture brought besides its pixels.
struct CPictureExtras {
    EPictureForm form = EPictureForm::Bmp;
    CAlphaPlane alpha;
    CPictureNotes notes;
};

// Reads path into image; false when the name has no readable extension
// (the image is then left as it was), or the file cannot be read as a
// picture (the image is then empty). reason, when given, gets the cause in
// the program's words where one is known (empty otherwise). A JPEG's EXIF
// orientation is applied and an embedded colour profile converted to sRGB.
bool LoadPicture(const std::string& path, CDibImage& image, CPictureExtras& extras, std::string* reason = nullptr);

// Reads a picture of a form other than BMP from bytes in memory into image,
// as LoadPicture reads a file of that form; false with the reason when the
// bytes are not a picture a codec reads (BMP ones included).
bool DecodePicture(const BYTE* bytes, std::size_t size, CDibImage& image, CPictureExtras& extras,
                   std::string* reason = nullptr);

struct CSaveRequest {
    EPictureForm form = EPictureForm::Bmp;
    int nQuality = 90;                   // JPEG and WebP
    const CAlphaPlane* pAlpha = nullptr; // written by the forms that hold alpha
};

// Whether a picture may be saved under path as its name goes: the name
// must end in the extension of a picture form. When not, refusal (if
// given) holds the path and the reason, as AcceptsSaveName gives it.
bool AcceptsPictureName(const std::string& path, CFileException* refusal = nullptr);

// The safe writer's options for a file of form holding bytes bytes: a BMP
// under a BMP name exactly as CDibImage::Save writes it (BmpWriteOptions);
// every other save follows a link only to a file with a picture name, and
// marks its temporary files with the first bytes of its form.
CSafeWriteOptions PictureWriteOptions(const std::string& path, EPictureForm form, std::uint64_t bytes);

// Checks the name and the form, encodes image in the form asked and writes
// it into writer's new file for path, ready for Commit (or CommitAll).
// False, with the path and the reason in refusal when given, when the name
// or the form is refused, the picture cannot be encoded, or the writer
// refuses the target; the target is then untouched. A file error while
// writing passes to the caller as CFileException.
bool WritePicture(CSafeFileWriter& writer, const std::string& path, CDibImage& image, const CSaveRequest& request,
                  CFileException* refusal = nullptr);

// WritePicture, then Commit: the one save of every form, which replaces an
// existing file only with the complete new one. Refusals and file errors
// as WritePicture and Commit give them.
bool SavePicture(const std::string& path, CDibImage& image, const CSaveRequest& request,
                 CFileException* refusal = nullptr);

// The bytes of a file of request's form (not BMP) holding image; false
// with reason when the picture cannot be encoded.
bool EncodePicture(CDibImage& image, const CSaveRequest& request, std::vector<BYTE>& bytes, std::string& reason);

// The default quality of JPEG and WebP saves.
inline constexpr int DEFAULT_QUALITY = 90;
