/*
 * Stores alpha bytes beside a picture and finds the plane that fits the picture after an operation
 * or an undo. CAlphaTrack works from sizes alone: BeforeOperation notes the selected rectangle,
 * AfterOperation keeps it as the cut if the picture has changed to just that size, and For
 * compares the current size with the full plane and then with the cut. The cropped plane is made
 * when For first needs it.
 */
#include "alphaplane.h"

#include <algorithm>
#include <new>

bool CAlphaPlane::Create(LONG width, LONG height)
{
    // Emptied first and sized last, so that a failure leaves a plane of 0 x 0 and not sides
    // without bytes.
    Clear();
    if (width <= 0 || height <= 0)
        return false;
    try {
        m_bytes.assign(std::size_t(width) * std::size_t(height), 255);
    } catch (const std::bad_alloc&) {
        return false;
    }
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
    m_bytes.shrink_to_fit();
    m_nWidth = m_nHeight = 0;
}

CAlphaPlane CAlphaPlane::Cropped(const CSelectionBounds& bounds) const
{
    CAlphaPlane part;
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
            // Each source pixel is sent to its place in the turned plane. For orientation 6 a 3 x
            // 2 plane becomes 2 x 3: pixel (0,0) goes to (1,0) and pixel (2,1) to (0,2). Values
            // outside 2 to 8 copy the plane unchanged.
            LONG tx = x, ty = y;
            switch (orientation) {
            case 2: tx = w - 1 - x; break;
            case 3:
                tx = w - 1 - x;
                ty = h - 1 - y;
                break;
            case 4: ty = h - 1 - y; break;
            case 5:
                tx = y;
                ty = x;
                break;
            case 6:
                tx = h - 1 - y;
                ty = x;
                break;
            case 7:
                tx = h - 1 - y;
                ty = w - 1 - x;
                break;
            case 8:
                tx = y;
                ty = w - 1 - x;
                break;
            default: break;
            }
            turned.Row(ty)[tx] = Row(y)[x];
        }
    return turned;
}

void CAlphaTrack::Reset(CAlphaPlane plane)
{
    m_full = std::move(plane);
    m_cut.reset();
    m_pending.reset();
    m_cutPlane.Clear();
}

void CAlphaTrack::BeforeOperation(const CDibImage& image)
{
    m_pending.reset();
    if (m_full.IsEmpty() || image.GetWidth() != m_full.GetWidth() || image.GetHeight() != m_full.GetHeight())
        return;
    // Without a selection the whole picture is noted, which AfterOperation cannot take for a cut,
    // as it asks for a changed size.
    RECT rect{0, 0, image.GetWidth(), image.GetHeight()};
    if (image.GetSelection())
        image.GetSelection()->GetRect(&rect);
    CSelectionBounds bounds = BoundsOf(rect);
    // The part of the selection on the picture.
    const LONG left = std::max<LONG>(bounds.left, 0), top = std::max<LONG>(bounds.top, 0);
    const LONG right = std::min<LONG>(bounds.Right(), image.GetWidth());
    const LONG bottom = std::min<LONG>(bounds.Bottom(), image.GetHeight());
    if (right > left && bottom > top)
        m_pending = CSelectionBounds{left, top, right - left, bottom - top};
}

void CAlphaTrack::AfterOperation(const CDibImage& image)
{
    if (m_pending && (image.GetWidth() != m_full.GetWidth() || image.GetHeight() != m_full.GetHeight())
        && image.GetWidth() == m_pending->width && image.GetHeight() == m_pending->height) {
        m_cut = m_pending;
        // An older crop of the same size would pass the size test in For, though taken from
        // another place.
        m_cutPlane.Clear();
    }
    m_pending.reset();
}

const CAlphaPlane* CAlphaTrack::For(const CDibImage& image) const
{
    if (m_full.IsEmpty() || !image.GetDibHandle())
        return nullptr;
    // m_cut outlives an undo: the full size then matches here, and a redo to the cut size finds
    // the rectangle again.
    if (image.GetWidth() == m_full.GetWidth() && image.GetHeight() == m_full.GetHeight())
        return &m_full;
    if (m_cut && image.GetWidth() == m_cut->width && image.GetHeight() == m_cut->height) {
        // A crop that failed for lack of memory has sides of 0, so the next call tries again.
        if (m_cutPlane.GetWidth() != m_cut->width || m_cutPlane.GetHeight() != m_cut->height)
            m_cutPlane = m_full.Cropped(*m_cut);
        if (!m_cutPlane.IsEmpty())
            return &m_cutPlane;
    }
    return nullptr;
}

bool CAlphaTrack::HasTransparencyFor(const CDibImage& image) const
{
    const CAlphaPlane* plane = For(image);
    return plane && plane->HasTransparency();
}
