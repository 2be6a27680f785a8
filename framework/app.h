// The application object of the document/view framework: start-up and the
// command line, the document templates, opening files, the recent-file list
// and the per-user settings, printer set-up and exit.
#pragma once

#include "cmdtarget.h"

#include <QStringList>

#include <functional>
#include <memory>
#include <string>
#include <vector>

class CDocTemplate;
class CDocument;
class CMDIFrameWnd;
class CRecentFileList;
class QPrinter;
class QSettings;

// The parsed command line. Only an argument with a leading '-' is an option
// ("-p", "-pt", "-Unregister", case-insensitive): every absolute path starts
// with '/'.
class CCommandLineInfo {
public:
    enum ShellCommand { FileNew, FileOpen, FilePrint, FilePrintTo, FileNothing, AppUnregister };

    // One argument; flag is set when it was an option (without its '-').
    virtual void ParseParam(const std::string& param, bool flag, bool last);
    virtual ~CCommandLineInfo() = default;

    ShellCommand m_nShellCommand = FileNew;
    std::string m_strFileName;
    std::string m_strPrinterName;
    std::string m_strDriverName;
    std::string m_strPortName;

private:
    int m_nPrintToArgs = 0;
};

class CWinApp : public CCmdTarget {
public:
    CWinApp();
    ~CWinApp() override;
    CWinApp(const CWinApp&) = delete;
    CWinApp& operator=(const CWinApp&) = delete;

    // The arguments after the program name.
    void SetCommandLine(const QStringList& arguments) { m_arguments = arguments; }
    const QStringList& GetCommandLine() const { return m_arguments; }

    // TRUE to run the event loop, FALSE to end at once.
    virtual BOOL InitInstance() { return TRUE; }
    // Writes the settings back (unless they were just removed); the exit
    // code.
    virtual int ExitInstance();
    // The event loop until the main window closes, then ExitInstance.
    int Run();

    // Settings live in the per-user store under organisation key and the
    // application title (string 57344).
    void SetRegistryKey(const std::string& key);
    // Reads the recent-file list (mruCount entries) and "PreviewPages".
    void LoadStdProfileSettings(int mruCount = 4);
    void SaveStdProfileSettings();
    std::unique_ptr<QSettings> OpenSettings() const;
    // Removes the program's settings (and the organisation key when empty).
    bool Unregister();

    void AddDocTemplate(CDocTemplate* documentTemplate); // takes ownership
    CDocTemplate* GetFirstDocTemplate() const;
    std::vector<CDocTemplate*> GetDocTemplates() const;
    std::vector<CDocument*> GetAllDocuments() const;
    int GetOpenDocumentCount() const;

    // Opens path (quotes stripped, made absolute); an already-open document
    // of that file is activated instead. Null on failure; a failed entry is
    // removed from the recent-file list.
    virtual CDocument* OpenDocumentFile(const std::string& path);
    void AddToRecentFileList(const std::string& path);
    CRecentFileList* GetRecentFileList() const { return m_pRecentFileList.get(); }

    // Asks about every modified document; false when one answer stops it.
    bool SaveAllModified();
    void CloseAllDocuments();

    void ParseCommandLine(CCommandLineInfo& info);
    // Carries out the command line; FALSE ends the program.
    BOOL ProcessShellCommand(CCommandLineInfo& info);
    const CCommandLineInfo* GetShellCommand() const { return m_pCmdInfo; }
    // The exit status of a run that InitInstance ended: 0 when the command
    // line's job (printing a file, removing the settings) was done, 1 when
    // it failed (the file did not open or print, the settings stayed) or
    // the program could not start.
    int GetEndedRunExitCode() const { return m_bShellJobDone ? 0 : 1; }

    // The printer of print jobs and print set-up; the "pt" option's printer
    // once set.
    QPrinter* GetPrinter();
    // Test hook: every print job writes this PDF file instead of printing.
    static void SetPrintToFileForTests(const std::string& pdfPath);

    CMDIFrameWnd* m_pMainWnd = nullptr; // owned
    int m_nCmdShow = 1;                 // 0 hidden, 1 normal
    int m_nNumPreviewPages = 0;
    bool m_bPrintFailed = false; // the last print job could not be printed
    std::string m_strRegistryKey;
    std::string m_strProfileName;

protected:
    void OnFilePrintSetup();
    void OnAppExit();
    void OnOpenRecentFile(UINT id);
    void OnUpdateRecentFileMenu(CCmdUI* cmdUI);

private:
    QStringList m_arguments;
    std::vector<std::unique_ptr<CDocTemplate>> m_templates;
    std::unique_ptr<CRecentFileList> m_pRecentFileList;
    std::unique_ptr<QPrinter> m_pPrinter;
    const CCommandLineInfo* m_pCmdInfo = nullptr;
    bool m_bSettingsRemoved = false;
    bool m_bShellJobDone = false;
};

// The one application object of the process, or null.
CWinApp* AfxGetApp();
CMDIFrameWnd* AfxGetMainWnd();

// Strips surrounding double quotes and makes the path absolute.
std::string NormalizeDocumentPath(const std::string& path);
