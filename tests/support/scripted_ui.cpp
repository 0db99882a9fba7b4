/*
 * Stands in for the program's UI seam so tests can answer every dialog. Each request is first
 * appended to its record vector, then served from the front of its answer deque; an empty deque
 * fails the running test through ADD_FAILURE and returns 0 or false. The constructor installs the
 * object through SetUiSeam and keeps the seam it replaced, which the destructor puts back before
 * reporting answers left unused. Notices are answered at once or held in m_heldNotices until the
 * test or the program closes them. The While… hooks run inside a request before its answer is
 * taken.
 */
#include "support/scripted_ui.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "foundation/encoding.h"
#include "foundation/text.h"

namespace {

// Turns a null pointer into an empty string, since constructing std::u16string from nullptr is
// undefined; records therefore keep no null text, and MessageBox notes a null caption separately.
std::u16string Own(const char16_t* text) { return text ? std::u16string(text) : std::u16string(); }

}  // namespace

// Used only to put UTF-16 texts into failure messages; the explicit length comes from the
// std::u16string.
std::string Utf8ForTest(const std::u16string& text)
{
    CNarrowText utf8;
    utf8.FromWide(text.c_str(), static_cast<int>(text.size()), kCodePageUtf8);
    return std::string(utf8.Get());
}

// m_previous takes what SetUiSeam returns, so the seam is active from construction on and the
// destructor can restore exactly that one.
CScriptedUiSeam::CScriptedUiSeam() : m_previous(SetUiSeam(this)) {}

CScriptedUiSeam::~CScriptedUiSeam()
{
    // Restored before the checks, so a failure report does not run with this object still
    // installed. Each queue left non-empty means the program raised fewer requests of that kind
    // than the test queued.
    SetUiSeam(m_previous);
    if (!m_messageBoxAnswers.empty())
        ADD_FAILURE() << m_messageBoxAnswers.size() << " message-box answer(s) left unused";
    if (!m_askAnswers.empty())
        ADD_FAILURE() << m_askAnswers.size() << " question answer(s) left unused";
    if (!m_fileAnswers.empty())
        ADD_FAILURE() << m_fileAnswers.size() << " file-dialog answer(s) left unused";
    if (!m_folderAnswers.empty())
        ADD_FAILURE() << m_folderAnswers.size() << " folder answer(s) left unused";
    if (!m_textAnswers.empty())
        ADD_FAILURE() << m_textAnswers.size() << " text-prompt answer(s) left unused";
    if (!m_noticeAnswers.empty())
        ADD_FAILURE() << m_noticeAnswers.size() << " notice answer(s) left unused";
}

void CScriptedUiSeam::AnswerNotice(bool checked) { m_noticeAnswers.push_back(checked ? 1 : 0); }

void CScriptedUiSeam::HoldNotice() { m_noticeAnswers.push_back(-1); }

// Closes the oldest held notice first. The callback is moved out and the entry popped before it
// runs, so a callback that shows or closes notices sees the deque already updated.
bool CScriptedUiSeam::CloseHeldNotice(bool checked)
{
    if (m_heldNotices.empty())
        return false;
    std::function<void(bool)> done = std::move(m_heldNotices.front().done);
    m_heldNotices.pop_front();
    if (done)
        done(checked);
    return true;
}

// Recorded before the answer is looked at, so an unexpected notice still shows in Notices(). A
// held answer (-1) keeps owner and callback without calling it; 1 calls done(true), 0 calls
// done(false). False only when nothing was queued.
bool CScriptedUiSeam::ShowNotice(const CNoticeRequest& request, std::function<void(bool checked)> done)
{
    m_notices.push_back({request.owner, Own(request.text.Get()), Own(request.caption.Get()), request.icon,
                         Own(request.checkBoxLabel.Get())});
    if (m_noticeAnswers.empty()) {
        ADD_FAILURE() << "unexpected notice: \"" << Utf8ForTest(Own(request.text.Get())) << "\"";
        return false;
    }
    const int answer = m_noticeAnswers.front();
    m_noticeAnswers.pop_front();
    if (answer < 0)
        m_heldNotices.push_back({request.owner, std::move(done)});
    else if (done)
        done(answer == 1);
    return true;
}

// Drops the held notices of owner without running their callbacks and adds how many went to
// m_closedNotices; with three held, two of them owned by A, CloseNotices(A) leaves one and adds 2.
// A null owner closes nothing.
void CScriptedUiSeam::CloseNotices(QWidget* owner)
{
    if (!owner)
        return;
    const size_t before = m_heldNotices.size();
    m_heldNotices.erase(std::remove_if(m_heldNotices.begin(), m_heldNotices.end(),
                                       [owner](const HeldNotice& held) { return held.owner == owner; }),
                        m_heldNotices.end());
    m_closedNotices += before - m_heldNotices.size();
}

void CScriptedUiSeam::AnswerMessageBox(int button) { m_messageBoxAnswers.push_back(button); }

void CScriptedUiSeam::AnswerAsk(int button, bool dontAskAgain) { m_askAnswers.push_back({button, dontAskAgain}); }

void CScriptedUiSeam::AnswerFileDialog(const std::vector<std::u16string>& paths, bool checkBoxState, int filterIndex)
{
    m_fileAnswers.push_back({true, paths, checkBoxState, filterIndex});
}

void CScriptedUiSeam::AnswerFileDialog(const char16_t* path, bool checkBoxState, int filterIndex)
{
    AnswerFileDialog(std::vector<std::u16string>{Own(path)}, checkBoxState, filterIndex);
}

// The filter index of 1 is never handed out: FileDialog returns before touching the result when
// chosen is false.
void CScriptedUiSeam::CancelFileDialog() { m_fileAnswers.push_back({false, {}, false, 1}); }

