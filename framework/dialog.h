// Modal dialogs built from the program's dialog templates (res/dialogs.cpp):
// CDialog with data exchange, and the small control wrappers that dialogs
// bind to their controls.
#pragma once

#include "../platform/wintypes.h"
#include "msgbox.h"

#include <QDialog>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class CDataExchange;
class QComboBox;
class QFont;
class QLineEdit;
class QToolButton;
struct DialogTemplate;

// The size of one average character of a dialog font: a dialog unit is a
// quarter of the width and an eighth of the height. The width is kept as
// that of all 52 letters, so that controls grow exactly with the font's
// letters and the text a template was laid out for keeps fitting whatever
// the font and scale.
struct CDialogBaseUnits {
    int nAlphabetWidth = 0; // the 52 letters A-Z and a-z side by side
    int nCharHeight = 0;
};
// The 52 letters' width and the line height of font.
CDialogBaseUnits DialogBaseUnits(const QFont& font);
// Converts a rectangle given as left, top, right, bottom in dialog units to
// pixels, rounding each value to the nearest pixel.
void MapDialogUnits(const CDialogBaseUnits& units, RECT& rect);
// The font that dialogs and dialog bars are built with and measured in: the
// desktop's user-interface font at nPointSize points (the size a template
// names; its face is a Windows font that is not there).
QFont DialogFont(int nPointSize);

// The up-down control: two small arrow buttons that step a position within a
// range and write it into the buddy field as a decimal integer. Before each
// step it reads the buddy's number, so typing and stepping agree; the arrow
// keys in the buddy step as well.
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

// A modal dialog on one dialog template. The controls are made by the
// constructor from the template, at its positions converted from dialog
// units of the dialog font (DialogFont at the template's size), which the
// controls use as well. The caption bar offers no minimise or maximise
// button, and the dialog is at least wide enough to show its caption in
// full. Derived dialogs
// override DoDataExchange, OnInitDialog, OnOK and OnCancel as needed.
class CDialog : public QDialog {
public:
    explicit CDialog(UINT templateId, QWidget* parent = nullptr);
    ~CDialog() override;
    CDialog(const CDialog&) = delete;
    CDialog& operator=(const CDialog&) = delete;

    // Runs OnInitDialog (the base fills the controls from the members), then
    // the modal loop; returns IDOK or IDCANCEL (or what EndDialog gave), -1
    // when the template does not exist. Without a parent the dialog's owner
    // is the main window (GetAppMainWindow).
    int DoModal();
    // Called before the dialog is shown. The base exchanges data into the
    // controls; TRUE gives the focus to the first control that takes it.
    virtual BOOL OnInitDialog();
    // Binds members to controls; called by UpdateData.
    virtual void DoDataExchange(CDataExchange* pDX);
    // OK button, Enter: UpdateData(TRUE), and on success EndDialog(IDOK).
    virtual void OnOK();
    // Cancel button, Escape, close box: EndDialog(IDCANCEL), reading nothing.
    virtual void OnCancel();
    // Ends the modal loop with nResult.
    void EndDialog(int nResult);

    // TRUE reads and validates the controls into the members, FALSE fills
    // the controls from the members. FALSE as result when a field was
    // refused: its message was shown and the field holds the focus with its
    // text selected.
    BOOL UpdateData(BOOL bSaveAndValidate = TRUE);

    void SetWindowText(const std::string& text);
    std::string GetWindowText() const;
    // Text of control id (label, field, button, group box); empty or
    // ignored when the dialog has no such control.
    void SetDlgItemText(int id, const std::string& text);
    std::string GetDlgItemText(int id) const;
    // The control with id, or null.
    QWidget* GetDlgItem(int id) const;
    // Dialog units of this dialog's font to pixels.
    void MapDialogRect(RECT* rect) const;
    CDialogBaseUnits GetBaseUnits() const { return m_units; }
    UINT GetTemplateId() const { return m_nTemplateId; }

    // Test hook: while set, DoModal builds and initialises the dialog, then
    // calls the hook instead of running the modal loop and returns the
    // hook's result. A null hook restores the real loop.
    using ModalHook = std::function<int(CDialog& dlg)>;
    static void SetModalHook(ModalHook hook);
    // What pressing OK does; true when the dialog ended with IDOK.
    bool ClickOK();
    // What pressing Cancel does; true when the dialog ended.
    bool ClickCancel();
    // Whether EndDialog ran since DoModal started, and with what result.
    bool IsEnded() const { return m_bEnded; }
    int GetResult() const { return m_nResult; }

    void accept() override; // Enter and the default button reach OnOK
    void reject() override; // Escape and the close box reach OnCancel

protected:
    void changeEvent(QEvent* event) override;

private:
    void FitCaption();
    void BuildControls(const DialogTemplate& tmpl);
    void AddControl(int id, QWidget* widget);
    void FocusFirstControl();

    UINT m_nTemplateId;
    bool m_bTemplateFound = false;
    bool m_bEnded = false;
    int m_nResult = 0;
    CDialogBaseUnits m_units;
    QSize m_templateSize;                             // the template's client size in pixels
    std::vector<std::pair<int, QWidget*>> m_controls; // template order
};
