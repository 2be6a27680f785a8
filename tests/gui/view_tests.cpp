// The image view in a running program: the Magnify tool's clicks, the
// rubber band, Select All, the selection frame and the white area, the
// read-out of the pixel under the cursor, the tool cursors, a second window
// of one document and palette realisation.
#include "../../platform/palette.h"
#include "../../res/pictures.h"
#include "../../ui/systempalette.h"
#include "apptest.h"

#include <QApplication>
#include <QCursor>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScrollBar>
#include <QWheelEvent>

#include <functional>
#include <ostream>

namespace {

constexpr DWORD kRed = 0x000000FF;

class ViewTest : public AppTest {
protected:
    // Starts the program with a w x h picture of one colour in its window.
    CPictavoView* OpenPicture(int width, int height, DWORD colour = kRed)
    {
        const std::string path = WriteUniformBmp("picture.bmp", width, height, colour);
        if (!Start() || !OpenThroughDialog(path))
            return nullptr;
        Pump();
        return ActiveView();
    }

    static void Mouse(CPictavoView* view, QEvent::Type type, QPoint at, Qt::MouseButton button, Qt::MouseButtons held)
    {
        QWidget* target = view->viewport();
        QMouseEvent event(type, QPointF(at), QPointF(target->mapToGlobal(at)), button, held, Qt::NoModifier);
        QApplication::sendEvent(target, &event);
    }
    static void Click(CPictavoView* view, QPoint at, Qt::MouseButton button)
    {
        Mouse(view, QEvent::MouseButtonPress, at, button, button);
        Mouse(view, QEvent::MouseButtonRelease, at, button, Qt::NoButton);
    }
    static void Drag(CPictavoView* view, QPoint from, QPoint to)
    {
        Mouse(view, QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton);
        Mouse(view, QEvent::MouseMove, (from + to) / 2, Qt::NoButton, Qt::LeftButton);
        Mouse(view, QEvent::MouseMove, to, Qt::NoButton, Qt::LeftButton);
        Mouse(view, QEvent::MouseButtonRelease, to, Qt::LeftButton, Qt::NoButton);
    }
    static void Key(QWidget* target, int key)
    {
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier,
                        key == Qt::Key_Escape ? QStringLiteral("\x1b") : QString());
        QApplication::sendEvent(target, &press);
    }

    static RECT Selection(CPictavoDoc* document)
    {
        RECT rect;
        document->m_image.GetSelection()->GetRect(&rect);
        return rect;
    }
    // What the window shows, a pixel a logical pixel (at a scale factor
    // above 1 one device pixel of each logical one).
    static QImage Shown(CPictavoView* view)
    {
        return view->viewport()
            ->grab()
            .toImage()
            .convertToFormat(QImage::Format_RGB32)
            .scaled(view->viewport()->size());
    }
};

} // namespace

