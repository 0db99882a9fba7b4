// The callbacks of a browser: the upper code derives from CBrowserClient and overrides what it
// needs; every default keeps the engine's own behaviour (or the safe choice where noted).
// All callbacks run on the UI thread. Addresses are the ones the client sees: pseudo and
// in-memory addresses are given back as they were asked for (webengine.h).
//
// What the engine cannot tell apart: load start / end / error come for the main frame only;
// OnKeyEvent comes before the page (the engine does not report whether the page used a key).
#pragma once

#include <QList>
#include <QPoint>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <cstdint>

class CWebBrowser;
class CMessageRouter;
class QWebEngineDownloadRequest;

// Chromium's network error numbers used by the callers (OnLoadError).
enum ENetError : int {
    kNetOk = 0,
    kNetErrFailed = -2,
    kNetErrAborted = -3,
    kNetErrFileNotFound = -6,
    kNetErrTimedOut = -7,
    kNetErrAccessDenied = -10,
    kNetErrBlockedByClient = -20,
    kNetErrConnectionRefused = -102,
    kNetErrNameNotResolved = -105,
    kNetErrUnsafePort = -312,
    kNetErrInvalidUrl = -300,
    kNetErrDisallowedUrlScheme = -301,
    kNetErrUnknownUrlScheme = -302,
    kNetErrInvalidResponse = -320,
};

// ---- process messages (from the page scripts of the layer) ----

// "ClientRenderer.FocusedNodeChanged" with one bool: the focused node is editable.
inline constexpr const char kFocusedNodeChangedMessage[] = "ClientRenderer.FocusedNodeChanged";

struct CProcessMessage {
    QString name;
    QVariantList arguments;
};

// ---- JavaScript dialogs ----

enum EJSDialogType { kJSDialogAlert = 0, kJSDialogConfirm = 1, kJSDialogPrompt = 2 };

struct CJSDialogResult {
    bool success = false;  // confirm: OK; prompt: a text was given
    QString userInput;     // prompt text
};

// ---- keyboard ----

enum EKeyEventType { kKeyEventRawKeyDown = 0, kKeyEventKeyDown = 1, kKeyEventKeyUp = 2, kKeyEventChar = 3 };

enum EEventFlags : unsigned {
    kEventFlagNone = 0,
    kEventFlagShiftDown = 1u << 1,
    kEventFlagControlDown = 1u << 2,
    kEventFlagAltDown = 1u << 3,
    kEventFlagCommandDown = 1u << 7,
    kEventFlagIsKeyPad = 1u << 9,
    kEventFlagIsRepeat = 1u << 13,
};

struct CKeyEvent {
    EKeyEventType type = kKeyEventRawKeyDown;
    int windowsKeyCode = 0;     // virtual-key code: space 32, 'A' 65, VK_RETURN 13, F1 112 ...
    int nativeKeyCode = 0;      // the platform's scan code
    unsigned modifiers = 0;     // EEventFlags
    char16_t character = 0;     // kKeyEventChar: the character typed
    bool focusOnEditableField = false;  // from the page's focus report
};

// ---- context menu ----

enum EContextMenuTypeFlags : int {
    kMenuTypeNone = 0,
    kMenuTypePage = 1,
    kMenuTypeFrame = 2,
    kMenuTypeLink = 4,
    kMenuTypeMedia = 8,
    kMenuTypeSelection = 16,
    kMenuTypeEditable = 32,
};

// Command ids of the standard items; the client's own items start at kMenuIdUserFirst.
enum EMenuId : int {
    kMenuIdBack = 100,
    kMenuIdForward = 101,
    kMenuIdReload = 102,
    kMenuIdReloadNoCache = 103,
    kMenuIdStopLoad = 104,
    kMenuIdUndo = 110,
    kMenuIdRedo = 111,
    kMenuIdCut = 112,
    kMenuIdCopy = 113,
    kMenuIdPaste = 114,
    kMenuIdDelete = 115,
    kMenuIdSelectAll = 116,
    kMenuIdFind = 130,
    kMenuIdPrint = 131,
    kMenuIdViewSource = 132,
    kMenuIdUserFirst = 26500,
    kMenuIdUserLast = 28500,
};

struct CContextMenuParams {
    int x = 0;                // in view coordinates
    int y = 0;
    int typeFlags = kMenuTypeNone;  // EContextMenuTypeFlags
    QString linkUrl;
    QString sourceUrl;        // media element's source
    QString pageUrl;
    QString selectionText;
    bool isEditable = false;
};

// The menu about to be shown; the client may change it. An empty model shows no menu.
class CMenuModel final {
public:
    enum EItemType { kItemCommand, kItemSeparator };
    struct CItem {
        EItemType type = kItemCommand;
        int commandId = -1;
        QString label;
        bool enabled = true;
    };

