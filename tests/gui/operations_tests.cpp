// The operation table walked end to end: each row's menu command through
// the document (its value typed into its dialog) and its step through
// imagora-cli's parser and dispatcher give the block that the row gives
// when run directly on the same picture and selection, under the row's undo
// text; every row has one command, and that command one item on the menu.
// The commands the design fixes are pinned to the image methods they run,
// so a command wired to another operation or argument shows here.
#include "apptest.h"

#include "../../app/clipboardpicture.h"
#include "../../app/operationcommands.h"
#include "../../cli/arguments.h"
#include "../../cli/steps.h"
#include "../../formats/picturefile.h"
#include "../../framework/colordialog.h"
#include "../../image/alphaplane.h"
#include "../../image/neighbourhood.h"
#include "../../image/noise.h"
#include "../../image/operations.h"
#include "../../image/pixels.h"
#include "../../platform/stringtable.h"
#include "../../res/dialogs.h"
#include "../../res/menus.h"

#include <cmath>
#include <sstream>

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

// What the commands of the design do, said here and not read from the
// table: the image method and its argument, with the value that the
// derived test types into the dialog (TypedValue: 166, 3.25, 34).
struct CPinned {
    UINT nCommand;
    int (*direct)(CDibImage&);
};

const CPinned PINNED[] = {
    {ID_IMAGE_NEGATIVE, [](CDibImage& i) { return i.Negate(); }},
    {ID_IMAGE_GREYSCALE, [](CDibImage& i) { return i.ConvertToGreyscale(); }},
    {ID_IMAGE_CONTRAST, [](CDibImage& i) { return i.AdjustContrast(166); }},
    {ID_IMAGE_GAMMA, [](CDibImage& i) { return i.GammaCorrect(3.25f); }},
    {ID_FILTER_NOISE, [](CDibImage& i) { return i.AddNoise(34); }},
    {ID_IMAGE_CONVERT24, [](CDibImage& i) { return i.ConvertTo24Bit(); }},
    {ID_SHARPEN_BALANCED0, [](CDibImage& i) { return i.Sharpen(0); }},
    {ID_SHARPEN_BALANCED1, [](CDibImage& i) { return i.Sharpen(1); }},
    {ID_SHARPEN_UNBALANCED, [](CDibImage& i) { return i.Sharpen(2); }},
    {ID_SOBEL_HORIZONTAL, [](CDibImage& i) { return i.SobelFilter(0); }},
    {ID_SOBEL_VERTICAL, [](CDibImage& i) { return i.SobelFilter(1); }},
    {ID_ROBERTS_135, [](CDibImage& i) { return i.RobertsFilter(0); }},
    {ID_ROBERTS_45, [](CDibImage& i) { return i.RobertsFilter(1); }},
    {ID_PREWITT_NORTH, [](CDibImage& i) { return i.PrewittFilter(0); }},
    {ID_PREWITT_NORTHEAST, [](CDibImage& i) { return i.PrewittFilter(1); }},
    {ID_PREWITT_EAST, [](CDibImage& i) { return i.PrewittFilter(2); }},
    {ID_PREWITT_SOUTHEAST, [](CDibImage& i) { return i.PrewittFilter(3); }},
    {ID_PREWITT_SOUTH, [](CDibImage& i) { return i.PrewittFilter(4); }},
    {ID_PREWITT_SOUTHWEST, [](CDibImage& i) { return i.PrewittFilter(5); }},
    {ID_PREWITT_WEST, [](CDibImage& i) { return i.PrewittFilter(6); }},
    {ID_PREWITT_NORTHWEST, [](CDibImage& i) { return i.PrewittFilter(7); }},
    {ID_MEAN_3X3, [](CDibImage& i) { return i.MeanFilter3x3(); }},
    {ID_MEAN_5X5, [](CDibImage& i) { return i.MeanFilter5x5(); }},
    {ID_MEAN_7X7, [](CDibImage& i) { return i.MeanFilter7x7(); }},
    {ID_MEDIAN_3X3, [](CDibImage& i) { return i.MedianFilter3x3(); }},
    {ID_MEDIAN_5X5, [](CDibImage& i) { return i.MedianFilter5x5(); }},
    {ID_MEDIAN_7X7, [](CDibImage& i) { return i.MedianFilter7x7(); }},
    {ID_FILTER_USER_DEFINED, RunKernel},
};

