// Long use: the program driven headless through thousands of random commands
// over several documents (operations with their dialogs, selections by mouse,
// zooms, undo and redo, undo levels, conversion, splitting and combining,
// copy and paste, second windows, opening, saving and closing). After every
// command no history list is longer than its image's undo levels and no
// block is left locked; once every document is closed, the count of live
// picture blocks is back where it started.
//
// The normal test run makes a short pass of fixed length. IMAGORA_SOAK_COMMANDS
// sets the number of commands for a long run, IMAGORA_SOAK_SEED the seed.
// Under the address sanitizer (build-asan-gui) LeakSanitizer checks at exit
// that nothing leaked; tests/lsan.supp names what the system's own libraries
// keep.
#include "apptest.h"

#include "../../app/combinedlg.h"
#include "../../platform/globalmem.h"
#include "../../res/dialogs.h"
#include "../../ui/pictavoview.h"

#include <QCoreApplication>
#include <QTest>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

// Drives the program with one seeded random generator and checks its bookkeeping after each step.
// SetUp starts the program, writes six source pictures and installs hooks that answer message
// boxes and dialogs from the same generator. The test then alternates RunOneCommand with
// CheckEveryDocument, and finally closes the documents and compares the block count with the one
// taken before the first command. Because the commands, mouse positions and answers share one
// stream of numbers, adding or removing a single draw changes the rest of the run for a given
// seed.
constexpr int SHORT_RUN = 3000;
// RunOneCommand closes documents above this number, which bounds the memory and time of a long
// run.
constexpr std::size_t MOST_DOCUMENTS = 8;

int EnvironmentNumber(const char* name, int fallback)
{
    // An unset or empty variable gives the fallback; atoi turns text that does not start with a
    // number into 0.
    const char* text = std::getenv(name);
    return text && *text ? std::atoi(text) : fallback;
}

// The commands that run on the active document without further set-up.
constexpr UINT IMAGE_COMMANDS[] = {
    ID_IMAGE_NEGATIVE,      ID_IMAGE_GREYSCALE,    ID_IMAGE_CONTRAST,     ID_IMAGE_GAMMA,
    ID_FILTER_NOISE,        ID_IMAGE_CONVERT24,    ID_IMAGE_COUNT_COLORS, ID_IMAGE_INFORMATION,
    ID_FILTER_USER_DEFINED, ID_PREWITT_NORTH,      ID_PREWITT_NORTHEAST,  ID_PREWITT_EAST,
    ID_PREWITT_SOUTHEAST,   ID_PREWITT_SOUTH,      ID_PREWITT_SOUTHWEST,  ID_PREWITT_WEST,
    ID_PREWITT_NORTHWEST,   ID_MEAN_3X3,           ID_MEAN_5X5,           ID_MEAN_7X7,
    ID_MEDIAN_3X3,          ID_MEDIAN_5X5,         ID_MEDIAN_7X7,         ID_SHARPEN_BALANCED0,
    ID_SHARPEN_BALANCED1,   ID_SHARPEN_UNBALANCED, ID_SOBEL_HORIZONTAL,   ID_SOBEL_VERTICAL,
    ID_ROBERTS_135,         ID_ROBERTS_45,         ID_EDIT_UNDO,          ID_EDIT_REDO,
    ID_EDIT_UNDO,           ID_EDIT_REDO,          ID_EDIT_SELECT_ALL,    ID_VIEW_NORMAL,
    ID_EDIT_COPY,           ID_EDIT_PASTE,         ID_EDIT_PASTE_NEW,
};

