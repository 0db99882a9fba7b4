/*
 * Decides which check commands are enabled or held back, and maps each command to the word the
 * page's check script expects. It builds the script call line that carries that word, a serial and
 * a random callback token. CCheckRunLedger remembers each sent run until a reply names it exactly
 * by word, serial and callback, or until it expires by tick age. A frameset page is handled by
 * asking for one of its frame addresses, either through a replaceable chooser function or, when
 * none is set, a modal list dialog.
 */
#include "mainwindow/checkrunner.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QRandomGenerator>
#include <QVBoxLayout>
#include <cstdio>
#include <cstring>

#include "evaluation/pagemodel.h"
#include "foundation/uiseam.h"
#include "mainwindow/workviewparts.h"
#include "platform/ddx.h"
#include "platform/formfields.h"

// ---- Commands -------------------------------------------------------------------------------

bool IsPageToggleCommand(unsigned id)
{
    return id == kCheckCmdToggleStyle || id == kCheckCmdToggleColor || id == kCheckCmdDivideBlocks ||
           id == kCheckCmdToggleBackground;
}

// 5004 lies outside the 1000 to 1003 range and is listed separately.
bool IsPageCheckCommand(unsigned id) { return (id >= kCheckCmdCheck && id <= kCheckCmdSaveOnly) || id == kCheckCmdRegister; }

bool IsCheckRunnerCommand(unsigned id)
{
    return IsPageCheckCommand(id) || IsPageToggleCommand(id) || id == kCheckCmdPreCheck || id == kCheckCmdHighlight;
}

bool IsCheckAndSave(unsigned id, bool savedPage)
{
    return !savedPage && (id == kCheckCmdCheckAndSave || id == kCheckCmdSaveOnly);
}

bool IsCheckCommandEnabled(unsigned id, const CCheckEnableInput& in)
{
    // Nothing is enabled without a browser and a page record, or while the page loads.
    if (!in.hasBrowser || !in.hasPage || in.loading)
        return false;
    if (!in.mainFrameValid)
        return true;  // a click reports the problem
    if (id >= kCheckCmdCheck && id <= kCheckCmdSaveOnly) {
        // A page whose last check failed may be checked again at once.
        if (in.pageState != kPageStateReady && in.pageState != kPageStateCheckFailed)
            return false;
        if (id == kCheckCmdSaveOnly && in.savedPage)
            return false;
        return IsHttpOrHttpsAddress(in.address);
    }
    // Register (5004), the toggles, pre-check and highlight need only a browser and a page that is
    // not loading; page state and address are not checked for them.
    return true;
}

bool IsCheckKeptUntilReady(unsigned id, const CCheckEnableInput& in)
{
    // Only 1000 to 1003 are ever kept; 5004 and every other command return false here.
    if (id < kCheckCmdCheck || id > kCheckCmdSaveOnly || !in.hasBrowser || !in.hasPage)
        return false;
    if (id == kCheckCmdSaveOnly && in.savedPage)
        return false;
    // While it loads the page's address may still be the one it leaves.
    if (in.loading)
        return true;
    // Once loading has ended, a check is kept only while the page record still says loading and
    // the main frame holds an http or https address.
    return in.pageState == kPageStateLoading && in.mainFrameValid && IsHttpOrHttpsAddress(in.address);
}

const char* CheckCommandWord(unsigned id, bool savedPage, bool checkIFrame)
{
    switch (id) {
    case kCheckCmdPreCheck:
        return "PreCheck";
    case kCheckCmdCheck:
    case kCheckCmdCheckOnly:
        // With checkIFrame set, each evaluation word gets a trailing '*'.
        return checkIFrame ? "Eval*" : "Eval";
    case kCheckCmdCheckAndSave:
    case kCheckCmdSaveOnly:
        // On a live page these two return null: the caller takes the check-and-save path, as
        // IsCheckAndSave reports for the same input.
        if (!savedPage)
            return nullptr;
        return checkIFrame ? "Eval*" : "Eval";
    case kCheckCmdRegister:
        // On a saved page, register runs as a plain evaluation.
        if (savedPage)
            return checkIFrame ? "Eval*" : "Eval";
        return checkIFrame ? "Eval&Regist*" : "Eval&Regist";
    case kCheckCmdHighlight:
        return "Tr&data-XSPath";
    case kCheckCmdToggleStyle:
        return "ToggleStyle";
    case kCheckCmdToggleColor:
        return "ToggleB&W";
    case kCheckCmdDivideBlocks:
        return "DivideDivs";
    case kCheckCmdToggleBackground:
        return "ToggleBkImgs";
    default:
        return nullptr;
    }
}

