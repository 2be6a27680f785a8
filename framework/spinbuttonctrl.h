// The binding of a dialog's up-down control.
#pragma once

class CUpDownCtrl;

// Binds a dialog's up-down control (through DDX_Control).
class CSpinButtonCtrl {
public:
    void Attach(CUpDownCtrl* ctrl) { m_pCtrl = ctrl; }
    CUpDownCtrl* GetCtrl() const { return m_pCtrl; }
    // Do nothing (and return 0) while no control is attached.
    void SetRange32(int nLower, int nUpper);
    void SetRange(int nLower, int nUpper) { SetRange32(nLower, nUpper); }
    void GetRange32(int& nLower, int& nUpper) const;
    int SetPos32(int nPos);
    int GetPos32() const;

private:
    CUpDownCtrl* m_pCtrl = nullptr;
};
