// A drawing device on a Qt painter: a window's exposed area or a printer's
// page. Pixel transfers go through a QImage buffer of just the area asked
// for, which the painter then draws.
#pragma once

#include "../platform/devicecontext.h"

#include <QImage>

#include <functional>

class QPainter;

class CQtPainterDC : public CDC {
public:
    // clip is the area, in the painter's logical coordinates, that needs
    // pixels: the exposed part of a window or the printable page.
    CQtPainterDC(QPainter& painter, const RECT& clip);

    RECT GetClipBox() const override { return m_clip; }
    std::uint32_t* BeginPixels(const RECT& area, long& pitch) override;
    void EndPixels(const RECT& area) override;

    void SetClipBox(const RECT& clip) { m_clip = clip; }
    QPainter& Painter() { return m_painter; }

    // Runs draw once for each band of at most bandHeight rows of area, with
    // the clip box set to that band, so a page-sized transfer never needs a
    // page-sized buffer.
    void DrawInBands(const RECT& area, int bandHeight, const std::function<void(CDC&)>& draw);

private:
    QPainter& m_painter;
    RECT m_clip;
    QImage m_buffer;
};
