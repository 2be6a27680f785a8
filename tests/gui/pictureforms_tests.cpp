// The picture forms as a user meets them in the program: each opens from the
// Open dialog, the command line and a drop, says what opening converted or
// left out, and the changed picture is saved in every written form through
// Save As, which asks the quality once and asks before a form loses
// something.
#include "apptest.h"

#include "../../formats/picturefile.h"
#include "../../res/dialogs.h"

#include <QDropEvent>
#include <QFile>
#include <QMimeData>
#include <QUrl>

namespace {

// Ends in a slash, so Copy can append a bare file name to it.
const std::string FORMS = std::string(IMAGORA_TESTDATA) + "/forms/";

} // namespace

// Unlike the fixtures that start the program in SetUp, this one leaves it to each test: the
// picture has to be copied first, since its path may be one of the arguments the program starts
// with.
class PictureFormsTest : public AppTest {
protected:
    // A copy of a fixture in the test's folder.
    std::string Copy(const std::string& file)
    {
        const std::string path = Path(file);
        // QFile::copy refuses to overwrite, so a copy left under the same name would make the next
        // line fail.
        QFile::remove(QString::fromStdString(path));
        EXPECT_TRUE(QFile::copy(QString::fromStdString(FORMS + file), QString::fromStdString(path)));
        return path;
    }

    // Ends the running program and begins a new one, so that one test can go through many openings
    // without documents or message boxes carrying over. It returns void because ASSERT_TRUE needs
    // that; a failed start leaves only this function, not the test that called it.
    void Restart(const QStringList& arguments = {})
    {
        m_app.reset();
        FlushDeletes();
        // Cleared before Start and not after it: a picture named on the command line is opened
        // during Start, and the boxes it shows are what the test reads.
        m_boxes.texts.clear();
        ASSERT_TRUE(Start(arguments));
    }

    // Hands the frame a drop of one local file, as a synchronous call, so the result can be
    // checked on return. The event only borrows the mime data, which therefore has to outlive it.
    void Drop(const std::string& path)
    {
        QMimeData data;
        data.setUrls({QUrl::fromLocalFile(QString::fromStdString(path))});
        QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        // event is protected in QWidget but public in QObject; the cast makes it callable, and
        // virtual dispatch still reaches the frame's own handler.
        static_cast<QObject*>(Frame())->event(&drop);
    }
};

