// The document's commands: the command pattern with its undo entry and
// modified flag, the undo and redo texts, the parameter dialogs, enable
// rules, splitting and combining, the histogram, colour count and image
// information.
#include "apptest.h"

#include "../../app/combinedlg.h"
#include "../../app/imageinfodlg.h"
#include "../../app/intvaluedlg.h"
#include "../../app/userfilterdlg.h"
#include "../../framework/cmdtarget.h"
#include "../../platform/globalmem.h"
#include "../../res/dialogs.h"

#include <QAction>
#include <QMenu>

namespace {

// IMAGORA_TESTDATA supplies the root folder, so "g/pal8.bmp" becomes that root followed by
// /bmpsuite/g/pal8.bmp. The argument must not start with a slash of its own.
std::string TestFile(const char* relative)
{
    return std::string(IMAGORA_TESTDATA) + "/bmpsuite/" + relative;
}

// Packs x * 40 into the low byte, y * 30 into the next and (x + y) * 10 into the third. The low
// two bytes alone tell every pixel apart, and the three channels differ, so a lost, moved or
// swapped channel shows up in a comparison.
DWORD Gradient(int x, int y)
{
    // At (1, 2) the bytes are 40, 60 and 30, giving 0x001E3C28. Nothing is masked: x above 6 or y
    // above 8 would overflow a byte and spill into the next channel, so test pictures must stay
    // small.
    return DWORD(x * 40) | DWORD(y * 30) << 8 | DWORD((x + y) * 10) << 16;
}

} // namespace

class DocumentTest : public AppTest {
protected:
    void SetUp() override
    {
        AppTest::SetUp();
        // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs against an
        // application that did not start.
        ASSERT_TRUE(Start());
    }

    // Writes a Gradient picture to disk and opens it by way of the file dialog, so expected pixels
    // can be computed with Gradient(x, y). Tests that open two pictures pass different names to
    // keep the files apart.
    CPictavoDoc* OpenGradient(const char* name = "gradient.bmp", int width = 4, int height = 3)
    {
        return OpenThroughDialog(WriteBmp(name, width, height, Gradient));
    }
};

TEST_F(DocumentTest, NegativeChangesThePictureWithAnUndoEntryAndTheModifiedFlag)
{
    CPictavoDoc* document = OpenGradient();
    ASSERT_NE(document, nullptr);
    EXPECT_EQ(Query(ID_EDIT_UNDO).m_strText, "&Undo\tCtrl+Z");
    EXPECT_FALSE(Query(ID_EDIT_UNDO).m_bEnabled);

    // The counter only makes sense as a difference, so it is read just before the command. The
    // contrast test uses the same pair of readings to show that a cancelled dialog begins no wait
    // cursor.
    const int waits = WaitCursorsBegun();
    ASSERT_TRUE(Send(ID_IMAGE_NEGATIVE));
    EXPECT_GT(WaitCursorsBegun(), waits);
    // Subtracting from 0x00FFFFFF inverts each byte without a borrow: 0x001E3C28 becomes
    // 0x00E1C3D7.
    EXPECT_EQ(Pixel(document->m_image, 1, 2), 0x00FFFFFFu - Gradient(1, 2));
    EXPECT_TRUE(document->IsModified());
    EXPECT_EQ(document->m_image.GetUndoDescription(), "Negate");

    const CCmdUI undo = Query(ID_EDIT_UNDO);
    EXPECT_TRUE(undo.m_bEnabled);
    EXPECT_EQ(undo.m_strText, "&Undo Negate\tCtrl+Z");
    EXPECT_EQ(Query(ID_EDIT_REDO).m_strText, "&Redo\tCtrl+A");

    // Undo and redo move the picture and leave the modified flag alone.
    ASSERT_TRUE(Send(ID_EDIT_UNDO));
    EXPECT_EQ(Pixel(document->m_image, 1, 2), Gradient(1, 2));
    EXPECT_TRUE(document->IsModified());
    EXPECT_EQ(Query(ID_EDIT_UNDO).m_strText, "&Undo\tCtrl+Z");
    const CCmdUI redo = Query(ID_EDIT_REDO);
    EXPECT_TRUE(redo.m_bEnabled);
    EXPECT_EQ(redo.m_strText, "&Redo Negate\tCtrl+A");
    ASSERT_TRUE(Send(ID_EDIT_REDO));
    EXPECT_EQ(Pixel(document->m_image, 1, 2), 0x00FFFFFFu - Gradient(1, 2));
    EXPECT_TRUE(m_boxes.texts.empty());

    // The texts reach the menu item itself.
    QAction* item = Frame()->FindMenuAction(ID_EDIT_UNDO);
    ASSERT_NE(item, nullptr);
    // The menu is refreshed by hand before its text is read. After the redo above, the undo entry
    // is "Negate" again, and that is what the item must show.
    Frame()->UpdateMenu(qobject_cast<QMenu*>(item->parent()));
    EXPECT_EQ(item->text(), QStringLiteral("&Undo Negate\tCtrl+Z"));
}

