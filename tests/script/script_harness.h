// Runs the embedded check script in a real browser the way the host does: the fixture pages
// come from a local HTTP server, the script and its call line run in the browser's script world
// (isolated from the page), and everything the script sends arrives through the query router.
#pragma once

#include <QElapsedTimer>
#include <QEventLoop>
#include <QHash>
#include <QTimer>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QWidget>
#include <memory>
#include <vector>

#include "evaluation/resultdoc.h"
#include "platform/web/browserclient.h"
#include "platform/web/queryrouter.h"
#include "platform/web/webbrowser.h"
#include "support/event_wait.h"
#include "support/local_http_server.h"

template <typename Pred>
inline bool WaitUntil(Pred pred, int timeoutMs)
{
    return KstWaitUntil(pred, timeoutMs, 2);
}

// The host's text for one command: the script (its byte-order mark turned into spaces) and the
// call line of its entry function, with the parameter escaped for a single-quoted string.
QByteArray ComposeCheckCall(const QByteArray& script, const QString& command, unsigned serial,
                            const QString& parameter);
// The embedded check script as stored.
QByteArray CheckScriptBytes();

// One "KSAInfos:" reply cut into its fields (valid is false when the text is no such reply).
struct CCheckReply {
    bool valid = false;
    QString command;
    QString index;
    QString parameter;
    QString callback;
    QString json;
};
CCheckReply ParseCheckReply(const QString& request);

// The item-settings parameter the host writes for the 32 check items: every item not selected
// and shown, except the overrides given as "key=selection,hidden".
QString ItemSettings(const QStringList& overrides = QStringList());

class CScriptClient final : public CBrowserClient, public CQueryHandler {
public:
    CScriptClient() { m_router.AddHandler(this); }
    ~CScriptClient() override { m_router.RemoveHandler(this); }

    CMessageRouter* GetMessageRouter() override { return &m_router; }
    void OnLoadingStateChange(CWebBrowser*, bool isLoading, bool, bool) override
    {
        if (!isLoading)
            ++m_loadsDone;
    }
    bool OnJSDialog(CWebBrowser*, const QString&, EJSDialogType, const QString& message, const QString&,
                    CJSDialogResult&) override
    {
        m_alerts.push_back(message);
        return true;
    }
    bool OnQuery(CWebBrowser*, const QString& frameUrl, bool isMainFrame, int64_t, const QString& request, bool,
                 CQueryCallbackRef callback) override
    {
        m_requests.push_back(request);
        m_frames.push_back(isMainFrame ? QString() : frameUrl);
        callback->Success(QString());
        return true;
    }

    int m_loadsDone = 0;
    QStringList m_requests;
    QStringList m_frames;  // frame address of each request from a sub-frame, else empty
    QStringList m_alerts;

private:
    CMessageRouter m_router;
};

class CCheckScriptHarness final {
public:
    CCheckScriptHarness();
    ~CCheckScriptHarness();

    // Engine, servers and host window; false when any of them cannot start.
    bool Start();

    // Serves the fixture file (with "@ORIGIN2@" replaced by the second server's origin) or text.
    void ServeFixture(const QString& name);
    void Serve(const QString& path, const QByteArray& body);
    QString Url(const QString& path) const { return m_server.Url(path); }
    CLocalHttpServer& OtherServer() { return m_other; }

    // Opens the address in the browser (made on first use); true once loaded, frames included.
    bool Open(const QString& url);
    // Serves and opens a fixture.
    bool OpenFixture(const QString& name);

    // Runs a command as the host does and returns the texts the page sent for it.
    QStringList Run(const QString& command, const QString& parameter = QString());
    // Runs an evaluation command and returns its reply (invalid when none came).
    CCheckReply Evaluate(const QString& command = QStringLiteral("Eval"), const QString& parameter = ItemSettings());

    // Value of a script: in the script's world (world -1) or another one (0 = the page's own).
    QVariant Js(const QString& code, int world = -1);
    // Waits until a script in the script world gives true.
    bool WaitForJs(const QString& code, int timeoutMs = 60000);

    CScriptClient& Client() { return m_client; }
    CWebBrowser* Browser() const { return m_browser; }
    unsigned LastSerial() const { return m_serial; }

private:
    CLocalHttpServer m_server;
    CLocalHttpServer m_other;
    std::unique_ptr<QWidget> m_host;
    CScriptClient m_client;
    CWebBrowserRef m_browser;
    QByteArray m_script;
    unsigned m_serial = 0;
    int m_probe = 0;
};

// A parsed result document that deletes itself.
using CResultDocPtr = std::unique_ptr<CResultDocument>;
CResultDocPtr ParseResult(const QString& json);

// The harness of the whole test program, started on first use (null when it cannot start).
CCheckScriptHarness* SharedHarness();

// Where the selector path of one record leads: the number of elements it selects in the
// document its prefix names, and the first one's "data-case" attribute and whether it matches
// the section's selector.
struct CResolvedPath {
    int count = -1;  // -1: the prefix names none of the documents given
    QString caseName;
    bool matchesSelector = false;
};
// Resolves the paths of records (an array of the result), given the addresses of the documents
// that may hold them (the page's, and its frames' keys).
std::vector<CResolvedPath> ResolvePaths(CCheckScriptHarness& h, const CResultValue* records,
                                        const QStringList& documentUrls, const QString& selector);
// "*" + the MD5 of an address (or a frame's key), the prefix of the paths of its document.
QString PathPrefix(const QString& url);
// The keys that name the frames of these addresses, in page order: the address, and for the
// second and later frames of one address a TAB and their place among those.
QStringList FrameKeys(const QStringList& frameUrls);

// Helpers over a parsed result.
QString ValueText(const CResultValue* value);
const CResultValue* SectionOf(const CResultDocument* doc, const char* sectId);
QString ColumnText(const CResultValue* record, const char* column);
