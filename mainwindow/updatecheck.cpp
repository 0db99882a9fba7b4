/*
 * Implements the update check: the service's marker-delimited reply is parsed into CUpdateReply,
 * and request addresses are built and held to an https-only rule. Postponements and size refusals
 * are recorded in the settings profile, and setup files are fetched with the Qt network transport.
 * CUpdateWorker::Tick advances a numbered state machine: 0 starts the request, 2 waits for it, 3
 * inspects the reply text, 5 parses and classifies it, 13 asks the user, 7 starts the download, 8
 * watches it and 10 reports the verified file. Every ending goes through End, which keeps only the
 * first nonzero result and aborts the transport. The transport's signal handlers set the state
 * fields the worker polls, so progress happens only when Tick is called again and again while the
 * event loop runs.
 */
#include "mainwindow/updatecheck.h"

#include <algorithm>
#include <cstring>
#include <string>

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSaveFile>
#include <QString>
#include <QStringList>

#include "foundation/clock.h"
#include "foundation/datetime.h"
#include "foundation/files.h"
#include "foundation/profile.h"
#include "foundation/resource.h"
#include "foundation/uiseam.h"

namespace {

constexpr const char16_t* kCertSection = u"Cert";
constexpr const char16_t* kNoUpdateValue = u"NoUpdate";
constexpr const char16_t* kTooLargeValue = u"TooLargeSetup";
constexpr const char16_t* kOptsSection = u"Opts";
// IsUpdatePostponed adds this to the stored day number. A postponement made on day 1000 holds
// through day 1006.
constexpr int kPostponeDays = 7;
// The reply page limit of 1 MiB is checked both while data arrives and again when the reply
// finishes.
constexpr qint64 kMaxReplyBytes = 1 << 20;
// String ids.
constexpr unsigned kReplyUnavailableText = 4205;  // begins with '*'
// Formatted with 0 when a download starts, then with the running percentage in state 8.
constexpr unsigned kUpdateProgressText = 4174;    // "%d %% 업데이트중..."

// A null pointer becomes an empty QString instead of being read.
QString Q(const char16_t* text) { return QString::fromUtf16(text ? text : u""); }
// Passes QString's 16-bit UTF-16 data to CWideText as char16_t, which has the same layout.
CWideText W(const QString& text) { return CWideText(reinterpret_cast<const char16_t*>(text.utf16())); }

// Like _wtoi: blanks, a sign and leading digits; 0 when there are none.
int64_t LeadingNumber(const QString& text)
{
    // For example, "  -42abc" skips two blanks, reads the minus sign, then 4 and 2, and gives -42.
    // "abc" gives 0.
    int i = 0;
    while (i < text.size() && (text[i] == u' ' || text[i] == u'\t'))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == u'-' || text[i] == u'+'))
        negative = text[i++] == u'-';
    int64_t value = 0;
    // Digits stop being taken once the value reaches 2^40. This keeps value * 10 far from int64
    // overflow, and longer digit runs are cut off at that point.
    for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9' && value < (int64_t(1) << 40); ++i)
        value = value * 10 + (text[i].unicode() - u'0');
    return negative ? -value : value;
}

// Only ' ' and '\t' are removed, unlike QString::trimmed. An all-blank input gives an empty
// string.
QString TrimBlanksAndTabs(const QString& text)
{
    int start = 0;
    int end = text.size();
    while (start < end && (text[start] == u' ' || text[start] == u'\t'))
        ++start;
    while (end > start && (text[end - 1] == u' ' || text[end - 1] == u'\t'))
        --end;
    return text.mid(start, end - start);
}

// Form-style decoding: '+' becomes a space before percent escapes are decoded. So "a+b%2B" becomes
// "a b+".
QString DecodeValue(QString value)
{
    value.replace(u'+', u' ');
    return QString::fromUtf8(QByteArray::fromPercentEncoding(value.toUtf8()));
}

// Reads a value from the "Opts" section and trims both ends. A missing value comes back empty
// because of the empty default.
CWideText ReadSetting(const char16_t* name)
{
    CProfile profile(kSettingsKeyPath, HKEY_CURRENT_USER, false);
    CWideText value(profile.GetString(kOptsSection, name, u""));
    value.TrimLeft();
    value.TrimRight();
    return value;
}