TEST_F(DocumentTest, ContrastDialogCancelChangesNothingAndOkWithDefaultCountsAsAChange)
{
    CPictavoDoc* document = OpenGradient();
    std::string caption, label, shown;
    // Stands in for the user while the modal dialog is up: it reads the fields and its return
    // value becomes the dialog's result. The locals are captured by reference, so they must
    // outlive the Send that opens the dialog.
    CDialog::SetModalHook([&](CDialog& dialog) {
        caption = dialog.GetWindowText();
        label = dialog.GetDlgItemText(IDC_VALUE_LABEL);
        shown = dialog.GetDlgItemText(IDC_VALUE);
        return IDCANCEL;
    });
    const int waits = WaitCursorsBegun();
    ASSERT_TRUE(Send(ID_IMAGE_CONTRAST));
    EXPECT_EQ(caption, "% Contrast");
    EXPECT_EQ(label, "% Contrast");
    EXPECT_EQ(shown, "100");
    EXPECT_EQ(WaitCursorsBegun(), waits);
    EXPECT_FALSE(document->IsModified());
    EXPECT_FALSE(document->m_image.CanUndo());

    // This hook replaces the first and accepts the preset 100. At 100 percent the pixels stay as
    // they were, yet the command still records an undo entry and sets the modified flag.
    CDialog::SetModalHook([](CDialog& dialog) { return dialog.ClickOK() ? IDOK : IDCANCEL; });
    ASSERT_TRUE(Send(ID_IMAGE_CONTRAST));
    EXPECT_TRUE(document->IsModified());
    EXPECT_EQ(document->m_image.GetUndoDescription(), "Contrast");
    EXPECT_EQ(Pixel(document->m_image, 2, 1), Gradient(2, 1));
    EXPECT_EQ(Query(ID_EDIT_UNDO).m_strText, "&Undo Contrast\tCtrl+Z");
}

// One row per command and typed value. The undoName is compared only when bChanged is true; the
// other rows must leave no undo entry at all.
struct ParameterCase {
    const char* name;
    UINT nCommand;
    const char* value;    // typed into field 101
    bool bChanged;        // the picture changed
    const char* failure;  // message, or empty
    const char* undoName; // undo entry on success
};
// GoogleTest finds this overload by argument-dependent lookup, so it has to stay in the namespace
// of ParameterCase. It makes a failing test print the row's name instead of its raw bytes.
void PrintTo(const ParameterCase& row, std::ostream* out)
{
    *out << row.name;
}

// WithParamInterface adds only GetParam. TestWithParam would bring in a second testing::Test base
// beside the one that already comes through AppTest.
class ParameterCommandTest : public DocumentTest, public ::testing::WithParamInterface<ParameterCase> {};

TEST_P(ParameterCommandTest, RunsWithTheTypedValue)
{
    const ParameterCase& row = GetParam();
    CPictavoDoc* document = OpenGradient();
    CDialog::SetModalHook([&](CDialog& dialog) {
        dialog.SetDlgItemText(IDC_VALUE, row.value);
        return dialog.ClickOK() ? IDOK : IDCANCEL;
    });
    // Send returns true for the failing rows as well: it says that the command ran, not that it
    // succeeded. Success or failure is read from the message, the modified flag and the pixel.
    ASSERT_TRUE(Send(row.nCommand));
    EXPECT_EQ(m_boxes.Last(), row.failure);
    EXPECT_EQ(document->IsModified(), row.bChanged);
    // Pixel (3, 2) holds 120, 60 and 50, the largest values in the picture. Pixel (0, 0) is black
    // and would be a poor witness, since gamma correction keeps black as it is.
    EXPECT_EQ(Pixel(document->m_image, 3, 2) != Gradient(3, 2), row.bChanged);
    if (row.bChanged)
        EXPECT_EQ(document->m_image.GetUndoDescription(), row.undoName);
    else
        EXPECT_FALSE(document->m_image.CanUndo());
}