    void Clear() { m_items.clear(); }
    int GetCount() const { return m_items.size(); }
    bool AddItem(int commandId, const QString& label);
    bool AddSeparator();
    bool InsertItemAt(int index, int commandId, const QString& label);
    bool InsertSeparatorAt(int index);
    bool Remove(int commandId);   // the first item with that id
    bool RemoveAt(int index);
    int GetIndexOf(int commandId) const;  // -1 when missing
    int GetCommandIdAt(int index) const;  // -1 for separators and bad indexes
    EItemType GetTypeAt(int index) const;
    QString GetLabelAt(int index) const;
    bool SetEnabled(int commandId, bool enabled);
    const QList<CItem>& Items() const { return m_items; }

private:
    QList<CItem> m_items;
};

// ---- downloads ----

// A view of one download; valid during the callback it is given to.
class CDownloadItem final {
public:
    explicit CDownloadItem(QWebEngineDownloadRequest* request) : m_request(request) {}
    bool IsValid() const;
    bool IsInProgress() const;
    bool IsComplete() const;
    bool IsCanceled() const;       // cancelled or interrupted
    int GetPercentComplete() const;  // -1 when the size is unknown
    int64_t GetReceivedBytes() const;
    int64_t GetTotalBytes() const;
    QString GetURL() const;
    QString GetFullPath() const;   // where the file is written (empty before Continue)
    QString GetSuggestedFileName() const;
    QString GetMimeType() const;
    uint32_t GetId() const;

private:
    QWebEngineDownloadRequest* m_request;
};

// Decision on a download. OnBeforeDownload must decide before it returns: without Continue the
// download is refused.
class CDownloadCallback final {
public:
    explicit CDownloadCallback(QWebEngineDownloadRequest* request) : m_request(request) {}
    // Saves to path (a full file path; empty = the suggested name in the engine's download
    // folder). showDialog asks the user with a save dialog first, starting at path.
    void Continue(const QString& path, bool showDialog);
    void Cancel();

private:
    QWebEngineDownloadRequest* m_request;
};

// ---- other enums ----

enum ETerminationStatus { kTerminationNormal = 0, kTerminationAbnormal = 1, kTerminationKilled = 2, kTerminationCrashed = 3 };

enum EPermission {
    kPermissionGeolocation,
    kPermissionMediaAudio,
    kPermissionMediaVideo,
    kPermissionMediaAudioVideo,
    kPermissionNotifications,
    kPermissionMouseLock,
    kPermissionDesktopVideo,
    kPermissionDesktopAudioVideo,
    kPermissionOther,
};

enum EConsoleLevel { kConsoleInfo = 0, kConsoleWarning = 1, kConsoleError = 2 };

enum EDragOperation : int { kDragOpNone = 0, kDragOpCopy = 1, kDragOpLink = 2, kDragOpMove = 16 };

enum EFileDialogMode { kFileDialogOpen = 0, kFileDialogOpenMultiple = 1, kFileDialogUploadFolder = 2 };

// ---- the client ----

class CBrowserClient {
public:
    virtual ~CBrowserClient() = default;

    // The query router of this client's browsers; null: cefQuery fails every query.
    virtual CMessageRouter* GetMessageRouter() { return nullptr; }

    // Life span.
    virtual void OnAfterCreated(CWebBrowser* browser) { (void)browser; }
    // window.close() of the page: true keeps the browser; false closes it.
    virtual bool DoClose(CWebBrowser* browser) { (void)browser; return false; }
    // Last call with the browser; pending queries are cancelled after it.
    virtual void OnBeforeClose(CWebBrowser* browser) { (void)browser; }
    // A page wants a new window. True cancels it; false opens it as a top-level browser of its
    // own with this client (never with trusted-page query functions).
    virtual bool OnBeforePopup(CWebBrowser* browser, const QString& targetUrl, bool userGesture)
    {
        (void)browser; (void)targetUrl; (void)userGesture;
        return false;
    }

    // Load (main frame).
    virtual void OnLoadStart(CWebBrowser* browser, bool isMainFrame) { (void)browser; (void)isMainFrame; }
    virtual void OnLoadEnd(CWebBrowser* browser, bool isMainFrame, int httpStatusCode)
    {
        (void)browser; (void)isMainFrame; (void)httpStatusCode;
    }
    // errorCode: ENetError (kNetErrAborted when a load is stopped or replaced).
    virtual void OnLoadError(CWebBrowser* browser, bool isMainFrame, int errorCode,
                             const QString& errorText, const QString& failedUrl)
    {
        (void)browser; (void)isMainFrame; (void)errorCode; (void)errorText; (void)failedUrl;
    }
    virtual void OnLoadingStateChange(CWebBrowser* browser, bool isLoading, bool canGoBack, bool canGoForward)
    {
        (void)browser; (void)isLoading; (void)canGoBack; (void)canGoForward;
    }

