// Modal dialogs built from the program's dialog templates (res/dialogs.cpp),
// with data exchange between the dialog's members and its controls.
#pragma once

#include "../platform/wintypes.h"
#include "dialogunits.h"
#include "msgbox.h"

#include <QDialog>

#include <functional>
#include <string>
#include <vector>

class CDataExchange;
struct DialogTemplate;

// A modal dialog on one dialog template. The controls are made by the
// constructor from the template, at its positions converted from dialog
// units of the dialog font (DialogFont at the template's size), which the
// controls use as well. The caption bar offers no minimise or maximise
// button, and the dialog is at least wide enough to show its caption in
// full (its controls then in the middle). Derived dialogs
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
    // Check state of button id (a radio button): 1 on, 0 off or no such
    // button. Checking one radio button turns the others off.
    void CheckDlgButton(int id, UINT check);
    UINT IsDlgButtonChecked(int id) const;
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
    int m_nShift = 0;                                 // the controls' move right in a widened dialog
    std::vector<std::pair<int, QWidget*>> m_controls; // template order
};
