// Copy, Paste and Paste as New Image through the toolkit's clipboard: the
// forms Copy offers, the round trip into another picture and into a new
// document, undo of "Paste", the enable rules, and clipboards that hold no
// picture or a broken one.
#include "apptest.h"

#include "../../app/clipboardpicture.h"
#include "../../formats/picturefile.h"
#include "../../image/alphaplane.h"
#include "../../image/pixels.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>

#include <memory>

namespace {

// Every pixel of the small test pictures gets its own colour, so a shift by one row or column
// shows. For the largest, 6 x 5, the channels reach 150, 160 and 200 and stay within a byte.
DWORD Source(int x, int y)
{
    return PackColour(30 * x, 40 * y, 200 - 10 * x);
}
// The constant blue of 9 cannot be mistaken for Source, whose blue is at least 150 over the same
// pictures; a pixel thus tells which picture it came from.
DWORD Target(int x, int y)
{
    return PackColour(5 + x, 7 + y, 9);
}

// Starts the application for each test, so the tests go straight to opening pictures and sending
// commands.
class ClipboardTest : public AppTest {
protected:
    void SetUp() override
    {
        // The base comes first: it redirects the settings, installs the hooks and empties the
        // clipboard, all of which must be in place before the program starts.
        AppTest::SetUp();
        ASSERT_TRUE(Start());
    }
    // The clipboard owns this object and replaces it with its contents, so it is asked for again
    // after a copy and not kept across one.
    static const QMimeData* Data() { return QGuiApplication::clipboard()->mimeData(); }
};

TEST_F(ClipboardTest, CopyOffersTheSelectionAsPngBmpAndImage)
{
    CPictavoDoc* source = OpenThroughDialog(WriteBmp("source.bmp", 6, 5, Source));
    ASSERT_NE(source, nullptr);
    // Right and bottom are exclusive: columns 2 to 4 and rows 1 to 2, a part of 3 x 2 pixels.
    source->m_image.SetSelection(new CImageSelection(RECT{2, 1, 5, 3}));
    ASSERT_TRUE(Query(ID_EDIT_COPY).m_bEnabled);
    ASSERT_TRUE(Send(ID_EDIT_COPY));
    EXPECT_TRUE(m_boxes.texts.empty()) << m_boxes.Last();
    const QMimeData* data = Data();
    ASSERT_NE(data, nullptr);
    ASSERT_TRUE(data->hasFormat(QStringLiteral("image/png")));
    ASSERT_TRUE(data->hasFormat(QStringLiteral("image/bmp")));
    ASSERT_TRUE(data->hasImage());

    // Each form, read by another reader, is the selected part.
    const QImage image = qvariant_cast<QImage>(data->imageData());
    // The two encoded forms are decoded by Qt's own readers with the format named, so bytes
    // offered under the wrong type would fail to load.
    const QImage png = QImage::fromData(data->data(QStringLiteral("image/png")), "PNG");
    const QImage bmp = QImage::fromData(data->data(QStringLiteral("image/bmp")), "BMP");
    for (const QImage& form : {image, png, bmp}) {
        ASSERT_EQ(form.size(), QSize(3, 2));
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 3; ++x) {
                // The copy starts at the corner of the selection: its pixel (0, 0) is Source(2,
                // 1), which is red 60, green 40 and blue 180.
                const DWORD expected = Source(2 + x, 1 + y);
                const QRgb got = form.pixel(x, y);
                EXPECT_EQ(PackColour(qRed(got), qGreen(got), qBlue(got)), expected) << x << "," << y;
                // The source has no transparency, so no form may bring any in.
                EXPECT_EQ(qAlpha(got), 255);
            }
    }
    // Copy changes nothing of the document.
    EXPECT_FALSE(source->IsModified());
    EXPECT_FALSE(source->m_image.CanUndo());
}

