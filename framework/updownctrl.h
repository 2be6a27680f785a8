// The up-down control: two small arrow buttons that step a number in the
// field beside them.
#pragma once

#include <QWidget>

class QLineEdit;
class QToolButton;

// Two small arrow buttons that step a position within a range and write it
// into the buddy field as a decimal integer. Before each step the control
// reads the buddy's number, so typing and stepping agree; the arrow keys in
// the buddy step as well.
class CUpDownCtrl : public QWidget {
public:
    explicit CUpDownCtrl(QWidget* parent = nullptr);

    // The buddy sits before the control; the control moves to the buddy's
    // right edge and the buddy narrows by the control's width.
    void SetBuddy(QLineEdit* buddy);
    QLineEdit* GetBuddy() const { return m_pBuddy; }
    void SetRange(int nLower, int nUpper);
    void GetRange(int& nLower, int& nUpper) const;
    // Clamps nPos to the range, stores it and writes it into the buddy;
    // returns the previous position.
    int SetPos(int nPos);
    int GetPos() const { return m_nPos; }
    // One step as an arrow click or key does: +1 is up, -1 is down.
    void Step(int nDelta);

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QToolButton* m_pUp = nullptr;
    QToolButton* m_pDown = nullptr;
    QLineEdit* m_pBuddy = nullptr;
    int m_nLower = 0;
    int m_nUpper = 100;
    int m_nPos = 0;
};
