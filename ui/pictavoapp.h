// The application object: start-up, which assembles the document, its
// window and view and the main frame into the program, the command line, and
// the commands that concern no single document (About, Open, Close All,
// Channel Combining).
#pragma once

#include "../framework/app.h"

class CPictavoApp : public CWinApp {
public:
    CPictavoApp();

    BOOL InitInstance() override;

    // Size of the blank picture a new document starts with; the document
    // template hands it to every document it makes.
    int m_nNewWidth = 600;
    int m_nNewHeight = 800;

private:
    void OnAppAbout();
    void OnFileOpen();
    void OnCloseAll();
    void OnChannelCombining();
    void OnUpdateNeedsDocument(CCmdUI* cmdUI);

    CCommandLineInfo m_cmdInfo;
};
