#include "browser/checkerapp.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QMainWindow>
#include <QProcess>
#include <QStandardPaths>
#include <QTimer>
#include <unistd.h>

#include <string>

#include "browser/cefapplication.h"
#include "browser/instancechannel.h"
#include "browser/startup.h"
#include "browser/testscheme.h"
#include "foundation/profile.h"
#include "platform/qtuiseam.h"
#include "platform/uilanguage.h"
#include "resources/resources.h"

#ifndef KST_FILE_VERSION
#define KST_FILE_VERSION "0.0.0.0"
#endif

CWideText g_ExePath;
CWideText g_ExeFolder;
CWideText g_AppTempFolder;
CNamedFile g_ProcessMarkerFile;
CTextArray g_PendingOpenFiles(100);
int g_ScanDelayMs = kDefaultScanDelayMs;
char16_t g_OffscreenWindowClass[kOffscreenWindowClassChars];
uint32_t g_ModuleVersion = 0;
CWideText g_VersionText;
uint8_t g_ExeMd5[kMd5DigestBytes];
int g_OffscreenRendering = 0;

CCheckerApp g_CheckerApp;

bool IsOffscreenRenderingEnabled()
{
    if (g_OffscreenRendering == 0)
        g_OffscreenRendering = 1;
    return true;
}

namespace {

constexpr unsigned kOffscreenWindowClassId = 110;
constexpr char16_t kRecentUrlSection[] = u"Recent URL List";

// The engine's own log stays off (it would go to the terminal).
void DisableEngineLogging()
{
    QByteArray flags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
    for (const char* flag : {"--disable-logging", "--log-level=3"}) {
        if (!flags.split(' ').contains(flag)) {
            if (!flags.isEmpty())
                flags += ' ';
            flags += flag;
        }
    }
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", flags);
}

CWideText ReadExecutablePath()
{
    std::string buffer(4096, '\0');
    const ssize_t n = readlink("/proc/self/exe", buffer.data(), buffer.size() - 1);
    if (n <= 0)
        return CWideText();
    buffer.resize(size_t(n));
    return WidePath(buffer);
}

// Tools are looked up on the path and started on their own; start-up does not wait for them.
void RunDesktopTool(const std::string& program, const std::vector<std::string>& args)
{
    const QString path = QStandardPaths::findExecutable(QString::fromStdString(program));
    if (path.isEmpty())
        return;
    QStringList arguments;
    for (const std::string& arg : args)
        arguments << QString::fromStdString(arg);
    QProcess::startDetached(path, arguments);
}

}  // namespace

namespace {

MainWindowFactory& MainWindowMaker()
{
    static MainWindowFactory factory;
    return factory;
}

}  // namespace

void SetMainWindowFactory(MainWindowFactory factory) { MainWindowMaker() = std::move(factory); }

CCheckerApp::CCheckerApp() : m_recentUrls(0, kRecentUrlSection, u"URL%d", 25, 30) {}

CCheckerApp::~CCheckerApp() = default;

int CCheckerApp::Main(int argc, char** argv)
{
    m_argc = argc;
    m_argv = argv;
    if (!InitInstance()) {
        m_exitCode = 1;
        return ExitInstance();
    }
    m_exitCode = Run();
    return ExitInstance();
}

