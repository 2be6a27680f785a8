/*
 * Forwards each call to the attached up-down control; with none attached, setters have no effect
 * and the values read are 0.
 */
#include "spinbuttonctrl.h"

#include "updownctrl.h"

void CSpinButtonCtrl::SetRange32(int nLower, int nUpper)
{
    if (m_pCtrl)
        m_pCtrl->SetRange(nLower, nUpper);
}

void CSpinButtonCtrl::GetRange32(int& nLower, int& nUpper) const
{
    // Set first, so the caller's variables are defined even without a control.
    nLower = nUpper = 0;
    if (m_pCtrl)
        m_pCtrl->GetRange(nLower, nUpper);
}

int CSpinButtonCtrl::SetPos32(int nPos)
{
    return m_pCtrl ? m_pCtrl->SetPos(nPos) : 0;
}

int CSpinButtonCtrl::GetPos32() const
{
    return m_pCtrl ? m_pCtrl->GetPos() : 0;
}
