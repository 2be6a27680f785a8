/*
 * Holds the one application object: it reads the command line, opens documents through the first
 * template, and keeps settings and the recent file list between runs. Arguments are first gathered
 * into a CCommandLineInfo and then carried out by ProcessShellCommand, whose result says whether
 * the program goes on to its window. The registry key must be set before settings are loaded,
 * since it decides where they are stored. Documents belong to the templates, the templates to the
 * application, and the destructor takes them down after the windows. Removing the settings also
 * stops the final save, which would bring them back.
 */
#include "app.h"

#include "../platform/stringtable.h"
#include "../res/commands.h"
#include "../res/resource.h"
#include "doctemplate.h"
#include "document.h"
#include "errors.h"
#include "mdiframewnd.h"
#include "msgbox.h"
#include "printdialogs.h"
#include "recentfiles.h"
#include "view.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QPrinter>
#include <QSettings>

#include <filesystem>

namespace {

// Set by the constructor and cleared by the destructor, so AfxGetApp gives null outside the
// object's life.
CWinApp* g_pApp = nullptr;
// When not empty, GetPrinter sends its output to this PDF file.
std::string g_strPrintToFile;

bool EqualsIgnoringCase(const std::string& a, const char* b)
{
    return QString::fromStdString(a).compare(QLatin1String(b), Qt::CaseInsensitive) == 0;
}

// Equal text settles it without touching the disk. Otherwise the file system is asked, so two
// spellings or a link to one file count as the same. A path that does not exist gives an error and
// so false.
bool SameFile(const std::string& a, const std::string& b)
{
    if (a == b)
        return true;
    std::error_code error;
    return std::filesystem::equivalent(a, b, error) && !error;
}

} // namespace

CWinApp* AfxGetApp()
{
    return g_pApp;
}

CMDIFrameWnd* AfxGetMainWnd()
{
    return g_pApp ? g_pApp->m_pMainWnd : nullptr;
}

// Gives one absolute, cleaned spelling for a path, relative ones being taken from the current
// folder. From /home, "a/../b.txt" in quotes becomes /home/b.txt.
std::string NormalizeDocumentPath(const std::string& path)
{
    std::string name = path;
    // The length is tested so that a single quote mark is not taken for both ends of a pair.
    if (name.size() >= 2 && name.front() == '"' && name.back() == '"')
        name = name.substr(1, name.size() - 2);
    // Empty stays empty, which OpenDocumentFile takes as nothing to open.
    if (name.empty())
        return name;
    return QDir::cleanPath(QFileInfo(QString::fromStdString(name)).absoluteFilePath()).toStdString();
}

// Takes the arguments one at a time and relies on their order. The first one that is not a flag is
// the file; later ones count just after pt. So "-pt a.txt Laser" prints a.txt on Laser.
void CCommandLineInfo::ParseParam(const std::string& param, bool flag, bool /*last*/)
{
    if (flag) {
        if (EqualsIgnoringCase(param, "pt")) {
            m_nShellCommand = FilePrintTo;
            m_nPrintToArgs = 0;
        } else if (EqualsIgnoringCase(param, "p")) {
            m_nShellCommand = FilePrint;
        } else if (EqualsIgnoringCase(param, "Unregister") || EqualsIgnoringCase(param, "Unregserver")) {
            m_nShellCommand = AppUnregister;
        }
        return;
    }
    if (m_strFileName.empty()) {
        m_strFileName = param;
        // A print flag given before the file must survive, so the command changes to opening just
        // if nothing else was asked for. A flag after the file replaces the opening.
        if (m_nShellCommand == FileNew)
            m_nShellCommand = FileOpen;
        return;
    }
    if (m_nShellCommand == FilePrintTo) {
        // After the file: printer, driver, port.
        if (m_nPrintToArgs == 0)
            m_strPrinterName = param;
        else if (m_nPrintToArgs == 1)
            m_strDriverName = param;
        else if (m_nPrintToArgs == 2)
            m_strPortName = param;
        ++m_nPrintToArgs;
    }
}

CWinApp::CWinApp()
{
    // Set first, so that code reached from the rest of the constructor can find the application.
    g_pApp = this;
    m_strProfileName = LoadStringText(IDS_APP_TITLE);
    MapCommand(ID_FILE_PRINT_SETUP, [this] { OnFilePrintSetup(); });
    MapCommand(ID_APP_EXIT, [this] { OnAppExit(); });
    MapCommandRange(ID_FILE_MRU_FIRST, ID_FILE_MRU_LAST, [this](UINT id) { OnOpenRecentFile(id); });
    MapUpdateRange(ID_FILE_MRU_FIRST, ID_FILE_MRU_LAST, [this](CCmdUI* ui) { OnUpdateRecentFileMenu(ui); });
}

CWinApp::~CWinApp()
{
    // Windows first: they refer to the documents of the templates.
    if (m_pMainWnd) {
        // GetAllDocuments returns a copy of the pointers, so closing a document does not upset the
        // loop.
        for (CDocument* document : GetAllDocuments()) {
            document->m_bAutoDelete = true;
            document->OnCloseDocument();
        }
        delete m_pMainWnd;
        m_pMainWnd = nullptr;
    }
    m_templates.clear();
    SetAppMainWindow(nullptr);
    // Another application object may have taken the place meanwhile, and its pointer must stay.
    if (g_pApp == this)
        g_pApp = nullptr;
}