CUpdateReply g_LastReply;
EUpdateOutcome g_LastOutcome = EUpdateOutcome::kNotChecked;
CWideText g_LastSetupPath;

}  // namespace

// Zero and negative sizes fail, so an offer without a usable size is never fetched. Exactly
// kMaxSetupBytes still passes.
bool IsSetupSizeAllowed(int64_t bytes) { return bytes > 0 && bytes <= kMaxSetupBytes; }

// ---- The reply -------------------------------------------------------------------------------

bool CUpdateReply::IsCompleteOffer() const
{
    // All four conditions are needed for a download. The digest is checked only for its length of
    // 32 here; VerifyDownload rejects it later if it is not valid hex.
    return vers != 0 && sizes != 0 && md5s.GetLength() == 32 && !uurls.IsEmpty();
}

bool ParseUpdateReply(const char16_t* text, CUpdateReply& reply)
{
    const QString all = Q(text);
    const int begin = all.indexOf(Q(kUpdateBeginMarker));
    const int end = all.indexOf(Q(kUpdateEndMarker));
    // The first occurrence of each marker is used. If either marker is missing, or the end comes
    // first, the function returns before reply is cleared.
    if (begin < 0 || end < 0 || begin >= end)
        return false;
    // Both markers can share "@@@", so the end marker can overlap the tail of the begin marker.
    // Then from passes end and the field text is empty.
    const int from = begin + int(std::char_traits<char16_t>::length(kUpdateBeginMarker));
    QString fields = from <= end ? all.mid(from, end - from) : QString();
    // HTML line breaks and escaped ampersands all become '&', so replies formatted as HTML split
    // into pairs the same way as plain query text.
    fields.replace(QStringLiteral("<br/>"), QStringLiteral("&"));
    fields.replace(QStringLiteral("<br>"), QStringLiteral("&"));
    fields.replace(QStringLiteral("&amp;"), QStringLiteral("&"));

    // Cleared only after both markers are found, so a false return leaves reply untouched.
    reply.Clear();
    QStringList seen;
    for (const QString& pair : fields.split(u'&')) {
        const int eq = pair.indexOf(u'=');
        if (eq < 0)
            continue;
        const QString name = TrimBlanksAndTabs(pair.left(eq)).toLower();
        // Names are trimmed and lower-cased, and only the first occurrence of each name counts.
        // "vers=5&VERS=6" keeps 5.
        if (name.isEmpty() || seen.contains(name))
            continue;
        seen.append(name);
        QString value = DecodeValue(pair.mid(eq + 1));
        // After decoding, one leading '=' is dropped, so "vers==5" still reads as 5.
        if (value.startsWith(u'='))
            value.remove(0, 1);
        value = TrimBlanksAndTabs(value);
        if (name == QLatin1String("ret")) {
            reply.ret = int(LeadingNumber(value));
        } else if (name == QLatin1String("msgtitle")) {
            // msgtitle stays on one line: tabs and paragraph tags become spaces here, while msg
            // below turns them into CR LF.
            value.replace(QStringLiteral("&nbsp;"), QStringLiteral(" "));
            value.replace(QStringLiteral("&amp;"), QStringLiteral("&"));
            for (const char* tag : {"\t", "<p/>", "</p>", "<p>"})
                value.replace(QLatin1String(tag), QStringLiteral(" "));
            reply.msgtitle = W(value);
        } else if (name == QLatin1String("msg")) {
            for (const char* tag : {"\t", "<p/>", "</p>", "<p>"})
                value.replace(QLatin1String(tag), QStringLiteral("\r\n"));
            reply.msg = W(value);
        } else if (name == QLatin1String("vers")) {
            // Text without leading digits reads as 0, which IsCompleteOffer rejects.
            reply.vers = uint32_t(LeadingNumber(value));
        } else if (name == QLatin1String("sizes")) {
            reply.sizes = LeadingNumber(value);
        } else if (name == QLatin1String("md5s")) {
            reply.md5s = W(value);
        } else if (name == QLatin1String("uurls")) {
            // Names not matched above are read and then ignored.
            reply.uurls = W(value);
        }
    }
    // True even when no field matched. Whether the reply is an offer is decided separately by
    // IsCompleteOffer.
    return true;
}