TEST_F(ClipboardTest, PasteIntoAnotherPictureAtItsCornerAndUndo)
{
    CPictavoDoc* source = OpenThroughDialog(WriteBmp("source.bmp", 6, 5, Source));
    ASSERT_NE(source, nullptr);
    // A part of 4 x 3 pixels whose corner is Source(1, 1), away from the origin, so that a paste
    // that ignored the offset of the selection would show.
    source->m_image.SetSelection(new CImageSelection(RECT{1, 1, 5, 4}));
    ASSERT_TRUE(Send(ID_EDIT_COPY));

    CPictavoDoc* target = OpenThroughDialog(WriteBmp("target.bmp", 5, 4, Target));
    ASSERT_NE(target, nullptr);
    ASSERT_EQ(ActiveDoc(), target);
    // The 4 x 3 copy at (3, 2) of a 5 x 4 picture: cut to 2 x 2.
    target->m_image.SetSelection(new CImageSelection(RECT{3, 2, 4, 3}));
    // The target's selection is a single pixel, yet more than that is pasted: only its corner sets
    // the place, and the edge of the picture sets the limit.
    ASSERT_TRUE(Query(ID_EDIT_PASTE).m_bEnabled);
    ASSERT_TRUE(Send(ID_EDIT_PASTE));
    EXPECT_TRUE(m_boxes.texts.empty()) << m_boxes.Last();
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 5; ++x) {
            const bool pasted = x >= 3 && y >= 2;
            // Inside the pasted corner the coordinates are moved back to the source: target (4, 3)
            // holds Source(2, 2). Everything outside must still be the target's own colour.
            EXPECT_EQ(Pixel(target->m_image, x, y), pasted ? Source(1 + x - 3, 1 + y - 2) : Target(x, y))
                << x << "," << y;
        }
    EXPECT_TRUE(target->IsModified());
    EXPECT_EQ(Query(ID_EDIT_UNDO).m_strText, "&Undo Paste\tCtrl+Z");
    ASSERT_TRUE(Send(ID_EDIT_UNDO));
    // The whole picture is compared, not just the pasted corner, so an undo that restored too
    // little or too much is noticed.
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 5; ++x)
            EXPECT_EQ(Pixel(target->m_image, x, y), Target(x, y));
    EXPECT_EQ(Query(ID_EDIT_REDO).m_strText, "&Redo Paste\tCtrl+A");
}

TEST_F(ClipboardTest, PasteAsNewImageOpensTheCopyWithItsTransparency)
{
    CDibImage picture;
    ASSERT_TRUE(picture.CreateBlank(3, 2, 24));
    CAlphaPlane plane;
    ASSERT_TRUE(plane.Create(3, 2));
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x) {
            const DWORD colour = Source(x, y);
            picture.WritePixel(x, y, &colour);
            // Opacity differs for each pixel and stays within a byte: the largest value is 2 * 100
            // + 1 = 201.
            plane.Row(y)[x] = BYTE(x * 100 + y);
        }
    // The plane is moved into the picture, so it has to be filled before this and is not used
    // after it.
    ASSERT_TRUE(picture.SetAlpha(std::move(plane)));
    // Puts the picture on the clipboard directly instead of through the Copy command, because it
    // belongs to no document.
    ASSERT_TRUE(PutPictureOnClipboard(picture));

    CPictavoDoc* first = OpenThroughDialog(WriteBmp("first.bmp", 2, 2, Target));
    ASSERT_NE(first, nullptr);
    ASSERT_TRUE(Query(ID_EDIT_PASTE_NEW).m_bEnabled);
    ASSERT_TRUE(Send(ID_EDIT_PASTE_NEW));
    EXPECT_TRUE(m_boxes.texts.empty()) << m_boxes.Last();
    ASSERT_EQ(Documents().size(), 2u);
    CPictavoDoc* made = ActiveDoc();
    ASSERT_NE(made, first);
    // The new document has content but no file: its path is empty and it counts as modified, so
    // closing it would ask about saving.
    EXPECT_TRUE(made->GetPathName().empty());
    EXPECT_TRUE(made->IsModified());
    ASSERT_EQ(made->m_image.GetWidth(), 3);
    ASSERT_EQ(made->m_image.GetHeight(), 2);
    ASSERT_NE(made->m_image.GetAlpha(), nullptr);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x) {
            EXPECT_EQ(Pixel(made->m_image, x, y), Source(x, y));
            EXPECT_EQ(made->m_image.GetAlpha()->Row(y)[x], x * 100 + y);
        }
    // The pasted picture is the document's starting state and not a step on top of an empty one,
    // so there is nothing to undo.
    EXPECT_FALSE(made->m_image.CanUndo());
    // The first picture is untouched.
    EXPECT_EQ(Pixel(first->m_image, 1, 1), Target(1, 1));
}