// The last argument builds the test names from the rows, so each name must be unique and free of
// spaces and punctuation.
INSTANTIATE_TEST_SUITE_P(
    Dialogs, ParameterCommandTest,
    ::testing::Values(
        ParameterCase{"ContrastTwice", ID_IMAGE_CONTRAST, "200", true, "", "Contrast"},
        ParameterCase{"GammaHalf", ID_IMAGE_GAMMA, "0.5", true, "", "Gamma Correction"},
        ParameterCase{"NoiseZeroPassesTheDialogAndFails", ID_FILTER_NOISE, "0", false, "Failed to add noise", ""},
        ParameterCase{"Noise250PassesTheDialogAndFails", ID_FILTER_NOISE, "250", false, "Failed to add noise", ""}),
    [](const auto& row) { return std::string(row.param.name); });

TEST_F(DocumentTest, UserFilterWithDivisorZeroFailsWithTheFilterMessage)
{
    CPictavoDoc* document = OpenGradient();
    CDialog::SetModalHook([](CDialog& dialog) {
        dialog.SetDlgItemText(IDC_FILTER_DIVISOR, "0");
        return dialog.ClickOK() ? IDOK : IDCANCEL;
    });
    ASSERT_TRUE(Send(ID_FILTER_USER_DEFINED));
    EXPECT_EQ(m_boxes.Last(), "Failed to filter the image");
    EXPECT_FALSE(document->IsModified());

    // The identity kernel leaves the pixels and records a "Filter" entry.
    CDialog::SetModalHook([](CDialog& dialog) { return dialog.ClickOK() ? IDOK : IDCANCEL; });
    // The dialog is accepted untouched this time. Success shows that the divisor 0 from the failed
    // run was not carried over into the new dialog.
    ASSERT_TRUE(Send(ID_FILTER_USER_DEFINED));
    EXPECT_EQ(document->m_image.GetUndoDescription(), "Filter");
    EXPECT_EQ(Pixel(document->m_image, 1, 1), Gradient(1, 1));
}

struct FailureCase {
    const char* name;
    UINT nCommand;
    const char* failure;
};
void PrintTo(const FailureCase& row, std::ostream* out)
{
    *out << row.name;
}

class FilterFailureTest : public DocumentTest, public ::testing::WithParamInterface<FailureCase> {};

// Without memory for the working copy a filter fails and changes nothing.
TEST_P(FilterFailureTest, ReportsItsFailureText)
{
    // The picture is opened before allocations start to fail, so that loading it still gets its
    // memory.
    CPictavoDoc* document = OpenGradient();
    GlobalFailAllocations(0, 1000);
    Send(GetParam().nCommand);
    // Allocations are restored before the first check, so that the checks and the later tests run
    // with normal memory.
    GlobalFailAllocations(0, 0);
    EXPECT_EQ(m_boxes.Last(), GetParam().failure);
    EXPECT_FALSE(document->IsModified());
    EXPECT_EQ(Pixel(document->m_image, 2, 2), Gradient(2, 2));
}

INSTANTIATE_TEST_SUITE_P(Commands, FilterFailureTest,
                         ::testing::Values(FailureCase{"Mean3x3", ID_MEAN_3X3, "Failed to filter the image"},
                                           FailureCase{"Mean7x7", ID_MEAN_7X7, "Failed to filter the image"},
                                           FailureCase{"Median5x5", ID_MEDIAN_5X5, "Failed to do median filter"},
                                           FailureCase{"Sobel", ID_SOBEL_VERTICAL, "Failed to filter the image"}),
                         [](const auto& row) { return std::string(row.param.name); });