class SoakTest : public AppTest {
protected:
    void SetUp() override
    {
        AppTest::SetUp();
        ASSERT_TRUE(Start());
        // The default seed is fixed, so an ordinary run draws the same numbers each time.
        m_random.seed(std::uint32_t(EnvironmentNumber("IMAGORA_SOAK_SEED", 1)));

        // Pictures of each depth the commands treat differently.
        m_files.answers.clear();
        // The largest channel values are 23 * 10 = 230, 15 * 15 = 225 and 38 * 6 = 228, so no
        // channel spills into the next byte.
        m_sources.push_back(WriteBmp("gradient.bmp", 24, 16, [](int x, int y) {
            return DWORD(x * 10) | DWORD(y * 15) << 8 | DWORD((x + y) * 6) << 16;
        }));
        m_sources.push_back(WriteUniformBmp("grey.bmp", 24, 16, 0x00808080));
        // The product reaches 39 * 8 = 312 and wraps to 56; the multiplication copies that byte
        // into all three channels, giving a grey.
        m_sources.push_back(
            WriteBmp("wide.bmp", 40, 9, [](int x, int y) { return DWORD((x * y) & 0xFF) * 0x010101u; }));
        m_sources.push_back(WriteIndexed("eight.bmp", 8, 256));
        m_sources.push_back(WriteIndexed("four.bmp", 4, 16));
        m_sources.push_back(WriteIndexed("one.bmp", 1, 2));

        // Both hooks answer at once, so no command waits for a user.
        SetMessageBoxHook([this](const std::string&, UINT type) { return AnswerBox(type); });
        CDialog::SetModalHook([this](CDialog& dialog) { return AnswerDialog(dialog); });
    }

    // A 24 x 16 picture of the given depth with a grey colour table.
    std::string WriteIndexed(const std::string& name, int bits, int colours)
    {
        BITMAPINFOHEADER header{};
        header.biSize = sizeof header;
        header.biWidth = 24;
        header.biHeight = 16;
        header.biPlanes = 1;
        header.biBitCount = WORD(bits);
        header.biClrUsed = DWORD(colours);
        const std::uint64_t stride = DibStride(24, bits);
        // One block holds the header, the colour table and the rows. At 1 bit a row of 24 pixels
        // is 3 bytes padded to 4, so the block is 40 + 8 + 64 = 112 bytes.
        HDIB dib = GlobalAlloc(sizeof header + std::uint64_t(colours) * 4 + stride * 16);
        {
            // The inner scope ends the lock object's life before the block goes to Attach.
            CGlobalLock lock(dib);
            std::memcpy(lock.Bytes(), &header, sizeof header);
            auto* table = reinterpret_cast<RGBQUAD*>(lock.Bytes() + sizeof header);
            for (int i = 0; i < colours; ++i) {
                // Spreads v evenly from 0 to 255, in steps of 17 for 16 colours; colours must be
                // at least 2, or the divisor is zero. RGBQUAD starts with blue, so v is blue, its
                // complement green and its half red.
                const BYTE v = BYTE(i * 255 / (colours - 1));
                table[i] = {v, BYTE(255 - v), BYTE(v / 2), 0};
            }
            BYTE* rows = lock.Bytes() + sizeof header + colours * 4;
            // 37 is odd, so any 256 successive bytes take each value once. The 384 bytes of the
            // 8-bit picture therefore use its whole colour table.
            for (std::uint64_t i = 0; i < stride * 16; ++i)
                rows[i] = BYTE(i * 37);
        }
        CDibImage image;
        EXPECT_TRUE(image.Attach(dib));
        const std::string path = Path(name);
        EXPECT_TRUE(image.Save(path));
        return path;
    }

    // Gives 0 to bound - 1. The bound must be positive, since zero would divide by zero.
    int Random(int bound) { return int(m_random() % std::uint32_t(bound)); }

    int AnswerBox(UINT type)
    {
        ++m_nBoxes;
        // The low four bits of the type hold the button set; the mask drops the icon and other
        // flags.
        if ((type & 0x0F) == MB_YESNOCANCEL)
            return Random(5) == 0 ? IDCANCEL : IDNO; // keep the document now and then
        if ((type & 0x0F) == MB_YESNO)
            return IDNO;
        return IDOK;
    }