TEST_F(ViewTest, MagnifyClicksStepTheClickedViewAndSetItsScrollableSize)
{
    CPictavoView* view = OpenPicture(20, 10);
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->GetTotalSize(), QSize(20, 10));
    EXPECT_EQ(Query(ID_VIEW_NORMAL).m_nCheck, 1);

    // The Rectangle Selection tool's right button does nothing.
    Click(view, QPoint(3, 3), Qt::RightButton);
    EXPECT_EQ(view->GetTotalSize(), QSize(20, 10));

    ASSERT_TRUE(Send(ID_TOOL_MAGNIFY));
    Click(view, QPoint(3, 3), Qt::LeftButton);
    EXPECT_EQ(view->m_nZoomInFactor, 2);
    EXPECT_EQ(view->GetTotalSize(), QSize(40, 20));
    EXPECT_EQ(Query(ID_VIEW_ZOOM_IN_FIRST).m_nCheck, 1);
    EXPECT_EQ(Query(ID_VIEW_NORMAL).m_nCheck, 0);

    Click(view, QPoint(3, 3), Qt::RightButton);
    Click(view, QPoint(3, 3), Qt::RightButton);
    EXPECT_EQ(view->m_bZoomIn, 0);
    EXPECT_EQ(view->m_nZoomOutFactor, 2);
    EXPECT_EQ(view->GetTotalSize(), QSize(10, 5));
    EXPECT_EQ(Query(ID_VIEW_ZOOM_OUT_FIRST).m_nCheck, 1);

    // The zoom commands answer when routed, though no item carries them.
    // They keep the other direction's factor; clicks walk from Normal.
    ASSERT_TRUE(Send(ID_VIEW_NORMAL));
    ASSERT_TRUE(Send(ID_VIEW_ZOOM_IN_LAST));
    EXPECT_EQ(view->GetTotalSize(), QSize(320, 160));
    Click(view, QPoint(3, 3), Qt::LeftButton);
    EXPECT_EQ(view->m_nZoomInFactor, 16);
    ASSERT_TRUE(Send(ID_VIEW_NORMAL));
    EXPECT_EQ(view->GetTotalSize(), QSize(20, 10));
}

TEST_F(ViewTest, EveryClickStepsTheZoomQuickSecondClicksAndCtrlWheelToo)
{
    CPictavoView* view = OpenPicture(16, 12);
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(Send(ID_TOOL_MAGNIFY));
    // Two clicks at a normal pace: the second arrives as a double click.
    for (Qt::MouseButton button : {Qt::LeftButton, Qt::RightButton}) {
        const int before = view->GetTotalSize().width();
        Mouse(view, QEvent::MouseButtonPress, QPoint(3, 3), button, button);
        Mouse(view, QEvent::MouseButtonRelease, QPoint(3, 3), button, Qt::NoButton);
        Mouse(view, QEvent::MouseButtonDblClick, QPoint(3, 3), button, button);
        Mouse(view, QEvent::MouseButtonRelease, QPoint(3, 3), button, Qt::NoButton);
        EXPECT_EQ(view->GetTotalSize().width(), button == Qt::LeftButton ? 16 * 3 : before / 3) << "two steps";
    }
    EXPECT_EQ(view->GetTotalSize(), QSize(16, 12));

    // Ctrl and the wheel: a notch a step, in and out; without Ctrl no zoom.
    const auto wheel = [view](int delta, Qt::KeyboardModifiers modifiers) {
        QWheelEvent event(QPointF(3, 3), QPointF(view->viewport()->mapToGlobal(QPoint(3, 3))), QPoint(),
                          QPoint(0, delta), Qt::NoButton, modifiers, Qt::NoScrollPhase, false);
        QApplication::sendEvent(view->viewport(), &event);
    };
    ASSERT_TRUE(Send(ID_TOOL_RECT_SELECTION));
    wheel(120, Qt::ControlModifier);
    EXPECT_EQ(view->m_nZoomInFactor, 2);
    wheel(60, Qt::ControlModifier);
    EXPECT_EQ(view->m_nZoomInFactor, 2) << "half a notch is no step yet";
    wheel(60, Qt::ControlModifier);
    EXPECT_EQ(view->m_nZoomInFactor, 3);
    wheel(-360, Qt::ControlModifier);
    EXPECT_EQ(view->GetZoom().bZoomIn, 0);
    EXPECT_EQ(view->m_nZoomOutFactor, 2);
    wheel(120, Qt::NoModifier);
    EXPECT_EQ(view->m_nZoomOutFactor, 2);
}

// Scroll steps are screen pixels: an arrow key, a bar's arrow or a wheel
// notch a tenth of the window, a page (key or trough) the window less a
// step, whatever the zoom.
struct ScrollCase {
    const char* name;
    UINT nZoom; // 0: scale 1
};
void PrintTo(const ScrollCase& row, std::ostream* out)
{
    *out << row.name;
}
class ScrollStepTest : public ViewTest, public ::testing::WithParamInterface<ScrollCase> {};

