// The update check without windows: the reply of the update service and its fields, the
// request address, the postponement of an offer, the transfer over HTTPS (and nothing else) and
// the state machine the splash window's timer drives.
//
// On this platform an offered setup program is fetched only when the user agrees, checked (size
// and MD5) and never started: the user is told where the new version and the checked file are,
// and the program goes on.
#pragma once

#include <cstdint>
#include <memory>

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QUrl>

#include "foundation/md5.h"
#include "foundation/text.h"

class QNetworkAccessManager;
class QNetworkReply;
class QSaveFile;

// ---- The reply -------------------------------------------------------------------------------

struct CUpdateReply {
    int ret = 0;
    CWideText msgtitle;
    CWideText msg;
    uint32_t vers = 0;
    int64_t sizes = 0;
    CWideText md5s;
    CWideText uurls;

    void Clear() { *this = CUpdateReply(); }
    // Version, size, a 32-character digest and an address.
    bool IsCompleteOffer() const;
};

constexpr const char16_t* kUpdateBeginMarker = u"@@@upinfo@@@begin@@@";
constexpr const char16_t* kUpdateEndMarker = u"@@@upinfo@@@end@@@";

// Parses the fields between the two markers into reply (emptied first). False, reply
// unchanged, when a marker is missing or the end comes first.
bool ParseUpdateReply(const char16_t* text, CUpdateReply& reply);
// The service address with "&ver=%u" and "&md5=%s" (32 lower-case hex digits).
CWideText BuildUpdateRequest(const char16_t* service, uint32_t version, const uint8_t md5[kMd5DigestBytes]);
// Addresses the check may reach: https only, without user info; every redirect is held to
// the same rule.
bool IsUpdateAddressAllowed(const QUrl& url);
// Whether an offer's setup address is one the update may fetch (the same rule).
bool IsOfferAddressAllowed(const CUpdateReply& reply);
// A size the program accepts for an offered setup: more than 0 and at most kMaxSetupBytes.
bool IsSetupSizeAllowed(int64_t bytes);

// The settings: the update service address ("UpdateURL") and the maker's site ("MakerSite"),
// section "Opts" of the program's key. An empty service address skips the check.
CWideText GetUpdateServiceAddress();
CWideText GetMakerSiteAddress();
// The maker's version-history page ("/KST/AboutHistory.html" below the maker's site); empty
// when the site is not set or not an allowed address.
QString MakerHistoryAddress();

// ---- Postponement: section "Cert", value "NoUpdate" = "<md5s>=<day number>" ---------------------

// 7 when the stored value names this digest (any case) and today is less than seven day
// numbers after its day; else -1. A stored value that is not two parts around '=' is deleted.
int IsUpdatePostponed(const CUpdateReply& reply);
bool PostponeUpdate(const CUpdateReply& reply);
bool ClearPostpone();
// Today's day number on the program's clock.
int TodayDayNumber();

// ---- An offer refused for its size: section "Cert", value "TooLargeSetup" = the packed version ----

// True when the user was already told that this offer's version is refused (for its size or its
// setup's address).
bool IsSizeRefusalTold(const CUpdateReply& reply);
bool RememberSizeRefusal(const CUpdateReply& reply);

// How the last check ended, for the "최신 업데이트 확인" command.
enum class EUpdateOutcome {
    kNotChecked,  // no check ran
    kNoService,   // no update service is set
    kRefused,     // the service's address is not an HTTPS address: nothing was asked
    kFailed,      // the check did not end with an answer (failed or skipped)
    kUpToDate,    // the service offers nothing newer
    kOffer,       // the service offered a version (kept in LastUpdateReply)
};

// The reply of the last check, kept for the "최신 업데이트 확인" command, how that check ended,
// and where the setup it offered was saved once checked (empty when none was).
CUpdateReply& LastUpdateReply();
EUpdateOutcome& LastUpdateOutcome();
CWideText& LastSetupPath();

// ---- Transfers --------------------------------------------------------------------------------

// Transfer states (the same numbers as the browser host's setup download).
constexpr int kTransferNone = 0;
constexpr int kTransferRunning = 2;
constexpr int kTransferDone = 3;
constexpr int kTransferFailed = -1;

class IUpdateTransport {
public:
    virtual ~IUpdateTransport() = default;
    // Starts the GET of the reply page; false when it cannot start.
    virtual bool StartRequest(const QUrl& url) = 0;
    virtual int RequestState() const = 0;
    // The reply body (after kTransferDone).
    virtual QByteArray ReplyBody() const = 0;
    // Starts fetching the setup file into path, refusing more than maxBytes.
    virtual bool StartDownload(const QUrl& url, const CWideText& path, int64_t maxBytes) = 0;
    virtual int DownloadState() const = 0;
    virtual int64_t DownloadedBytes() const = 0;
    // Stops whatever runs.
    virtual void Abort() = 0;
};