CWideText BuildUpdateRequest(const char16_t* service, uint32_t version, const uint8_t md5[kMd5DigestBytes])
{
    // Two hex digits per MD5 byte, plus the terminator.
    char16_t hex[2 * kMd5DigestBytes + 1];
    Md5ToHex(md5, hex);
    CWideText request(service);
    // Appends with '&' and never inserts '?'. Version 5 gives "<service>&ver=5&md5=<32 hex
    // digits>".
    request.AppendFormat(u"&ver=%u", unsigned(version));
    request.AppendFormat(u"&md5=%s", hex);
    return request;
}

bool IsUpdateAddressAllowed(const QUrl& url)
{
    // Rejects invalid addresses, addresses without a host and any address with a user name or
    // password. Only the https scheme passes, in any letter case, so http and file addresses fail.
    if (!url.isValid() || url.host().isEmpty() || !url.userInfo().isEmpty())
        return false;
    return url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0;
}

bool IsOfferAddressAllowed(const CUpdateReply& reply) { return IsUpdateAddressAllowed(QUrl(Q(reply.uurls.Get()))); }

CWideText GetUpdateServiceAddress() { return ReadSetting(u"UpdateURL"); }
CWideText GetMakerSiteAddress() { return ReadSetting(u"MakerSite"); }

QString MakerHistoryAddress()
{
    QString base = Q(GetMakerSiteAddress().Get());
    while (base.endsWith(u'/'))
        base.chop(1);
    if (base.isEmpty())
        return QString();
    const QString address = base + QStringLiteral("/KST/AboutHistory.html");
    return IsUpdateAddressAllowed(QUrl(address)) ? address : QString();
}

// ---- Postponement ---------------------------------------------------------------------------------

int TodayDayNumber()
{
    CDateWord today;
    // 0 when today's date cannot be determined. PostponeUpdate would then store day 0, which
    // IsUpdatePostponed ignores.
    return today.SetToday() ? today.DayNumber() : 0;
}

int IsUpdatePostponed(const CUpdateReply& reply)
{
    CProfile profile(kSettingsKeyPath, HKEY_CURRENT_USER, false);
    const QString stored = Q(profile.GetString(kCertSection, kNoUpdateValue, u""));
    if (stored.isEmpty())
        return -1;
    // A value with no '=' or more than one counts as malformed and is deleted. This includes a
    // digest that itself contains '='.
    const QStringList parts = stored.split(u'=');
    if (parts.size() != 2) {
        profile.WriteString(kCertSection, kNoUpdateValue, nullptr);
        return -1;
    }
    const int64_t day = LeadingNumber(parts[1]);
    // The digest comparison ignores letter case. A different digest means a different offer, so
    // the old postponement does not apply.
    if (parts[0].compare(Q(reply.md5s), Qt::CaseInsensitive) != 0 || day == 0)
        return -1;
    // For example, a value stored on day 1000 gives 7 on day 1006 and -1 on day 1007.
    return TodayDayNumber() < day + kPostponeDays ? 7 : -1;
}

bool PostponeUpdate(const CUpdateReply& reply)
{
    CWideText value;
    // Writes "<md5s>=<today>", the exact form IsUpdatePostponed splits back apart.
    value.Format(u"%s=%u", reply.md5s.Get(), unsigned(TodayDayNumber()));
    CProfile profile(kSettingsKeyPath, HKEY_CURRENT_USER, false);
    return profile.WriteString(kCertSection, kNoUpdateValue, value);
}

bool ClearPostpone()
{
    CProfile profile(kSettingsKeyPath, HKEY_CURRENT_USER, false);
    return profile.WriteString(kCertSection, kNoUpdateValue, nullptr);
}

bool IsSizeRefusalTold(const CUpdateReply& reply)
{
    CProfile profile(kSettingsKeyPath, HKEY_CURRENT_USER, false);
    const QString stored = Q(profile.GetString(kCertSection, kTooLargeValue, u""));
    // Compares the packed version only. Version 0 never counts as already told.
    return reply.vers != 0 && !stored.isEmpty() && LeadingNumber(stored) == int64_t(reply.vers);
}

bool RememberSizeRefusal(const CUpdateReply& reply)
{
    CWideText value;
    value.Format(u"%u", unsigned(reply.vers));
    CProfile profile(kSettingsKeyPath, HKEY_CURRENT_USER, false);
    return profile.WriteString(kCertSection, kTooLargeValue, value);
}

