/*
 * Moves pictures between a CDibImage and the system clipboard through Qt. Copying builds a PNG, a
 * BMP file and a QImage first and hands them over together as the last step, so a failure on the
 * way leaves the clipboard alone. Taking tries the PNG form through DecodePicture, then the
 * toolkit's image, then the BMP bytes. The helpers that convert to and from QImage swap the byte
 * order, because the DIB stores blue first and Format_RGB888 red first. Failures return false with
 * the text in reason, which may be null.
 */
#include "clipboardpicture.h"

#include "../formats/decodelimits.h"
#include "../formats/pastepicture.h"
#include "../formats/picturefile.h"
#include "../image/alphaplane.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>

#include <cstring>
#include <memory>
#include <new>
#include <utility>
#include <vector>

namespace {

constexpr const char* kPngForm = "image/png";
constexpr const char* kBmpForm = "image/bmp";

QClipboard* Clipboard()
{
    // Without a QGuiApplication, as in a console run, the cast gives null and so does this;
    // callers treat that as a missing clipboard.
    return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) ? QGuiApplication::clipboard() : nullptr;
}

// Returns false itself so that a caller can set the reason and fail in one return statement.
bool Refuse(std::string* reason, const char* why)
{
    if (reason)
        *reason = LibraryReason("Imagora", why);
    return false;
}

// The toolkit's image of a 24-bit picture: straight alpha where it has
// transparency, plain RGB otherwise. Null when memory runs out.
QImage ToolkitImage(const CDibImage& picture)
{
    const CAlphaPlane* alpha = picture.GetAlpha();
    const bool transparent = alpha && alpha->HasTransparency();
    // An alpha plane without transparency is ignored, which keeps the smaller RGB888 form.
    QImage image(picture.GetWidth(), picture.GetHeight(), transparent ? QImage::Format_ARGB32 : QImage::Format_RGB888);
    if (image.isNull())
        return image;
    CGlobalLock lock(picture.GetDibHandle());
    if (!lock)
        return {};
    BYTE* bits = GetDibBits(lock.Bytes());
    for (int y = 0; y < picture.GetHeight(); ++y) {
        const BYTE* row = picture.GetPixelAddress(0, y, bits);
        // The line is asked for row by row because QImage pads lines to 4 bytes: 3 RGB pixels take
        // 9 bytes in a line of 12.
        uchar* line = image.scanLine(y);
        if (transparent) {
            // Each DIB pixel is 3 bytes in the order blue, green, red, so pixel 2 has its red at
            // byte 8.
            auto* argb = reinterpret_cast<QRgb*>(line);
            for (int x = 0; x < picture.GetWidth(); ++x)
                argb[x] = qRgba(row[3 * x + 2], row[3 * x + 1], row[3 * x], alpha->Row(y)[x]);
        } else {
            for (int x = 0; x < picture.GetWidth(); ++x) {
                line[3 * x] = row[3 * x + 2];
                line[3 * x + 1] = row[3 * x + 1];
                line[3 * x + 2] = row[3 * x];
            }
        }
    }
    return image;
}

// A 24-bit picture, with an alpha plane when the toolkit's image has an
// alpha channel, from image.
bool FromToolkitImage(const QImage& source, CDibImage& picture, std::string* reason)
{
    if (source.isNull() || source.width() <= 0 || source.height() <= 0)
        return Refuse(reason, "the Clipboard's picture is empty");
    const bool hasAlpha = source.hasAlphaChannel();
    // Converting first brings palettes, premultiplied alpha and other layouts down to one of two,
    // so the loops below need no further cases.
    const QImage image = source.convertToFormat(hasAlpha ? QImage::Format_ARGB32 : QImage::Format_RGB888);
    CAlphaPlane plane;
    if (image.isNull() || !picture.CreateBlank(image.width(), image.height(), 24)
        || (hasAlpha && !plane.Create(image.width(), image.height())))
        return Refuse(reason, "not enough memory for the Clipboard's picture");
    {
        // The block around the lock ends it before SetAlpha changes the picture.
        CGlobalLock lock(picture.GetDibHandle());
        if (!lock)
            return Refuse(reason, "not enough memory for the Clipboard's picture");
        BYTE* bits = GetDibBits(lock.Bytes());
        for (int y = 0; y < image.height(); ++y) {
            BYTE* row = picture.GetPixelAddress(0, y, bits);
            const uchar* line = image.constScanLine(y);
            if (hasAlpha) {
                const auto* argb = reinterpret_cast<const QRgb*>(line);
                for (int x = 0; x < image.width(); ++x) {
                    row[3 * x] = BYTE(qBlue(argb[x]));
                    row[3 * x + 1] = BYTE(qGreen(argb[x]));
                    row[3 * x + 2] = BYTE(qRed(argb[x]));
                    plane.Row(y)[x] = BYTE(qAlpha(argb[x]));
                }
            } else {
                for (int x = 0; x < image.width(); ++x) {
                    row[3 * x] = line[3 * x + 2];
                    row[3 * x + 1] = line[3 * x + 1];
                    row[3 * x + 2] = line[3 * x];
                }
            }
        }
    }
    if (hasAlpha && !picture.SetAlpha(std::move(plane)))
        return Refuse(reason, "not enough memory for the Clipboard's picture");
    return true;
}

} // namespace