    int AnswerDialog(CDialog& dialog)
    {
        // One dialog in eight is cancelled before anything is entered.
        if (Random(8) == 0) {
            dialog.ClickCancel();
            return IDCANCEL;
        }
        switch (dialog.GetTemplateId()) {
        case IDD_INTVALUE: {
            // Ordinary numbers are mixed with a negative one and plain text, so the dialog's own
            // checks of its input are exercised too.
            static const char* const VALUES[] = {"0", "1", "50", "100", "150", "250", "500", "501", "-3", "x"};
            dialog.SetDlgItemText(IDC_VALUE, VALUES[Random(10)]);
            break;
        }
        case IDD_FLOATVALUE: {
            static const char* const VALUES[] = {"0", "0.1", "0.5", "1", "2.2", "10", "10.5", "-1", "e"};
            dialog.SetDlgItemText(IDC_VALUE, VALUES[Random(9)]);
            break;
        }
        case IDD_USERFILTER:
            // About one coefficient in four is replaced, by -10 to 10; the others keep what the
            // dialog shows. The divisor below runs from -1 to 7, so it can be zero.
            for (int id = IDC_FILTER_FIRST; id <= IDC_FILTER_LAST; ++id)
                if (Random(4) == 0)
                    dialog.SetDlgItemText(id, std::to_string(Random(21) - 10));
            dialog.SetDlgItemText(IDC_FILTER_DIVISOR, std::to_string(Random(9) - 1));
            dialog.SetDlgItemText(IDC_FILTER_BIAS, std::to_string(Random(101) - 50));
            break;
        case IDD_COMBINE: {
            auto& combine = dynamic_cast<CCombineDlg&>(dialog);
            const int count = combine.m_comboRed.GetCount();
            // With empty lists Random(0) would divide by zero, so the selections are left alone.
            // The three picks are independent and may name the same picture.
            if (count > 0) {
                combine.m_comboRed.SetCurSel(Random(count));
                combine.m_comboGreen.SetCurSel(Random(count));
                combine.m_comboBlue.SetCurSel(Random(count));
            }
            break;
        }
        default: break;
        }
        // If the dialog does not accept its values, it is cancelled, so bad input ends the command
        // instead of asking again.
        if (dialog.ClickOK())
            return IDOK;
        dialog.ClickCancel();
        return IDCANCEL;
    }

    // A rubber band dragged across the active view, partly outside now and
    // then; or a click of the magnifier.
    void UseMouse()
    {
        CPictavoView* view = GetActivePictavoView();
        if (!view)
            return;
        QWidget* surface = view->viewport();
        const int width = std::max(surface->width(), 1);
        const int height = std::max(surface->height(), 1);
        // For a width of 100 this gives -10 to 109, up to ten pixels beyond either edge.
        const QPoint from(Random(width + 20) - 10, Random(height + 20) - 10);
        const QPoint to(Random(width + 20) - 10, Random(height + 20) - 10);
        if (Random(6) == 0) {
            Send(ID_TOOL_MAGNIFY);
            QTest::mouseClick(surface, Random(2) ? Qt::LeftButton : Qt::RightButton, Qt::NoModifier, from);
            // Goes back to the selection tool, so that later drags are meant as selections again.
            Send(ID_TOOL_RECT_SELECTION);
            return;
        }
        QTest::mousePress(surface, Qt::LeftButton, Qt::NoModifier, from);
        QTest::mouseMove(surface, to);
        QTest::mouseRelease(surface, Qt::LeftButton, Qt::NoModifier, to);
    }

    void ActivateAnother()
    {
        // Picks among windows, not documents, and may pick the one already active.
        const std::vector<CMDIChildWnd*> frames = Frame()->GetChildFrames();
        if (!frames.empty())
            Frame()->MDIActivate(frames[std::size_t(Random(int(frames.size())))]);
    }