CUpdateReply& LastUpdateReply() { return g_LastReply; }

EUpdateOutcome& LastUpdateOutcome() { return g_LastOutcome; }

CWideText& LastSetupPath() { return g_LastSetupPath; }

// ---- Transfers ------------------------------------------------------------------------------------

CUpdateHttpTransport::CUpdateHttpTransport() : m_network(new QNetworkAccessManager(this)) {}

// Runs before the QObject base destroys the network manager and its replies. A running download is
// failed first, so its partial file is discarded rather than committed.
CUpdateHttpTransport::~CUpdateHttpTransport() { Abort(); }

QNetworkReply* CUpdateHttpTransport::Get(const QUrl& url)
{
    QNetworkRequest request(url);
    // Every redirect is checked against the same rule as the first address.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::UserVerifiedRedirectPolicy);
    // A chain longer than five redirects ends the reply with an error.
    request.setMaximumRedirectsAllowed(5);
    // Bypasses the HTTP cache, so every check asks the network.
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    QNetworkReply* reply = m_network->get(request);
    // The reply itself is the connection's context, so the handler goes away with the reply. An
    // aborted redirect reaches the finished handlers as an error.
    QObject::connect(reply, &QNetworkReply::redirected, reply, [reply](const QUrl& target) {
        if (IsUpdateAddressAllowed(target))
            emit reply->redirectAllowed();
        else
            reply->abort();
    });
    return reply;
}

bool CUpdateHttpTransport::StartRequest(const QUrl& url)
{
    // Only one request at a time. m_request is a QPointer, so a reply that has been deleted no
    // longer blocks a new request.
    if (!IsUpdateAddressAllowed(url) || m_request)
        return false;
    m_body.clear();
    m_requestState = kTransferRunning;
    QNetworkReply* reply = Get(url);
    m_request = reply;
    QObject::connect(reply, &QNetworkReply::readyRead, this, [this, reply] {
        // Checked before appending, so m_body never grows past the limit. The state is set to
        // failed before abort, so FinishRequest keeps the failure.
        if (reply->bytesAvailable() + m_body.size() > kMaxReplyBytes) {
            m_requestState = kTransferFailed;
            reply->abort();
            return;
        }
        m_body.append(reply->readAll());
    });
    QObject::connect(reply, &QNetworkReply::finished, this, [this] { FinishRequest(); });
    return true;
}

void CUpdateHttpTransport::FinishRequest()
{
    QNetworkReply* reply = m_request;
    if (!reply)
        return;
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (m_requestState == kTransferRunning) {
        // Any 2xx status with no network error succeeds. A missing HTTP status reads as 0 and
        // fails.
        if (reply->error() == QNetworkReply::NoError && status >= 200 && status < 300) {
            m_body.append(reply->readAll());
            // The bytes read at finish can still push the body over the limit, so the size is
            // checked once more.
            m_requestState = m_body.size() > kMaxReplyBytes ? kTransferFailed : kTransferDone;
        } else {
            m_requestState = kTransferFailed;
        }
    }
    // deleteLater rather than delete, because this runs from the reply's own finished signal.
    reply->deleteLater();
    m_request = nullptr;
}

bool CUpdateHttpTransport::StartDownload(const QUrl& url, const CWideText& path, int64_t maxBytes)
{
    if (!IsUpdateAddressAllowed(url) || m_download || path.IsEmpty() || maxBytes <= 0)
        return false;
    CWideText folder(path);
    folder.CutFileName(false);
    // Creates every missing folder of the target path. If this fails, the open below fails too.
    MakeDirectoryChain(folder);
    // QSaveFile writes to a temporary file and puts it at path only when commit succeeds.
    m_file = std::make_unique<QSaveFile>(Q(path));
    // Saved as plain data: never marked executable.
    if (!m_file->open(QIODevice::WriteOnly)) {
        m_file.reset();
        return false;
    }
    m_downloaded = 0;
    m_maxBytes = maxBytes;
    m_downloadState = kTransferRunning;
    QNetworkReply* reply = Get(url);
    m_download = reply;
    QObject::connect(reply, &QNetworkReply::readyRead, this, [this, reply] {
        // Data arriving after the download has been failed is ignored.
        if (m_downloadState != kTransferRunning)
            return;
        const QByteArray bytes = reply->readAll();
        m_downloaded += bytes.size();
        // Counting before writing makes the limit trip on the chunk that crosses it. A short write
        // fails the download the same way.
        if (m_downloaded > m_maxBytes || m_file->write(bytes) != bytes.size()) {
            FailDownload();
            reply->abort();
        }
    });
    QObject::connect(reply, &QNetworkReply::finished, this, [this] { FinishDownload(); });
    return true;
}

