// The fixture of the application tests: a fresh CPictavoApp on the
// offscreen platform with its settings in a temporary folder, scripted
// answers for message boxes, dialogs and file dialogs, and small BMP files
// made in code.
#pragma once

#include "../../app/pictavodoc.h"
#include "../../framework/dialog.h"
#include "../../framework/doctemplate.h"
#include "../../framework/filedialog.h"
#include "../../framework/mdiframewnd.h"
#include "../../framework/msgbox.h"
#include "../../framework/printdialogs.h"
#include "../../framework/recentfiles.h"
#include "../../framework/view.h"
#include "../../res/commands.h"
#include "../../ui/mainframe.h"
#include "../../ui/pictavoapp.h"
#include "../../ui/pictavoview.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QEvent>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

// Failures show texts as text, quoted, not as the bytes of the object.
inline void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}

// Message boxes: every text is recorded; answers come from a queue, then
// the default.
struct CBoxScript {
    std::vector<std::string> texts;
    // Runs parallel to texts: the same index belongs to the same box.
    std::vector<UINT> types;
    std::deque<int> answers;
    // Used once the queue is empty. A test that expects a Yes, No or Cancel question has to queue
    // its answer, since OK is none of these.
    int nDefault = IDOK;

    void Install()
    {
        // The hook keeps a pointer to this object, so the script must stay in place until the hook
        // is removed.
        SetMessageBoxHook([this](const std::string& text, UINT type) {
            texts.push_back(text);
            types.push_back(type);
            if (answers.empty())
                return nDefault;
            const int answer = answers.front();
            answers.pop_front();
            return answer;
        });
    }
    std::string Last() const { return texts.empty() ? std::string() : texts.back(); }
};

// File dialogs: the requests are recorded; answers come from a queue, then
// Cancel.
struct CFileDialogScript {
    std::vector<CFileDialogRequest> requests;
    // An entry without a value stands for Cancel, so a test can also queue a Cancel between two
    // paths.
    std::deque<std::optional<std::string>> answers;

    void Install()
    {
        // The return type is spelled out because the two returns have different types, which the
        // compiler could not deduce to one.
        SetFileDialogHook([this](const CFileDialogRequest& request) -> std::optional<std::string> {
            requests.push_back(request);
            if (answers.empty())
                return std::nullopt;
            // Must be a copy: a reference would dangle once the entry is popped.
            auto answer = answers.front();
            answers.pop_front();
            return answer;
        });
    }
};

class AppTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, SettingsFolder());
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, SettingsFolder());
        m_boxes.Install();
        m_files.Install();
        SetPrintDialogHook([](QPrinter&, CPrintDialogKind) { return true; });
        CWinApp::SetPrintToFileForTests(Path("printed.pdf"));
        // The tests share the process's clipboard: each starts with it empty.
        QGuiApplication::clipboard()->clear();
    }

    void TearDown() override
    {
        // The application goes first, while the hooks still answer, so a box raised during its
        // destruction cannot block the run. The hooks are removed afterwards because they outlast
        // the fixture whose members they use.
        m_app.reset();
        FlushDeletes();
        CDialog::SetModalHook(nullptr);
        SetMessageBoxHook(nullptr);
        SetFileDialogHook(nullptr);
        SetPrintDialogHook(nullptr);
        CDocTemplate::SetCreateFailureHook(nullptr);
        CWinApp::SetPrintToFileForTests({});
    }

    static void FlushDeletes()
    {
        // Deferred deletions are sent explicitly, since processEvents alone does not carry them
        // out when no event loop is running.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
    }

    QString SettingsFolder() const { return m_dir.filePath(QStringLiteral("settings")); }
    std::string Path(const std::string& name) const
    {
        return m_dir.filePath(QString::fromStdString(name)).toStdString();
    }

    // Starts the program with these arguments; the result of InitInstance.
    BOOL Start(const QStringList& arguments = {})
    {
        // The new object is built before the old one is released. A test that restarts the program
        // must reset m_app first, or two applications exist at once.
        m_app = std::make_unique<CPictavoApp>();
        m_app->SetCommandLine(arguments);
        return m_app->InitInstance();
    }

    CMainFrame* Frame() const { return dynamic_cast<CMainFrame*>(m_app->m_pMainWnd); }
    CPictavoDoc* ActiveDoc() const { return dynamic_cast<CPictavoDoc*>(Frame()->GetActiveDocument()); }
    CPictavoView* ActiveView() const { return dynamic_cast<CPictavoView*>(Frame()->GetActiveView()); }
    // Runs what is posted: deferred commands, zero timers, layout.
    static void Pump()
    {
        // Several rounds, because handling one event may post another.
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
    }
    std::vector<CDocument*> Documents() const { return m_app->GetAllDocuments(); }
    bool Send(UINT id) { return Frame()->SendCommand(id); }
    CCmdUI Query(UINT id) { return Frame()->QueryCommand(id); }

    // Opens path through File > Open.
    CPictavoDoc* OpenThroughDialog(const std::string& path)
    {
        // Queued before the command, which takes its answer while it runs. An answer left over
        // from earlier would be taken first.
        m_files.answers.push_back(path);
        Send(ID_FILE_OPEN);
        // This is whatever document is active afterwards: after a failed open it is null only if
        // no other document is active.
        return ActiveDoc();
    }

    // Writes a 24-bit BMP whose pixel (x, y) is colour(x, y) (0x00BBGGRR).
    std::string WriteBmp(const std::string& name, int width, int height, const std::function<DWORD(int, int)>& colour)
    {
        CDibImage image;
        // Failures here are recorded without ending the test, because a function that returns a
        // value cannot use the ASSERT forms.
        EXPECT_TRUE(image.CreateBlank(width, height, 24));
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                const DWORD value = colour(x, y);
                image.WritePixel(x, y, &value);
            }
        const std::string path = Path(name);
        EXPECT_TRUE(image.Save(path));
        return path;
    }
    std::string WriteUniformBmp(const std::string& name, int width, int height, DWORD colour)
    {
        return WriteBmp(name, width, height, [colour](int, int) { return colour; });
    }

    static DWORD Pixel(const CDibImage& image, int x, int y)
    {
        // Zero is the result if the read stores nothing, so black alone does not prove a
        // successful read.
        DWORD value = 0;
        image.ReadPixel(x, y, &value);
        return value;
    }

    // Declared first and so destroyed last: the folder is removed only after the application and
    // the scripts are gone.
    QTemporaryDir m_dir;
    CBoxScript m_boxes;
    CFileDialogScript m_files;
    std::unique_ptr<CPictavoApp> m_app;
};
