/*
 * Forwards each call to the attached QComboBox and checks the index first, so that an unattached
 * wrapper or a bad index gives a fixed answer.
 */
#include "combobox.h"

#include <QComboBox>

int CComboBox::AddString(const std::string& text)
{
    if (!m_pCombo)
        return -1;
    m_pCombo->addItem(QString::fromStdString(text));
    return m_pCombo->count() - 1;
}

void CComboBox::ResetContent()
{
    if (m_pCombo)
        m_pCombo->clear();
}

int CComboBox::GetCount() const
{
    return m_pCombo ? m_pCombo->count() : 0;
}

int CComboBox::GetCurSel() const
{
    return m_pCombo ? m_pCombo->currentIndex() : -1;
}

int CComboBox::SetCurSel(int index)
{
    // An index out of range also clears the selection. Passing -1 takes the normal path below and
    // returns -1 as well.
    if (!m_pCombo || index < -1 || index >= m_pCombo->count()) {
        if (m_pCombo)
            m_pCombo->setCurrentIndex(-1);
        return -1;
    }
    m_pCombo->setCurrentIndex(index);
    return index;
}

std::string CComboBox::GetLBText(int index) const
{
    if (!m_pCombo || index < 0 || index >= m_pCombo->count())
        return {};
    return m_pCombo->itemText(index).toStdString();
}

void CComboBox::SetItemData(int index, std::intptr_t data)
{
    if (m_pCombo && index >= 0 && index < m_pCombo->count())
        m_pCombo->setItemData(index, QVariant::fromValue<qlonglong>(data));
}

std::intptr_t CComboBox::GetItemData(int index) const
{
    if (!m_pCombo || index < 0 || index >= m_pCombo->count())
        return -1;
    const QVariant data = m_pCombo->itemData(index);
    // An item whose data was never set gives 0. A stored -1 cannot be told from a bad index.
    return data.isValid() ? std::intptr_t(data.toLongLong()) : 0;
}
