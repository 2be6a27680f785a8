/*
 * Runs the open and save dialogs. RunFileDialog loops: it gets a name from the hook or from
 * ShowQtDialog, completes and checks it, and asks again with that name after a refusal.
 * ShowQtDialog sets the dialog up with PrepareFileDialog inside a CToolkitSettingsScope and stores
 * the chosen folder after the scope has ended, so the next dialog can start there. The hook and
 * the settings paths are process-wide state; the scope's destructor puts the paths back.
 */
#include "filedialog.h"

#include "../platform/stringtable.h"
#include "../res/resource.h"
#include "msgbox.h"

#include "app.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHeaderView>
#include <QScreen>
#include <QSettings>
#include <QStringList>
#include <QTreeView>

#include <algorithm>

namespace {

FileDialogHook g_fileDialogHook;

// The folder of the last file chosen, kept in the program's settings.
constexpr const char* kLastFolderKey = "Settings/LastFolder";

void RememberFolder(const std::string& path)
{
    if (CWinApp* app = AfxGetApp())
        app->OpenSettings()->setValue(QLatin1String(kLastFolderKey),
                                      QFileInfo(QString::fromStdString(path)).absolutePath());
}

std::optional<std::string> ShowQtDialog(const CFileDialogRequest& request)
{
    std::optional<std::string> chosen;
    // Read before the toolkit's settings are moved aside, which moves the
    // program's with them.
    const QString folder = LastFileDialogFolder();
    {
        // Declared before the dialog and so destroyed after it: what the dialog writes on its way
        // out still goes to the temporary folder.
        CToolkitSettingsScope scope;
        QFileDialog dialog(GetAppMainWindow());
        PrepareFileDialog(dialog, request, folder);
        if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty()) {
            chosen = dialog.selectedFiles().front().toStdString();
            // A selected type that is not in the list gives -1, which becomes 0.
            if (request.pChosenFilter)
                *request.pChosenFilter =
                    std::max<int>(0, int(dialog.nameFilters().indexOf(dialog.selectedNameFilter())));
        }
    }
    // Stored here because the scope has put the settings paths back by now; inside the block the
    // folder would go to the temporary place and be removed with it.
    if (chosen)
        RememberFolder(*chosen);
    return chosen;
}

} // namespace

QString LastFileDialogFolder()
{
    CWinApp* app = AfxGetApp();
    return app ? app->OpenSettings()->value(QLatin1String(kLastFolderKey)).toString() : QString();
}

void PrepareFileDialog(QFileDialog& dialog, const CFileDialogRequest& request, const QString& lastFolder)
{
    // A dialog is never named after the program alone: without a title of
    // its own it says what it does.
    const std::string title = !request.strTitle.empty()
                                  ? request.strTitle
                                  : LoadStringText(request.bOpen ? IDS_OPEN_TITLE : IDS_SAVE_AS_TITLE);
    dialog.setWindowTitle(QString::fromStdString(title));
    dialog.setAcceptMode(request.bOpen ? QFileDialog::AcceptOpen : QFileDialog::AcceptSave);
    dialog.setFileMode(request.bOpen ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
    // The overwrite question and the extension are ours, after the dialog.
    dialog.setOption(QFileDialog::DontConfirmOverwrite, true);
    // Each type shows under the program's own name; the toolkit reads its
    // patterns from a last pair of brackets, which it then hides. So "*.*"
    // can list every file, also those without a dot.
    dialog.setOption(QFileDialog::HideNameFilterDetails, true);
    QStringList filters;
    for (const auto& [name, pattern] : request.filters) {
        // Several patterns are separated by ';' in the program's filters and
        // by spaces in the toolkit's.
        const QString qtPattern = pattern == "*.*"
                                      ? QStringLiteral("*")
                                      : QString::fromStdString(pattern).replace(QLatin1Char(';'), QLatin1Char(' '));
        // For example, the name "Images" with "*.bmp;*.dib" gives "Images (*.bmp *.dib)".
        filters << QStringLiteral("%1 (%2)").arg(QString::fromStdString(name), qtPattern);
    }
    if (!filters.isEmpty()) {
        dialog.setNameFilters(filters);
        if (request.nFilterIndex > 0 && request.nFilterIndex < filters.size())
            dialog.selectNameFilter(filters[request.nFilterIndex]);
    }
    // An absolute proposal brings its own folder; a bare name such as "pic.bmp" opens in the last
    // folder, if that still exists. The folder is set before the file is selected, because a bare
    // name is looked up in the dialog's current folder.
    const QFileInfo initial(QString::fromStdString(request.strInitialName));
    if (!request.strInitialName.empty() && initial.isAbsolute())
        dialog.setDirectory(initial.absolutePath());
    else if (!lastFolder.isEmpty() && QFileInfo(lastFolder).isDir())
        dialog.setDirectory(lastFolder);
    if (!request.strInitialName.empty())
        dialog.selectFile(initial.fileName());

    // Wide enough for the name, size, type and date columns in full, within
    // the screen.
    if (QTreeView* list = dialog.findChild<QTreeView*>(QStringLiteral("treeView"))) {
        QHeaderView* header = list->header();
        header->setStretchLastSection(false);
        header->setSectionResizeMode(QHeaderView::ResizeToContents);
        header->setSectionResizeMode(0, QHeaderView::Stretch);
    }
    const QScreen* screen = GetAppMainWindow() ? GetAppMainWindow()->screen() : QGuiApplication::primaryScreen();
    const QSize room = screen ? screen->availableGeometry().size() * 9 / 10 : QSize(1024, 768);
    // Aims at 900 by 560 but stays within nine tenths of the available screen: with 800 by 600
    // available, room is 720 by 540 and the dialog gets that size.
    dialog.resize(QSize(900, 560).boundedTo(room).expandedTo(dialog.minimumSizeHint().boundedTo(room)));
}

CToolkitSettingsScope::CToolkitSettingsScope()
{
    // The folders the settings go to now, read back from where a settings
    // file of the toolkit's name would be.
    m_strNative =
        QFileInfo(QSettings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("QtProject")).fileName())
            .absolutePath();
    m_strIni = QFileInfo(QSettings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("QtProject")).fileName())
                   .absolutePath();
    // Process id and object address keep the folder's name apart from that of another running
    // instance or another live scope.
    m_strFolder = QDir::tempPath() + QStringLiteral("/imagora-toolkit-")
                  + QString::number(QCoreApplication::applicationPid()) + QStringLiteral("-")
                  + QString::number(reinterpret_cast<quintptr>(this), 16);
    QDir().mkpath(m_strFolder);
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, m_strFolder);
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, m_strFolder);
}