namespace {

// Index plus one is the evaluation mode, so the order here fixes the numbers 1 to 4.
const char* const kEvalModeNames[] = {"Eval", "Eval*", "Eval&Regist", "Eval&Regist*"};

}  // namespace

int EvalModeFromSpan(const CTextSpan& name)
{
    if (!name.start)
        return 0;
    for (int mode = 0; mode < 4; ++mode) {
        const char* word = kEvalModeNames[mode];
        const int length = int(std::strlen(word));
        // Lengths must match first, so a prefix never matches; e.g. the five-unit span "Eval*"
        // skips index 0 and matches index 1, giving mode 2.
        if (name.length != length)
            continue;
        bool same = true;
        for (int i = 0; i < length && same; ++i)
            same = name.start[i] == char16_t(word[i]);
        if (same)
            return mode + 1;
    }
    return 0;
}

int EvalModeFromName(const char16_t* name)
{
    if (!name)
        return 0;
    int length = 0;
    while (name[length])
        ++length;
    return EvalModeFromSpan(CTextSpan{name, length});
}

int EvalModeFromNameA(const char* name)
{
    if (!name)
        return 0;
    for (int mode = 0; mode < 4; ++mode) {
        if (std::strcmp(name, kEvalModeNames[mode]) == 0)
            return mode + 1;
    }
    return 0;
}

// ---- The call line --------------------------------------------------------------------------

namespace {

// Standard UTF-8 encoding. For example, U+00E9 gives 0xE9 >> 6 = 3, so 0xC3, and 0xE9 & 0x3F =
// 0x29, so 0xA9. Callers pass at most U+10FFFF, the largest value a surrogate pair yields.
void AppendUtf8(std::string& out, uint32_t c)
{
    if (c < 0x80) {
        out += char(c);
    } else if (c < 0x800) {
        out += char(0xC0 | (c >> 6));
        out += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += char(0xE0 | (c >> 12));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    } else {
        out += char(0xF0 | (c >> 18));
        out += char(0x80 | ((c >> 12) & 0x3F));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    }
}

void AppendUnicodeEscape(std::string& out, unsigned c)
{
    char buffer[8];
    // Exactly four upper-case hex digits follow the backslash-u; six characters plus the
    // terminator fit the 8-byte buffer.
    std::snprintf(buffer, sizeof buffer, "\\u%04X", c & 0xFFFFu);
    out += buffer;
}

}  // namespace

void AppendScriptStringContents(std::string& out, const char16_t* text, int length)
{
    if (!text)
        return;
    // A negative length means the text is NUL-terminated; a given length may include NULs, which
    // the control-character branch escapes.
    if (length < 0) {
        length = 0;
        while (text[length])
            ++length;
    }
    for (int i = 0; i < length; ++i) {
        const char16_t c = text[i];
        if (c == u'\\')
            out += "\\\\";
        else if (c == u'\'')
            out += "\\'";
        else if (c == u'"')
            out += "\\\"";
        else if (c == u'\n')
            out += "\\n";
        else if (c == u'\r')
            out += "\\r";
        else if (c == u'\t')
            out += "\\t";
        else if (c < 0x20 || c == 0x7F || c == 0x2028 || c == 0x2029)
            AppendUnicodeEscape(out, c);
        else if (c >= 0xD800 && c <= 0xDBFF && i + 1 < length && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            // Combines a high and a low surrogate. D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200
            // = 0x1F600, written as four UTF-8 bytes. The low unit is consumed by ++i.
            AppendUtf8(out, 0x10000u + ((uint32_t(c) - 0xD800u) << 10) + (uint32_t(text[i + 1]) - 0xDC00u));
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            // A high surrogate with no low one after it, or a lone low surrogate, becomes U+FFFD
            // so the output stays valid UTF-8.
            AppendUtf8(out, 0xFFFD);
        } else {
            AppendUtf8(out, c);
        }
    }
}

