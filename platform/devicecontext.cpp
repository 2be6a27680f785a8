/*
 * Holds a picture as one row-major pixel array and lends callers pointers straight into it, within
 * the current clip box.
 */
#include "devicecontext.h"

#include <algorithm>

CRasterDC::CRasterDC(int width, int height, std::uint32_t background)
    : m_nWidth(std::max(width, 0))
    , m_nHeight(std::max(height, 0))
    , m_clip{0, 0, m_nWidth, m_nHeight}
    , m_pixels(std::size_t(m_nWidth) * std::size_t(m_nHeight), background)
{
}

void CRasterDC::SetClipBox(const RECT& clip)
{
    m_clip.left = std::clamp(clip.left, 0, m_nWidth);
    // Needs the left just clamped as its lower bound: at width 100, 120..150 becomes the empty
    // 100..100, and BeginPixels then refuses every area.
    m_clip.right = std::clamp(clip.right, m_clip.left, m_nWidth);
    m_clip.top = std::clamp(clip.top, 0, m_nHeight);
    m_clip.bottom = std::clamp(clip.bottom, m_clip.top, m_nHeight);
}

std::uint32_t* CRasterDC::BeginPixels(const RECT& area, long& pitch)
{
    if (area.left < m_clip.left || area.top < m_clip.top || area.right > m_clip.right || area.bottom > m_clip.bottom
        || area.left >= area.right || area.top >= area.bottom)
        return nullptr;
    pitch = m_nWidth;
    // At width 10, left 3 and top 2 start at index 23.
    return m_pixels.data() + std::size_t(area.top) * std::size_t(m_nWidth) + std::size_t(area.left);
}
