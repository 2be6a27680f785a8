// The binding of a dialog's drop-down list.
#pragma once

#include <cstdint>
#include <string>

class QComboBox;

// Binds a dialog's drop-down list (through DDX_Control). Indices count from
// 0; -1 means no item. Item data is an integer the caller chooses.
class CComboBox {
public:
    void Attach(QComboBox* combo) { m_pCombo = combo; }
    QComboBox* GetCtrl() const { return m_pCombo; }
    // Appends text at the end (the lists are unsorted); returns its index,
    // or -1 while no control is attached.
    int AddString(const std::string& text);
    void ResetContent();
    int GetCount() const;
    int GetCurSel() const;
    // Selects index (-1 clears the selection); returns -1 when out of range.
    int SetCurSel(int index);
    std::string GetLBText(int index) const;
    void SetItemData(int index, std::intptr_t data);
    // The data of index, or -1 when out of range.
    std::intptr_t GetItemData(int index) const;

private:
    QComboBox* m_pCombo = nullptr;
};