void CUpdateHttpTransport::FailDownload()
{
    m_downloadState = kTransferFailed;
    if (m_file) {
        // cancelWriting followed by commit discards the temporary file and leaves any existing
        // file at path as it was. Releasing m_file stops any later write.
        m_file->cancelWriting();
        m_file->commit();
        m_file.reset();
    }
}

void CUpdateHttpTransport::FinishDownload()
{
    QNetworkReply* reply = m_download;
    if (!reply)
        return;
    // Only a running download is judged. One already failed by the size check or by Abort stays
    // failed.
    if (m_downloadState == kTransferRunning) {
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        const QByteArray rest = reply->readAll();
        m_downloaded += rest.size();
        const bool ok = reply->error() == QNetworkReply::NoError && status >= 200 && status < 300 &&
                        m_downloaded <= m_maxBytes && m_file && m_file->write(rest) == rest.size();
        // The file is committed only after status, size and the last write all pass. A failed
        // commit is handled like any other failure.
        if (ok && m_file->commit()) {
            m_file.reset();
            m_downloadState = kTransferDone;
        } else {
            FailDownload();
        }
    }
    reply->deleteLater();
    m_download = nullptr;
}

void CUpdateHttpTransport::Abort()
{
    // States are marked failed before abort, so the finish handlers that abort leads to see a
    // failure instead of judging a running reply.
    if (m_request) {
        if (m_requestState == kTransferRunning)
            m_requestState = kTransferFailed;
        m_request->abort();
    }
    if (m_download) {
        if (m_downloadState == kTransferRunning)
            FailDownload();
        m_download->abort();
    }
}

// ---- The worker ---------------------------------------------------------------------------------

CUpdateWorker::CUpdateWorker(IUpdateTransport& transport, IUpdateWorkerUi& ui) : m_transport(transport), m_ui(ui) {}

// Uses a subfolder of the local application data folder, or the temp folder if that is
// unavailable. Returns empty when neither can be found. The file name contains the formatted
// version, so each version gets its own path.
CWideText CUpdateWorker::SetupPathFor(uint32_t version)
{
    CWideText folder;
    if (folder.SetSpecialFolder(nullptr, CSIDL_LOCAL_APPDATA))
        folder.Append(u"Halvorix/");
    else if (!GetTempFolder(folder, nullptr, nullptr))
        return CWideText();
    CWideText versionText;
    versionText.FormatVersion(version, 1);
    CWideText name;
    name.Format(u"KestraneSetup_%s.exe", versionText.Get());
    folder.Append(name);
    return folder;
}

void CUpdateWorker::Start(const char16_t* serviceAddress, uint32_t version, const uint8_t md5[kMd5DigestBytes])
{
    // Every flag and the result are reset, so one worker can run another check.
    m_result = 0;
    m_replyUnavailable = false;
    m_downloadFailed = false;
    m_offerTooLarge = false;
    m_offerAddressRefused = false;
    m_upToDate = false;
    m_reply.Clear();
    m_setupPath.Empty();
    // A null or empty address counts as missing. A present address that fails the https rule is
    // refused instead. Either way the check ends with kUpdateNothing and nothing is requested.
    m_serviceMissing = !serviceAddress || !*serviceAddress;
    m_serviceRefused = !m_serviceMissing && !IsUpdateAddressAllowed(QUrl(Q(serviceAddress)));
    if (m_serviceMissing || m_serviceRefused) {
        End(kUpdateNothing);
        return;
    }
    m_request = BuildUpdateRequest(serviceAddress, version, md5);
    Enter(0);
}