    void RunOneCommand()
    {
        const bool none = Documents().empty();
        // The limits below are cumulative shares of 100: a kind of 4 to 59 sends an image command,
        // 56 in 100. With fewer than two documents open, the first branch opens a picture whatever
        // the kind.
        const int kind = none ? 0 : Random(100);
        if (kind < 4 || Documents().size() < 2) {
            OpenThroughDialog(m_sources[std::size_t(Random(int(m_sources.size())))]);
        } else if (kind < 60) {
            Send(IMAGE_COMMANDS[Random(int(std::size(IMAGE_COMMANDS)))]);
        } else if (kind < 68) {
            UseMouse();
        } else if (kind < 74) {
            Send(UINT(ID_VIEW_ZOOM_IN_FIRST + Random(int(ID_VIEW_ZOOM_IN_LAST - ID_VIEW_ZOOM_IN_FIRST + 1))));
        } else if (kind < 80) {
            Send(UINT(ID_VIEW_ZOOM_OUT_FIRST + Random(int(ID_VIEW_ZOOM_OUT_LAST - ID_VIEW_ZOOM_OUT_FIRST + 1))));
        } else if (kind < 84) {
            Send(UINT(ID_UNDO_LEVEL_FIRST + Random(5)));
        } else if (kind < 87) {
            // Splitting is given room for three more documents, so it is sent with at most five
            // open; from six on, a close is sent instead.
            Send(Documents().size() + 3 <= MOST_DOCUMENTS ? ID_CHANNEL_SPLITTING : ID_FILE_CLOSE);
        } else if (kind < 89) {
            Send(ID_CHANNEL_COMBINING);
        } else if (kind < 91) {
            Send(ID_WINDOW_NEW);
        } else if (kind < 95) {
            ActivateAnother();
        } else if (kind < 96) {
            // Only six names are possible, so later saves meet files written earlier. The queue is
            // emptied afterwards so that an answer left over cannot serve a later file dialog.
            m_files.answers.push_back(Path("saved-" + std::to_string(Random(3)) + (Random(4) ? ".bmp" : ".png")));
            Send(ID_FILE_SAVE_AS);
            m_files.answers.clear();
        } else {
            Send(ID_FILE_CLOSE);
        }
        // AnswerBox cancels one question in five, which can keep a document open, so closing is
        // repeated until the count is back in bounds.
        while (Documents().size() > MOST_DOCUMENTS)
            Send(ID_FILE_CLOSE);
        if (Random(10) == 0)
            QCoreApplication::processEvents(); // paints the views
    }

    // A failed ASSERT leaves only this function, so the caller has to test HasFatalFailure to stop
    // the run.
    void CheckEveryDocument(int step)
    {
        for (CDocument* document : Documents()) {
            const auto* picture = dynamic_cast<CPictavoDoc*>(document);
            ASSERT_NE(picture, nullptr);
            const CDibImage& image = picture->m_image;
            ASSERT_LE(image.GetUndoCount(), image.GetUndoLevels()) << "after command " << step;
            ASSERT_LE(image.GetRedoCount(), image.GetUndoLevels()) << "after command " << step;
            ASSERT_EQ(GlobalLockCount(image.GetDibHandle()), 0) << "after command " << step;
        }
    }

    std::mt19937 m_random;
    std::vector<std::string> m_sources;
    int m_nBoxes = 0;
};

TEST_F(SoakTest, ThousandsOfRandomCommandsKeepHistoryAndMemoryInBounds)
{
    // Taken after SetUp, so blocks still live from the start and the source pictures are part of
    // the baseline.
    const std::int64_t blocksAtStart = GlobalLiveBlocks();
    const int commands = EnvironmentNumber("IMAGORA_SOAK_COMMANDS", SHORT_RUN);
    std::size_t mostDocuments = 0;
    for (int step = 0; step < commands; ++step) {
        RunOneCommand();
        CheckEveryDocument(step);
        if (HasFatalFailure())
            return;
        mostDocuments = std::max(mostDocuments, Documents().size());
    }
    // Guards against an empty success: a run that hardly opened anything would keep the bounds
    // without testing them.
    EXPECT_GE(mostDocuments, 3u) << "the run should have had several documents open";

    // Replaces the random answers, because a cancelled close would leave a document and its blocks
    // alive and spoil the count.
    SetMessageBoxHook([](const std::string&, UINT) { return IDNO; });
    Send(ID_WINDOW_CLOSE_ALL);
    // Has to run between the closing and the two checks, which look at the final state.
    FlushDeletes();
    EXPECT_TRUE(Documents().empty());
    EXPECT_EQ(GlobalLiveBlocks(), blocksAtStart) << "picture blocks outlived their documents";
}

} // namespace