int CWinApp::ExitInstance()
{
    // After Unregister a save would create the settings again that it has just removed.
    if (!m_bSettingsRemoved)
        SaveStdProfileSettings();
    return 0;
}

int CWinApp::Run()
{
    QApplication::exec();
    return ExitInstance();
}

void CWinApp::SetRegistryKey(const std::string& key)
{
    m_strRegistryKey = key;
}

// Makes a new object for each use. Its place follows from the registry key and the profile name,
// so both must be set by then.
std::unique_ptr<QSettings> CWinApp::OpenSettings() const
{
    return std::make_unique<QSettings>(QString::fromStdString(m_strRegistryKey),
                                       QString::fromStdString(m_strProfileName));
}

void CWinApp::LoadStdProfileSettings(int mruCount)
{
    m_pRecentFileList = std::make_unique<CRecentFileList>(mruCount, "Recent File List", "File%d", 30);
    auto settings = OpenSettings();
    m_pRecentFileList->ReadList(*settings);
    m_nNumPreviewPages = settings->value(QStringLiteral("Settings/PreviewPages"), 0).toInt();
}

// Does nothing if the settings were not loaded in this run, as default values would otherwise
// overwrite the stored ones.
void CWinApp::SaveStdProfileSettings()
{
    if (!m_pRecentFileList)
        return;
    auto settings = OpenSettings();
    m_pRecentFileList->WriteList(*settings);
    settings->setValue(QStringLiteral("Settings/PreviewPages"), m_nNumPreviewPages);
    settings->sync();
}

// Empties the settings, then removes their file and, if possible, its folder. True means that the
// clearing and the removal both worked; a file that was not there counts as removed, and the
// folder does not affect the result.
bool CWinApp::Unregister()
{
    m_bSettingsRemoved = true;
    auto settings = OpenSettings();
    const QString fileName = settings->fileName();
    settings->clear();
    settings->sync();
    const bool cleared = settings->status() == QSettings::NoError;
    // The settings object is destroyed before the file is removed, as it could otherwise write the
    // file anew. The file's name was fetched above for this reason.
    settings.reset();
    bool removed = true;
    QFileInfo file(fileName);
    if (file.exists())
        removed = QFile::remove(fileName);
    // The organisation's folder goes too when nothing else is left in it.
    QDir folder = file.absoluteDir();
    // The name must match the registry key, so a shared folder that happens to be empty is left
    // standing.
    if (folder.exists() && folder.dirName() == QString::fromStdString(m_strRegistryKey)
        && folder.isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System))
        folder.rmdir(folder.absolutePath());
    return cleared && removed;
}

// Takes ownership: the template is deleted with the list in the destructor. The first one added is
// the one that opens files.
void CWinApp::AddDocTemplate(CDocTemplate* documentTemplate)
{
    m_templates.emplace_back(documentTemplate);
}

CDocTemplate* CWinApp::GetFirstDocTemplate() const
{
    return m_templates.empty() ? nullptr : m_templates.front().get();
}

std::vector<CDocTemplate*> CWinApp::GetDocTemplates() const
{
    std::vector<CDocTemplate*> result;
    for (const auto& documentTemplate : m_templates)
        result.push_back(documentTemplate.get());
    return result;
}

// A snapshot in the order of the templates. Callers may close documents while walking it, but a
// pointer in it is not kept alive.
std::vector<CDocument*> CWinApp::GetAllDocuments() const
{
    std::vector<CDocument*> result;
    for (const auto& documentTemplate : m_templates)
        for (CDocument* document : documentTemplate->GetDocuments())
            result.push_back(document);
    return result;
}

int CWinApp::GetOpenDocumentCount() const
{
    return int(GetAllDocuments().size());
}

// A file that is already open is brought to the front instead of being loaded twice. Null means an
// empty path, no template, or a failed opening.
CDocument* CWinApp::OpenDocumentFile(const std::string& path)
{
    const std::string name = NormalizeDocumentPath(path);
    if (name.empty())
        return nullptr;
    for (CDocument* document : GetAllDocuments()) {
        // A document not saved yet has no path and cannot match.
        if (!document->GetPathName().empty() && SameFile(document->GetPathName(), name)) {
            if (!document->GetViews().empty() && m_pMainWnd)
                if (CMDIChildWnd* frame = document->GetViews().front()->GetParentFrame())
                    m_pMainWnd->MDIActivate(frame);
            return document;
        }
    }
    CDocTemplate* documentTemplate = GetFirstDocTemplate();
    return documentTemplate ? documentTemplate->OpenDocumentFile(name) : nullptr;
}

void CWinApp::AddToRecentFileList(const std::string& path)
{
    if (m_pRecentFileList)
        m_pRecentFileList->Add(path);
}