void CScriptedUiSeam::AnswerBrowseFolder(const char16_t* folder) { m_folderAnswers.push_back({true, Own(folder)}); }

void CScriptedUiSeam::CancelBrowseFolder() { m_folderAnswers.push_back({false, {}}); }

void CScriptedUiSeam::AnswerTextPrompt(const char16_t* text) { m_textAnswers.push_back({true, Own(text)}); }

void CScriptedUiSeam::CancelTextPrompt() { m_textAnswers.push_back({false, {}}); }

// Text answers reuse FolderAnswer, with the typed text in its folder field. The initial value is
// recorded empty when value is null, and a cancel or a null value returns false with value left as
// it was.
bool CScriptedUiSeam::TextPrompt(QWidget* owner, const char16_t* text, const char16_t* caption, CWideText* value)
{
    m_textPrompts.push_back({owner, Own(text), Own(caption), value ? Own(value->Get()) : std::u16string()});
    if (m_textAnswers.empty()) {
        ADD_FAILURE() << "unexpected text prompt: \"" << Utf8ForTest(Own(text)) << "\"";
        return false;
    }
    FolderAnswer answer = m_textAnswers.front();
    m_textAnswers.pop_front();
    if (!answer.chosen || !value)
        return false;
    value->Set(answer.folder.c_str());
    return true;
}

int CScriptedUiSeam::MessageBox(QWidget* owner, const char16_t* text, const char16_t* caption, unsigned type)
{
    // nullCaption keeps what Own hides: a null caption and an empty one both become an empty
    // string.
    m_messageBoxes.push_back({owner, Own(text), Own(caption), caption == nullptr, type});
    // The hook runs before the answer is taken, so it may still queue one. The flag stops reentry:
    // a message box the hook raises is recorded and answered without running the hook again.
    if (m_whileMessageBox && !m_inMessageBox) {
        m_inMessageBox = true;
        m_whileMessageBox();
        m_inMessageBox = false;
    }
    if (m_messageBoxAnswers.empty()) {
        // Lists the texts of all boxes before the one just recorded, so the failure shows the
        // order the program took.
        std::string earlier;
        for (size_t i = 0; i + 1 < m_messageBoxes.size(); ++i)
            earlier += "\n  after: \"" + Utf8ForTest(m_messageBoxes[i].text) + "\"";
        ADD_FAILURE() << "unexpected message box: \"" << Utf8ForTest(Own(text)) << "\"" << earlier;
        return 0;
    }
    int answer = m_messageBoxAnswers.front();
    m_messageBoxAnswers.pop_front();
    return answer;
}

int CScriptedUiSeam::AskDialog(const CAskRequest& request, bool* dontAskAgain)
{
    m_asks.push_back(request);
    if (m_askAnswers.empty()) {
        ADD_FAILURE() << "unexpected question: \"" << Utf8ForTest(Own(request.text.Get())) << "\"";
        return 0;
    }
    AskAnswer answer = m_askAnswers.front();
    m_askAnswers.pop_front();
    // The out flag is written only when an answer exists and the pointer is non-null; an
    // unexpected question returns 0 and leaves it unchanged.
    if (dontAskAgain)
        *dontAskAgain = answer.dontAskAgain;
    return answer.button;
}

bool CScriptedUiSeam::FileDialog(const CFileDialogRequest& request, CFileDialogResult* result)
{
    m_fileDialogs.push_back(request);
    // As in MessageBox, the hook runs before the queue is checked and is guarded against reentry.
    if (m_whileFileDialog && !m_inFileDialog) {
        m_inFileDialog = true;
        m_whileFileDialog();
        m_inFileDialog = false;
    }
    if (m_fileAnswers.empty()) {
        ADD_FAILURE() << "unexpected file dialog: \"" << Utf8ForTest(Own(request.title.Get())) << "\"";
        return false;
    }
    FileAnswer answer = m_fileAnswers.front();
    m_fileAnswers.pop_front();
    if (!answer.chosen)
        return false;
    // result is written only for a chosen answer; its paths are cleared first so none from an
    // earlier call remain.
    result->paths.clear();
    for (const std::u16string& path : answer.paths)
        result->paths.emplace_back(path.c_str());
    result->checkBoxState = answer.checkBoxState;
    result->filterIndex = answer.filterIndex;
    return true;
}

bool CScriptedUiSeam::BrowseFolder(QWidget* owner, const char16_t* title, CWideText* folder)
{
    // folder must not be null: its current text is read as the browser's starting folder before
    // any answer is taken.
    m_folderBrowses.push_back({owner, Own(title), Own(folder->Get())});
    if (m_folderAnswers.empty()) {
        ADD_FAILURE() << "unexpected folder browser: \"" << Utf8ForTest(Own(title)) << "\"";
        return false;
    }
    FolderAnswer answer = m_folderAnswers.front();
    m_folderAnswers.pop_front();
    if (!answer.chosen)
        return false;
    folder->Set(answer.folder.c_str());
    return true;
}

// Takes no queued answer, so shell opens never fail the test; every target is recorded and the
// preset result returned.
bool CScriptedUiSeam::ShellOpen(const char16_t* target)
{
    m_shellOpens.push_back(Own(target));
    return m_shellOpenResult;
}

bool CScriptedUiSeam::IsWindowAlive(QWidget* window)
{
    // Null is never alive; any other pointer is alive unless MarkWindowGone listed it.
    return window && std::find(m_gone.begin(), m_gone.end(), window) == m_gone.end();
}

void CScriptedUiSeam::SetFocusWindow(QWidget* window)
{
    // Every call is recorded, also a change to null or to the window already focused; PresetFocus
    // sets m_focus without a record.
    m_focusChanges.push_back(window);
    m_focus = window;
}
