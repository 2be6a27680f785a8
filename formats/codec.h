// The interface every codec of a picture form offers: a file's bytes into a
// packed DIB (with an alpha plane and notes of what was left out), and a
// picture back into a file's bytes. The codecs know nothing of paths, safe
// saving or the user; picturefile.cpp does that for all of them.
#pragma once

#include "picturenotes.h"
#include "pictureform.h"

#include "../image/alphaplane.h"
#include "../image/dibimage.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// What a reader makes of a file.
struct CDecodedPicture {
    CDecodedPicture() = default;
    ~CDecodedPicture() { GlobalFree(hDib); }
    CDecodedPicture(const CDecodedPicture&) = delete;
    CDecodedPicture& operator=(const CDecodedPicture&) = delete;

    HDIB hDib = nullptr;    // bottom-up packed DIB with a 40-byte header, owned here
    CAlphaPlane alpha;      // empty when the file has no alpha
    CPictureNotes notes;    // what was left out or converted
    std::vector<BYTE> icc;  // an embedded colour profile still to be applied
    std::vector<BYTE> exif; // a JPEG's EXIF block ("Exif\0\0" and the TIFF structure)
    int nOrientation = 1;   // an EXIF orientation still to be applied
    std::string strReason;  // why reading failed, in the program's words
};

// A picture to write: rows of 1, 4, 8 or 24 bits with its colour table.
struct CPictureToEncode {
    LONG nWidth = 0;
    LONG nHeight = 0;
    int nBits = 24;
    std::vector<RGBQUAD> palette; // 1, 4 and 8 bits
    bool bGrey = false;           // 8 bits whose table is the 256 greys in order
    const BYTE* pRows = nullptr;  // the block's bottom-up rows
    std::uint64_t nStride = 0;
    const CAlphaPlane* pAlpha = nullptr; // written where the form holds alpha
    int nQuality = 90;                   // JPEG and WebP, 1 to 100

    const BYTE* Row(LONG y) const { return pRows + std::uint64_t(nHeight - 1 - y) * nStride; }
};

// Bytes a writer produces, grown without throwing: a failed growth sets the
// failure flag and drops further bytes.
class CByteSink {
public:
    bool Append(const void* bytes, std::size_t count) noexcept;
    // Makes room for count bytes in all, so that appending them moves
    // nothing; a failure is only a slower append.
    void Reserve(std::size_t count) noexcept;
    bool Failed() const { return m_bFailed; }
    void Fail() { m_bFailed = true; }
    const std::vector<BYTE>& Bytes() const { return m_bytes; }
    std::vector<BYTE>& Bytes() { return m_bytes; }

private:
    std::vector<BYTE> m_bytes;
    bool m_bFailed = false;
};

struct CPictureCodec {
    EPictureForm form;
    const char* pszLibrary; // the library that does the work, named in reasons
    // Reads the whole file's bytes; false (with picture.strReason) when the
    // file is damaged, hostile or of a kind the codec does not read.
    bool (*Decode)(const BYTE* bytes, std::size_t size, CDecodedPicture& picture);
    // Writes the picture; false (with reason) on failure. Null for forms
    // Imagora does not write.
    bool (*Encode)(const CPictureToEncode& picture, CByteSink& out, std::string& reason);
};

// The codec of form; null for BMP, which the image core reads and writes.
const CPictureCodec* FindCodec(EPictureForm form);

// The codecs, one per file.
extern const CPictureCodec PNG_CODEC;
extern const CPictureCodec JPEG_CODEC;
extern const CPictureCodec TIFF_CODEC;
extern const CPictureCodec WEBP_CODEC;
extern const CPictureCodec GIF_CODEC;
extern const CPictureCodec HEIF_CODEC;
extern const CPictureCodec AVIF_CODEC;