// Looks at the offered formats and decodes nothing, so a picture reported here can still fail in
// TakeClipboardPicture.
bool ClipboardHasPicture()
{
    QClipboard* clipboard = Clipboard();
    const QMimeData* data = clipboard ? clipboard->mimeData() : nullptr;
    return data
           && (data->hasFormat(QLatin1String(kPngForm)) || data->hasFormat(QLatin1String(kBmpForm))
               || data->hasImage());
}

bool PutPictureOnClipboard(const CDibImage& picture, std::string* reason)
{
    QClipboard* clipboard = Clipboard();
    if (!clipboard)
        return Refuse(reason, "there is no Clipboard");
    // The encoder takes the picture to write; a copy shares the alpha plane.
    CDibImage copy(picture);
    // The copy constructor cannot return a failure, so a null handle is the sign that the copy was
    // not made.
    if (!copy.GetDibHandle())
        return Refuse(reason, "not enough memory for the copy");
    CSaveRequest request;
    request.form = EPictureForm::Png;
    const CAlphaPlane* alpha = picture.GetAlpha();
    request.pAlpha = alpha && alpha->HasTransparency() ? alpha : nullptr;
    std::vector<BYTE> png;
    std::string why;
    if (!EncodePicture(copy, request, png, why)) {
        if (reason)
            *reason = why;
        return false;
    }
    std::vector<BYTE> bmp;
    if (!BmpFileBytesOf(picture, bmp))
        return Refuse(reason, "not enough memory for the copy");
    const QImage image = ToolkitImage(picture);
    if (image.isNull())
        return Refuse(reason, "not enough memory for the copy");
    auto data = std::make_unique<QMimeData>();
    data->setData(QLatin1String(kPngForm),
                  QByteArray(reinterpret_cast<const char*>(png.data()), qsizetype(png.size())));
    data->setData(QLatin1String(kBmpForm),
                  QByteArray(reinterpret_cast<const char*>(bmp.data()), qsizetype(bmp.size())));
    data->setImageData(image);
    // The clipboard takes ownership of the mime data, hence release(); no step that can report a
    // failure comes after this.
    clipboard->setMimeData(data.release());
    return true;
}

bool TakeClipboardPicture(CDibImage& picture, std::string* reason)
{
    QClipboard* clipboard = Clipboard();
    const QMimeData* data = clipboard ? clipboard->mimeData() : nullptr;
    if (!data)
        return Refuse(reason, "the Clipboard holds no picture");
    std::string why;
    // The PNG form through the program's own reader, with its limits.
    if (data->hasFormat(QLatin1String(kPngForm))) {
        const QByteArray bytes = data->data(QLatin1String(kPngForm));
        CPictureExtras extras;
        // An empty or undecodable PNG is not the end: why keeps the decoder's reason and the other
        // forms get their turn.
        if (!bytes.isEmpty()
            && DecodePicture(reinterpret_cast<const BYTE*>(bytes.constData()), std::size_t(bytes.size()), picture,
                             extras, &why)) {
            if (!picture.SetAlpha(std::move(extras.alpha)))
                return Refuse(reason, "out of memory");
            return MakePastePicture(picture, reason);
        }
    }
    // Any other form the toolkit reads (a BMP file, JPEG, ...).
    if (data->hasImage()) {
        // Once there is an image here, the result of converting it is final and the BMP bytes are
        // not tried.
        const QImage image = qvariant_cast<QImage>(data->imageData());
        if (!image.isNull())
            return FromToolkitImage(image, picture, reason);
    }
    if (data->hasFormat(QLatin1String(kBmpForm))) {
        const QImage image = QImage::fromData(data->data(QLatin1String(kBmpForm)), "BMP");
        if (!image.isNull())
            return FromToolkitImage(image, picture, reason);
    }
    // The PNG decoder's reason says more than the general text, so it wins when there is one.
    if (reason)
        *reason = why.empty() ? LibraryReason("Imagora", "the Clipboard holds no picture Imagora reads") : why;
    return false;
}