TEST_F(PictureFormsTest, EveryFormOpensFromTheDialogTheCommandLineAndADrop)
{
    struct COpenCase {
        const char* file;
        EPictureForm form;
        int width, height, bits;
        const char* told; // what opening says it changed; empty: nothing
    };
    // Sizes and depths are those after opening: orientation 6 is a quarter turn, so the 4 x 6
    // expected here is stored as 6 x 4.
    const COpenCase cases[] = {
        {"rgba.png", EPictureForm::Png, 5, 3, 24, ""},
        {"orientation6.jpg", EPictureForm::Jpeg, 4, 6, 24,
         "- the EXIF metadata is not kept\n- turned upright by its EXIF orientation 6"},
        {"icc.jpg", EPictureForm::Jpeg, 5, 3, 24,
         "- colours converted from the ICC profile \"Compatible with Adobe RGB (1998)\" to sRGB (perceptual)"},
        {"pages.tif", EPictureForm::Tiff, 4, 4, 24, "- 2 further frames or pages are not kept (only the first is)"},
        {"rgba.webp", EPictureForm::WebP, 5, 3, 24, ""},
        {"animated.gif", EPictureForm::Gif, 4, 4, 8, "- 2 further frames or pages are not kept (only the first is)"},
        {"rgb.heic", EPictureForm::Heif, 64, 64, 24, ""},
        {"rgb.avif", EPictureForm::Avif, 64, 64, 24, ""},
    };
    enum { dialog, commandLine, drop };
    for (const COpenCase& row : cases) {
        const std::string path = Copy(row.file);
        // Eight files by three ways gives 24 runs, each in a freshly started program.
        for (int way : {dialog, commandLine, drop}) {
            // A trace with no suffix means the command line.
            SCOPED_TRACE(std::string(row.file) + (way == dialog ? " from the dialog" : way == drop ? " dropped" : ""));
            Restart(way == commandLine ? QStringList{QString::fromStdString(path)} : QStringList{});
            if (way == dialog)
                OpenThroughDialog(path);
            else if (way == drop)
                Drop(path);
            // Only the dialog helper returns a document, so all three ways are checked through the
            // active one.
            CPictavoDoc* document = ActiveDoc();
            ASSERT_NE(document, nullptr);
            EXPECT_EQ(document->GetPathName(), path);
            EXPECT_EQ(document->m_eForm, row.form);
            EXPECT_EQ(document->m_image.GetWidth(), row.width);
            EXPECT_EQ(document->m_image.GetHeight(), row.height);
            EXPECT_EQ(document->m_image.GetBitsPerPixel(), row.bits);
            // Tests the first character: an empty text means that no box may appear, any other
            // that exactly one does.
            if (*row.told) {
                ASSERT_EQ(m_boxes.texts.size(), 1u);
                EXPECT_EQ(m_boxes.Last(), std::string(row.file) + " was opened with these changes:\n" + row.told);
            } else {
                EXPECT_TRUE(m_boxes.texts.empty()) << m_boxes.Last();
            }
            // One entry on every pass, so paths opened for earlier rows must not show up in the
            // list.
            ASSERT_EQ(m_app->GetRecentFileList()->GetCount(), 1);
            EXPECT_EQ((*m_app->GetRecentFileList())[0], path);
        }
    }
}

// A PNG with transparency, negated, then saved as JPEG, TIFF, WebP, BMP and
// PNG again: each file is of its form, holds the negative, keeps the alpha
// where the form can; JPEG and BMP ask first, and the quality is asked once.
TEST_F(PictureFormsTest, AChangedPictureIsSavedInEveryWrittenForm)
{
    const std::string path = Copy("rgba.png");
    ASSERT_TRUE(Start());
    CPictavoDoc* document = OpenThroughDialog(path);
    ASSERT_NE(document, nullptr);
    ASSERT_TRUE(Send(ID_IMAGE_NEGATIVE));
    // The reference for every file read back below, taken after the first negation at the last
    // pixel of the 5 x 3 picture.
    DWORD negated = 0;
    ASSERT_TRUE(document->m_image.ReadPixel(4, 2, &negated));
    int asked = 0;
    CDialog::SetModalHook([&](CDialog& quality) {
        ++asked;
        quality.SetDlgItemText(IDC_VALUE, "75");
        return quality.ClickOK() ? IDOK : IDCANCEL;
    });
    const std::string losesAlpha = "the transparency (alpha channel) is not kept";
    struct CSaveCase {
        const char* name;
        EPictureForm form;
        bool asks; // asks before it loses the alpha
    };
    // PNG has to stay last: the plain Save after the loop writes to the last name used and expects
    // no question about transparency.
    const CSaveCase saves[] = {
        {"out.jpg", EPictureForm::Jpeg, true},   {"out.tif", EPictureForm::Tiff, false},
        {"out.webp", EPictureForm::WebP, false}, {"out.bmp", EPictureForm::Bmp, true},
        {"out.png", EPictureForm::Png, false},
    };
    for (const CSaveCase& save : saves) {
        SCOPED_TRACE(save.name);
        // Two negations cancel out (200 becomes 55, then 200 again), so each save starts from new
        // edits while the pixels still match the reference.
        ASSERT_TRUE(Send(ID_IMAGE_NEGATIVE));
        ASSERT_TRUE(Send(ID_IMAGE_NEGATIVE));
        m_boxes.texts.clear();
        // Set anew on each pass; forms that keep the alpha are expected to show no box and leave
        // the answer unused.
        m_boxes.answers = {IDYES};
        m_files.answers = {Path(save.name)};
        ASSERT_TRUE(Send(ID_FILE_SAVE_AS));
        EXPECT_EQ(document->GetPathName(), Path(save.name));
        EXPECT_FALSE(document->IsModified());
        EXPECT_EQ(document->m_eForm, save.form);
        if (save.asks)
            EXPECT_EQ(m_boxes.texts, std::vector<std::string>{std::string("When ") + save.name + " is saved:\n- "
                                                              + losesAlpha + "\n\nSave it anyway?"});
        else
            EXPECT_TRUE(m_boxes.texts.empty()) << m_boxes.Last();

        // Read back from disk, so the checks cover the file and not the document in memory.
        CDibImage written;
        CPictureExtras extras;
        ASSERT_TRUE(LoadPicture(Path(save.name), written, extras));
        EXPECT_EQ(extras.form, save.form);
        EXPECT_EQ(extras.alpha.HasTransparency(), FormInfo(save.form).bKeepsAlpha);
        DWORD value = 0;
        ASSERT_TRUE(written.ReadPixel(4, 2, &value));
        // Compares the three colour bytes one by one; the shift binds tighter than the mask. The
        // margin of 40 allows for lossy coding at quality 75: a reference of 200 accepts 160 to
        // 240.
        for (int shift : {0, 8, 16})
            EXPECT_NEAR(int(value >> shift & 0xFF), int(negated >> shift & 0xFF), 40) << shift;
    }
    EXPECT_EQ(asked, 1) << "JPEG and WebP ask the quality once per document";
    EXPECT_EQ(m_app->OpenSettings()->value(QStringLiteral("Settings/Quality")).toInt(), 75);

    // Save writes the form the picture was last saved as, without asking.
    ASSERT_TRUE(Send(ID_IMAGE_NEGATIVE));
    m_boxes.texts.clear();
    ASSERT_TRUE(Send(ID_FILE_SAVE));
    EXPECT_FALSE(document->IsModified());
    EXPECT_TRUE(m_boxes.texts.empty()) << m_boxes.Last();
    CDibImage again;
    CPictureExtras extras;
    ASSERT_TRUE(LoadPicture(Path("out.png"), again, extras));
    EXPECT_EQ(extras.form, EPictureForm::Png);
}

