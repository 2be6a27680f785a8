/*
 * Reads the size and the pixels of the primary screen through Qt and copies them into a
 * CDeviceBitmap. The installer swaps this desktop window in on construction and puts the previous
 * one back on destruction, so nested installers must end in reverse order.
 */
#include "desktopwindow.h"

#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>

#include <cstring>

RECT CQtDesktopWindow::GetWindowRect() const
{
    QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen)
        return RECT{};
    const QRect geometry = screen->geometry();
    // Right and bottom lie one past the last pixel, whereas QRect::right() is the last pixel
    // itself: a screen 1920 wide at 0 gives 1920, not 1919.
    return RECT{geometry.left(), geometry.top(), geometry.left() + geometry.width(),
                geometry.top() + geometry.height()};
}

bool CQtDesktopWindow::GrabBitmap(const RECT& rect, CDeviceBitmap& bitmap)
{
    QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen || rect.right <= rect.left || rect.bottom <= rect.top)
        return false;
    const QPixmap grab = screen->grabWindow(0, rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top);
    if (grab.isNull())
        return false;
    const QImage image = grab.toImage().convertToFormat(QImage::Format_RGB32);
    if (image.isNull() || image.width() <= 0 || image.height() <= 0)
        return false;
    // The size comes from the picture, since on a scaled screen it can have more pixels than rect.
    bitmap.nWidth = image.width();
    bitmap.nHeight = image.height();
    // This records the screen's depth; the copied pixels take 32 bits each regardless.
    bitmap.nBitsPerPixel = screen->depth() > 0 ? screen->depth() : 32;
    bitmap.pixels.resize(std::size_t(bitmap.nWidth) * std::size_t(bitmap.nHeight));
    for (int y = 0; y < bitmap.nHeight; ++y)
        std::memcpy(bitmap.pixels.data() + std::size_t(y) * std::size_t(bitmap.nWidth), image.constScanLine(y),
                    std::size_t(bitmap.nWidth) * 4);
    return true;
}

CDesktopWindowInstaller::CDesktopWindowInstaller()
    : m_pPrevious(GetDesktopWindow())
{
    SetDesktopWindow(&m_desktop);
}

CDesktopWindowInstaller::~CDesktopWindowInstaller()
{
    SetDesktopWindow(m_pPrevious);
}
