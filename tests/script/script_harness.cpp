/*
 * Runs a bundled check script inside an embedded web browser so tests can inspect what it reports.
 * Free helpers load the script resource, wrap it with a call carrying a serial and an escaped
 * parameter, and parse the "KSAInfos:" requests the page sends back. The harness starts the web
 * engine, two servers and a host widget, serves fixtures to both servers, and opens pages, waiting
 * until they finish loading. Run then executes a command and collects the queries it produced,
 * stopping at a probe. Result helpers read sections and record columns, and ResolvePaths maps
 * returned xspath values back to elements in the page or its iframes.
 */
#include "script_harness.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>

#include "evaluation/textformats.h"
#include "foundation/resource.h"
#include "platform/web/webengine.h"


namespace {

// ItemSettings writes these keys in this order, each defaulting to "-1,0" unless overridden.
const char* const kItemKeys[] = {
    "altText", "altTextBG", "altTextEmbed", "subtitle", "grayscale", "clearInst", "contrast", "bgsound",
    "consepa", "kbdFocus", "focusMove", "focusMoveCap", "usrcontrol", "autorefresh", "pauseplay", "blink",
    "skipNav", "skipNavCap", "pageTitle", "frame", "blockTitle", "linkText", "pageLang", "unintendedFunction",
    "unintendedFunctionCap", "h1h6", "table", "label", "errcorrection", "markuperr", "markuperrCap", "webappkst"};

// Reinterprets the string's UTF-16 buffer without copying, so the pointer is usable only while s
// lives unchanged.
const char16_t* U16(const QString& s) { return reinterpret_cast<const char16_t*>(s.utf16()); }

QString Span(const CTextSpan& span)
{
    // The span points into the parsed request's buffer, and constructing the QString copies those
    // characters out.
    return QString(reinterpret_cast<const QChar*>(span.start), span.length);
}

}  // namespace

QByteArray CheckScriptBytes()
{
    // A missing resource yields an empty array, which makes Start fail.
    const CResourceEntry* entry = FindResourceEntry(nullptr, u"CHECK.JS", u"SCRIPT");
    if (!entry)
        return QByteArray();
    return QByteArray(reinterpret_cast<const char*>(entry->data), static_cast<int>(entry->size));
}

QByteArray ComposeCheckCall(const QByteArray& script, const QString& command, unsigned serial,
                            const QString& parameter)
{
    QByteArray body = script;
    // A UTF-8 byte order mark is replaced with three spaces so that no mark ends up mid-source
    // after the leading newlines, while the byte length stays the same.
    if (body.startsWith("\xEF\xBB\xBF"))
        body.replace(0, 3, "   ");
    // Escapes the parameter for a single-quoted JavaScript literal; only backslash, quote, LF and
    // CR are rewritten, e.g. a'b\c becomes a\'b\\c.
    QString escaped;
    for (QChar c : parameter) {
        if (c == QLatin1Char('\\'))
            escaped += QStringLiteral("\\\\");
        else if (c == QLatin1Char('\''))
            escaped += QStringLiteral("\\'");
        else if (c == QLatin1Char('\n'))
            escaped += QStringLiteral("\\n");
        else if (c == QLatin1Char('\r'))
            escaped += QStringLiteral("\\r");
        else
            escaped += c;
    }
    // The serial fills both the second and the fourth argument, e.g. command x, serial 3,
    // parameter p gives NewKSA_Do1st(this, this.document, 'x', 3, 'p', 3);.
    const QString call = QStringLiteral("NewKSA_Do1st(this, this.document, '%1', %2, '%3', '%4');")
                             .arg(command)
                             .arg(serial)
                             .arg(escaped)
                             .arg(serial);
    return "\n\n" + body + "\n\n" + call.toUtf8();
}