    // Display.
    virtual void OnAddressChange(CWebBrowser* browser, bool isMainFrame, const QString& url)
    {
        (void)browser; (void)isMainFrame; (void)url;
    }
    virtual void OnTitleChange(CWebBrowser* browser, const QString& title) { (void)browser; (void)title; }
    // The address under the mouse (empty when it leaves a link).
    virtual void OnStatusMessage(CWebBrowser* browser, const QString& text) { (void)browser; (void)text; }
    // True keeps the message from the engine's own log.
    virtual bool OnConsoleMessage(CWebBrowser* browser, EConsoleLevel level, const QString& message,
                                  const QString& source, int line)
    {
        (void)browser; (void)level; (void)message; (void)source; (void)line;
        return false;
    }

    // Requests. True cancels the navigation.
    virtual bool OnBeforeBrowse(CWebBrowser* browser, const QString& url, bool isMainFrame,
                                bool isRedirect, bool userGesture)
    {
        (void)browser; (void)url; (void)isMainFrame; (void)isRedirect; (void)userGesture;
        return false;
    }
    // errorCode: Chromium's certificate error number. True accepts the certificate; default
    // refuses (the load fails).
    virtual bool OnCertificateError(CWebBrowser* browser, int errorCode, const QString& url)
    {
        (void)browser; (void)errorCode; (void)url;
        return false;
    }
    // True grants; default denies.
    virtual bool OnPermissionRequest(CWebBrowser* browser, const QString& origin, EPermission permission)
    {
        (void)browser; (void)origin; (void)permission;
        return false;
    }
    virtual void OnRenderProcessTerminated(CWebBrowser* browser, ETerminationStatus status, int exitCode)
    {
        (void)browser; (void)status; (void)exitCode;
    }

    // JavaScript dialogs. True: handled here, the page gets result at once (default result:
    // cancelled). False: the engine's own dialog.
    virtual bool OnJSDialog(CWebBrowser* browser, const QString& originUrl, EJSDialogType type,
                            const QString& message, const QString& defaultPrompt, CJSDialogResult& result)
    {
        (void)browser; (void)originUrl; (void)type; (void)message; (void)defaultPrompt; (void)result;
        return false;
    }
    // File input of the page. True: handled, selected holds the chosen paths (empty: cancelled).
    virtual bool OnFileDialog(CWebBrowser* browser, EFileDialogMode mode, const QStringList& acceptTypes,
                              QStringList& selected)
    {
        (void)browser; (void)mode; (void)acceptTypes; (void)selected;
        return false;
    }

    // Keyboard, before the page: a key press comes as kKeyEventRawKeyDown and, when it types a
    // character, kKeyEventChar; a release as kKeyEventKeyUp. True consumes the event (the page
    // does not get it). OnKeyEvent gets each event OnPreKeyEvent left (isKeyboardShortcut is not
    // used by this engine).
    virtual bool OnPreKeyEvent(CWebBrowser* browser, const CKeyEvent& event, bool& isKeyboardShortcut)
    {
        (void)browser; (void)event; (void)isKeyboardShortcut;
        return false;
    }
    virtual bool OnKeyEvent(CWebBrowser* browser, const CKeyEvent& event)
    {
        (void)browser; (void)event;
        return false;
    }

    // Context menu: change the model (empty: no menu).
    virtual void OnBeforeContextMenu(CWebBrowser* browser, const CContextMenuParams& params, CMenuModel& model)
    {
        (void)browser; (void)params; (void)model;
    }
    // True: handled; false: a standard command runs as the engine does it.
    virtual bool OnContextMenuCommand(CWebBrowser* browser, const CContextMenuParams& params, int commandId)
    {
        (void)browser; (void)params; (void)commandId;
        return false;
    }

    // Drag onto the view. True refuses it. allowedOps: EDragOperation bits.
    virtual bool OnDragEnter(CWebBrowser* browser, int allowedOps) { (void)browser; (void)allowedOps; return false; }

    // Downloads started by this browser's page (or by CWebBrowser::StartDownload).
    virtual void OnBeforeDownload(CWebBrowser* browser, const CDownloadItem& item,
                                  const QString& suggestedName, CDownloadCallback& callback)
    {
        (void)browser; (void)item; (void)suggestedName; (void)callback;
    }
    virtual void OnDownloadUpdated(CWebBrowser* browser, const CDownloadItem& item, CDownloadCallback& callback)
    {
        (void)browser; (void)item; (void)callback;
    }

    // Messages of the layer's page scripts (kFocusedNodeChangedMessage). True: handled.
    virtual bool OnProcessMessageReceived(CWebBrowser* browser, const CProcessMessage& message)
    {
        (void)browser; (void)message;
        return false;
    }
};