const CPinned* PinnedFor(UINT command)
{
    for (const CPinned& pinned : PINNED)
        if (pinned.nCommand == command)
            return &pinned;
    return nullptr;
}

// The value typed into a row's dialog and given to its step: a third of the
// way into its range, which is neither an end nor the dialog's opening
// value; a real value a multiple of 1/4, which every parser reads exactly.
std::string TypedValue(const COperationParameter& parameter)
{
    const double third = parameter.fMin + (parameter.fMax - parameter.fMin) / 3;
    std::ostringstream text;
    if (parameter.kind == EParameter::Integer)
        text << int(std::floor(third));
    else if (parameter.kind == EParameter::Real)
        text << std::floor(third * 4) / 4;
    return text.str();
}

// The values typed into the fields of a row of several values, each a third
// of the way into its range (for a colour: what the colour dialog gives).
std::array<int, MAX_VALUES> TypedValues(const COperationParameter& parameter)
{
    std::array<int, MAX_VALUES> values{};
    for (int i = 0; i < parameter.nValues; ++i) {
        const COperationValue& range = parameter.values[i];
        values[std::size_t(i)] = range.nMin + (range.nMax - range.nMin) / 3 + i;
    }
    return values;
}

// What the test hands the row directly: the typed value, the kernel, or
// the picture to paste.
COperationArgs DirectArgs(const COperation& row, CKernel7x7& kernel, const CDibImage& pasted)
{
    const std::string typed = TypedValue(row.parameter);
    return {.nValue = row.parameter.kind == EParameter::Integer ? std::stoi(typed) : 0,
            .fValue = row.parameter.kind == EParameter::Real ? std::stof(typed) : 0.0f,
            .pFilter = row.parameter.kind == EParameter::Kernel ? &kernel : nullptr,
            .values = TypedValues(row.parameter),
            .pPicture = row.parameter.kind == EParameter::Picture ? &pasted : nullptr};
}

// "sobel=1", "contrast": the row as the command line names it.
std::string RowName(const COperation& row)
{
    std::string name = row.pszStep;
    if (HasFixedArgument(row.parameter.kind)) {
        name += '=';
        name += std::to_string(row.parameter.nFixed);
    }
    return name;
}

