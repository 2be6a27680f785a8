// The alpha channel of a picture, kept as a plane beside it: one byte a
// pixel (0 transparent, 255 opaque), rows top to bottom. The operations
// leave it alone; saves in forms that hold alpha write it back.
#pragma once

#include "../image/dibimage.h"

#include <cstdint>
#include <optional>
#include <vector>

class CAlphaPlane {
public:
    CAlphaPlane() = default;
    // A plane of width x height, every pixel opaque; false (and empty) when
    // memory runs out.
    bool Create(LONG width, LONG height);
    bool IsEmpty() const { return m_bytes.empty(); }
    LONG GetWidth() const { return m_nWidth; }
    LONG GetHeight() const { return m_nHeight; }
    BYTE* Row(LONG y) { return m_bytes.data() + std::size_t(y) * std::size_t(m_nWidth); }
    const BYTE* Row(LONG y) const { return m_bytes.data() + std::size_t(y) * std::size_t(m_nWidth); }
    // True when some pixel is not fully opaque.
    bool HasTransparency() const;
    // The part of the plane under bounds (already within it); empty when
    // memory runs out.
    CAlphaPlane Cropped(const CSelectionBounds& bounds) const;
    // Turned as the picture is by an EXIF orientation (2 to 8).
    CAlphaPlane Oriented(int orientation) const;
    void Clear();

private:
    LONG m_nWidth = 0;
    LONG m_nHeight = 0;
    std::vector<BYTE> m_bytes;
};

// The alpha plane of a document's picture through the operations: the plane
// of the picture as opened, and the rectangle of it an operation kept when
// it cut the picture to its selection (the conversion to 24 bits does).
// Only one such cut can happen: it turns a picture of 1, 4 or 8 bits into a
// 24-bit one, which is never cut again, and undoing it brings back the
// picture as opened.
class CAlphaTrack {
public:
    void Reset(CAlphaPlane plane);
    bool IsEmpty() const { return m_full.IsEmpty(); }
    // Call before and after every operation on the picture.
    void BeforeOperation(const CDibImage& image);
    void AfterOperation(const CDibImage& image);
    // The plane for the picture as it is now: the whole plane, the cut one,
    // or none when the picture has another size (it was replaced).
    // Null without a plane; valid until the next call.
    const CAlphaPlane* For(const CDibImage& image) const;
    // True when the current picture has a plane with transparency in it.
    bool HasTransparencyFor(const CDibImage& image) const;

private:
    CAlphaPlane m_full;
    std::optional<CSelectionBounds> m_cut;
    std::optional<CSelectionBounds> m_pending;
    mutable CAlphaPlane m_cutPlane;
};