CCheckReply ParseCheckReply(const QString& request)
{
    CCheckReply reply;
    // A null result means the request lacks the prefix; the payload length assumes it starts right
    // after the prefix.
    const char16_t* payload = StripKsaInfosPrefix(U16(request));
    if (!payload)
        return reply;
    const int length = request.size() - kKsaInfosPrefixLength;
    CKsaInfosFields fields;
    // A reply with no data field stays invalid, like a malformed one.
    if (!SplitKsaInfos(payload, length, &fields) || !fields.hasData)
        return reply;
    reply.valid = true;
    reply.command = Span(fields.command);
    reply.index = Span(fields.index);
    reply.parameter = Span(fields.parameter);
    reply.callback = Span(fields.callback);
    reply.json = Span(fields.data);
    return reply;
}

// Produces ":key=value;" for every key, e.g. overrides {"blink=1,2"} give
// ...:pauseplay=-1,0;:blink=1,2;:skipNav=-1,0;... The inner loop does not stop at a match, so the
// last matching override wins.
QString ItemSettings(const QStringList& overrides)
{
    QString text;
    for (const char* key : kItemKeys) {
        QString value = QStringLiteral("-1,0");
        for (const QString& o : overrides) {
            // Matching on key plus '=' keeps "focusMove" from taking an override meant for
            // "focusMoveCap".
            if (o.startsWith(QLatin1String(key) + QLatin1Char('=')))
                value = o.mid(static_cast<int>(strlen(key)) + 1);
        }
        text += QStringLiteral(":%1=%2;").arg(QLatin1String(key), value);
    }
    return text;
}

CCheckScriptHarness::CCheckScriptHarness() : m_script(CheckScriptBytes()) {}

// The browser is closed before its host widget is destroyed, then pending events are processed so
// the close can finish.
CCheckScriptHarness::~CCheckScriptHarness()
{
    if (m_browser)
        m_browser->Close();
    m_host.reset();
    QCoreApplication::processEvents();
}

// Fails if the engine cannot start, the script resource is empty, or either server fails to start;
// only then is the host widget created.
bool CCheckScriptHarness::Start()
{
    if (!WebEngineIsInitialized() && !WebEngineInit())
        return false;
    if (m_script.isEmpty() || !m_server.Start() || !m_other.Start())
        return false;
    m_host = std::make_unique<QWidget>();
    m_host->resize(1024, 768);
    m_host->show();
    return true;
}

void CCheckScriptHarness::ServeFixture(const QString& name)
{
    // A missing fixture fails the expectation but still serves an empty body.
    QFile file(QStringLiteral(KST_SCRIPT_FIXTURES "/") + name);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name.toStdString();
    QByteArray body = file.readAll();
    // "@ORIGIN2@" becomes the second server's base address, letting a fixture refer to a different
    // origin; the same body goes to both servers.
    body.replace("@ORIGIN2@", m_other.Url(QString()).toUtf8());
    const QByteArray type = name.endsWith(QLatin1String(".css")) ? QByteArrayLiteral("text/css")
                                                                 : QByteArrayLiteral("text/html; charset=utf-8");
    m_server.Put(QLatin1Char('/') + name, body, type);
    m_other.Put(QLatin1Char('/') + name, body, type);
}

void CCheckScriptHarness::Serve(const QString& path, const QByteArray& body)
{
    m_server.Put(path, body);
}

// Per-page records are cleared first so load counts, requests, frames and alerts reflect only this
// page. The first call creates the browser and later calls reuse it.
bool CCheckScriptHarness::Open(const QString& url)
{
    m_client.m_loadsDone = 0;
    m_client.m_requests.clear();
    m_client.m_frames.clear();
    m_client.m_alerts.clear();
    if (!m_browser) {
        m_browser = CWebBrowser::Create(m_host.get(), &m_client, url);
        if (!m_browser)
            return false;
    } else {
        m_browser->LoadURL(url);
    }
    // Waits up to 30 s for a finished load, then until the document reports readyState complete.
    return WaitUntil([this] { return m_client.m_loadsDone > 0 && m_browser && !m_browser->IsLoading(); }, 30000) &&
           WaitForJs(QStringLiteral("document.readyState === 'complete'"));
}