// A form the program only reads goes through Save As, proposed as PNG.
TEST_F(PictureFormsTest, SavingAReadOnlyFormGoesThroughSaveAsAsPng)
{
    const std::string path = Copy("palette.gif");
    // The lambda closes the file before the program opens it. A failed read gives an empty array,
    // which the comparison at the end would then show.
    const QByteArray before = [&] {
        QFile file(QString::fromStdString(path));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }();
    ASSERT_TRUE(Start());
    CPictavoDoc* document = OpenThroughDialog(path);
    ASSERT_NE(document, nullptr);
    // Cleared so that the count below covers only dialogs shown by the save.
    m_files.requests.clear();
    m_files.answers = {Path("palette.png")};
    ASSERT_TRUE(Send(ID_FILE_SAVE));
    ASSERT_EQ(m_files.requests.size(), 1u);
    const CFileDialogRequest& request = m_files.requests.front();
    EXPECT_FALSE(request.bOpen);
    // Same folder and stem as the opened file, with only the extension changed from gif to png.
    EXPECT_EQ(request.strInitialName, Path("palette.png"));
    // Guards the subscript on the next line.
    ASSERT_GT(int(request.filters.size()), request.nFilterIndex);
    EXPECT_EQ(request.filters[std::size_t(request.nFilterIndex)].first, "PNG Files (*.png)");
    // The bitmap filter comes first, so PNG being selected means the index was set on purpose and
    // is not just zero.
    EXPECT_EQ(request.filters.front().first, "Bitmap Files (*.bmp;*.dib)");
    EXPECT_EQ(document->GetPathName(), Path("palette.png"));
    EXPECT_EQ(document->m_eForm, EPictureForm::Png);
    QFile file(QString::fromStdString(path));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), before) << "the GIF is left as it was";
}
