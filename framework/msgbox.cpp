/*
 * Turns a text and a set of MB_ flags into a modal Qt box and the pressed button back into an ID
 * result. A hook, when set, takes the call before any widget is created. The hook and the main
 * window are state shared by the whole program, kept in function-local statics.
 * CMessageBoxRecorder works by installing itself as that hook for its lifetime.
 */
#include "msgbox.h"

#include "../platform/stringtable.h"
#include "../res/resource.h"

#include <QApplication>
#include <QMessageBox>
#include <QPointer>

#include <utility>

namespace {

MessageBoxHook& Hook()
{
    static MessageBoxHook hook;
    return hook;
}

// The guarded pointer turns null by itself when the window is destroyed, so GetAppMainWindow then
// falls back to the active window instead of returning a dangling one.
QPointer<QWidget>& MainWindow()
{
    static QPointer<QWidget> window;
    return window;
}

QMessageBox::Icon IconOf(UINT type)
{
    // The icon is a number within its four bits, not a set of flags: 0x0030 contains the bits of
    // 0x0010 and 0x0020, so the whole field is compared. Type 0x0034 gives Warning here and Yes/No
    // in ButtonsOf.
    switch (type & MB_ICONMASK) {
    case MB_ICONSTOP: return QMessageBox::Critical;
    case MB_ICONQUESTION: return QMessageBox::Question;
    case MB_ICONEXCLAMATION: return QMessageBox::Warning;
    case MB_ICONINFORMATION: return QMessageBox::Information;
    default: return QMessageBox::NoIcon;
    }
}

QMessageBox::StandardButtons ButtonsOf(UINT type)
{
    switch (type & MB_TYPEMASK) {
    case MB_OKCANCEL: return QMessageBox::Ok | QMessageBox::Cancel;
    case MB_YESNOCANCEL: return QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel;
    case MB_YESNO: return QMessageBox::Yes | QMessageBox::No;
    default: return QMessageBox::Ok;
    }
}

int ResultOf(int button)
{
    switch (button) {
    case QMessageBox::Ok: return IDOK;
    case QMessageBox::Yes: return IDYES;
    case QMessageBox::No: return IDNO;
    default: return IDCANCEL;
    }
}

} // namespace

int AppMessageBox(const std::string& text, UINT type)
{
    if (Hook())
        return Hook()(text, type);

    QMessageBox box(IconOf(type), QString::fromStdString(LoadStringText(IDS_APP_TITLE)), QString::fromStdString(text),
                    ButtonsOf(type), GetAppMainWindow());
    // The first button, OK or Yes, is the default one: Enter answers with it.
    const QMessageBox::StandardButtons buttons = ButtonsOf(type);
    box.setDefaultButton(buttons.testFlag(QMessageBox::Ok) ? QMessageBox::Ok : QMessageBox::Yes);
    // Without this Qt guesses the format, and a message that looks like markup would be shown as
    // rich text.
    box.setTextFormat(Qt::PlainText);
    const int button = box.exec();
    return ResultOf(button);
}

int AppMessageBox(UINT stringId, UINT type)
{
    return AppMessageBox(LoadStringText(stringId), type);
}

void SetMessageBoxHook(MessageBoxHook hook)
{
    Hook() = std::move(hook);
}

void SetAppMainWindow(QWidget* mainWindow)
{
    MainWindow() = mainWindow;
}

QWidget* GetAppMainWindow()
{
    if (MainWindow())
        return MainWindow().data();
    return QApplication::activeWindow();
}

CMessageBoxRecorder::CMessageBoxRecorder(int nAnswer)
    : m_nAnswer(nAnswer)
{
    // The hook holds this object's address, which is why the class cannot be copied and the
    // destructor must clear the hook. The answer is read at each call, so changing m_nAnswer
    // affects the boxes that follow.
    SetMessageBoxHook([this](const std::string& text, UINT type) {
        m_entries.push_back({text, type});
        return m_nAnswer;
    });
}

CMessageBoxRecorder::~CMessageBoxRecorder()
{
    SetMessageBoxHook(nullptr);
}

std::string CMessageBoxRecorder::LastText() const
{
    return m_entries.empty() ? std::string() : m_entries.back().strText;
}