void CUpdateWorker::StartDownload(const CUpdateReply& offer)
{
    m_result = 0;
    m_replyUnavailable = false;
    m_downloadFailed = false;
    m_offerTooLarge = false;
    m_offerAddressRefused = false;
    m_serviceMissing = false;
    m_serviceRefused = false;
    m_upToDate = false;
    m_setupPath.Empty();
    m_reply = offer;
    m_offerAddress = offer.uurls;
    // The flags explain the refusal. Too large is set only for a complete offer over the cap.
    // Address refused is set only for a complete offer that is not too large and whose address
    // fails the rule. An incomplete offer sets only m_downloadFailed.
    if (!offer.IsCompleteOffer() || !IsSetupSizeAllowed(offer.sizes) || !IsOfferAddressAllowed(offer)) {
        m_offerTooLarge = offer.IsCompleteOffer() && offer.sizes > kMaxSetupBytes;
        m_offerAddressRefused = offer.IsCompleteOffer() && !m_offerTooLarge && !IsOfferAddressAllowed(offer);
        m_downloadFailed = true;
        End(kUpdateFailed);
        return;
    }
    // No question is asked, because the offer was accepted earlier.
    Enter(7);
}

void CUpdateWorker::Enter(int state)
{
    m_state = state;
    // Records when the state began; Expired and the stall check measure from this moment.
    m_stateTick = GetTickCount();
}

void CUpdateWorker::End(int result)
{
    // Only the first result is kept and the transport is aborted once. Later calls, including Skip
    // after an ending, do nothing.
    if (m_result != 0)
        return;
    m_result = result;
    m_transport.Abort();
}

void CUpdateWorker::Skip() { End(kUpdateNothing); }

// The unsigned 32-bit subtraction stays correct even when the tick counter wraps around between
// Enter and now.
bool CUpdateWorker::Expired(uint32_t deadlineMs) const { return GetTickCount() - m_stateTick >= deadlineMs; }

bool CUpdateWorker::VerifyDownload()
{
    uint8_t expected[kMd5DigestBytes];
    uint8_t actual[kMd5DigestBytes];
    int64_t size = -1;
    // Recomputes the same path state 7 downloaded to, from the same version.
    const CWideText path = SetupPathFor(m_reply.vers);
    // Fails when the expected digest is not valid hex or the file cannot be hashed. After that,
    // both the size and the digest must match the offer.
    if (!Md5DigestFromHex(expected, m_reply.md5s.Get()) || !Md5OfFile(actual, path, &size))
        return false;
    if (size != m_reply.sizes || memcmp(expected, actual, kMd5DigestBytes) != 0)
        return false;
    // The reply keeps the offered address: the notice names both.
    m_setupPath = path;
    return true;
}

