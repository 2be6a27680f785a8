#include "neighbourhood.h"

CKernel7x7::CKernel7x7()
    : m_nCoef{}
    , m_nDivisor(1)
    , m_nBias(0)
{
    m_nCoef[24] = 1;
}

CKernel7x7 CKernel7x7::FromGrid(std::span<const int, 49> cells, int divisor, int bias)
{
    CKernel7x7 kernel;
    // The grid shows the kernel as it lies on the image; storage is column
    // by column.
    for (int r = 0; r < 7; ++r)
        for (int c = 0; c < 7; ++c)
            kernel.m_nCoef[7 * c + r] = cells[std::size_t(7 * r + c)];
    kernel.m_nDivisor = divisor;
    kernel.m_nBias = bias;
    return kernel;
}

DWORD CKernel7x7::FilterPixel(const CDibImage& work, BYTE* pixels, int x, int y)
{
    return ConvolvePixel(m_nCoef, 7, m_nDivisor, m_nBias, work, pixels, x, y);
}

void CKernel7x7::FilterRow(const CPixelRows& source, int y, BYTE* dest, CRowScratch&) const
{
    ConvolveRow(m_nCoef, 7, m_nDivisor, m_nBias, source, y, dest);
}
