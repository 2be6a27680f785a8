/*
 * Builds and transforms a one-byte-per-pixel plane, with the byte vector and the two sizes
 * changing together. The crop, turn, flip and mirror operations are const: each fills a new plane
 * and leaves its source as it was. Failure travels as an empty plane instead of an exception, so
 * callers test IsEmpty before using a result. MakeSharedPlane makes the same test before it moves
 * a finished plane into shared, read-only ownership.
 */
#include "alphaplane.h"
#include "pixels.h"

#include <algorithm>
#include <new>
#include <utility>

bool CAlphaPlane::Create(LONG width, LONG height)
{
    Clear();
    if (width <= 0 || height <= 0)
        return false;
    try {
        m_bytes.assign(std::size_t(width) * std::size_t(height), 255);
    } catch (const std::bad_alloc&) {
        return false;
    }
    // The sizes are set only once the bytes exist, so a failed allocation leaves the plane empty
    // with zero sizes.
    m_nWidth = width;
    m_nHeight = height;
    return true;
}

bool CAlphaPlane::HasTransparency() const
{
    return std::any_of(m_bytes.begin(), m_bytes.end(), [](BYTE value) { return value != 255; });
}

void CAlphaPlane::Clear()
{
    m_bytes.clear();
    // clear() alone keeps the vector's capacity; this asks for the memory back.
    m_bytes.shrink_to_fit();
    m_nWidth = m_nHeight = 0;
}

CAlphaPlane CAlphaPlane::Cropped(const CSelectionBounds& bounds) const
{
    CAlphaPlane part;
    // Create runs last, so bounds that are empty or reach outside the plane also give an empty
    // result, without allocating.
    if (bounds.IsEmpty() || bounds.left < 0 || bounds.top < 0 || bounds.Right() > m_nWidth
        || bounds.Bottom() > m_nHeight || !part.Create(bounds.width, bounds.height))
        return part;
    for (LONG y = 0; y < bounds.height; ++y)
        std::copy_n(Row(bounds.top + y) + bounds.left, bounds.width, part.Row(y));
    return part;
}

CAlphaPlane CAlphaPlane::Oriented(int orientation) const
{
    // Orientations 5 to 8 swap the sides.
    const bool swap = orientation >= 5 && orientation <= 8;
    CAlphaPlane turned;
    if (IsEmpty() || !turned.Create(swap ? m_nHeight : m_nWidth, swap ? m_nWidth : m_nHeight))
        return turned;
    const LONG w = m_nWidth, h = m_nHeight;
    for (LONG y = 0; y < h; ++y)
        for (LONG x = 0; x < w; ++x) {
            // Each source pixel is sent to its place in the result: under orientation 6 a 4 x 2
            // plane fills one 2 wide and 4 high.
            const COrientedPlace place = OrientedPlace(orientation, x, y, w, h);
            const LONG tx = place.x, ty = place.y;
            turned.Row(ty)[tx] = Row(y)[x];
        }
    return turned;
}

namespace {

// A copy of plane, or an empty plane when memory runs out.
CAlphaPlane CopyOf(const CAlphaPlane& plane)
{
    try {
        return plane;
    } catch (const std::bad_alloc&) {
        return CAlphaPlane();
    }
}

} // namespace

CAlphaPlane CAlphaPlane::FlippedIn(const CSelectionBounds& bounds) const
{
    CAlphaPlane flipped = CopyOf(*this);
    if (flipped.IsEmpty())
        return flipped;
    // Rows swap in pairs from the outside in; with top 2 and height 5, rows 2 and 6 then 3 and 5
    // change places and row 4 stays.
    for (LONG top = bounds.top, bottom = bounds.Bottom() - 1; top < bottom; ++top, --bottom)
        std::swap_ranges(flipped.Row(top) + bounds.left, flipped.Row(top) + bounds.Right(),
                         flipped.Row(bottom) + bounds.left);
    return flipped;
}

CAlphaPlane CAlphaPlane::MirroredIn(const CSelectionBounds& bounds) const
{
    CAlphaPlane mirrored = CopyOf(*this);
    if (mirrored.IsEmpty())
        return mirrored;
    for (LONG y = bounds.top; y < bounds.Bottom(); ++y)
        std::reverse(mirrored.Row(y) + bounds.left, mirrored.Row(y) + bounds.Right());
    return mirrored;
}

bool MakeSharedPlane(CAlphaPlane&& plane, std::shared_ptr<const CAlphaPlane>& shared)
{
    if (plane.IsEmpty())
        return false;
    try {
        // When this allocation fails, shared keeps what it held before.
        shared = std::make_shared<const CAlphaPlane>(std::move(plane));
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}