std::string ComposeCheckCall(const unsigned char* script, size_t size, const char* word, uint32_t serial,
                             const char16_t* parameter, int parameterLength, const char* callback)
{
    std::string text;
    // A capacity hint only: three bytes per parameter unit covers UTF-8 for BMP text, and escapes
    // needing six bytes just let the string grow.
    text.reserve(size + 256 + (parameterLength > 0 ? size_t(parameterLength) * 3 : 0));
    text += "\n\n";
    if (script && size) {
        size_t skip = 0;
        // A UTF-8 byte-order mark is swapped for three spaces of the same byte count, so every
        // later byte of the script keeps its offset.
        if (size >= 3 && script[0] == 0xEF && script[1] == 0xBB && script[2] == 0xBF) {
            text += "   ";
            skip = 3;
        }
        text.append(reinterpret_cast<const char*>(script) + skip, size - skip);
    }
    text += "\n\nNewKSA_Do1st(this, this.document, '";
    // The words are fixed ASCII texts; quoted all the same.
    for (const char* p = word; p && *p; ++p) {
        // Each byte is passed as a one-unit string so the same escaping applies; a byte of 0x80 or
        // more is widened to its own code point and re-encoded as two UTF-8 bytes.
        const char16_t c = char16_t(static_cast<unsigned char>(*p));
        AppendScriptStringContents(text, &c, 1);
    }
    text += "', ";
    text += std::to_string(serial);
    text += ", '";
    // A null parameter adds nothing, leaving an empty quoted argument.
    AppendScriptStringContents(text, parameter, parameterLength);
    text += "', '";
    for (const char* p = callback; p && *p; ++p) {
        const char16_t c = char16_t(static_cast<unsigned char>(*p));
        AppendScriptStringContents(text, &c, 1);
    }
    text += "');";
    return text;
}

std::string MakeRunCallback(uint32_t serial)
{
    const quint64 token = QRandomGenerator::system()->generate64();
    char buffer[48];
    // The serial in decimal, then the 64-bit system random value as 16 zero-padded lower-case hex
    // digits: at most 28 bytes with the terminator.
    std::snprintf(buffer, sizeof buffer, "%u.%016llx", serial, static_cast<unsigned long long>(token));
    return buffer;
}

// ---- Runs waiting for their reply -----------------------------------------------------------

namespace {

bool SpanIs(const CTextSpan& span, const std::string& text)
{
    // A span with no start never matches, not even an empty text.
    if (!span.start || span.length != int(text.size()))
        return false;
    for (int i = 0; i < span.length; ++i) {
        if (span.start[i] != char16_t(static_cast<unsigned char>(text[size_t(i)])))
            return false;
    }
    return true;
}

}  // namespace

void CCheckRunLedger::Add(uint32_t serial, const char* word, const std::string& callback, uint32_t tick)
{
    // At the cap of 16, the front entry, the oldest added, is dropped before the new one goes in.
    if (m_runs.size() >= kMaxRuns)
        m_runs.erase(m_runs.begin());
    CRun run;
    run.serial = serial;
    run.word = word ? word : "";
    run.callback = callback;
    run.startTick = tick;
    m_runs.push_back(std::move(run));
}

bool CCheckRunLedger::Take(const CTextSpan& command, const CTextSpan& index, const CTextSpan& callback)
{
    for (size_t i = 0; i < m_runs.size(); ++i) {
        const CRun& run = m_runs[i];
        // The serial is compared as its decimal text, so an index such as "07" does not match
        // serial 7. Only the first matching run is removed.
        if (SpanIs(command, run.word) && SpanIs(index, std::to_string(run.serial)) && SpanIs(callback, run.callback)) {
            m_runs.erase(m_runs.begin() + std::ptrdiff_t(i));
            return true;
        }
    }
    return false;
}

bool CCheckRunLedger::MarkBegun(const std::string& callback)
{
    for (CRun& run : m_runs) {
        // An empty callback never marks a run; only the first run with that callback is marked.
        if (!callback.empty() && run.callback == callback) {
            run.begun = true;
            return true;
        }
    }
    return false;
}

bool CCheckRunLedger::HasBegunRun(uint32_t now, uint32_t windowMs) const
{
    for (const CRun& run : m_runs) {
        // Unsigned subtraction keeps the age right across tick wrap: start 0xFFFFFF00 and now
        // 0x100 give 0x200, 512 ms.
        if (run.begun && uint32_t(now - run.startTick) < windowMs)
            return true;
    }
    return false;
}