bool CUpdateWorker::Tick()
{
    if (m_result != 0)
        return false;
    switch (m_state) {
    case 0:
        // Fails when the address is refused or a request is still running.
        if (!m_transport.StartRequest(QUrl(Q(m_request)))) {
            m_replyUnavailable = true;
            End(kUpdateFailed);
            break;
        }
        Enter(2);
        break;
    case 2: {
        const int state = m_transport.RequestState();
        if (state == kTransferRunning) {
            // The request fails if it has not completed within kUpdateReplyDeadlineMs of entering
            // state 2.
            if (Expired(kUpdateReplyDeadlineMs)) {
                m_replyUnavailable = true;
                End(kUpdateFailed);
            }
            break;
        }
        // State 3 reads the first character: '.' means success, and a '*' text longer than one
        // character means failure. A lone '*' only waits until the deadline.
        m_replyText = u"*";
        if (state == kTransferDone) {
            // Every line break as CR LF, behind a '.' that says the text arrived.
            QString text = QString::fromUtf8(m_transport.ReplyBody());
            // Line breaks are normalized. CR LF is collapsed first so it is not doubled, and
            // "a\r\nb\rc\nd" ends with CR LF between every part.
            text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
            text.replace(u'\r', u'\n');
            text.replace(QStringLiteral("\n"), QStringLiteral("\r\n"));
            m_replyText = W(QStringLiteral(".") + text);
        } else {
            m_replyText.LoadString(nullptr, kReplyUnavailableText);
        }
        Enter(3);
        break;
    }
    case 3:
        if (m_replyText.Get()[0] == u'.') {
            Enter(5);
        } else if (m_replyText.Get()[0] == u'*' && m_replyText.GetLength() > 1) {
            m_replyUnavailable = true;
            End(kUpdateFailed);
        } else if (Expired(kUpdateReplyDeadlineMs)) {
            m_replyUnavailable = true;
            End(kUpdateFailed);
        }
        break;
    case 5: {
        // Skips the leading '.' marker.
        ParseUpdateReply(m_replyText.Get() + 1, m_reply);
        const bool complete = m_reply.IsCompleteOffer();
        if (complete)
            m_offerAddress = m_reply.uurls;
        // Every offer is asked about first, "ret" 7 and 8 too; a setup too large, or one that
        // could only be fetched over plain http, is refused before the question.
        if (complete && !IsSetupSizeAllowed(m_reply.sizes)) {
            // A negative size also fails here, but it is not flagged as too large.
            m_offerTooLarge = m_reply.sizes > kMaxSetupBytes;
            m_downloadFailed = true;
            End(kUpdateFailed);
        } else if (complete && !IsOfferAddressAllowed(m_reply)) {
            m_offerAddressRefused = true;
            m_downloadFailed = true;
            End(kUpdateFailed);
        } else if (complete) {
            Enter(13);
        } else if (m_reply.ret == 0) {
            m_upToDate = true;
            Enter(6);
        } else {
            End(kUpdateFailed);
        }
        break;
    }
    case 6:
        End(kUpdateNothing);
        break;
    case 7: {
        const CWideText path = SetupPathFor(m_reply.vers);
        if (path.IsEmpty() || !m_transport.StartDownload(QUrl(Q(m_offerAddress)), path, m_reply.sizes)) {
            m_downloadFailed = true;
            End(kUpdateFailed);
            break;
        }
        // -1 differs from every byte count, so the first poll in state 8 refreshes the status and
        // restarts the stall deadline.
        m_lastBytes = -1;
        CWideText status;
        status.FormatResource(nullptr, kUpdateProgressText, 0);
        m_ui.SetStatusText(status);
        Enter(8);
        break;
    }
    case 8: {
        const int state = m_transport.DownloadState();
        if (state == kTransferDone) {
            if (VerifyDownload()) {
                Enter(10);
            } else {
                m_downloadFailed = true;
                End(kUpdateFailed);
            }
            break;
        }
        if (state != kTransferRunning) {
            m_downloadFailed = true;
            End(kUpdateFailed);
            break;
        }
        const int64_t bytes = m_transport.DownloadedBytes();
        if (bytes != m_lastBytes) {
            // Progress restarts the stall deadline.
            m_lastBytes = bytes;
            m_stateTick = GetTickCount();
            // For example, 250 of 1000 bytes gives 25. The value is capped at 100 and guarded
            // against a zero size.
            const int percent = m_reply.sizes > 0 ? int(std::min<int64_t>(100, bytes * 100 / m_reply.sizes)) : 0;
            CWideText status;
            status.FormatResource(nullptr, kUpdateProgressText, percent);
            m_ui.SetStatusText(status);
        } else if (Expired(kUpdateDownloadStallMs)) {
            m_downloadFailed = true;
            End(kUpdateFailed);
        }
        break;
    }
    case 10:
        // The setup is never started here: the user learns where the new version is.
        m_ui.ShowUpdateNotice(m_reply, m_offerAddress, m_setupPath);
        End(kUpdateNothing);
        break;
    case 13: {
        // A postponed offer ends quietly, without asking the user.
        if (IsUpdatePostponed(m_reply) == 7) {
            End(kUpdateNothing);
            break;
        }
        // State 14 is set before the question, so ticks arriving while AskOffer runs do nothing.
        m_state = 14;
        bool postpone = false;
        const int answer = m_ui.AskOffer(m_reply, &postpone);
        // A result set while the question was open, for example by Skip, wins. The answer and the
        // postpone box are then discarded.
        if (m_result != 0)
            break;  // skipped meanwhile
        // The box is recorded whatever the answer. An unticked box clears any earlier
        // postponement.
        if (postpone)
            PostponeUpdate(m_reply);
        else
            ClearPostpone();
        if (answer == IDYES)
            Enter(7);
        else
            End(kUpdateNothing);
        break;
    }
    case 14:
        break;
    default:
        // A state number with no case ends the check as failed.
        End(kUpdateFailed);
        break;
    }
    // True while the check is still running, so the caller keeps ticking.
    return m_result == 0;
}