TEST_F(DocumentTest, EightBitPictureEnablesOnlyConversionCountAndInformation)
{
    CPictavoDoc* document = OpenThroughDialog(TestFile("g/pal8.bmp"));
    ASSERT_NE(document, nullptr);
    // These are commands that need 24 bits. The id is streamed into the failure message because
    // the loop would otherwise not tell which one was enabled.
    for (UINT id : {ID_IMAGE_NEGATIVE, ID_IMAGE_CONTRAST, ID_FILTER_NOISE, ID_MEDIAN_3X3, ID_PREWITT_WEST,
                    ID_FILTER_USER_DEFINED, ID_CHANNEL_SPLITTING})
        EXPECT_FALSE(Query(id).m_bEnabled) << id;
    EXPECT_TRUE(Query(ID_IMAGE_CONVERT24).m_bEnabled);
    EXPECT_TRUE(Query(ID_IMAGE_COUNT_COLORS).m_bEnabled);
    EXPECT_TRUE(Query(ID_IMAGE_INFORMATION).m_bEnabled);
    // A greyed command does not run, even when sent.
    EXPECT_FALSE(Send(ID_IMAGE_NEGATIVE));
    EXPECT_FALSE(document->m_image.CanUndo());

    ASSERT_TRUE(Send(ID_IMAGE_CONVERT24));
    EXPECT_EQ(document->m_image.GetBitsPerPixel(), 24);
    EXPECT_TRUE(document->IsModified());
    // The conversion turns the rules round: with 24 bits reached, converting is greyed and the
    // pixel commands become available.
    EXPECT_FALSE(Query(ID_IMAGE_CONVERT24).m_bEnabled);
    EXPECT_TRUE(Query(ID_IMAGE_NEGATIVE).m_bEnabled);
    EXPECT_EQ(Query(ID_EDIT_UNDO).m_strText, "&Undo Convert 24 bits\tCtrl+Z");
}

TEST_F(DocumentTest, CompressedPictureDisablesConversionAndCount)
{
    // The file is run-length encoded. Only its information can still be shown, unlike the plain
    // 8-bit picture, which also allows conversion and counting.
    ASSERT_NE(OpenThroughDialog(TestFile("g/pal8rle.bmp")), nullptr);
    EXPECT_FALSE(Query(ID_IMAGE_CONVERT24).m_bEnabled);
    EXPECT_FALSE(Query(ID_IMAGE_COUNT_COLORS).m_bEnabled);
    EXPECT_TRUE(Query(ID_IMAGE_INFORMATION).m_bEnabled);
}

TEST_F(DocumentTest, CommandsWithoutHandlerAreGreyed)
{
    OpenGradient();
    EXPECT_FALSE(Query(ID_FILE_NEW).m_bEnabled);
    EXPECT_TRUE(Query(ID_FILE_SAVE_AS).m_bEnabled);
    EXPECT_TRUE(Query(ID_WINDOW_CLOSE_ALL).m_bEnabled);
    EXPECT_TRUE(Query(ID_CHANNEL_COMBINING).m_bEnabled);
}

TEST_F(DocumentTest, UndoLevelsMoveTheCheckMark)
{
    CPictavoDoc* document = OpenGradient();
    EXPECT_EQ(Query(ID_UNDO_LEVEL_LAST).m_nCheck, 1);
    EXPECT_EQ(Query(ID_UNDO_LEVEL_FIRST).m_nCheck, 0);
    ASSERT_TRUE(Send(ID_UNDO_LEVEL_FIRST));
    // The first menu entry stands for 0 levels, so the negative below changes the picture but
    // leaves nothing to undo.
    EXPECT_EQ(document->m_image.GetUndoLevels(), 0);
    EXPECT_EQ(Query(ID_UNDO_LEVEL_FIRST).m_nCheck, 1);
    EXPECT_EQ(Query(ID_UNDO_LEVEL_LAST).m_nCheck, 0);
    EXPECT_TRUE(Query(ID_UNDO_LEVEL_LAST).m_bEnabled);
    ASSERT_TRUE(Send(ID_IMAGE_NEGATIVE));
    EXPECT_FALSE(Query(ID_EDIT_UNDO).m_bEnabled);
}