TEST_F(ClipboardTest, PasteIsGreyedWithoutAPictureOrForAnIndexPicture)
{
    CPictavoDoc* document = OpenThroughDialog(WriteBmp("target.bmp", 4, 4, Target));
    ASSERT_NE(document, nullptr);
    // Copy needs no selection; an open picture is enough. The two paste commands are greyed
    // because the fixture has emptied the clipboard.
    EXPECT_TRUE(Query(ID_EDIT_COPY).m_bEnabled);
    EXPECT_FALSE(Query(ID_EDIT_PASTE).m_bEnabled);
    EXPECT_FALSE(Query(ID_EDIT_PASTE_NEW).m_bEnabled);
    // Text is no picture.
    QGuiApplication::clipboard()->setText(QStringLiteral("not a picture"));
    EXPECT_FALSE(Query(ID_EDIT_PASTE).m_bEnabled);
    EXPECT_FALSE(Query(ID_EDIT_PASTE_NEW).m_bEnabled);
    // A greyed command does not run from its key either.
    EXPECT_FALSE(Send(ID_EDIT_PASTE));

    // An index picture can be copied (as its colours) but not pasted into.
    CPictavoDoc* indexed = OpenThroughDialog(std::string(IMAGORA_TESTDATA) + "/bmpsuite/g/pal8.bmp");
    ASSERT_NE(indexed, nullptr);
    // The remaining checks mean something only if the picture really holds palette indices; a test
    // file read as 24-bit has to stop the test.
    ASSERT_FALSE(indexed->m_image.Is24Bit());
    ASSERT_TRUE(Send(ID_EDIT_COPY));
    EXPECT_TRUE(m_boxes.texts.empty()) << m_boxes.Last();
    EXPECT_FALSE(Query(ID_EDIT_PASTE).m_bEnabled);
    // The two commands differ here: pasting needs a 24-bit picture to write into, while a new
    // image is made from the clipboard alone.
    EXPECT_TRUE(Query(ID_EDIT_PASTE_NEW).m_bEnabled);
    ASSERT_TRUE(Send(ID_EDIT_PASTE_NEW));
    CPictavoDoc* made = ActiveDoc();
    ASSERT_NE(made, indexed);
    ASSERT_TRUE(made->m_image.Is24Bit());
    EXPECT_EQ(made->m_image.GetWidth(), indexed->m_image.GetWidth());
    DWORD index = 0;
    // For an index picture ReadPixel yields the position in the palette and not a colour.
    ASSERT_TRUE(indexed->m_image.ReadPixel(10, 20, &index));
    RGBQUAD entry{};
    {
        // The lock is confined to this block, so the memory is released again before other code
        // works with the picture.
        CGlobalLock lock(indexed->m_image.GetDibHandle());
        // The palette follows the 40-byte bitmap header with four bytes an entry: index 3 would be
        // read at offset 52. The colour found there must be the one the pasted picture shows.
        std::memcpy(&entry, lock.Bytes() + 40 + 4 * index, sizeof entry);
    }
    EXPECT_EQ(Pixel(made->m_image, 10, 20), PackColour(entry.rgbRed, entry.rgbGreen, entry.rgbBlue));
}

TEST_F(ClipboardTest, BrokenPictureOnTheClipboardFailsAndChangesNothing)
{
    CPictavoDoc* document = OpenThroughDialog(WriteBmp("target.bmp", 4, 4, Target));
    ASSERT_NE(document, nullptr);
    auto data = std::make_unique<QMimeData>();
    // The data begins with the PNG signature but has no readable picture behind it, so it is
    // recognised by its type and fails only when it is decoded.
    data->setData(QStringLiteral("image/png"), QByteArray("\x89PNG\r\n\x1a\n broken", 16));
    // setMimeData takes ownership, hence the release; keeping the unique_ptr in charge would
    // delete the object twice.
    QGuiApplication::clipboard()->setMimeData(data.release());
    // Whether Paste is enabled depends on the form offered, not on whether it can be decoded. The
    // command therefore runs, and reports the failure itself.
    ASSERT_TRUE(Query(ID_EDIT_PASTE).m_bEnabled);
    ASSERT_TRUE(Send(ID_EDIT_PASTE));
    ASSERT_EQ(m_boxes.texts.size(), 1u);
    // rfind with position 0 tests for a prefix: the first line of the message is fixed, the reason
    // on the next line is left open.
    EXPECT_EQ(m_boxes.Last().rfind("Failed to paste the picture\n", 0), 0u) << m_boxes.Last();
    EXPECT_FALSE(document->m_image.CanUndo());
    EXPECT_FALSE(document->IsModified());
    EXPECT_EQ(Pixel(document->m_image, 3, 3), Target(3, 3));

    ASSERT_TRUE(Send(ID_EDIT_PASTE_NEW));
    ASSERT_EQ(m_boxes.texts.size(), 2u);
    EXPECT_EQ(m_boxes.Last().rfind("Failed to paste the picture as a new image\n", 0), 0u) << m_boxes.Last();
    // A failed paste as new image leaves no empty document behind.
    EXPECT_EQ(Documents().size(), 1u);
}

} // namespace