bool CCheckScriptHarness::OpenFixture(const QString& name)
{
    ServeFixture(name);
    return Open(Url(QLatin1Char('/') + name));
}

QStringList CCheckScriptHarness::Run(const QString& command, const QString& parameter)
{
    QStringList sent;
    if (!m_browser)
        return sent;
    // The serial grows on each run, so every call carries a distinct number.
    ++m_serial;
    const int before = m_client.m_requests.size();
    const QByteArray text = ComposeCheckCall(m_script, command, m_serial, parameter);
    m_browser->ExecuteJavaScript(QString::fromUtf8(text), QStringLiteral("http://dolm/NewKSA.js"), 1);
    // Queries of one frame arrive in order, so the probe comes after everything the command sent.
    const QString probe = QStringLiteral("kst-probe:%1").arg(++m_probe);
    m_browser->ExecuteJavaScript(QStringLiteral("window.cefQuery({request: '%1'});").arg(probe));
    // Requests are returned only from this run's start up to the probe. If the probe never
    // arrives, everything received since the start is returned.
    const bool arrived = WaitUntil([&] { return m_client.m_requests.contains(probe); }, 60000);
    EXPECT_TRUE(arrived) << "no probe after " << command.toStdString();
    for (int i = before; i < m_client.m_requests.size(); ++i) {
        if (m_client.m_requests[i] == probe)
            break;
        sent.push_back(m_client.m_requests[i]);
    }
    return sent;
}

// Returns the first "KSAInfos:" request parsed, or an invalid reply if there is none.
CCheckReply CCheckScriptHarness::Evaluate(const QString& command, const QString& parameter)
{
    for (const QString& text : Run(command, parameter)) {
        if (text.startsWith(QLatin1String("KSAInfos:")))
            return ParseCheckReply(text);
    }
    return CCheckReply();
}

// Blocks until the callback runs; returns an invalid QVariant when there is no browser or after a
// 30 s timeout.
QVariant CCheckScriptHarness::Js(const QString& code, int world)
{
    bool done = false;
    QVariant value;
    if (!m_browser)
        return value;
    m_browser->EvaluateJavaScript(code, [&](const QVariant& v) {
        value = v;
        done = true;
    }, world);
    EXPECT_TRUE(WaitUntil([&] { return done; }, 30000)) << code.toStdString();
    return value;
}

bool CCheckScriptHarness::WaitForJs(const QString& code, int timeoutMs)
{
    // Polls by evaluating the code repeatedly, each evaluation waiting on its own.
    return WaitUntil([&] { return Js(code).toBool(); }, timeoutMs);
}

CResultDocPtr ParseResult(const QString& json)
{
    return CResultDocPtr(CResultDocument::Parse(U16(json), json.size()));
}

QString ValueText(const CResultValue* value)
{
    int length = 0;
    const char16_t* text = GetResultString(value, &length);
    // A missing string gives a null QString rather than an empty one.
    return text ? QString(reinterpret_cast<const QChar*>(text), length) : QString();
}

const CResultValue* SectionOf(const CResultDocument* doc, const char* sectId)
{
    return FindResultSection(doc, U16(QString::fromLatin1(sectId)));
}

QString ColumnText(const CResultValue* record, const char* column)
{
    return ValueText(FindRecordColumnData(record, U16(QString::fromLatin1(column))));
}

CCheckScriptHarness* SharedHarness()
{
    // Built once on first use; if Start fails, every call returns null. The harness is never
    // deleted.
    static CCheckScriptHarness* harness = [] {
        auto* h = new CCheckScriptHarness();
        if (!h->Start()) {
            delete h;
            return static_cast<CCheckScriptHarness*>(nullptr);
        }
        return h;
    }();
    return harness;
}