// How many items of the menu items (and their sub-menus) carry id.
int MenuItemsOf(std::span<const CMenuItem> items, UINT id)
{
    int count = 0;
    for (const CMenuItem& item : items)
        count += item.nKind == CMenuItem::Popup ? MenuItemsOf(item.items, id)
                                                : int(item.nKind == CMenuItem::Command && item.nID == id);
    return count;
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
std::string StepText(const COperation& operation, const std::string& kernelFile, const std::string& pictureFile)
{
    const COperationParameter& parameter = operation.parameter;
    if (parameter.kind == EParameter::Kernel)
        return std::string(operation.pszStep) + "=" + kernelFile;
    if (parameter.kind == EParameter::Picture)
        return std::string(operation.pszStep) + "=" + pictureFile;
    if (parameter.kind == EParameter::Integer || parameter.kind == EParameter::Real)
        return std::string(operation.pszStep) + "=" + TypedValue(parameter);
    if (parameter.kind == EParameter::Integers) {
        std::string text = std::string(operation.pszStep) + "=";
        const std::array<int, MAX_VALUES> values = TypedValues(parameter);
        for (int i = 0; i < parameter.nValues; ++i)
            text += (i == 0 ? "" : ",") + std::to_string(values[std::size_t(i)]);
        return text;
    }
    return RowName(operation);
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

// The picture pasted: 12 x 3, wider than the picture it lands in (so it is
// cut at its right edge), with every kind of transparency; written as a
// PNG file for the step.
void MakePastedPicture(CDibImage& picture)
{
    ASSERT_TRUE(picture.CreateBlank(12, 3, 24));
    CAlphaPlane plane;
    ASSERT_TRUE(plane.Create(12, 3));
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 12; ++x) {
            const DWORD colour = PackColour(20 * x, 250 - 40 * y, 3 * x * y);
            picture.WritePixel(x, y, &colour);
            plane.Row(y)[x] = BYTE((x * 61 + y * 97) % 256);
        }
    ASSERT_TRUE(picture.SetAlpha(std::move(plane)));
}

std::string WritePastedPicture(const CDibImage& picture)
{
    const std::string path = testing::TempDir() + "/walk-pasted.png";
    CDibImage copy(picture);
    CSaveRequest request;
    request.form = EPictureForm::Png;
    request.pAlpha = picture.GetAlpha();
    EXPECT_TRUE(SavePicture(path, copy, request));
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

// Every row of the operation table has one command in app/'s table, and
// that command one item in the menu of an image window; every command of
// that table runs a row.
TEST_F(OperationTableTest, EveryRowHasOneCommandWithOneMenuItem)
{
    const std::span<const CMenuItem> menu = GetMenuResource(IDR_IMAGETYPE);
    for (const COperation& row : Operations()) {
        int commands = 0;
        for (const COperationCommand& command : OperationCommands())
            commands += int(OperationOf(command) == &row);
        EXPECT_EQ(commands, 1) << "the row '" << RowName(row) << "' needs one command in app/operationcommands.cpp";
        if (const COperationCommand* command = FindOperationCommand(row)) {
            EXPECT_EQ(MenuItemsOf(menu, command->nCommandId), 1)
                << "the command " << command->nCommandId << " of '" << RowName(row)
                << "' needs one item in menu 129 (res/menus.cpp)";
        }
    }
    for (const COperationCommand& command : OperationCommands()) {
        EXPECT_NE(OperationOf(command), nullptr)
            << "the command " << command.nCommandId << " names '" << command.pszStep << "' (" << command.nFixed
            << "), which the operation table lacks";
        EXPECT_EQ(FindOperationCommand(command.nCommandId), &command)
            << "the command id " << command.nCommandId << " twice";
    }
    for (const CPinned& pinned : PINNED)
        EXPECT_NE(FindOperationCommand(pinned.nCommand), nullptr) << "no row runs the command " << pinned.nCommand;
}

TEST_F(OperationTableTest, CommandAndStepOfEveryRowRunTheRow)
{
    const std::string kernelFile = WriteKernelFile();
    CDibImage pasted;
    MakePastedPicture(pasted);
    const std::string pictureFile = WritePastedPicture(pasted);
    for (const COperation& operation : Operations()) {
        const COperationCommand* command = FindOperationCommand(operation);
        ASSERT_NE(command, nullptr) << RowName(operation);
        const std::string step = StepText(operation, kernelFile, pictureFile);
        SCOPED_TRACE(step);
        const bool indexed = operation.depth == EDepthRule::IndexedUncompressed;

        CKernel7x7 kernel = CKernel7x7::FromGrid(KernelCells(), KERNEL_DIVISOR, KERNEL_BIAS);
        CDibImage direct;
        MakePicture(direct, indexed);
        SetNoiseState(1);
        ASSERT_EQ(RunOperation(operation, direct, DirectArgs(operation, kernel, pasted)), 1);
        EXPECT_EQ(direct.GetUndoDescription(), LoadStringText(operation.nUndoId));
        // The commands of the design give what their image method gives.
        if (const CPinned* pinned = PinnedFor(command->nCommandId)) {
            CDibImage method;
            MakePicture(method, indexed);
            SetNoiseState(1);
            ASSERT_EQ(pinned->direct(method), 1);
            EXPECT_TRUE(SameBlock(method, direct)) << "the row differs from the method its command runs";
        }

        // The menu command, with the value typed into its dialog.
        CDibImage picture;
        MakePicture(picture, indexed);
        CPictavoDoc* document = CPictavoDoc::OpenDocumentWithPicture([&](CDibImage& image) {
            image.Assign(picture);
            return true;
        });
        ASSERT_NE(document, nullptr);
        const std::string typed = TypedValue(operation.parameter);
        const std::array<int, MAX_VALUES> typedValues = TypedValues(operation.parameter);
        SetColorDialogHook([&](DWORD, const std::string&) -> std::optional<DWORD> {
            return PackColour(typedValues[0], typedValues[1], typedValues[2]);
        });
        CDialog::SetModalHook([&](CDialog& dialog) {
            if (!typed.empty())
                dialog.SetDlgItemText(IDC_VALUE, typed);
            if (dialog.GetTemplateId() == IDD_INTVALUES)
                for (int i = 0; i < operation.parameter.nValues; ++i)
                    dialog.SetDlgItemText(IDC_VALUES_FIELD + i, std::to_string(typedValues[std::size_t(i)]));
            const std::array<int, 49> cells = KernelCells();
            if (operation.parameter.kind == EParameter::Kernel) {
                for (int i = 0; i < 49; ++i)
                    dialog.SetDlgItemText(IDC_FILTER_FIRST + i, std::to_string(cells[std::size_t(i)]));
                dialog.SetDlgItemText(IDC_FILTER_DIVISOR, std::to_string(KERNEL_DIVISOR));
                dialog.SetDlgItemText(IDC_FILTER_BIAS, std::to_string(KERNEL_BIAS));
            }
            return dialog.ClickOK() ? IDOK : IDCANCEL;
        });
        // A picture row takes the clipboard's picture.
        if (operation.parameter.kind == EParameter::Picture) {
            ASSERT_TRUE(PutPictureOnClipboard(pasted));
        }
        EXPECT_TRUE(Query(command->nCommandId).m_bEnabled);
        SetNoiseState(1);
        ASSERT_TRUE(Send(command->nCommandId));
        CDialog::SetModalHook(nullptr);
        SetColorDialogHook(nullptr);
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
// pictures the row names (with a picture on the clipboard for a paste).
TEST_F(OperationTableTest, CommandsAreEnabledByTheirDepthRule)
{
    CDibImage pasted;
    MakePastedPicture(pasted);
    ASSERT_TRUE(PutPictureOnClipboard(pasted));
    for (const bool indexed : {false, true}) {
        CDibImage picture;
        MakePicture(picture, indexed);
        CPictavoDoc* document = CPictavoDoc::OpenDocumentWithPicture([&](CDibImage& image) {
            image.Assign(picture);
            return true;
        });
        ASSERT_NE(document, nullptr);
        for (const COperationCommand& command : OperationCommands()) {
            const COperation* row = OperationOf(command);
            ASSERT_NE(row, nullptr) << command.pszStep;
            EXPECT_EQ(Query(command.nCommandId).m_bEnabled, (row->depth == EDepthRule::TwentyFourBit) != indexed)
                << RowName(*row);
        }
        document->OnCloseDocument();
    }
}

// Set Color asks the colour dialog, captioned "Set Color" and opening on
// black; Cancel changes nothing and records nothing.
TEST_F(OperationTableTest, SetColorAsksTheColourDialogAndCancelKeepsThePicture)
{
    CDibImage picture;
    MakePicture(picture, false);
    CPictavoDoc* document = CPictavoDoc::OpenDocumentWithPicture([&](CDibImage& image) {
        image.Assign(picture);
        return true;
    });
    ASSERT_NE(document, nullptr);
    document->SetModifiedFlag(false);
    std::vector<std::pair<DWORD, std::string>> asked;
    SetColorDialogHook([&](DWORD initial, const std::string& title) -> std::optional<DWORD> {
        asked.emplace_back(initial, title);
        return std::nullopt;
    });
    ASSERT_TRUE(Send(ID_IMAGE_SET_COLOR));
    SetColorDialogHook(nullptr);
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].first, 0u);
    EXPECT_EQ(asked[0].second, "Set Color");
    EXPECT_TRUE(SameBlock(document->m_image, picture));
    EXPECT_FALSE(document->m_image.CanUndo());
    EXPECT_FALSE(document->IsModified());
    document->OnCloseDocument();
}