int CCheckRunLedger::TakeExpired(uint32_t now, uint32_t timeoutMs, int* evaluationMode)
{
    int taken = 0;
    if (evaluationMode)
        *evaluationMode = 0;
    for (size_t i = 0; i < m_runs.size();) {
        // i advances only when nothing is erased, because erasing shifts the next run into slot i.
        if (uint32_t(now - m_runs[i].startTick) >= timeoutMs) {
            // A run whose word is not an evaluation word leaves the reported mode as it was, so
            // the mode ends as that of the last expired evaluation.
            if (evaluationMode && EvalModeFromNameA(m_runs[i].word.c_str()) != 0)
                *evaluationMode = EvalModeFromNameA(m_runs[i].word.c_str());
            m_runs.erase(m_runs.begin() + std::ptrdiff_t(i));
            ++taken;
        } else {
            ++i;
        }
    }
    return taken;
}

// ---- The frameset chooser -------------------------------------------------------------------

namespace {

FramesetChooser& Chooser()
{
    // Empty until SetFramesetChooser installs a function.
    static FramesetChooser chooser;
    return chooser;
}

}  // namespace

CFramesetDlg::CFramesetDlg(QWidget* owner, const CTextArray& addresses) : QDialog(owner)
{
    setWindowTitle(QStringLiteral("Kestrane"));
    auto* layout = new QVBoxLayout(this);
    auto* notice = new QLabel(QStringLiteral("프레임셋(frameset) 페이지는 검사할 수 없습니다.\n"
                                             "프레임셋에 포함된 URL로 이동하여 재시도 하실 수 있습니다."),
                              this);
    SetControlId(notice, kFramesetNoticeId);
    layout->addWidget(notice);
    auto* listLabel = new QLabel(QStringLiteral("프레임셋(frameset)에 포함된 페이지 목록"), this);
    SetControlId(listLabel, kFramesetListLabelId);
    layout->addWidget(listLabel);
    m_list = new QListWidget(this);
    SetControlId(m_list, kFramesetListId);
    for (const CWideText& address : addresses)
        m_list->addItem(QString::fromUtf16(address.Get(), address.GetLength()));
    // The first row is preselected, so OK works at once.
    if (m_list->count() > 0)
        m_list->setCurrentRow(0);
    SetControlLabel(listLabel, m_list);
    layout->addWidget(m_list, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* go = new QPushButton(QStringLiteral("선택된 페이지로 이동"), this);
    SetControlId(go, IDOK);
    go->setDefault(true);
    auto* close = new QPushButton(QStringLiteral("닫기"), this);
    SetControlId(close, IDCANCEL);
    buttons->addWidget(go);
    buttons->addWidget(close);
    layout->addLayout(buttons);
    connect(go, &QPushButton::clicked, this, &CFramesetDlg::OnGo);
    connect(m_list, &QListWidget::itemDoubleClicked, this, &CFramesetDlg::OnGo);
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
    resize(480, 280);
}

void CFramesetDlg::OnGo()
{
    // The list's selection, taken only while a row is selected.
    const QList<QListWidgetItem*> selected = m_list->selectedItems();
    // With no selection the index is -1, and the dialog beeps and stays open.
    const int index = selected.isEmpty() ? -1 : m_list->row(selected.front());
    if (index < 0 || index >= m_list->count()) {
        UiSeam().Beep();
        return;
    }
    m_selected = index;
    accept();
}

FramesetChooser SetFramesetChooser(FramesetChooser chooser)
{
    // The old chooser is moved out before the new one is assigned, so it can be returned to the
    // caller.
    FramesetChooser previous = std::move(Chooser());
    Chooser() = std::move(chooser);
    return previous;
}

int ChooseFramesetAddress(QWidget* owner, const CTextArray& addresses)
{
    // A set chooser replaces the dialog entirely.
    if (Chooser())
        return Chooser()(owner, addresses);
    CFramesetDlg dialog(owner, addresses);
    // Cancel, or any end other than OnGo's accept, yields -1.
    return dialog.exec() == QDialog::Accepted ? dialog.GetSelectedIndex() : -1;
}
