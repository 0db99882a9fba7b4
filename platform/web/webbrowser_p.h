// Engine classes behind CWebBrowser; not for the upper code.
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <deque>
#include <functional>
#include <vector>

#include "platform/web/queryrouter.h"

class CWebBrowser;
class QWebChannel;

// The page's half of the web channel: the top frame's bridge script calls these.
//
// A long request comes as a notice (queryHeld); its text is then taken from the top frame's
// bridge world by one script call. Until it has arrived, the document's later queries and
// cancellations wait, so that the handlers see them in the order the page sent them.
class CWebBridge final : public QObject {
    Q_OBJECT

public:
    explicit CWebBridge(CWebBrowser* browser);
    QWebChannel* Channel() const { return m_channel; }
    const QString& CurrentDocument() const { return m_currentDocument; }
    // Forgets a text being taken and the calls waiting for it (the document's queries are
    // dropped); the page hears that the held query is dropped.
    void DropTransfers();

public slots:
    void hello(const QString& documentToken);
    void query(const QString& documentToken, int pageId, const QString& request, bool persistent,
               const QString& frameUrl, bool isMainFrame);
    void queryHeld(const QString& documentToken, int pageId, const QString& key, int length, bool persistent,
                   const QString& frameUrl, bool isMainFrame);
    void cancel(const QString& documentToken, int pageId);
    void focus(bool editable);
    void frameReady(int serial);

signals:
    // state: 0 success (more may follow), 1 success (ended), 2 failure (ended), 3 dropped.
    void reply(const QString& documentToken, int pageId, int state, const QString& text, int code);
    void frameArrived(int serial);

private:
    struct CHeld {
        QString documentToken;
        int pageId = 0;
        QString key;
        int length = 0;
        bool persistent = false;
        QString frameUrl;
        bool isMainFrame = true;
    };
    void Route(const QString& documentToken, int pageId, const QString& request, bool persistent,
               const QString& frameUrl, bool isMainFrame);
    void StartTake(const CHeld& held);
    // Fails a query whose text is longer than the bridge takes.
    void RefuseTooLong(const QString& documentToken, int pageId);
    void EndTake(int serial, const QVariant& value);
    void RunWaiting();

    CWebBrowser* m_browser;
    QWebChannel* m_channel;
    QString m_currentDocument;
    bool m_taking = false;
    int m_takeSerial = 0;
    CHeld m_held;
    struct CWaiting {
        std::function<void()> run;
        QString documentToken;  // a query's: the page hears it is dropped if it never runs
        int pageId = -1;
    };
    std::deque<CWaiting> m_waiting;
};

// How long the host waits for a held request's text before the query fails (the page went
// without answering); tests may shorten it and hold the take back.
struct CHeldTakeKnobs {
    int timeoutMs = 120000;
    int maxChars = kQueryMaxChars;                // longer requests fail (kQueryTooLongCode)
    bool holdBack = false;                        // takes wait in heldBack instead of running
    std::vector<std::function<void()>> heldBack;  // each runs its take script when called
};
CHeldTakeKnobs& HeldTakeKnobs();

class CWebBrowserPage final : public QWebEnginePage {
public:
    CWebBrowserPage(QWebEngineProfile* profile, CWebBrowser* browser);
    QUrl m_lastRequest;  // visible address of the latest navigation asked for

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override;
    void javaScriptAlert(const QUrl& securityOrigin, const QString& msg) override;
    bool javaScriptConfirm(const QUrl& securityOrigin, const QString& msg) override;
    bool javaScriptPrompt(const QUrl& securityOrigin, const QString& msg, const QString& defaultValue,
                          QString* result) override;
    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level, const QString& message, int lineNumber,
                                  const QString& sourceID) override;
    QStringList chooseFiles(FileSelectionMode mode, const QStringList& oldFiles,
                            const QStringList& acceptedMimeTypes) override;
    QWebEnginePage* createWindow(WebWindowType type) override;

private:
    CWebBrowser* m_browser;
};

class CWebBrowserView final : public QWebEngineView {
public:
    CWebBrowserView(CWebBrowser* browser, QWidget* parent);

protected:
    void contextMenuEvent(QContextMenuEvent* event) override;
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void WatchChild(QObject* child);
    bool FilterKey(QKeyEvent* event);
    // True when the drag is refused here (IsRefusedDrop, or by the client); the event is ignored.
    bool RefuseDrag(QDropEvent* event);
    CWebBrowser* m_browser;
};

// Keeps a widget filling its parent.
class CFillParent final : public QObject {
public:
    explicit CFillParent(QWidget* child);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPointer<QWidget> m_child;
};

// Virtual-key code of a Qt key (0 when there is none).
int WindowsKeyCodeOf(int qtKey, const QString& text);
