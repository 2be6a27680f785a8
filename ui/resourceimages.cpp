/*
 * Builds Qt images, icons and cursors from pictures held as rows of characters, one character to a
 * pixel. Button icons take their colours from PictureColour, while cursors read the characters
 * straight into a bitmap and a mask. The program's icon comes from PNG files in the Qt resources
 * instead.
 */
#include "resourceimages.h"

#include <QBitmap>
#include <QPixmap>

#include <array>

// The icon files are compiled into the program; a static library needs its
// resources registered by name.
static void RegisterIconResources()
{
    // Q_INIT_RESOURCE cannot be used inside a namespace, hence this function at file level.
    Q_INIT_RESOURCE(icons);
}

QImage PictureToImage(const CPicture& picture)
{
    QImage image(picture.nWidth, picture.nHeight, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    // Missing rows, or a row that ends early, leave their pixels transparent.
    for (int y = 0; y < picture.nHeight && y < int(picture.rows.size()); ++y) {
        const char* row = picture.rows[std::size_t(y)];
        for (int x = 0; x < picture.nWidth && row[x] != '\0'; ++x) {
            const std::int32_t colour = PictureColour(row[x]);
            // A negative colour means transparent; 0x112233 becomes the opaque 0xFF112233.
            if (colour >= 0)
                image.setPixel(x, y, 0xFF000000u | std::uint32_t(colour));
        }
    }
    return image;
}

QIcon LoadButtonIcon(unsigned commandId)
{
    const CPicture* picture = FindButtonPicture(commandId);
    return picture ? QIcon(QPixmap::fromImage(PictureToImage(*picture))) : QIcon();
}

QCursor LoadToolCursor(unsigned resourceId)
{
    const CCursorPicture* cursor = FindCursorPicture(resourceId);
    if (!cursor)
        return QCursor(Qt::ArrowCursor);
    // Bit 1 of the picture is black, bit 1 of the mask opaque.
    QImage bits(kCursorSize, kCursorSize, QImage::Format_Mono);
    QImage mask(kCursorSize, kCursorSize, QImage::Format_Mono);
    // Index 0 white (a clear bit), index 1 black (a set bit).
    const QList<QRgb> table{qRgb(255, 255, 255), qRgb(0, 0, 0)};
    bits.setColorTable(table);
    mask.setColorTable(table);
    bits.fill(0);
    mask.fill(0);
    const CPicture& picture = cursor->picture;
    for (int y = 0; y < picture.nHeight && y < kCursorSize; ++y) {
        const char* row = picture.rows[std::size_t(y)];
        for (int x = 0; x < picture.nWidth && x < kCursorSize && row[x] != '\0'; ++x) {
            // 'k' is opaque black and 'w' opaque white; other characters set neither bit and stay
            // transparent.
            if (row[x] == 'k') {
                bits.setPixel(x, y, 1);
                mask.setPixel(x, y, 1);
            } else if (row[x] == 'w') {
                mask.setPixel(x, y, 1);
            }
        }
    }
    return QCursor(QBitmap::fromImage(bits), QBitmap::fromImage(mask), cursor->nHotX, cursor->nHotY);
}

QIcon LoadAppIcon()
{
    // Must come first, or the paths below would not be found.
    RegisterIconResources();
    QIcon icon;
    for (int size : std::array{16, 22, 24, 32, 48, 64, 128, 256})
        icon.addFile(QStringLiteral(":/icons/imagora-%1.png").arg(size), QSize(size, size));
    return icon;
}