// Plain HTTP client transfers over TLS: no page is rendered and no script runs. Only allowed
// addresses are fetched, redirects included; a reply page over 1 MiB fails.
class CUpdateHttpTransport final : public QObject, public IUpdateTransport {
public:
    CUpdateHttpTransport();
    ~CUpdateHttpTransport() override;

    bool StartRequest(const QUrl& url) override;
    int RequestState() const override { return m_requestState; }
    QByteArray ReplyBody() const override { return m_body; }
    bool StartDownload(const QUrl& url, const CWideText& path, int64_t maxBytes) override;
    int DownloadState() const override { return m_downloadState; }
    int64_t DownloadedBytes() const override { return m_downloaded; }
    void Abort() override;

private:
    QNetworkReply* Get(const QUrl& url);
    void FinishRequest();
    void FinishDownload();
    void FailDownload();

    QNetworkAccessManager* m_network;
    QPointer<QNetworkReply> m_request;
    QPointer<QNetworkReply> m_download;
    std::unique_ptr<QSaveFile> m_file;
    int m_requestState = kTransferNone;
    int m_downloadState = kTransferNone;
    QByteArray m_body;
    int64_t m_downloaded = 0;
    int64_t m_maxBytes = 0;
};

// ---- The worker ---------------------------------------------------------------------------------

// Results of the worker.
constexpr int kUpdateFailed = 2;
constexpr int kUpdateNothing = 6;

// Deadlines of the waiting states, milliseconds on the program's clock.
constexpr uint32_t kUpdateReplyDeadlineMs = 30000;
// Of a download: since the last bytes arrived.
constexpr uint32_t kUpdateDownloadStallMs = 60000;
// A setup offered larger than this is refused without being fetched.
constexpr int64_t kMaxSetupBytes = int64_t(512) << 20;

// What the worker asks of its window.
class IUpdateWorkerUi {
public:
    virtual ~IUpdateWorkerUi() = default;
    // The offer: IDYES or IDNO, the "for a week" box into *postpone.
    virtual int AskOffer(const CUpdateReply& reply, bool* postpone) = 0;
    virtual void SetStatusText(const char16_t* text) = 0;
    // The verified setup: where the new version is and where its file was saved.
    virtual void ShowUpdateNotice(const CUpdateReply& reply, const CWideText& address, const CWideText& path) = 0;
};

class CUpdateWorker {
public:
    CUpdateWorker(IUpdateTransport& transport, IUpdateWorkerUi& ui);

    // Starts at state 0 with the service address (empty: nothing to do, the result is 6).
    void Start(const char16_t* serviceAddress, uint32_t version, const uint8_t md5[kMd5DigestBytes]);
    // Starts at the download of an offer the user accepted earlier (state 7).
    void StartDownload(const CUpdateReply& offer);
    // One timer tick; false once the worker has ended.
    bool Tick();
    // Ends the check at once with "nothing to do" (the user skipped it).
    void Skip();

    bool IsDone() const { return m_result != 0; }
    int GetResult() const { return m_result; }
    int GetState() const { return m_state; }
    // The reply page could not be fetched (message 4334).
    bool IsReplyUnavailable() const { return m_replyUnavailable; }
    // The offered setup was refused (too large), could not be fetched or failed its check.
    bool IsDownloadFailed() const { return m_downloadFailed; }
    // The offered setup was refused for its size, unfetched.
    bool IsOfferTooLarge() const { return m_offerTooLarge; }
    // The offered setup's address is not one the update may use (HTTPS only): refused unasked, unfetched.
    bool IsOfferAddressRefused() const { return m_offerAddressRefused; }
    // No service address was given: nothing was asked.
    bool IsServiceMissing() const { return m_serviceMissing; }
    // The service address is not one the check may use (HTTPS only): nothing was asked.
    bool IsServiceRefused() const { return m_serviceRefused; }
    // The service answered that there is nothing newer.
    bool IsUpToDate() const { return m_upToDate; }
    const CUpdateReply& GetReply() const { return m_reply; }
    const CWideText& GetReplyText() const { return m_replyText; }
    // Where the verified setup was saved (empty when none).
    const CWideText& GetSetupPath() const { return m_setupPath; }
    // The path a setup of a version is saved under.
    static CWideText SetupPathFor(uint32_t version);

private:
    void Enter(int state);
    void End(int result);
    bool Expired(uint32_t deadlineMs) const;
    bool VerifyDownload();

    IUpdateTransport& m_transport;
    IUpdateWorkerUi& m_ui;
    CWideText m_request;
    int m_state = 0;
    int m_result = 0;
    uint32_t m_stateTick = 0;
    int64_t m_lastBytes = -1;
    bool m_replyUnavailable = false;
    bool m_downloadFailed = false;
    bool m_offerTooLarge = false;
    bool m_offerAddressRefused = false;
    bool m_serviceMissing = false;
    bool m_serviceRefused = false;
    bool m_upToDate = false;
    CWideText m_replyText;
    CUpdateReply m_reply;
    CWideText m_offerAddress;
    CWideText m_setupPath;
};
