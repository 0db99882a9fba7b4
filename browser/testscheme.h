// The test facilities of the embedded browser: the custom scheme "client" with its handler for
// the domain "tests", the embedded test pages served under the pseudo host "http://tests/", the
// text dump of a request, and the dialog and window test query handlers of the test pages.
#pragma once

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "foundation/geometry.h"
#include "foundation/resource.h"
#include "platform/web/queryrouter.h"
#include "platform/web/schemehandler.h"

class CSchemeRegistrar;
class QWidget;

// The module of the embedded test resources (type 256, named by their ids).
const CResourceModule* KstTestResources();

constexpr char kTestScheme[] = "client";
constexpr char kTestDomain[] = "tests";

// ---- Test resources ------------------------------------------------------------------------

// The id of a test resource by its file name (exact, case-sensitive); 0 when unknown.
unsigned GetTestResourceId(const QString& fileName);
// The bytes of a test resource; false when it is missing or empty.
bool LoadTestResource(unsigned id, const unsigned char** bytes, uint32_t* size);
// The bytes of a test resource by file name, copied.
bool LoadBinaryResource(const QString& fileName, QByteArray& out);

// ---- Request dump --------------------------------------------------------------------------

// "URL: ...\nMethod: ..." and, when there are any, "\nHeaders:" with "\n\t<name>: <value>"
// lines, as UTF-8. (This engine does not hand request bodies to handlers.)
QByteArray DumpRequestContents(const CWebRequest& request);
// The text with '&', '<', '>', '"' and '\'' written as character references.
QByteArray EscapeHtml(const QByteArray& text);

// ---- The "client" scheme -------------------------------------------------------------------

// One request of "client://tests/": "handler.html" shows the request, "logo.png" the image;
// any other address fails.
class CTestSchemeHandler final : public CResourceHandler {
public:
    bool ProcessRequest(const CWebRequest& request) override;
    void GetResponseHeaders(CWebResponse& response, int64_t& length) override;
    bool ReadResponse(char* buffer, int bytesWanted, int& bytesRead) override;

private:
    QByteArray m_data;
    QByteArray m_mimeType;
    int m_offset = 0;
};

class CTestSchemeHandlerFactory final : public CSchemeHandlerFactory {
public:
    std::unique_ptr<CResourceHandler> Create(const CWebRequest& request) override;
};

// The pages of the pseudo host "http://tests/<name>": a name of letters, digits, '_' and '.'
// ("<name>" without '.' means "<name>.html"); "request.html" shows the request, other names the
// embedded resource of that name. Only "html" and "png" are served.
class CTestPagesHandlerFactory final : public CSchemeHandlerFactory {
public:
    std::unique_ptr<CResourceHandler> Create(const CWebRequest& request) override;
};

// Adds the custom scheme "client" (standard, not local, not display-isolated); before the
// QApplication, in every process.
void RegisterTestCustomScheme(CSchemeRegistrar& registrar);
// The handler factories of "client://tests/" and of the pseudo host "http://tests/".
bool RegisterTestSchemeHandlerFactory();

// ---- Query handlers of the test pages ------------------------------------------------------

// Whether the program itself opened its test pages in the browser's view. The test handlers
// answer a query only from the top frame of a browser whose own address is their test page, and,
// with this function, only where it says yes. The frame address a query names is never enough:
// it comes from the page's side.
using TestPagesOpenedFn = std::function<bool(CWebBrowser* browser)>;

// "DialogTest.FileOpen", "DialogTest.FileOpenMultiple", "DialogTest.FileSave" from the dialog test
// page: a file dialog whose chosen paths (joined by '|', empty when cancelled) answer the query.
class CDialogTestHandler final : public CQueryHandler {
public:
    explicit CDialogTestHandler(TestPagesOpenedFn opened = {}) : m_opened(std::move(opened)) {}
    bool OnQuery(CWebBrowser* browser, const QString& frameUrl, bool isMainFrame, int64_t queryId,
                 const QString& request, bool persistent, CQueryCallbackRef callback) override;

private:
    TestPagesOpenedFn m_opened;
};

// "WindowTest.Minimize", ".Maximize", ".Restore" and ".Position:x,y,width,height" from the window
// test page act on the browser's top-level window.
class CWindowTestHandler final : public CQueryHandler {
public:
    explicit CWindowTestHandler(TestPagesOpenedFn opened = {}) : m_opened(std::move(opened)) {}
    bool OnQuery(CWebBrowser* browser, const QString& frameUrl, bool isMainFrame, int64_t queryId,
                 const QString& request, bool persistent, CQueryCallbackRef callback) override;

private:
    TestPagesOpenedFn m_opened;
};

// Holds a dialog test query until its dialog closes.
class DialogTestFileCallback final {
public:
    explicit DialogTestFileCallback(CQueryCallbackRef callback) : m_callback(std::move(callback)) {}
    // Answers the query with the paths joined by '|' (empty: cancelled) and lets it go.
    void OnFileDialogDismissed(const std::vector<QString>& paths);

private:
    CQueryCallbackRef m_callback;
};

using CQueryHandlerSet = std::vector<std::unique_ptr<CQueryHandler>>;
void RegisterDialogTestHandler(CQueryHandlerSet& handlers, TestPagesOpenedFn opened = {});
void RegisterWindowTestHandler(CQueryHandlerSet& handlers, TestPagesOpenedFn opened = {});

// True when a query may reach the handler of the named test page: from the top frame of a
// browser that shows that page, the frame address being that page too, and (with opened) in a
// view where the program opened its test pages.
bool IsTestPageQuery(CWebBrowser* browser, const QString& frameUrl, bool isMainFrame, const char* pageName,
                     const TestPagesOpenedFn& opened);

// True for the frame address of one of the named test pages: "http://tests/<name>.html" or
// "http://tests/<name>" exactly (the fragment aside).
bool IsTestPageAddress(const QString& frameUrl, const char* pageName);

// The four comma-separated integers after "WindowTest.Position:" (from character 20 on); false
// unless there are exactly four.
bool ParseWindowTestPosition(const QString& request, int values[4]);
// The requested window rectangle (x, y relative to the work area) placed inside the work area;
// sizes below 100 grow to 100, larger than the area shrink to it.
RECT ClampWindowTestRect(int x, int y, int width, int height, const RECT& workArea);
// Moves and sizes a top-level window as the position request asks (restored first when it is
// minimised or maximised).
void MoveWindowForTest(QWidget* window, int x, int y, int width, int height);
