#include "minidockframe.h"

#include "toolbar.h"

#include <QApplication>
#include <QMainWindow>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionDockWidget>
#include <QStyleOptionFrame>
#include <QToolButton>

#include <algorithm>

CMiniDockFrameWnd::CMiniDockFrameWnd(CToolBar* bar, QWidget* owner)
    : QWidget(owner, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus)
    , m_pBar(bar)
{
    // Clicking the bar leaves the keyboard with the main frame, whose keys
    // (Ctrl+O, Alt and a menu's letter) go on working.
    setAttribute(Qt::WA_ShowWithoutActivating);
    setWindowTitle(bar->windowTitle());
    m_pClose = new QToolButton(this);
    m_pClose->setAutoRaise(true);
    m_pClose->setFocusPolicy(Qt::NoFocus);
    m_pClose->setIcon(style()->standardIcon(QStyle::SP_TitleBarCloseButton, nullptr, this));
    m_pClose->setToolTip(QString());
    // The close box hides the bar, as View > Toolbar does.
    QObject::connect(m_pClose, &QToolButton::clicked, this, [this] { m_pBar->hide(); });
}

int CMiniDockFrameWnd::FrameWidth() const
{
    return std::max(1, style()->pixelMetric(QStyle::PM_DockWidgetFrameWidth, nullptr, this));
}

int CMiniDockFrameWnd::CaptionHeight() const
{
    const int margin = style()->pixelMetric(QStyle::PM_DockWidgetTitleMargin, nullptr, this);
    const int button = style()->pixelMetric(QStyle::PM_SmallIconSize, nullptr, this) + 4;
    return std::max(fontMetrics().height() + 2 * margin, button);
}

QRect CMiniDockFrameWnd::GetCaptionRect() const
{
    const int frame = FrameWidth();
    return QRect(frame, frame, width() - 2 * frame, CaptionHeight());
}

QPoint CMiniDockFrameWnd::GetBarOffset() const
{
    return QPoint(FrameWidth(), FrameWidth() + CaptionHeight());
}

void CMiniDockFrameWnd::Adopt()
{
    // Inside this frame the bar is no longer the main frame's to drag: its
    // grip goes, its buttons stand in one row.
    // A bar dragged off its edge was a window of its own; it comes in
    // without that window (see CToolBar::Dock).
    m_pBar->setAttribute(Qt::WA_NativeWindow, false);
    m_pBar->setParent(this);
    m_pBar->setMovable(false);
    m_pBar->setOrientation(Qt::Horizontal);
    Fit();
}

void CMiniDockFrameWnd::Fit()
{
    const int frame = FrameWidth();
    const int caption = CaptionHeight();
    const QSize bar = m_pBar->sizeHint();
    // Wide enough for the buttons, and for the title beside the close box.
    const int title = fontMetrics().horizontalAdvance(windowTitle()) + caption + 4 * frame + 8;
    const int inner = std::max(bar.width(), title);
    m_pBar->setGeometry(frame, frame + caption, inner, bar.height());
    setFixedSize(inner + 2 * frame, bar.height() + caption + 2 * frame);
    m_pClose->setGeometry(frame + inner - caption, frame, caption, caption);
}

Qt::ToolBarArea CMiniDockFrameWnd::DockAreaAt(QPoint global) const
{
    const auto* frame = qobject_cast<const QMainWindow*>(parentWidget());
    const QWidget* central = frame ? frame->centralWidget() : nullptr;
    if (!central)
        return Qt::NoToolBarArea;
    const QRect client(frame->mapToGlobal(QPoint(0, 0)), frame->size());
    const QRect middle(central->mapToGlobal(QPoint(0, 0)), central->size());
    if (!client.contains(global))
        return Qt::NoToolBarArea;
    // A caption's height into the central area still counts as its edge.
    const int zone = CaptionHeight();
    if (global.y() < middle.top() + zone)
        return Qt::TopToolBarArea;
    if (global.y() > middle.bottom() - zone)
        return Qt::BottomToolBarArea;
    if (global.x() < middle.left() + zone)
        return Qt::LeftToolBarArea;
    if (global.x() > middle.right() - zone)
        return Qt::RightToolBarArea;
    return Qt::NoToolBarArea;
}

bool CMiniDockFrameWnd::event(QEvent* event)
{
    // A prompt of one of the bar's buttons ends here, at the edge of this
    // window; the main frame's status bar shows it.
    if (event->type() == QEvent::StatusTip && parentWidget()) {
        QCoreApplication::sendEvent(parentWidget(), event);
        return true;
    }
    if (event->type() == QEvent::StyleChange || event->type() == QEvent::FontChange)
        Fit();
    return QWidget::event(event);
}

void CMiniDockFrameWnd::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), palette().window());
    QStyleOptionFrame frame;
    frame.initFrom(this);
    frame.lineWidth = FrameWidth();
    style()->drawPrimitive(QStyle::PE_FrameDockWidget, &frame, &painter, this);
    QStyleOptionDockWidget title;
    title.initFrom(this);
    title.rect = GetCaptionRect().adjusted(0, 0, -CaptionHeight(), 0);
    title.title = windowTitle();
    title.closable = true;
    title.movable = true;
    title.floatable = true;
    style()->drawControl(QStyle::CE_DockWidgetTitle, &title, &painter, this);
}

void CMiniDockFrameWnd::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton && GetCaptionRect().contains(event->position().toPoint())) {
        m_bDragging = true;
        m_ptGrab = event->position().toPoint();
        event->accept();
        return;
    }
    QWidget::mousePressEvent(event);
}

void CMiniDockFrameWnd::mouseMoveEvent(QMouseEvent* event)
{
    if (m_bDragging) {
        move(event->globalPosition().toPoint() - m_ptGrab);
        event->accept();
        return;
    }
    QWidget::mouseMoveEvent(event);
}

void CMiniDockFrameWnd::mouseReleaseEvent(QMouseEvent* event)
{
    if (m_bDragging && event->button() == Qt::LeftButton) {
        m_bDragging = false;
        event->accept();
        const Qt::ToolBarArea area = DockAreaAt(event->globalPosition().toPoint());
        if (area != Qt::NoToolBarArea && m_pBar->isAreaAllowed(area))
            m_pBar->Dock(area);
        return;
    }
    QWidget::mouseReleaseEvent(event);
}

void CMiniDockFrameWnd::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton && GetCaptionRect().contains(event->position().toPoint())) {
        m_bDragging = false;
        event->accept();
        m_pBar->Dock();
        return;
    }
    QWidget::mouseDoubleClickEvent(event);
}
