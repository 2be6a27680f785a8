/*
 * Lends out pixel memory for a part of the clip box and paints it when handed back. BeginPixels
 * creates the one buffer and EndPixels draws and drops it, so the calls go in pairs and do not
 * nest.
 */
#include "qtdc.h"

#include <QPainter>

#include <algorithm>

CQtPainterDC::CQtPainterDC(QPainter& painter, const RECT& clip)
    : m_painter(painter)
    , m_clip(clip)
{
}

std::uint32_t* CQtPainterDC::BeginPixels(const RECT& area, long& pitch)
{
    if (area.left >= area.right || area.top >= area.bottom || area.left < m_clip.left || area.top < m_clip.top
        || area.right > m_clip.right || area.bottom > m_clip.bottom)
        return nullptr;
    // The new image is not initialised; the caller must fill every pixel.
    m_buffer = QImage(area.right - area.left, area.bottom - area.top, QImage::Format_RGB32);
    if (m_buffer.isNull())
        return nullptr;
    // The pitch counts 32-bit pixels, not bytes.
    pitch = long(m_buffer.bytesPerLine() / 4);
    return reinterpret_cast<std::uint32_t*>(m_buffer.bits());
}

void CQtPainterDC::EndPixels(const RECT& area)
{
    if (m_buffer.isNull())
        return;
    m_painter.drawImage(QPoint(area.left, area.top), m_buffer);
    m_buffer = QImage();
}

void CQtPainterDC::DrawInBands(const RECT& area, int bandHeight, const std::function<void(CDC&)>& draw)
{
    const RECT saved = m_clip;
    bandHeight = std::max(bandHeight, 1);
    for (LONG top = area.top; top < area.bottom; top += bandHeight) {
        // For 250 rows and a band height of 100 the bands have 100, 100 and 50 rows.
        m_clip = RECT{area.left, top, area.right, std::min<LONG>(area.bottom, top + bandHeight)};
        draw(*this);
    }
    m_clip = saved;
}