TEST_F(DocumentTest, SplitGivesThreeModifiedDocumentsAndCombiningThemGivesThePictureBack)
{
    CPictavoDoc* source = OpenGradient("photo.bmp");
    ASSERT_TRUE(Send(ID_CHANNEL_SPLITTING));
    const std::vector<CDocument*> documents = Documents();
    // The source comes first, followed by the red, green and blue documents in the order they were
    // made. The indexes below rely on this order.
    ASSERT_EQ(documents.size(), 4u);
    const char* titles[] = {"photo.bmp [Red]", "photo.bmp [Green]", "photo.bmp [Blue]"};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(documents[std::size_t(i) + 1]->GetTitle(), titles[i]);
        EXPECT_TRUE(documents[std::size_t(i) + 1]->IsModified());
        EXPECT_TRUE(documents[std::size_t(i) + 1]->GetPathName().empty());
    }
    EXPECT_FALSE(source->IsModified());
    EXPECT_EQ(Frame()->windowTitle(), QStringLiteral("Lumetra - by Tovan - photo.bmp [Blue]"));
    auto* red = dynamic_cast<CPictavoDoc*>(documents[1]);
    EXPECT_EQ(red->m_image.GetWidth(), 4);

    std::vector<std::string> listed;
    // The list follows the order of the documents, so index 0 is the photo and 1 to 3 are its
    // channels. The reference cast throws if some other dialog opens.
    CDialog::SetModalHook([&](CDialog& dialog) {
        auto& combine = dynamic_cast<CCombineDlg&>(dialog);
        for (int i = 0; i < combine.m_comboRed.GetCount(); ++i)
            listed.push_back(combine.m_comboRed.GetLBText(i));
        combine.m_comboRed.SetCurSel(1);
        combine.m_comboGreen.SetCurSel(2);
        combine.m_comboBlue.SetCurSel(3);
        return dialog.ClickOK() ? IDOK : IDCANCEL;
    });
    ASSERT_TRUE(Send(ID_CHANNEL_COMBINING));
    EXPECT_EQ(listed, (std::vector<std::string>{"photo.bmp", titles[0], titles[1], titles[2]}));
    ASSERT_EQ(Documents().size(), 5u);
    auto* combined = dynamic_cast<CPictavoDoc*>(Documents().back());
    EXPECT_EQ(combined->GetTitle(), "Image4");
    EXPECT_TRUE(combined->IsModified());
    // Every pixel is compared. At (1, 0) the channels are 40, 0 and 10, so exchanging two of them
    // on the way would be noticed.
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x)
            EXPECT_EQ(Pixel(combined->m_image, x, y), Gradient(x, y)) << x << "," << y;
    EXPECT_TRUE(m_boxes.texts.empty());
}

TEST_F(DocumentTest, CombiningPicturesOfDifferentSizesFailsWithoutANewWindow)
{
    OpenGradient("small.bmp", 4, 3);
    OpenGradient("large.bmp", 5, 3);
    CDialog::SetModalHook([](CDialog& dialog) {
        // Green gets large.bmp, 5 pixels wide, while red and blue keep their starting choice. The
        // test needs at least one of those to be the 4 pixels wide small.bmp at index 0.
        dynamic_cast<CCombineDlg&>(dialog).m_comboGreen.SetCurSel(1);
        return dialog.ClickOK() ? IDOK : IDCANCEL;
    });
    ASSERT_TRUE(Send(ID_CHANNEL_COMBINING));
    EXPECT_EQ(m_boxes.Last(),
              "Failed to combine the images. Please ensure that the 3 images are the same size and are 24 bit");
    EXPECT_EQ(Documents().size(), 2u);
}

TEST_F(DocumentTest, ASplitThatCannotMakeItsDocumentsLeavesNoneOfThem)
{
    CPictavoDoc* source = OpenGradient("photo.bmp");
    int made = 0;
    // Returning true makes a creation fail. The counter lets the first two documents through and
    // stops the third, so the split has to take back two finished documents.
    CDocTemplate::SetCreateFailureHook([&made] { return ++made > 2; });
    ASSERT_TRUE(Send(ID_CHANNEL_SPLITTING));
    CDocTemplate::SetCreateFailureHook(nullptr);
    EXPECT_EQ(m_boxes.Last(), "Failed to create empty document.");
    ASSERT_EQ(Documents().size(), 1u);
    EXPECT_EQ(Documents().front(), source);

    // Numbering went on only for documents that were made.
    ASSERT_TRUE(Send(ID_CHANNEL_SPLITTING));
    EXPECT_EQ(Documents().size(), 4u);
}