CToolkitSettingsScope::~CToolkitSettingsScope()
{
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, m_strNative);
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, m_strIni);
    QDir(m_strFolder).removeRecursively();
}

void SetFileDialogHook(FileDialogHook hook)
{
    g_fileDialogHook = std::move(hook);
}

// Collects the parts between the bars, then pairs them up. "Images|*.bmp|All|*.*|" gives four
// parts and two pairs. A last part without a closing bar still counts; a name left without a
// pattern is dropped, and so is a pair whose name is empty.
std::vector<std::pair<std::string, std::string>> ParseFilterString(const std::string& filter)
{
    std::vector<std::string> parts;
    std::string current;
    for (char c : filter) {
        if (c == '|') {
            parts.push_back(current);
            current.clear();
        } else {
            current += c;
        }
    }
    if (!current.empty())
        parts.push_back(current);
    std::vector<std::pair<std::string, std::string>> result;
    for (std::size_t i = 0; i + 1 < parts.size(); i += 2)
        if (!parts[i].empty())
            result.emplace_back(parts[i], parts[i + 1]);
    return result;
}

// Looks for a dot in the last path component only: with "bmp", "/a.b/pic" becomes "/a.b/pic.bmp",
// while "pic.old" and "pic." stay as they are.
std::string AppendDefaultExtension(const std::string& name, const std::string& ext)
{
    if (ext.empty())
        return name;
    const std::size_t slash = name.find_last_of('/');
    const std::string fileName = slash == std::string::npos ? name : name.substr(slash + 1);
    if (fileName.find('.') != std::string::npos)
        return name;
    return name + "." + ext;
}

std::optional<std::string> RunFileDialog(const CFileDialogRequest& request)
{
    CFileDialogRequest current = request;
    // Preset so that the caller finds the proposed index there after Cancel, or when the hook sets
    // none.
    if (request.pChosenFilter)
        *request.pChosenFilter = request.nFilterIndex;
    for (;;) {
        std::optional<std::string> typed = g_fileDialogHook ? g_fileDialogHook(current) : ShowQtDialog(current);
        if (!typed || typed->empty())
            return std::nullopt;
        // The extension is added before the checks, so the questions below concern the completed
        // name: "pic" with "bmp" asks about "pic.bmp". A relative name is then resolved against
        // the working directory.
        std::string name = request.bOpen ? *typed : AppendDefaultExtension(*typed, request.strDefaultExt);
        name = QFileInfo(QString::fromStdString(name)).absoluteFilePath().toStdString();
        // A refused name becomes the next proposal, already absolute, so that its folder is
        // proposed with it.
        current.strInitialName = name;
        const QFileInfo info(QString::fromStdString(name));
        if (request.bPathMustExist && !info.absoluteDir().exists()) {
            AppMessageBox(FormatString(LoadStringText(IDS_FOLDER_MISSING), name), MB_OK | MB_ICONEXCLAMATION);
            continue;
        }
        if (request.bOverwritePrompt && info.exists()) {
            const int answer =
                AppMessageBox(FormatString(LoadStringText(IDS_REPLACE_EXISTING), name), MB_YESNO | MB_ICONEXCLAMATION);
            if (answer != IDYES)
                continue;
        }
        return name;
    }
}
