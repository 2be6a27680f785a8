// The file dialogs: Open, Save As, and the framework's save dialog of Save,
// with the checks the system's dialogs make after the user typed a name.
#pragma once

#include <QString>

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

struct CFileDialogRequest {
    bool bOpen = true;                                        // open mode; false: save mode
    std::string strTitle;                                     // empty: "Open" or "Save As" by the mode
    std::string strInitialName;                               // proposed file name or path
    std::vector<std::pair<std::string, std::string>> filters; // (name, pattern)
    std::string strDefaultExt;                                // appended ("." + ext) to a name without extension
    bool bOverwritePrompt = false;                            // ask before replacing an existing file
    bool bPathMustExist = false;                              // the folder of the name must exist
    int nFilterIndex = 0;                                     // the type shown first
    int* pChosenFilter = nullptr;                             // gets the type chosen, when given
};

// Shows the dialog and gives the chosen absolute path, or nothing when the
// user cancels. After the dialog the default extension is added, a missing
// folder is reported and an existing file is confirmed; a refusal shows the
// dialog again with the typed name.
std::optional<std::string> RunFileDialog(const CFileDialogRequest& request);

// Test hook: while set, it stands in for the dialog window and returns what
// the user "typed" (nothing for Cancel); the checks above still run.
using FileDialogHook = std::function<std::optional<std::string>(const CFileDialogRequest&)>;
void SetFileDialogHook(FileDialogHook hook);

class QFileDialog;

// The folder of the file last chosen in a file dialog ("LastFolder" of
// "Settings"), or empty.
QString LastFileDialogFolder();

// Sets up the toolkit's dialog for request: mode, title ("Open" or "Save
// As" when the request names none), the file types under the names the
// program gives them ("All Files (*.*)" lists every file, those without a
// dot too), the proposed name's folder or else lastFolder, and a size at
// which its columns read in full.
void PrepareFileDialog(QFileDialog& dialog, const CFileDialogRequest& request, const QString& lastFolder);

// While it lives, what the toolkit's own dialogs keep of themselves (last
// folder, history, column widths, otherwise written to the shared
// QtProject.conf) goes to a folder of its own, removed with it: the program
// keeps nothing outside its own settings.
class CToolkitSettingsScope {
public:
    CToolkitSettingsScope();
    ~CToolkitSettingsScope();
    CToolkitSettingsScope(const CToolkitSettingsScope&) = delete;
    CToolkitSettingsScope& operator=(const CToolkitSettingsScope&) = delete;

private:
    QString m_strNative;
    QString m_strIni;
    QString m_strFolder;
};

// Splits a filter resource "Name|pattern|Name|pattern|" into pairs.
std::vector<std::pair<std::string, std::string>> ParseFilterString(const std::string& filter);
// Adds "." + ext to name when its file name has no extension.
std::string AppendDefaultExtension(const std::string& name, const std::string& ext);