TEST_F(DocumentTest, HistogramMaximaFollowTheCurrentSelection)
{
    // All 16 pixels have 0x40 in each channel, so a single bin per channel holds everything. The
    // overall maximum is the largest of the three, 16, and not their sum of 48.
    CPictavoDoc* document = OpenThroughDialog(WriteUniformBmp("grey.bmp", 4, 4, 0x00404040));
    EXPECT_EQ(document->m_maxRed, 16);
    EXPECT_EQ(document->m_maxAll, 16);
    EXPECT_EQ(document->m_histGreen[0x40], 16);

    // The right and bottom edges are exclusive, so the rectangle covers 2 by 2 pixels, hence the 4
    // below. The selection is set directly on the image, which is why UpdateHistogram is called by
    // hand; Select All refreshes the histogram itself.
    document->m_image.SetSelection(new CImageSelection(RECT{1, 1, 3, 3}));
    document->UpdateHistogram();
    EXPECT_EQ(document->m_histRed[0x40], 4);
    EXPECT_EQ(document->m_maxRed, 4);
    EXPECT_EQ(document->m_maxGreen, 4);
    EXPECT_EQ(document->m_maxBlue, 4);
    EXPECT_EQ(document->m_maxAll, 4);

    ASSERT_TRUE(Send(ID_EDIT_SELECT_ALL));
    EXPECT_EQ(document->m_maxAll, 16);
}

TEST_F(DocumentTest, CountColorsShowsTheNumberAndChangesNothing)
{
    CPictavoDoc* document = OpenGradient();
    ASSERT_TRUE(Send(ID_IMAGE_COUNT_COLORS));
    ASSERT_EQ(m_boxes.types.size(), 1u);
    // The 4 by 3 gradient has no two equal pixels, which makes 12 colours.
    EXPECT_EQ(m_boxes.Last(), "The number of unique colors in the selection is 12");
    EXPECT_EQ(m_boxes.types.back(), MB_OK | MB_ICONEXCLAMATION);
    EXPECT_FALSE(document->IsModified());
}

// Without memory for the count, the command says it failed rather than
// show a count of 0 colours.
TEST_F(DocumentTest, CountColorsWithoutMemoryShowsTheFailure)
{
    OpenGradient();
    GlobalFailAllocations(0, 1000);
    // The result is kept and asserted only after allocations are restored. A failing ASSERT
    // returns at once and would leave them switched off.
    const bool sent = Send(ID_IMAGE_COUNT_COLORS);
    GlobalFailAllocations(0, 0);
    ASSERT_TRUE(sent);
    EXPECT_EQ(m_boxes.Last(), "Command failed.");
}

TEST_F(DocumentTest, ImageInformationShowsSizeDepthAndPath)
{
    CPictavoDoc* document = OpenGradient();
    std::vector<std::string> shown;
    CDialog::SetModalHook([&](CDialog& dialog) {
        for (int id : {IDC_INFO_WIDTH, IDC_INFO_HEIGHT, IDC_INFO_BITS, IDC_INFO_FILENAME})
            shown.push_back(dialog.GetDlgItemText(id));
        return IDOK;
    });
    ASSERT_TRUE(Send(ID_IMAGE_INFORMATION));
    EXPECT_EQ(shown, (std::vector<std::string>{"4", "3", "24", document->GetPathName()}));

    ASSERT_TRUE(Send(ID_CHANNEL_SPLITTING));
    // The hook is still installed and appends, so the four texts of the first dialog must go
    // before the second one opens.
    shown.clear();
    ASSERT_TRUE(Send(ID_IMAGE_INFORMATION));
    ASSERT_EQ(shown.size(), 4u);
    // After the split the command works on a channel document, which has never been saved and so
    // has no path.
    EXPECT_EQ(shown[3], "");
}
