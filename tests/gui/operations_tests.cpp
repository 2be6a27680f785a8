// The operation table walked end to end: each row's menu command through
// the document and its step through imagora-cli's parser and dispatcher
// give the block that the operation this test names for the command gives
// when called directly on the same picture and selection. A command or a
// step wired to another operation, or to another argument, shows here.
#include "apptest.h"

#include "../../cli/arguments.h"
#include "../../cli/steps.h"
#include "../../image/neighbourhood.h"
#include "../../image/noise.h"
#include "../../image/operations.h"
#include "../../platform/stringtable.h"
#include "../../res/dialogs.h"

#include <array>
#include <fstream>

namespace {

// The kernel the user-defined filter is given: an uneven 7x7 grid (row by
// row as the dialog shows it), division factor 3, bias 7.
constexpr int KERNEL_DIVISOR = 3;
constexpr int KERNEL_BIAS = 7;
std::array<int, 49> KernelCells()
{
    std::array<int, 49> cells{};
    for (int i = 0; i < 49; ++i)
        cells[std::size_t(i)] = (i * 5 + i / 7) % 7 - 3;
    return cells;
}

int RunKernel(CDibImage& image)
{
    CKernel7x7 kernel = CKernel7x7::FromGrid(KernelCells(), KERNEL_DIVISOR, KERNEL_BIAS);
    return image.ApplyNeighbourhoodFilter(kernel);
}

// What each command must do, said here and not read from the table: the
// operation and its argument, and the value typed into its dialog.
struct CExpected {
    UINT nCommand;
    const char* pszValue; // typed into the dialog and given to the step; "" for none
    int (*direct)(CDibImage&);
};

const CExpected EXPECTED[] = {
    {ID_IMAGE_NEGATIVE, "", [](CDibImage& i) { return i.Negate(); }},
    {ID_IMAGE_GREYSCALE, "", [](CDibImage& i) { return i.ConvertToGreyscale(); }},
    {ID_IMAGE_CONTRAST, "170", [](CDibImage& i) { return i.AdjustContrast(170); }},
    {ID_IMAGE_GAMMA, "0.5", [](CDibImage& i) { return i.GammaCorrect(0.5f); }},
    {ID_FILTER_NOISE, "40", [](CDibImage& i) { return i.AddNoise(40); }},
    {ID_IMAGE_CONVERT24, "", [](CDibImage& i) { return i.ConvertTo24Bit(); }},
    {ID_SHARPEN_BALANCED0, "", [](CDibImage& i) { return i.Sharpen(0); }},
    {ID_SHARPEN_BALANCED1, "", [](CDibImage& i) { return i.Sharpen(1); }},
    {ID_SHARPEN_UNBALANCED, "", [](CDibImage& i) { return i.Sharpen(2); }},
    {ID_SOBEL_HORIZONTAL, "", [](CDibImage& i) { return i.SobelFilter(0); }},
    {ID_SOBEL_VERTICAL, "", [](CDibImage& i) { return i.SobelFilter(1); }},
    {ID_ROBERTS_135, "", [](CDibImage& i) { return i.RobertsFilter(0); }},
    {ID_ROBERTS_45, "", [](CDibImage& i) { return i.RobertsFilter(1); }},
    {ID_PREWITT_NORTH, "", [](CDibImage& i) { return i.PrewittFilter(0); }},
    {ID_PREWITT_NORTHEAST, "", [](CDibImage& i) { return i.PrewittFilter(1); }},
    {ID_PREWITT_EAST, "", [](CDibImage& i) { return i.PrewittFilter(2); }},
    {ID_PREWITT_SOUTHEAST, "", [](CDibImage& i) { return i.PrewittFilter(3); }},
    {ID_PREWITT_SOUTH, "", [](CDibImage& i) { return i.PrewittFilter(4); }},
    {ID_PREWITT_SOUTHWEST, "", [](CDibImage& i) { return i.PrewittFilter(5); }},
    {ID_PREWITT_WEST, "", [](CDibImage& i) { return i.PrewittFilter(6); }},
    {ID_PREWITT_NORTHWEST, "", [](CDibImage& i) { return i.PrewittFilter(7); }},
    {ID_MEAN_3X3, "", [](CDibImage& i) { return i.MeanFilter3x3(); }},
    {ID_MEAN_5X5, "", [](CDibImage& i) { return i.MeanFilter5x5(); }},
    {ID_MEAN_7X7, "", [](CDibImage& i) { return i.MeanFilter7x7(); }},
    {ID_MEDIAN_3X3, "", [](CDibImage& i) { return i.MedianFilter3x3(); }},
    {ID_MEDIAN_5X5, "", [](CDibImage& i) { return i.MedianFilter5x5(); }},
    {ID_MEDIAN_7X7, "", [](CDibImage& i) { return i.MedianFilter7x7(); }},
    {ID_FILTER_USER_DEFINED, "", RunKernel},
};

const CExpected* ExpectedFor(UINT command)
{
    for (const CExpected& expected : EXPECTED)
        if (expected.nCommand == command)
            return &expected;
    return nullptr;
}

// A picture where every mask and window gives its own result: uneven
// colours from few levels (so medians meet equal sums), 11 x 9, with a
// selection inside it that leaves a border. An 8-bit one for the
// conversion.
void MakePicture(CDibImage& image, bool indexed)
{
    const auto level = [](int x, int y, int k) { return ((x * 7 + y * 13 + k * 5) * (x + 2 * k + 1)) % 9 * 31; };
    if (indexed) {
        BITMAPINFOHEADER header{};
        header.biSize = sizeof header;
        header.biWidth = 11;
        header.biHeight = 9;
        header.biPlanes = 1;
        header.biBitCount = 8;
        header.biClrUsed = 16;
        const std::uint64_t stride = DibStride(11, 8);
        HDIB dib = GlobalAlloc(sizeof header + 16 * sizeof(RGBQUAD) + stride * 9);
        {
            CGlobalLock lock(dib);
            std::memcpy(lock.Bytes(), &header, sizeof header);
            auto* table = reinterpret_cast<RGBQUAD*>(lock.Bytes() + sizeof header);
            for (int i = 0; i < 16; ++i)
                table[i] = RGBQUAD{BYTE(i * 16), BYTE(255 - i * 9), BYTE(i * i), 0};
        }
        ASSERT_TRUE(image.Attach(dib));
        for (int y = 0; y < 9; ++y)
            for (int x = 0; x < 11; ++x) {
                const DWORD index = DWORD(level(x, y, 0) % 16);
                image.WritePixel(x, y, &index);
            }
    } else {
        ASSERT_TRUE(image.CreateBlank(11, 9, 24));
        for (int y = 0; y < 9; ++y)
            for (int x = 0; x < 11; ++x) {
                const DWORD colour = DWORD(level(x, y, 0)) | DWORD(level(x, y, 1)) << 8 | DWORD(level(x, y, 2)) << 16;
                image.WritePixel(x, y, &colour);
            }
    }
    image.SetSelection(new CImageSelection(RECT{1, 2, 10, 8}));
}

bool SameBlock(const CDibImage& first, const CDibImage& second)
{
    if (!first.GetDibHandle() || !second.GetDibHandle())
        return false;
    const std::uint64_t size = GlobalSize(first.GetDibHandle());
    CGlobalLock a(first.GetDibHandle());
    CGlobalLock b(second.GetDibHandle());
    return size == GlobalSize(second.GetDibHandle()) && std::memcmp(a.Bytes(), b.Bytes(), size) == 0;
}

// The step argument of a row: its word, and its value or fixed argument.
std::string StepText(const COperation& operation, const CExpected& expected, const std::string& kernelFile)
{
    const COperationParameter& parameter = operation.parameter;
    std::string text = operation.pszStep;
    if (HasFixedArgument(parameter.kind))
        text += "=" + std::to_string(parameter.nFixed);
    else if (parameter.kind == EParameter::KernelFile)
        text += "=" + kernelFile;
    else if (parameter.kind != EParameter::None)
        text += std::string("=") + expected.pszValue;
    return text;
}

std::string WriteKernelFile()
{
    const std::string path = testing::TempDir() + "/walk.kernel";
    std::ofstream file(path);
    for (int cell : KernelCells())
        file << cell << ' ';
    file << KERNEL_DIVISOR << ' ' << KERNEL_BIAS << '\n';
    return path;
}

} // namespace

