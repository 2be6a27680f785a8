// The alpha channel of a picture, kept as a plane beside its pixels: one
// byte a pixel (0 transparent, 255 opaque), rows top to bottom. The image
// holds its plane (CDibImage::GetAlpha) and its undo snapshots share it, so
// undo and redo bring back the transparency with the pixels. The point
// operations and filters leave it alone; the operations that move pixels
// (flip, mirror, rotate, crop, the conversion that keeps the selection) move
// it with them, and paste composites into it. Saves in forms that hold alpha
// write it back.
#pragma once

#include "dibimage.h"

#include <cstdint>
#include <memory>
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
    // Turned as the picture is by an EXIF orientation (2 to 8): 6 is a
    // quarter turn clockwise, 8 one anticlockwise, 3 a half turn. Empty
    // when memory runs out.
    CAlphaPlane Oriented(int orientation) const;
    // A copy whose part under bounds (within the plane) is turned upside
    // down (FlippedIn) or left to right (MirroredIn); empty when memory runs
    // out.
    CAlphaPlane FlippedIn(const CSelectionBounds& bounds) const;
    CAlphaPlane MirroredIn(const CSelectionBounds& bounds) const;
    void Clear();

private:
    LONG m_nWidth = 0;
    LONG m_nHeight = 0;
    std::vector<BYTE> m_bytes;
};

// Moves plane into shared, ready to hand to an image without allocating;
// false when plane is empty (making it ran out of memory) or memory runs
// out now.
bool MakeSharedPlane(CAlphaPlane&& plane, std::shared_ptr<const CAlphaPlane>& shared);