TEST_P(ScrollStepTest, StepsFollowTheWindowNotThePicture)
{
    CPictavoView* view = OpenPicture(1000, 800);
    ASSERT_NE(view, nullptr);
    view->GetParentFrame()->resize(260, 200);
    if (GetParam().nZoom != 0) {
        ASSERT_TRUE(Send(GetParam().nZoom));
    }
    Pump();
    QScrollBar* bar = view->verticalScrollBar();
    const int window = view->viewport()->height();
    ASSERT_GT(bar->maximum(), 3 * window) << "room to scroll";
    const int step = window / 10;
    const int page = window - step;
    // The thumb's share of the track is the window's share of the picture.
    EXPECT_EQ(bar->pageStep(), window);
    EXPECT_EQ(view->horizontalScrollBar()->pageStep(), view->viewport()->width());

    const auto moved = [bar](const std::function<void()>& action) {
        const int before = bar->value();
        action();
        return bar->value() - before;
    };
    EXPECT_EQ(moved([&] { Key(view, Qt::Key_Down); }), step);
    EXPECT_EQ(moved([&] { Key(view, Qt::Key_PageDown); }), page);
    EXPECT_EQ(moved([&] { Key(view, Qt::Key_PageUp); }), -page);
    EXPECT_EQ(moved([&] { bar->triggerAction(QAbstractSlider::SliderPageStepAdd); }), page);
    EXPECT_EQ(moved([&] { bar->triggerAction(QAbstractSlider::SliderSingleStepSub); }), -step);
    const auto wheel = [view](QPoint turn) {
        QWheelEvent event(QPointF(5, 5), QPointF(view->viewport()->mapToGlobal(QPoint(5, 5))), QPoint(), turn,
                          Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(view->viewport(), &event);
    };
    EXPECT_EQ(moved([&] { wheel(QPoint(0, -120)); }), step) << "a notch down";
    EXPECT_EQ(moved([&] { wheel(QPoint(0, 120)); }), -step) << "a notch up";
    EXPECT_EQ(moved([&] {
                  wheel(QPoint(0, -60));
                  wheel(QPoint(0, -60));
              }),
              step)
        << "two halves of a notch";
    const int across = view->horizontalScrollBar()->value();
    wheel(QPoint(-120, 0));
    EXPECT_EQ(view->horizontalScrollBar()->value() - across, view->viewport()->width() / 10);
}

constexpr ScrollCase kScrollCases[] = {
    {"ScaleOne", 0},
    {"TimesFour", ID_VIEW_ZOOM_IN_FIRST + 2},
    {"TimesSixteen", ID_VIEW_ZOOM_IN_LAST},
};
INSTANTIATE_TEST_SUITE_P(View, ScrollStepTest, ::testing::ValuesIn(kScrollCases),
                         [](const auto& row) { return std::string(row.param.name); });

TEST_F(ViewTest, CtrlWheelZoomsAboutThePointUnderTheCursor)
{
    CPictavoView* view = OpenPicture(400, 300);
    ASSERT_NE(view, nullptr);
    view->GetParentFrame()->resize(300, 240);
    Pump();
    const auto wheel = [view](QPoint at, int delta) {
        QWheelEvent event(QPointF(at), QPointF(view->viewport()->mapToGlobal(at)), QPoint(), QPoint(0, delta),
                          Qt::NoButton, Qt::ControlModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(view->viewport(), &event);
    };
    // The picture pixel under the cursor before and after each notch.
    const auto under = [view](QPoint at) {
        const POINT pixel = view->GetMapping().ViewToImage(view->GetMapping().WindowToView(POINT{at.x(), at.y()}));
        return QPoint(pixel.x, pixel.y);
    };
    const QPoint cursor(150, 100);
    ASSERT_EQ(under(cursor), QPoint(150, 100));
    wheel(cursor, 120); // x2
    EXPECT_EQ(view->GetScrollPosition(), QPoint(150, 100));
    EXPECT_EQ(under(cursor), QPoint(150, 100));
    wheel(cursor, 120); // x3
    EXPECT_EQ(under(cursor), QPoint(150, 100));
    wheel(QPoint(10, 20), 120); // x4 about another point
    EXPECT_EQ(under(QPoint(10, 20)), QPoint(103, 73));
    wheel(QPoint(10, 20), -360); // back to scale 1: the scroll clamps at the edge
    EXPECT_EQ(view->GetZoom().nZoomInFactor, 1);
    EXPECT_EQ(under(QPoint(10, 20)), QPoint(10 + view->GetScrollPosition().x(), 20 + view->GetScrollPosition().y()));
    // A Magnify click still leaves the scroll position alone.
    view->ScrollToPosition(QPoint(0, 0));
    ASSERT_TRUE(Send(ID_TOOL_MAGNIFY));
    Click(view, cursor, Qt::LeftButton);
    EXPECT_EQ(view->GetScrollPosition(), QPoint(0, 0));
}

TEST_F(ViewTest, ABandAtMagnificationSelectsThePixelsUnderItAndRecountsTheHistogram)
{
    CPictavoView* view = OpenPicture(10, 10);
    ASSERT_NE(view, nullptr);
    CPictavoDoc* document = view->GetDocument();
    EXPECT_EQ(document->m_maxRed, 100);
    ASSERT_TRUE(Send(ID_VIEW_ZOOM_IN_FIRST + 2)); // x4

    // View x 5 to 14 at x4: columns 1 and 2; dragged right to left.
    Drag(view, QPoint(14, 8), QPoint(5, 0));
    EXPECT_FALSE(view->IsTrackingBand());
    EXPECT_EQ(Selection(document), (RECT{1, 0, 3, 2}));
    EXPECT_EQ(document->m_maxRed, 4);

    // Scrolled: the band selects what lay under it.
    view->GetParentFrame()->resize(120, 120);
    Pump();
    ASSERT_TRUE(Send(ID_VIEW_ZOOM_IN_LAST));
    view->ScrollToPosition(QPoint(32, 48));
    ASSERT_EQ(view->GetScrollPosition(), QPoint(32, 48));
    Drag(view, QPoint(0, 0), QPoint(33, 17));
    EXPECT_EQ(Selection(document), (RECT{2, 3, 4, 4}));

    ASSERT_TRUE(Send(ID_EDIT_SELECT_ALL));
    EXPECT_EQ(Selection(document), (RECT{0, 0, 10, 10}));
    EXPECT_EQ(document->m_maxRed, 100);
}

// A turn swaps the view's sides and keeps the dragged pixels selected; the
// crop to them shrinks the view to the band; undo brings back each size.
TEST_F(ViewTest, TurnsAndCropResizeTheViewAndUndoBringsBackTheSize)
{
    CPictavoView* view = OpenPicture(20, 10);
    ASSERT_NE(view, nullptr);
    CPictavoDoc* document = view->GetDocument();
    Drag(view, QPoint(2, 1), QPoint(8, 5));
    ASSERT_EQ(Selection(document), (RECT{2, 1, 8, 5}));
    ASSERT_TRUE(Send(ID_ROTATE_CLOCKWISE));
    EXPECT_EQ(view->GetTotalSize(), QSize(10, 20));
    EXPECT_EQ(Selection(document), (RECT{5, 2, 9, 8}));
    EXPECT_EQ(Query(ID_EDIT_UNDO).m_strText, "&Undo Rotate\tCtrl+Z");
    ASSERT_TRUE(Send(ID_IMAGE_CROP));
    EXPECT_EQ(view->GetTotalSize(), QSize(4, 6));
    EXPECT_EQ(Selection(document), (RECT{0, 0, 4, 6}));
    ASSERT_TRUE(Send(ID_EDIT_UNDO));
    EXPECT_EQ(view->GetTotalSize(), QSize(10, 20));
    ASSERT_TRUE(Send(ID_EDIT_UNDO));
    EXPECT_EQ(view->GetTotalSize(), QSize(20, 10));
    EXPECT_EQ(Selection(document), (RECT{2, 1, 8, 5}));
}

TEST_F(ViewTest, ACancelledOrEmptyBandBeepsAndKeepsTheSelection)
{
    CPictavoView* view = OpenPicture(10, 10);
    ASSERT_NE(view, nullptr);
    CPictavoDoc* document = view->GetDocument();
    const int beeps = CPictavoView::BeepsGiven();

    Click(view, QPoint(4, 4), Qt::LeftButton); // ends where it began
    EXPECT_EQ(CPictavoView::BeepsGiven(), beeps + 1);
    EXPECT_EQ(Selection(document), (RECT{0, 0, 10, 10}));

    Mouse(view, QEvent::MouseButtonPress, QPoint(1, 1), Qt::LeftButton, Qt::LeftButton);
    Mouse(view, QEvent::MouseMove, QPoint(6, 6), Qt::NoButton, Qt::LeftButton);
    EXPECT_TRUE(view->IsTrackingBand());
    Key(view, Qt::Key_Escape);
    EXPECT_FALSE(view->IsTrackingBand());
    Mouse(view, QEvent::MouseButtonRelease, QPoint(6, 6), Qt::LeftButton, Qt::NoButton);
    Pump();
    EXPECT_EQ(CPictavoView::BeepsGiven(), beeps + 2);
    EXPECT_EQ(Selection(document), (RECT{0, 0, 10, 10}));
    // The Escape that cancelled the band does not switch full-screen mode.
    EXPECT_EQ(Frame()->m_bFullScreen, 0);

    // A band along one axis only is accepted and holds no pixel.
    Drag(view, QPoint(2, 1), QPoint(2, 7));
    EXPECT_EQ(Selection(document), (RECT{2, 1, 2, 7}));
    EXPECT_EQ(CPictavoView::BeepsGiven(), beeps + 2);
    EXPECT_EQ(document->m_maxRed, 0);
}

TEST_F(ViewTest, TheDottedFrameLiesOnePixelOutsideTheSelectionAndTheRestIsWhite)
{
    CPictavoView* view = OpenPicture(10, 10);
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(Send(ID_VIEW_ZOOM_IN_FIRST)); // x2: the picture covers 20 x 20
    Drag(view, QPoint(2, 2), QPoint(6, 6));   // pixels 1 and 2 both ways
    ASSERT_EQ(Selection(view->GetDocument()), (RECT{1, 1, 3, 3}));
    const QImage shown = Shown(view);
    ASSERT_GT(shown.width(), 30);
    // The frame: columns 1 and 6, rows 1 and 6, black where x + y is even
    // and white between, so that it shows on any picture.
    for (const QPoint dot : {QPoint(1, 1), QPoint(3, 1), QPoint(6, 6), QPoint(1, 5), QPoint(6, 2)})
        EXPECT_EQ(shown.pixel(dot), qRgb(0, 0, 0)) << dot.x() << ", " << dot.y();
    for (const QPoint gap : {QPoint(2, 1), QPoint(6, 5), QPoint(1, 2)})
        EXPECT_EQ(shown.pixel(gap), qRgb(255, 255, 255)) << gap.x() << ", " << gap.y();
    for (const QPoint off : {QPoint(7, 3), QPoint(2, 2)})
        EXPECT_EQ(shown.pixel(off), qRgb(255, 0, 0)) << off.x() << ", " << off.y();
    EXPECT_EQ(shown.pixel(3, 3), qRgb(255, 0, 0));      // inside: the picture
    EXPECT_EQ(shown.pixel(0, 0), qRgb(255, 0, 0));      // outside the frame: the picture
    EXPECT_EQ(shown.pixel(25, 5), qRgb(255, 255, 255)); // right of the picture
    EXPECT_EQ(shown.pixel(5, 25), qRgb(255, 255, 255)); // below it
}

TEST_F(ViewTest, TheDottedFrameIsOneLogicalPixelWideAtScaleTwo)
{
    CPictavoView* view = OpenPicture(10, 10);
    ASSERT_NE(view, nullptr);
    Drag(view, QPoint(2, 2), QPoint(6, 6));
    // The window drawn as a screen at twice the size draws it.
    QImage shown(view->viewport()->size() * 2, QImage::Format_RGB32);
    shown.setDevicePixelRatio(2);
    view->viewport()->render(&shown);
    // Logical dot (1, 1) is black, (2, 1) white: each four device pixels.
    for (const QPoint device : {QPoint(2, 2), QPoint(3, 2), QPoint(2, 3), QPoint(3, 3)}) {
        EXPECT_EQ(shown.pixel(device), qRgb(0, 0, 0)) << device.x() << ", " << device.y();
        EXPECT_EQ(shown.pixel(device + QPoint(2, 0)), qRgb(255, 255, 255)) << device.x() << ", " << device.y();
    }
    EXPECT_EQ(shown.pixel(4, 4), qRgb(255, 0, 0)) << "the picture inside";
    EXPECT_EQ(shown.pixel(1, 1), qRgb(255, 0, 0)) << "the picture outside";
}

TEST_F(ViewTest, TheReadOutGivesTheShownColourAndTheMappedPixel)
{
    CPictavoView* view = OpenPicture(200, 100);
    ASSERT_NE(view, nullptr);
    COLORREF colour = 0;
    int x = -1;
    int y = -1;
    ASSERT_TRUE(Send(ID_VIEW_ZOOM_IN_FIRST + 2)); // x4
    ASSERT_TRUE(view->GetPixelAt(QPoint(13, 6), colour, x, y));
    EXPECT_EQ(colour, kRed);
    EXPECT_EQ(x, 3);
    EXPECT_EQ(y, 1);

    ASSERT_TRUE(Send(ID_VIEW_ZOOM_OUT_FIRST + 2)); // 1/4: 50 x 25 shown
    ASSERT_TRUE(view->GetPixelAt(QPoint(13, 6), colour, x, y));
    EXPECT_EQ(x, 52);
    EXPECT_EQ(y, 24);
    EXPECT_FALSE(view->GetPixelAt(QPoint(50, 6), colour, x, y)); // beside the picture
    EXPECT_FALSE(view->GetPixelAt(QPoint(6, 25), colour, x, y)); // below it
    EXPECT_FALSE(view->GetPixelAt(QPoint(-1, 6), colour, x, y)); // outside the window

    // The colour is what the window shows: here the selection frame.
    ASSERT_TRUE(Send(ID_VIEW_NORMAL));
    Drag(view, QPoint(10, 10), QPoint(40, 30));
    int black = 0;
    for (int row = 11; row <= 14; ++row) {
        ASSERT_TRUE(view->GetPixelAt(QPoint(9, row), colour, x, y));
        black += colour == 0 ? 1 : 0;
    }
    EXPECT_EQ(black, 2); // dotted
    ASSERT_TRUE(view->GetPixelAt(QPoint(10, 12), colour, x, y));
    EXPECT_EQ(colour, kRed);
}

TEST_F(ViewTest, TheColourPaletteBarFollowsTheCursorOverTheActiveView)
{
    CPictavoView* view = OpenPicture(200, 100);
    ASSERT_NE(view, nullptr);
    CColorPaletteBar& bar = Frame()->m_wndColorPaletteBar;
    ASSERT_TRUE(Send(ID_VIEW_ZOOM_IN_FIRST + 2)); // x4
    QCursor::setPos(view->viewport()->mapToGlobal(QPoint(13, 6)));
    if (view->viewport()->mapFromGlobal(QCursor::pos()) != QPoint(13, 6))
        GTEST_SKIP() << "this platform does not move the cursor";
    // A mouse move ends in one idle pass, which refreshes the bar.
    QMouseEvent move(QEvent::MouseMove, QPointF(13, 6), QPointF(view->viewport()->mapToGlobal(QPoint(13, 6))),
                     Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(view->viewport(), &move);
    Pump();
    const int ids[] = {IDC_VALUE_RED, IDC_VALUE_GREEN, IDC_VALUE_BLUE, IDC_VALUE_INTENSITY, IDC_VALUE_X, IDC_VALUE_Y};
    const char* expected[] = {"255", "0", "0", "85", "3", "1"};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(bar.GetFieldText(ids[i]).toStdString(), expected[i]);
    EXPECT_EQ(bar.GetSwatchColour(), kRed);
    // The swatch shows exactly the colour its fields read.
    const QImage drawn = bar.grab().toImage();
    EXPECT_EQ(QColor(drawn.pixel(bar.GetSwatchFillRect().center())), QColor(255, 0, 0));

    // Over the white area beside the picture: the empty read-out.
    QCursor::setPos(view->viewport()->mapToGlobal(QPoint(view->viewport()->width() - 1, 2)));
    ASSERT_TRUE(Send(ID_VIEW_ZOOM_OUT_LAST));
    bar.OnIdleUpdatePixelInfo();
    for (int id : ids)
        EXPECT_EQ(bar.GetFieldText(id), QStringLiteral("..."));
    EXPECT_EQ(bar.GetSwatchColour(), 0x00FFFFFFu);
}

TEST_F(ViewTest, WithoutAnImageWindowTheBarsShowNothing)
{
    ASSERT_TRUE(Start());
    CColorPaletteBar& bar = Frame()->m_wndColorPaletteBar;
    bar.OnIdleUpdatePixelInfo();
    EXPECT_EQ(bar.GetFieldText(IDC_VALUE_RED), QStringLiteral("..."));
    EXPECT_EQ(bar.GetFieldText(IDC_VALUE_Y), QStringLiteral("..."));
    EXPECT_EQ(bar.GetSwatchColour(), 0x00FFFFFFu);
    EXPECT_EQ(CHistogramBar::GetActiveDocument(), nullptr);
    EXPECT_FALSE(Frame()->m_wndHistogramBar.Layout().bAxes);
}

TEST_F(ViewTest, TheToolIsOneForAllWindowsAndSetsEachViewsCursor)
{
    CPictavoView* first = OpenPicture(10, 10);
    ASSERT_NE(first, nullptr);
    ASSERT_TRUE(Send(ID_WINDOW_NEW));
    CPictavoView* second = ActiveView();
    ASSERT_NE(second, first);
    const auto hotSpot = [](CPictavoView* view) { return view->cursor().hotSpot(); };
    EXPECT_EQ(hotSpot(first),
              QPoint(FindCursorPicture(IDC_SELECT_RECT)->nHotX, FindCursorPicture(IDC_SELECT_RECT)->nHotY));
    EXPECT_EQ(Query(ID_TOOL_RECT_SELECTION).m_nCheck, 1);

    ASSERT_TRUE(Send(ID_TOOL_SELECT_COLOR));
    EXPECT_EQ(Frame()->m_nToolMode, TOOL_SELECT_COLOR);
    EXPECT_EQ(Query(ID_TOOL_SELECT_COLOR).m_nCheck, 1);
    EXPECT_EQ(Query(ID_TOOL_RECT_SELECTION).m_nCheck, 0);
    for (CPictavoView* view : {first, second}) {
        EXPECT_EQ(view->cursor().shape(), Qt::BitmapCursor);
        EXPECT_EQ(hotSpot(view), QPoint(0, 15));
    }
    ASSERT_TRUE(Send(ID_TOOL_MAGNIFY));
    EXPECT_EQ(hotSpot(first), QPoint(FindCursorPicture(IDC_MAGNIFY)->nHotX, FindCursorPicture(IDC_MAGNIFY)->nHotY));
    EXPECT_EQ(hotSpot(second), hotSpot(first));
}

TEST_F(ViewTest, ADuplicateWindowHasItsOwnZoomAndSharesTheSelection)
{
    CPictavoView* first = OpenPicture(10, 10);
    ASSERT_NE(first, nullptr);
    ASSERT_TRUE(Send(ID_WINDOW_NEW));
    CPictavoView* second = ActiveView();
    ASSERT_NE(second, first);
    EXPECT_EQ(second->GetDocument(), first->GetDocument());
    EXPECT_EQ(first->GetParentFrame()->windowTitle(), QStringLiteral("picture.bmp:1"));
    EXPECT_EQ(second->GetParentFrame()->windowTitle(), QStringLiteral("picture.bmp:2"));

    ASSERT_TRUE(Send(ID_VIEW_ZOOM_IN_FIRST));
    EXPECT_EQ(second->m_nZoomInFactor, 2);
    EXPECT_EQ(first->m_nZoomInFactor, 1);
    Drag(second, QPoint(0, 0), QPoint(8, 8));
    EXPECT_EQ(Selection(first->GetDocument()), (RECT{0, 0, 4, 4}));
    // The first window draws the same selection at its own scale.
    const QImage shown = Shown(first);
    int frame = 0;
    for (int y = 0; y < 4; ++y)
        frame += shown.pixel(4, y) == qRgb(0, 0, 0) ? 1 : 0;
    EXPECT_GE(frame, 1);
    // Both windows show the histogram of their one document.
    EXPECT_EQ(CHistogramBar::GetActiveDocument(), first->GetDocument());
    Frame()->MDIActivate(first->GetParentFrame());
    EXPECT_EQ(CHistogramBar::GetActiveDocument(), first->GetDocument());
}

TEST_F(ViewTest, RealisingAPaletteOnAPaletteDisplayRedrawsTheViewsOnce)
{
    ResetSystemPalette();
    CPalette halftone;
    halftone.Attach(CreateHalftonePalette());
    {
        CPaletteDC dc;
        dc.SelectPalette(halftone, false);
        EXPECT_EQ(dc.RealizePalette(), 0u); // a true-colour display changes nothing
    }
    SetPaletteDisplay(true);
    {
        CPaletteDC dc;
        dc.SelectPalette(halftone, true);
        EXPECT_EQ(dc.RealizePalette(), 0u); // a background palette changes nothing
        dc.SelectPalette(halftone, false);
        EXPECT_EQ(dc.RealizePalette(), 256u);
        EXPECT_EQ(dc.RealizePalette(), 0u); // the screen shows it already
    }
    ResetSystemPalette();

    // A view whose realisation changes the screen redraws its document's
    // views: here the displayed size catches up with a changed factor.
    CPictavoView* view = OpenPicture(10, 10);
    ASSERT_NE(view, nullptr);
    ASSERT_NE(view->GetDocument()->m_image.GetPaletteHandle(), nullptr);
    ResetSystemPalette();
    view->m_nZoomInFactor = 3;
    EXPECT_EQ(view->OnRealizePalette(view->GetSafeHwnd(), 0), 0);
    EXPECT_EQ(view->GetTotalSize(), QSize(30, 30));
    view->m_nZoomInFactor = 2;
    view->OnRealizePalette(view->GetSafeHwnd(), 0);
    EXPECT_EQ(view->GetTotalSize(), QSize(30, 30)); // nothing changed: no redraw
    SetPaletteDisplay(false);
    ResetSystemPalette();
}
