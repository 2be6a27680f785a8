/*
 * Two arrow buttons that step a number shown in a neighbouring line edit, the buddy. Button clicks
 * and the buddy's Up and Down keys, caught by an event filter, both end in Step. Step takes the
 * typed text as its starting point, and SetPos clamps the result and writes it back to the buddy.
 */
#include "updownctrl.h"

#include "ddx.h"

#include <QEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QToolButton>

#include <algorithm>
#include <cstdint>

CUpDownCtrl::CUpDownCtrl(QWidget* parent)
    : QWidget(parent)
    , m_pUp(new QToolButton(this))
    , m_pDown(new QToolButton(this))
{
    // Neither the control nor its buttons take the focus, so clicking an arrow leaves the cursor
    // in the buddy.
    setFocusPolicy(Qt::NoFocus);
    for (QToolButton* button : {m_pUp, m_pDown}) {
        button->setFocusPolicy(Qt::NoFocus);
        button->setAutoRepeat(true);
        button->setAutoRaise(false);
    }
    m_pUp->setArrowType(Qt::UpArrow);
    m_pDown->setArrowType(Qt::DownArrow);
    connect(m_pUp, &QToolButton::clicked, this, [this] { Step(1); });
    connect(m_pDown, &QToolButton::clicked, this, [this] { Step(-1); });
}

// Places the control inside the buddy's right end: a field at x = 10, 100 wide, with a control 20
// wide becomes 80 wide, and the control lands at x = 90. Both use the same coordinates, so they
// need the same parent. Each call narrows the field it is given.
void CUpDownCtrl::SetBuddy(QLineEdit* buddy)
{
    if (m_pBuddy)
        m_pBuddy->removeEventFilter(this);
    m_pBuddy = buddy;
    if (!buddy)
        return;
    buddy->installEventFilter(this);
    const QRect field = buddy->geometry();
    // Leaves the field at least one pixel wide.
    const int width = std::min(this->width(), field.width() - 1);
    buddy->setGeometry(field.x(), field.y(), field.width() - width, field.height());
    setGeometry(field.x() + field.width() - width, field.y(), width, field.height());
}

// The position is not adjusted here; the next SetPos or Step brings it into the new range.
void CUpDownCtrl::SetRange(int nLower, int nUpper)
{
    m_nLower = nLower;
    m_nUpper = nUpper;
}

void CUpDownCtrl::GetRange(int& nLower, int& nUpper) const
{
    nLower = m_nLower;
    nUpper = m_nUpper;
}

int CUpDownCtrl::SetPos(int nPos)
{
    const int previous = m_nPos;
    // The lower bound may be the larger number, while std::clamp requires its bounds in order.
    m_nPos = std::clamp(nPos, std::min(m_nLower, m_nUpper), std::max(m_nLower, m_nUpper));
    if (m_pBuddy)
        m_pBuddy->setText(QString::number(m_nPos));
    return previous;
}

void CUpDownCtrl::Step(int nDelta)
{
    // The buddy's text is the current position when it reads as a number;
    // otherwise the last position stands.
    if (m_pBuddy) {
        if (const std::optional<int> typed = ParseDialogInt(m_pBuddy->text().toStdString()))
            m_nPos = *typed;
    }
    // Up moves towards the upper bound even when it is the smaller one.
    const int direction = m_nUpper >= m_nLower ? nDelta : -nDelta;
    // 64 bits keep a step from the largest or smallest int from overflowing; after the clamp the
    // value fits an int again. A typed 500 in a range of 0 to 100 steps to 100.
    const std::int64_t next = std::int64_t(m_nPos) + direction;
    const std::int64_t low = std::min(m_nLower, m_nUpper);
    const std::int64_t high = std::max(m_nLower, m_nUpper);
    SetPos(int(std::clamp(next, low, high)));
    if (m_pBuddy)
        m_pBuddy->selectAll();
}

void CUpDownCtrl::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // With an odd height the lower button gets the extra row: 21 splits into 10 and 11.
    const int upperHeight = height() / 2;
    m_pUp->setGeometry(0, 0, width(), upperHeight);
    m_pDown->setGeometry(0, upperHeight, width(), height() - upperHeight);
}

bool CUpDownCtrl::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_pBuddy && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Up || key == Qt::Key_Down) {
            Step(key == Qt::Key_Up ? 1 : -1);
            // The key is consumed here, so the line edit does not handle it too.
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}