// Repeated addresses get a TAB and their occurrence number, e.g. {a, b, a} becomes {a, b, a\t1};
// the page script decodes this form.
QStringList FrameKeys(const QStringList& frameUrls)
{
    QStringList keys;
    QHash<QString, int> seen;
    for (const QString& url : frameUrls) {
        const int nth = seen.value(url, 0);
        seen[url] = nth + 1;
        keys.push_back(nth ? url + QLatin1Char('\t') + QString::number(nth) : url);
    }
    return keys;
}

// The result is '*' plus 32 hex digits, 33 characters, which is the prefix length the path script
// cuts off.
QString PathPrefix(const QString& url)
{
    return QLatin1Char('*') +
           QString::fromLatin1(QCryptographicHash::hash(url.toUtf8(), QCryptographicHash::Md5).toHex());
}

// For each record's xspath, gives the match count, the first match's data-case and whether it
// matches selector. Count is -1 when the prefix names no known document, and 0 with "bad selector"
// when the query throws.
std::vector<CResolvedPath> ResolvePaths(CCheckScriptHarness& h, const CResultValue* records,
                                        const QStringList& documentUrls, const QString& selector)
{
    QJsonArray paths;
    for (int i = 0; i < GetResultArraySize(records); ++i)
        paths.append(ValueText(FindStringMember(GetResultArrayAt(records, i), u"xspath")));
    QJsonArray docs;
    for (const QString& url : documentUrls)
        docs.append(QJsonArray{PathPrefix(url), url});
    // The selector is passed as a one-element JSON array followed by [0], giving a correctly
    // escaped string literal.
    const QString code = QStringLiteral(R"JS(
(function (paths, docs, selector) {
  var byPrefix = {};
  docs.forEach(function (d) {
    if (d[1] === location.href) { byPrefix[d[0]] = document; return; }
    // A frame's key: its address, then a TAB and its place among the frames of that address.
    var tab = d[1].indexOf('\t');
    var src = tab < 0 ? d[1] : d[1].substring(0, tab);
    var nth = tab < 0 ? 0 : Number(d[1].substring(tab + 1));
    var frames = document.getElementsByTagName('iframe');
    for (var i = 0; i < frames.length; i++) {
      if (frames[i].src === src && nth-- === 0) {
        if (frames[i].contentDocument) byPrefix[d[0]] = frames[i].contentDocument;
        return;
      }
    }
  });
  return JSON.stringify(paths.map(function (p) {
    var doc = byPrefix[p.substring(0, 33)];
    if (!doc) return [-1, '', false];
    var list;
    try { list = doc.querySelectorAll(p.substring(33)); } catch (e) { return [0, 'bad selector', false]; }
    var el = list[0];
    return [list.length, el ? (el.getAttribute('data-case') || '') : '', el ? el.matches(selector) : false];
  }));
})(%1, %2, %3)
)JS")
                             .arg(QString::fromUtf8(QJsonDocument(paths).toJson(QJsonDocument::Compact)),
                                  QString::fromUtf8(QJsonDocument(docs).toJson(QJsonDocument::Compact)),
                                  QString::fromUtf8(QJsonDocument(QJsonArray{selector}).toJson(QJsonDocument::Compact)) +
                                      QStringLiteral("[0]"));
    std::vector<CResolvedPath> out;
    // Results come back in record order; a failed evaluation parses to an empty array and an empty
    // vector.
    const QJsonArray result = QJsonDocument::fromJson(h.Js(code).toString().toUtf8()).array();
    for (const auto& item : result) {
        const QJsonArray a = item.toArray();
        CResolvedPath r;
        r.count = a.at(0).toInt();
        r.caseName = a.at(1).toString();
        r.matchesSelector = a.at(2).toBool();
        out.push_back(r);
    }
    return out;
}
