// The window-free parts of a work view's check runner and page-message handler: the command
// words, which commands are enabled, the call line that runs the check script, the ledger of
// runs that wait for their reply, and the frameset chooser.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "foundation/arrays.h"
#include "foundation/text.h"
#include "foundation/urlparts.h"  // CTextSpan

#include <QDialog>

class QListWidget;
class QWidget;

// ---- Commands -------------------------------------------------------------------------------

constexpr unsigned kCheckCmdCheck = 1000;
constexpr unsigned kCheckCmdCheckAndSave = 1001;
constexpr unsigned kCheckCmdCheckOnly = 1002;
constexpr unsigned kCheckCmdSaveOnly = 1003;
constexpr unsigned kCheckCmdRegister = 5004;
constexpr unsigned kCheckCmdPreCheck = 201;
constexpr unsigned kCheckCmdHighlight = 143;
constexpr unsigned kCheckCmdToggleStyle = 33793;
constexpr unsigned kCheckCmdToggleColor = 33794;
constexpr unsigned kCheckCmdDivideBlocks = 33795;
constexpr unsigned kCheckCmdToggleBackground = 33796;

// Strings of the runner and the handler.
constexpr unsigned kCrStrBadMainFrame = 4349;
constexpr unsigned kCrStrNotWebAddress = 4080;
constexpr unsigned kCrStrBadAddress = 4082;
constexpr unsigned kCrStrSaveLimit = 4074;       // "%d"
constexpr unsigned kCrStrUnsupported = 4209;     // "%s": one of the reasons below
constexpr unsigned kCrStrReasonEmpty = 4207;
constexpr unsigned kCrStrReasonFrameset = 4206;
constexpr unsigned kCrStrReasonError = 4208;
constexpr unsigned kCrStrAlreadySaved = 4210;    // "%s"
constexpr unsigned kCrStrKeepCaptures = 4211;    // "%d"
constexpr unsigned kCrStrKeepMarks = 4218;       // "%d" marks, "%d" captures
constexpr unsigned kCrStrGoToWorkView = 4214;
constexpr unsigned kCrStrDeleteCapture = 4212;
constexpr unsigned kCrStrMarksRefused = 4213;
constexpr unsigned kCrStrNoReply = 4390;
constexpr unsigned kCrStrCheckKept = 4471;
constexpr unsigned kCrStrKeptCheckDropped = 4472;
constexpr unsigned kCrStrKeptCheckClosed = 4473;
constexpr unsigned kCrStrWaitingForParts = 4474;
// A saved page whose address now answers with an error ("%d": its HTTP status) or not at all,
// and the word that the result shown is the stored one.
constexpr unsigned kCrStrAddressFailed = 4475;
constexpr unsigned kCrStrAddressSilent = 4476;
constexpr unsigned kCrStrStoredResultShown = 4477;
constexpr unsigned kCrStrAnswerUnknown = 4478;

// How long a check waits for the script's reply before the user is told.
constexpr uint32_t kCheckReplyTimeoutMs = 60000;
// How long a check whose result the pane shows waits for its result page to load; after that
// the result page's renderer is ended and the check failed.
constexpr uint32_t kResultPageTimeoutMs = 60000;

// True for every command the check runner serves.
bool IsCheckRunnerCommand(unsigned id);
// The four page toggles.
bool IsPageToggleCommand(unsigned id);
// The check commands 1000 to 1003 and 5004.
bool IsPageCheckCommand(unsigned id);
// 1001 and 1003 on a live page: the check-and-save path.
bool IsCheckAndSave(unsigned id, bool savedPage);

// What the enabling of a command depends on.
struct CCheckEnableInput {
    bool hasBrowser = false;
    bool hasPage = false;  // the frame and a page record for the view
    bool loading = false;
    bool mainFrameValid = false;
    bool savedPage = false;
    int pageState = 0;
    const char16_t* address = nullptr;
};
bool IsCheckCommandEnabled(unsigned id, const CCheckEnableInput& in);
// A check (1000 to 1003) asked for while the page loads, or settles at a web address, is kept
// and runs once the page is ready.
bool IsCheckKeptUntilReady(unsigned id, const CCheckEnableInput& in);

// The word of the check script for a command (null for the check-and-save path and for ids the
// runner does not serve).
const char* CheckCommandWord(unsigned id, bool savedPage, bool checkIFrame);

