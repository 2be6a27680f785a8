// Message boxes of the program: the application title as caption, the
// buttons and icon chosen by the MB_ flags, the pressed button as result.
#pragma once

#include "../platform/wintypes.h"

#include <functional>
#include <string>
#include <vector>

class QWidget;

// Buttons (low four bits of the type).
constexpr UINT MB_OK = 0x0000;
constexpr UINT MB_OKCANCEL = 0x0001;
constexpr UINT MB_YESNOCANCEL = 0x0003;
constexpr UINT MB_YESNO = 0x0004;
constexpr UINT MB_TYPEMASK = 0x000F;
// Icons (next four bits).
constexpr UINT MB_ICONSTOP = 0x0010;
constexpr UINT MB_ICONQUESTION = 0x0020;
constexpr UINT MB_ICONEXCLAMATION = 0x0030;
constexpr UINT MB_ICONINFORMATION = 0x0040;
constexpr UINT MB_ICONMASK = 0x00F0;

// Results of message boxes and modal dialogs.
constexpr int IDOK = 1;
constexpr int IDCANCEL = 2;
constexpr int IDYES = 6;
constexpr int IDNO = 7;

// Shows text in a modal box captioned "Imagora" (string 57344) over the main
// window and returns the button pressed (IDOK, IDCANCEL, IDYES, IDNO). Escape
// or the close box give IDCANCEL where a Cancel button exists, else the only
// or the "No" button's answer as the platform's boxes do.
int AppMessageBox(const std::string& text, UINT type = MB_OK | MB_ICONEXCLAMATION);
// The same with the text of string-table entry stringId.
int AppMessageBox(UINT stringId, UINT type = MB_OK | MB_ICONEXCLAMATION);

// Test hook: while set, AppMessageBox shows no window and returns what the
// hook returns. A null hook restores the real boxes.
using MessageBoxHook = std::function<int(const std::string& text, UINT type)>;
void SetMessageBoxHook(MessageBoxHook hook);

// The window that owns message boxes and dialogs created without a parent.
// Null (the default) means the application's active window.
void SetAppMainWindow(QWidget* mainWindow);
QWidget* GetAppMainWindow();

// For tests: records every message box while it lives and answers each with
// nAnswer; restores the real boxes when destroyed.
class CMessageBoxRecorder {
public:
    explicit CMessageBoxRecorder(int nAnswer = IDOK);
    ~CMessageBoxRecorder();
    CMessageBoxRecorder(const CMessageBoxRecorder&) = delete;
    CMessageBoxRecorder& operator=(const CMessageBoxRecorder&) = delete;

    struct Entry {
        std::string strText;
        UINT nType;
    };
    std::vector<Entry> m_entries;
    int m_nAnswer;

    // Text of the last box, or empty when none was shown.
    std::string LastText() const;
};