// Stops at the first document that does not agree, and those before it may have been saved by
// then. False means that the caller must not close.
bool CWinApp::SaveAllModified()
{
    for (CDocument* document : GetAllDocuments())
        if (!document->SaveModified())
            return false;
    return true;
}

void CWinApp::CloseAllDocuments()
{
    for (CDocument* document : GetAllDocuments())
        document->OnCloseDocument();
}

void CWinApp::ParseCommandLine(CCommandLineInfo& info)
{
    for (int i = 0; i < m_arguments.size(); ++i) {
        const std::string argument = m_arguments[i].toStdString();
        const bool last = i + 1 == m_arguments.size();
        // A lone dash is too short to be a flag and is passed on as a file name.
        if (argument.size() > 1 && argument[0] == '-')
            info.ParseParam(argument.substr(1), true, last);
        else
            info.ParseParam(argument, false, last);
    }
}

// TRUE lets the program go on to its window, FALSE ends it. After FALSE, m_bShellJobDone tells
// whether a print or removal job succeeded.
BOOL CWinApp::ProcessShellCommand(CCommandLineInfo& info)
{
    // Just the pointer is kept, so info must live as long as it is used.
    m_pCmdInfo = &info;
    switch (info.m_nShellCommand) {
    case CCommandLineInfo::FileNothing:
    case CCommandLineInfo::FileNew: return TRUE;
    case CCommandLineInfo::FileOpen: {
        CDocument* document = nullptr;
        RunReportingErrors([&] { document = OpenDocumentFile(info.m_strFileName); });
        return document != nullptr;
    }
    case CCommandLineInfo::FilePrint:
    case CCommandLineInfo::FilePrintTo: {
        m_nCmdShow = 0;
        CDocument* document = nullptr;
        RunReportingErrors([&] { document = OpenDocumentFile(info.m_strFileName); });
        if (document && m_pMainWnd) {
            if (info.m_nShellCommand == CCommandLineInfo::FilePrintTo && !info.m_strPrinterName.empty())
                GetPrinter()->setPrinterName(QString::fromStdString(info.m_strPrinterName));
            // Cleared before the command runs, so that a failure seen afterwards belongs to this
            // print job. The job counts as done if the command was handled and no failure was
            // flagged.
            m_bPrintFailed = false;
            m_bShellJobDone = m_pMainWnd->SendCommand(ID_FILE_PRINT_DIRECT) && !m_bPrintFailed;
        }
        // Printing from the command line ends the program.
        return FALSE;
    }
    case CCommandLineInfo::AppUnregister: {
        const bool removed = Unregister();
        AppMessageBox(removed ? IDP_UNREGISTER_DONE : IDP_UNREGISTER_FAILED, MB_OK | MB_ICONEXCLAMATION);
        m_bShellJobDone = removed;
        return FALSE;
    }
    }
    return FALSE;
}

// Made on first use and then kept, so choices from the setup dialog last for later prints. The PDF
// target is set again on each call and so wins over them.
QPrinter* CWinApp::GetPrinter()
{
    if (!m_pPrinter)
        m_pPrinter = std::make_unique<QPrinter>(QPrinter::HighResolution);
    if (!g_strPrintToFile.empty()) {
        m_pPrinter->setOutputFormat(QPrinter::PdfFormat);
        m_pPrinter->setOutputFileName(QString::fromStdString(g_strPrintToFile));
    }
    return m_pPrinter.get();
}

void CWinApp::SetPrintToFileForTests(const std::string& pdfPath)
{
    g_strPrintToFile = pdfPath;
}

void CWinApp::OnFilePrintSetup()
{
    RunPrintDialog(*GetPrinter(), CPrintDialogKind::Setup);
}

void CWinApp::OnAppExit()
{
    if (m_pMainWnd)
        m_pMainWnd->close();
}

void CWinApp::OnOpenRecentFile(UINT id)
{
    if (!m_pRecentFileList)
        return;
    // The menu ids run in step with the list: the first id is entry 0. An id beyond the present
    // entries is ignored.
    const int index = int(id - ID_FILE_MRU_FIRST);
    if (index >= m_pRecentFileList->GetCount())
        return;
    // A copy, because opening a file may change the list. For the same reason the entry is looked
    // up again by its path below, and not removed by index.
    const std::string path = (*m_pRecentFileList)[index];
    if (!OpenDocumentFile(path)) {
        // The entry whose file did not open leaves the list; one whose
        // window could not be made stays, the file being fine.
        if (CDocTemplate* documentTemplate = GetFirstDocTemplate();
            documentTemplate && documentTemplate->WasCreateFailure())
            return;
        for (int i = 0; i < m_pRecentFileList->GetCount(); ++i)
            if ((*m_pRecentFileList)[i] == path) {
                m_pRecentFileList->Remove(i);
                break;
            }
    }
}

void CWinApp::OnUpdateRecentFileMenu(CCmdUI* cmdUI)
{
    const int index = int(cmdUI->m_nID - ID_FILE_MRU_FIRST);
    // The list is tested first, as it is null until LoadStdProfileSettings has run.
    cmdUI->Enable(m_pRecentFileList && index < m_pRecentFileList->GetCount());
}
