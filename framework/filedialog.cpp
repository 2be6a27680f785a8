#include "filedialog.h"

#include "../platform/stringtable.h"
#include "../res/resource.h"
#include "msgbox.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QStringList>

namespace {

FileDialogHook g_fileDialogHook;

std::optional<std::string> ShowQtDialog(const CFileDialogRequest& request)
{
    QFileDialog dialog(GetAppMainWindow(), QString::fromStdString(request.strTitle));
    dialog.setAcceptMode(request.bOpen ? QFileDialog::AcceptOpen : QFileDialog::AcceptSave);
    dialog.setFileMode(request.bOpen ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
    // The overwrite question and the extension are ours, after the dialog.
    dialog.setOption(QFileDialog::DontConfirmOverwrite, true);
    QStringList filters;
    for (const auto& [name, pattern] : request.filters) {
        // A "*.*" pattern means every file here, also those without a dot.
        const QString qtPattern = pattern == "*.*" ? QStringLiteral("*") : QString::fromStdString(pattern);
        QString qtName = QString::fromStdString(name);
        const int bracket = qtName.indexOf('(');
        if (bracket > 0)
            qtName = qtName.left(bracket).trimmed();
        filters << QStringLiteral("%1 (%2)").arg(qtName, qtPattern);
    }
    if (!filters.isEmpty())
        dialog.setNameFilters(filters);
    if (!request.strInitialName.empty()) {
        const QFileInfo initial(QString::fromStdString(request.strInitialName));
        if (initial.isAbsolute())
            dialog.setDirectory(initial.absolutePath());
        dialog.selectFile(initial.fileName());
    }
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    return dialog.selectedFiles().front().toStdString();
}

} // namespace

void SetFileDialogHook(FileDialogHook hook)
{
    g_fileDialogHook = std::move(hook);
}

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
    for (;;) {
        std::optional<std::string> typed = g_fileDialogHook ? g_fileDialogHook(current) : ShowQtDialog(current);
        if (!typed || typed->empty())
            return std::nullopt;
        std::string name = request.bOpen ? *typed : AppendDefaultExtension(*typed, request.strDefaultExt);
        name = QFileInfo(QString::fromStdString(name)).absoluteFilePath().toStdString();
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