class OperationTableTest : public AppTest {
protected:
    void SetUp() override
    {
        AppTest::SetUp();
        ASSERT_TRUE(Start());
    }
};

TEST_F(OperationTableTest, CommandAndStepOfEveryRowRunItsOperation)
{
    const std::string kernelFile = WriteKernelFile();
    ASSERT_EQ(std::size(EXPECTED), Operations().size()) << "a row this test does not name, or one it lacks";
    for (const COperation& operation : Operations()) {
        const CExpected* expected = ExpectedFor(operation.nCommandId);
        ASSERT_NE(expected, nullptr) << operation.pszStep << ": command " << operation.nCommandId;
        const std::string step = StepText(operation, *expected, kernelFile);
        SCOPED_TRACE(step);
        const bool indexed = operation.depth == EDepthRule::IndexedUncompressed;

        CDibImage direct;
        MakePicture(direct, indexed);
        SetNoiseState(1);
        ASSERT_EQ(expected->direct(direct), 1);
        EXPECT_EQ(direct.GetUndoDescription(), LoadStringText(operation.nUndoId));

        // The menu command, with the value typed into its dialog.
        CDibImage picture;
        MakePicture(picture, indexed);
        CPictavoDoc* document = CPictavoDoc::OpenDocumentWithPicture([&](CDibImage& image) {
            image.Assign(picture);
            return true;
        });
        ASSERT_NE(document, nullptr);
        CDialog::SetModalHook([&](CDialog& dialog) {
            if (*expected->pszValue)
                dialog.SetDlgItemText(IDC_VALUE, expected->pszValue);
            const std::array<int, 49> cells = KernelCells();
            if (operation.parameter.kind == EParameter::KernelFile) {
                for (int i = 0; i < 49; ++i)
                    dialog.SetDlgItemText(IDC_FILTER_FIRST + i, std::to_string(cells[std::size_t(i)]));
                dialog.SetDlgItemText(IDC_FILTER_DIVISOR, std::to_string(KERNEL_DIVISOR));
                dialog.SetDlgItemText(IDC_FILTER_BIAS, std::to_string(KERNEL_BIAS));
            }
            return dialog.ClickOK() ? IDOK : IDCANCEL;
        });
        EXPECT_TRUE(Query(operation.nCommandId).m_bEnabled);
        SetNoiseState(1);
        ASSERT_TRUE(Send(operation.nCommandId));
        CDialog::SetModalHook(nullptr);
        EXPECT_TRUE(m_boxes.texts.empty()) << m_boxes.Last();
        EXPECT_TRUE(SameBlock(document->m_image, direct)) << "the command's result differs";
        EXPECT_EQ(document->m_image.GetUndoDescription(), direct.GetUndoDescription());
        document->OnCloseDocument();

        // The step through the command line's parser and dispatcher.
        const CParseResult parsed = ParseCommandLine({"apply", "in.bmp", "out.bmp", step});
        ASSERT_TRUE(parsed.bOk) << parsed.strError;
        ASSERT_EQ(parsed.line.steps.size(), 1u);
        CDibImage stepped;
        MakePicture(stepped, indexed);
        SetNoiseState(1);
        EXPECT_EQ(RunStep(stepped, parsed.line.steps[0]), 0u);
        EXPECT_TRUE(SameBlock(stepped, direct)) << "the step's result differs";
    }
}

// The enable rules: the command of a row is enabled exactly for the
// pictures the row names.
TEST_F(OperationTableTest, CommandsAreEnabledByTheirDepthRule)
{
    for (const bool indexed : {false, true}) {
        CDibImage picture;
        MakePicture(picture, indexed);
        CPictavoDoc* document = CPictavoDoc::OpenDocumentWithPicture([&](CDibImage& image) {
            image.Assign(picture);
            return true;
        });
        ASSERT_NE(document, nullptr);
        for (const COperation& operation : Operations())
            EXPECT_EQ(Query(operation.nCommandId).m_bEnabled, (operation.depth == EDepthRule::TwentyFourBit) != indexed)
                << operation.pszStep;
        document->OnCloseDocument();
    }
}