bool CCheckerApp::InitInstance()
{
    // The engine application object; its custom schemes must exist before the QApplication.
    if (!m_cefApp)
        m_cefApp = std::make_unique<CCefApplication>();
    if (!QCoreApplication::instance()) {
        DisableEngineLogging();
        WebEnginePreInit([this](CSchemeRegistrar& registrar) { m_cefApp->OnRegisterCustomSchemes(registrar); });
    }

    // The framework.
    KstRegisterMainResources();
    if (!QCoreApplication::instance()) {
        static int argc = 1;
        static char name[] = "kestrane";
        static char* fallback[] = {name, nullptr};
        if (!m_argv) {
            m_argc = argc;
            m_argv = fallback;
        }
        m_qtApp = std::make_unique<QApplication>(m_argc, m_argv);
    }
    // Korean whatever the system's language, Qt's own dialogs and the engine's texts too.
    InstallKoreanLanguage();
    QCoreApplication::setOrganizationName(QStringLiteral("Halvorix"));
    QCoreApplication::setApplicationName(QStringLiteral("Kestrane"));
    QGuiApplication::setDesktopFileName(QStringLiteral("Halvorix.Kestrane"));
    InstallQtUiSeam();

    g_ExePath = ReadExecutablePath();
    g_ExeFolder = g_ExePath;
    const int slash = g_ExeFolder.ReverseFindOneOf(u"/");
    if (slash >= 0)
        g_ExeFolder.Assign(g_ExePath, slash + 1);
    else
        g_ExeFolder.Empty();
    if (g_ExePath.IsEmpty() || g_ExeFolder.IsEmpty())
        return false;

    // The private temporary folder with this process's marker file.
    char16_t localData[kMaxPath];
    GetFolderPath(nullptr, CSIDL_LOCAL_APPDATA | CSIDL_FLAG_CREATE, nullptr, 0, localData, kMaxPath);
    GetTempFolder(g_AppTempFolder, u"Kestrane", localData);
    if (!g_AppTempFolder.IsEmpty()) {
        CleanStaleMarkerFiles(g_AppTempFolder, kMarkerPrefix);
        CreateProcessMarkerFile(g_ProcessMarkerFile, g_AppTempFolder, kMarkerPrefix);
    }

    // The command line, without the arguments Qt took for itself.
    CTextArray args(100);
    for (const QString& arg : QCoreApplication::arguments())
        args.Add(reinterpret_cast<const char16_t*>(arg.utf16()));
    for (const CWideText& arg : args)
        ReadScanDelaySwitch(arg, &g_ScanDelayMs);
    ParseCommandLine(args);

    // The settings store of the framework and the lists kept in it.
    m_appProfile = std::make_unique<CProfile>(kSettingsKeyPath, HKEY_CURRENT_USER, false);
    SetAppProfile(m_appProfile.get());
    m_recentUrls.ReadList();
    m_recentUrlsRead = true;

    // The browser engine: language "ko", nothing kept on disk; its log was switched off above.
    m_browserSettings.acceptLanguage = QStringLiteral("ko");
    m_browserSettings.offTheRecord = true;
    // Only an engine started here is shut down by this object.
    m_engineStarted = WebEngineInit(m_browserSettings);
    if (WebEngineIsInitialized())
        m_cefApp->OnContextInitialized(WebEngineProfile());
    RegisterTestSchemeHandlerFactory();

    g_OffscreenWindowClass[0] = 0;
    if (const char16_t* name = FindStringResource(nullptr, kOffscreenWindowClassId))
        CopyWideN(g_OffscreenWindowClass, name, kOffscreenWindowClassChars - 1);

    // The file association of project files, rewritten when it changed.
    const QString dataHome = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    RegisterFileAssociation(NativePath(g_ExePath), dataHome.toStdString(), RunDesktopTool);

    if (!CreateMainWindow())
        return false;
    QMainWindow* frame = GetMainWindow();
    if (!frame)
        return false;
    if (!frame->isVisible())
        frame->show();
    frame->setAcceptDrops(true);
    return true;
}

bool CCheckerApp::ParseCommandLine(const CTextArray& args)
{
    const CWideText cwd = WidePath(QDir::currentPath().toStdString());
    ParseCommandLineArguments(args, g_PendingOpenFiles, cwd);
    return true;
}

bool CCheckerApp::CreateMainWindow()
{
    if (!Md5OfFile(g_ExeMd5, u"/proc/self/exe"))
        return false;
    if (!PackFileVersion(KST_FILE_VERSION, &g_ModuleVersion, &g_VersionText))
        return false;

    // The activation channel takes the message window's place; another process may hold it.
    m_messageWindow = std::make_unique<CInstanceActivationServer>(
        [this](uint32_t wParam, uint32_t lParam) { ActivateMainWindow(wParam, lParam); });
    if (!g_AppTempFolder.IsEmpty())
        m_messageWindow->Listen(InstanceActivationSocketPath(QString::fromUtf16(g_AppTempFolder.Get())));

    if (MainWindowMaker()) {
        m_mainWindow = MainWindowMaker()(*this);
        return m_mainWindow != nullptr;
    }

    // A plain frame when no main frame is installed.
    auto* frame = new QMainWindow();
    frame->setWindowTitle(QStringLiteral("Kestrane"));
    auto* label = new QLabel(QStringLiteral("Kestrane %1").arg(QString::fromUtf16(g_VersionText.Get())), frame);
    label->setAlignment(Qt::AlignCenter);
    frame->setCentralWidget(label);
    frame->resize(1024, 720);
    frame->setWindowState(Qt::WindowMaximized);
    m_mainWindow = frame;

    QTimer::singleShot(0, frame, [this]() { OnFrameStartup(); });
    return m_mainWindow != nullptr;
}

void CCheckerApp::OnFrameStartup()
{
    // The main frame's start-up continuation (layout, home page, the pending project) goes here.
}

void CCheckerApp::ActivateMainWindow(uint32_t wParam, uint32_t lParam)
{
    QMainWindow* frame = GetMainWindow();
    if (!frame || wParam != kInstanceActivateWParam || lParam != kInstanceActivateLParam)
        return;
    if (frame->isMinimized())
        frame->showNormal();
    frame->raise();
    frame->activateWindow();
}

QMainWindow* CCheckerApp::GetMainWindow() const { return m_mainWindow.data(); }

int CCheckerApp::Run() { return QCoreApplication::instance() ? QCoreApplication::exec() : m_exitCode; }

int CCheckerApp::ExitInstance()
{
    m_messageWindow.reset();

    // The browsers go with their windows, then the engine.
    delete m_mainWindow.data();
    if (m_engineStarted) {
        WebEngineShutdown();
        m_engineStarted = false;
    }

    if (m_recentUrlsRead) {
        m_recentUrls.WriteList();
        m_recentUrlsRead = false;
    }

    if (g_ProcessMarkerFile.IsOpen())
        g_ProcessMarkerFile.Close(true);

    if (GetAppProfile() == m_appProfile.get())
        SetAppProfile(nullptr);
    m_appProfile.reset();
    m_cefApp.reset();
    m_qtApp.reset();
    return m_exitCode;
}
