// The application object: start-up of the browser process (temporary marker file, command line,
// settings store, the browser engine, the test scheme, the file association of project files,
// the main window) and its shut-down in reverse, around the Qt event loop.
#pragma once

#include <QPointer>
#include <cstdint>
#include <functional>
#include <memory>

#include "browser/recenturllist.h"
#include "foundation/arrays.h"
#include "foundation/files.h"
#include "foundation/md5.h"
#include "foundation/text.h"
#include "platform/web/webengine.h"

class CCefApplication;
class CInstanceActivationServer;
class CProfile;
class QApplication;
class QMainWindow;

// ---- Process-wide values of the browser process ----

extern CWideText g_ExePath;            // full path of the executable
extern CWideText g_ExeFolder;          // its folder, ending in '/'
extern CWideText g_AppTempFolder;      // the program's private temporary folder, ending in '/'
extern CNamedFile g_ProcessMarkerFile;  // this process's marker file, open from start-up to exit
extern CTextArray g_PendingOpenFiles;  // project files named on the command line, in order
extern int g_ScanDelayMs;              // wait of a saved page after loading before its check
constexpr int kOffscreenWindowClassChars = 100;
extern char16_t g_OffscreenWindowClass[kOffscreenWindowClassChars];  // string 110
extern uint32_t g_ModuleVersion;       // packed version, one byte per part
extern CWideText g_VersionText;        // its compact text ("2.1")
extern uint8_t g_ExeMd5[kMd5DigestBytes];  // MD5 of the executable file
extern int g_OffscreenRendering;       // 0 not asked yet, 1 on

// Always true: work views render their browser off-screen.
bool IsOffscreenRenderingEnabled();

class CCheckerApp;

// Makes the main window and queues its start-up continuation; null when it cannot be made. The
// program installs the one that makes the main frame; without one a plain window stands in.
using MainWindowFactory = std::function<QMainWindow*(CCheckerApp& app)>;
void SetMainWindowFactory(MainWindowFactory factory);

class CCheckerApp final {
public:
    CCheckerApp();
    ~CCheckerApp();
    CCheckerApp(const CCheckerApp&) = delete;
    CCheckerApp& operator=(const CCheckerApp&) = delete;

    // The life of the process: start-up, the event loop, shut-down; the process's exit code.
    int Main(int argc, char** argv);

    // Start-up; false ends the process (ExitInstance runs then too).
    bool InitInstance();
    // Shut-down; returns the exit code.
    int ExitInstance();
    // The event loop.
    int Run();

    // The option pass over the arguments after the first: project files into g_PendingOpenFiles.
    bool ParseCommandLine(const CTextArray& args);
    // Digest and version of the executable, the activation channel, the main window and its
    // start-up continuation.
    bool CreateMainWindow();

    CRecentUrlList& GetRecentUrlList() { return m_recentUrls; }
    QMainWindow* GetMainWindow() const;
    // The engine settings of start-up (language, no disk cache, logging off).
    const CWebEngineSettings& GetBrowserSettings() const { return m_browserSettings; }
    CCefApplication* GetCefApplication() const { return m_cefApp.get(); }

    // The main frame and the evaluation pane take their high-colour images.
    bool m_highColorImages = true;

private:
    void ActivateMainWindow(uint32_t wParam, uint32_t lParam);
    void OnFrameStartup();

    int m_argc = 0;
    char** m_argv = nullptr;
    CWebEngineSettings m_browserSettings;
    std::unique_ptr<CInstanceActivationServer> m_messageWindow;
    CRecentUrlList m_recentUrls;
    // The list is written back only by a process that read it.
    bool m_recentUrlsRead = false;
    std::unique_ptr<CCefApplication> m_cefApp;
    std::unique_ptr<QApplication> m_qtApp;
    std::unique_ptr<CProfile> m_appProfile;
    QPointer<QMainWindow> m_mainWindow;
    bool m_engineStarted = false;
    int m_exitCode = 0;
};

extern CCheckerApp g_CheckerApp;
