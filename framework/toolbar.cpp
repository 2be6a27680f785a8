#include "toolbar.h"

#include "minidockframe.h"

#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QMainWindow>
#include <QStatusTipEvent>
#include <QTimer>

CToolBar::CToolBar(const QString& title, QMainWindow* frame)
    : QToolBar(title, frame)
    , m_pFrame(frame)
{
}

CToolBar::~CToolBar() = default;

CMiniDockFrameWnd* CToolBar::GetMiniFrame() const
{
    return m_pMiniFrame;
}

bool CToolBar::IsFloating() const
{
    return m_pMiniFrame && parentWidget() == m_pMiniFrame;
}

void CToolBar::setVisible(bool visible)
{
    QToolBar::setVisible(visible);
    if (IsFloating())
        m_pMiniFrame->setVisible(visible);
}

void CToolBar::Float(QPoint place)
{
    if (!m_pFrame)
        return;
    const bool shown = !isHidden();
    if (!m_pMiniFrame)
        m_pMiniFrame = new CMiniDockFrameWnd(this, m_pFrame);
    if (!IsFloating()) {
        NoteDockedPlace();
        m_pFrame->removeToolBar(this);
        m_pMiniFrame->Adopt();
    }
    m_pMiniFrame->move(place);
    setVisible(shown);
    ClearPrompt();
}

void CToolBar::ClearPrompt()
{
    // The cursor is on no button of the bar now that it moved: whatever
    // prompt one of them gave goes, and the frame's status bar says what it
    // says when nothing is under the mouse.
    QStatusTipEvent tip{QString()};
    QCoreApplication::sendEvent(m_pFrame, &tip);
}

void CToolBar::Dock(Qt::ToolBarArea area)
{
    if (!m_pFrame)
        return;
    const bool back = area == Qt::NoToolBarArea;
    if (back)
        area = m_lastArea;
    QToolBar* before = back ? m_pLastFollower.data() : nullptr;
    if (before && (before->parentWidget() != m_pFrame || m_pFrame->toolBarArea(before) != area))
        before = nullptr;
    const bool shown = !isHidden();
    if (IsFloating())
        m_pMiniFrame->hide();
    setMovable(true);
    if (before)
        m_pFrame->insertToolBar(before, this);
    else
        m_pFrame->addToolBar(area, this);
    setVisible(shown);
    NoteDockedPlace();
    ClearPrompt();
    // The small frame goes with the floating: the next one is made anew,
    // without a window yet, so that the bar dragged into it leaves its own
    // window behind. (Moved into a frame that has one, the bar keeps a
    // window of its own at the frame's corner, over the caption, where it
    // takes the clicks meant for the caption.)
    if (m_pMiniFrame && !IsFloating()) {
        m_pMiniFrame->deleteLater();
        m_pMiniFrame = nullptr;
    }
}

void CToolBar::NoteDockedPlace()
{
    if (!m_pFrame || IsFloating() || isWindow() || parentWidget() != m_pFrame)
        return;
    const Qt::ToolBarArea area = m_pFrame->toolBarArea(this);
    if (area == Qt::NoToolBarArea)
        return;
    m_lastArea = area;
    // The bar after this one in its line: the nearest further along it.
    const bool across = area == Qt::TopToolBarArea || area == Qt::BottomToolBarArea;
    QToolBar* follower = nullptr;
    for (QToolBar* other : m_pFrame->findChildren<QToolBar*>(Qt::FindDirectChildrenOnly)) {
        if (other == this || other->isWindow() || other->isHidden() || m_pFrame->toolBarArea(other) != area)
            continue;
        const bool sameLine = across ? other->y() == y() : other->x() == x();
        const int along = across ? other->x() - x() : other->y() - y();
        const int best = follower ? (across ? follower->x() - x() : follower->y() - y()) : 0;
        if (sameLine && along > 0 && (!follower || along < best))
            follower = other;
    }
    m_pLastFollower = follower;
}

bool CToolBar::event(QEvent* event)
{
    const bool handled = QToolBar::event(event);
    switch (event->type()) {
    case QEvent::Move:
    case QEvent::Show: NoteDockedPlace(); break;
    case QEvent::MouseButtonRelease:
        // Dragged off its edge, the toolbar floats as the toolkit's own
        // frameless window; once dropped it moves into its small frame,
        // where it stood.
        if (isWindow() && !IsFloating() && !m_bFloatPending) {
            m_bFloatPending = true;
            QTimer::singleShot(0, this, [this] {
                m_bFloatPending = false;
                if (!isWindow() || IsFloating() || QGuiApplication::mouseButtons() != Qt::NoButton)
                    return;
                const QPoint place = frameGeometry().topLeft();
                if (!m_pMiniFrame)
                    m_pMiniFrame = new CMiniDockFrameWnd(this, m_pFrame);
                Float(place - m_pMiniFrame->GetBarOffset());
            });
        }
        break;
    default: break;
    }
    return handled;
}