// Evaluation modes: "Eval" 1, "Eval*" 2, "Eval&Regist" 3, "Eval&Regist*" 4, else 0.
int EvalModeFromName(const char16_t* name);
int EvalModeFromNameA(const char* name);
int EvalModeFromSpan(const CTextSpan& name);

// ---- The call line --------------------------------------------------------------------------

// Appends text as the inside of a single-quoted script string (UTF-8): backslash, quotes, every
// control character, U+2028/U+2029 and NUL are escaped; a lone surrogate becomes U+FFFD. The
// length counts UTF-16 units (a NUL inside is kept and escaped); length < 0: up to the
// terminator.
void AppendScriptStringContents(std::string& out, const char16_t* text, int length);

// The text that runs one command: "\n\n", the script with its byte-order mark replaced by three
// spaces, "\n\n" and "NewKSA_Do1st(this, this.document, '<word>', <serial>, '<parameter>',
// '<callback>');". The callback is echoed by the script in its reply.
std::string ComposeCheckCall(const unsigned char* script, size_t size, const char* word, uint32_t serial,
                             const char16_t* parameter, int parameterLength, const char* callback);

// The callback text of one run: the serial's decimal text, a dot and 16 hexadecimal digits that
// no page can guess.
std::string MakeRunCallback(uint32_t serial);

// ---- Runs waiting for their reply -----------------------------------------------------------

class CCheckRunLedger final {
public:
    struct CRun {
        uint32_t serial = 0;
        std::string word;
        std::string callback;
        uint32_t startTick = 0;
        bool begun = false;  // the page began running it (its start mark came)
    };

    // Remembers a run that answers (the evaluation words); the oldest go beyond kMaxRuns.
    void Add(uint32_t serial, const char* word, const std::string& callback, uint32_t tick);
    // A reply that names a waiting run exactly (command, index = serial, callback) takes it
    // out: true. Anything else changes nothing.
    bool Take(const CTextSpan& command, const CTextSpan& index, const CTextSpan& callback);
    // Takes out every run older than timeoutMs; the number taken. evaluationMode (when given)
    // receives the mode of the last evaluation taken, 0 when none was.
    int TakeExpired(uint32_t now, uint32_t timeoutMs, int* evaluationMode = nullptr);
    // The page began the run named by callback (exact text): true when one waits.
    bool MarkBegun(const std::string& callback);
    // A run the page began waits for its reply and is younger than windowMs: the page is busy
    // with the program's own check.
    bool HasBegunRun(uint32_t now, uint32_t windowMs) const;
    void Clear() { m_runs.clear(); }
    int GetCount() const { return int(m_runs.size()); }
    const CRun& GetAt(int index) const { return m_runs[size_t(index)]; }

    static constexpr size_t kMaxRuns = 16;

private:
    std::vector<CRun> m_runs;
};

// ---- The frameset chooser -------------------------------------------------------------------

// Control ids of the chooser (dialog 2152).
constexpr int kFramesetNoticeId = 22400;
constexpr int kFramesetListLabelId = 22401;
constexpr int kFramesetListId = 22402;

// Lists the frame addresses of a frameset page. "선택된 페이지로 이동" (IDOK) and a double click
// end it with the selected row when one is selected, else beep; "닫기" (IDCANCEL) closes it.
// The texts and the list stretch across, the list also down; the buttons keep to the lower right.
class CFramesetDlg final : public QDialog {
    Q_OBJECT

public:
    CFramesetDlg(QWidget* owner, const CTextArray& addresses);
    // The row chosen when the dialog ended with OK; -1 before.
    int GetSelectedIndex() const { return m_selected; }
    // Takes the list's selection; ends the dialog when it lies inside the list.
    void OnGo();

private:
    int m_selected = -1;
    QListWidget* m_list = nullptr;
};

// Asks which frame address of a frameset page to open: the chosen index, or -1 for Cancel.
using FramesetChooser = std::function<int(QWidget* owner, const CTextArray& addresses)>;
// Replaces the chooser (tests); an empty function puts back the dialog. Returns the previous one.
FramesetChooser SetFramesetChooser(FramesetChooser chooser);
int ChooseFramesetAddress(QWidget* owner, const CTextArray& addresses);
