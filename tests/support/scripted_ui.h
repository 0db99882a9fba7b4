// A UI seam for tests: answers come from queues the test fills, every request is recorded, and
// a request without a queued answer fails the test. Installed for the life of the object; at
// its end the previous seam comes back, and answers left unused fail the test.
#pragma once

#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "foundation/uiseam.h"

class CScriptedUiSeam final : public IUiSeam {
public:
    struct MessageBoxCall {
        QWidget* owner;
        std::u16string text;
        std::u16string caption;
        bool nullCaption;
        unsigned type;
    };
    struct BrowseFolderCall {
        QWidget* owner;
        std::u16string title;
        std::u16string start;
    };

    CScriptedUiSeam();
    ~CScriptedUiSeam() override;
    CScriptedUiSeam(const CScriptedUiSeam&) = delete;
    CScriptedUiSeam& operator=(const CScriptedUiSeam&) = delete;

    // ---- Answers, used in the order queued ----
    void AnswerMessageBox(int button);
    void AnswerAsk(int button, bool dontAskAgain = false);
    void AnswerFileDialog(const std::vector<std::u16string>& paths, bool checkBoxState = false, int filterIndex = 1);
    void AnswerFileDialog(const char16_t* path, bool checkBoxState = false, int filterIndex = 1);
    void CancelFileDialog();
    // The folder as the folder browser hands it back (no trailing separator).
    void AnswerBrowseFolder(const char16_t* folder);
    void CancelBrowseFolder();
    // The text typed into a text prompt, or a cancelled prompt.
    void AnswerTextPrompt(const char16_t* text);
    void CancelTextPrompt();
    // A notice closed by the user at once, with its check box ticked or not.
    void AnswerNotice(bool checked = false);
    // A notice that stays up until CloseHeldNotice closes the oldest one held (false: none held)
    // or the program closes it (CloseNotices).
    void HoldNotice();
    bool CloseHeldNotice(bool checked = false);
    size_t HeldNotices() const { return m_heldNotices.size(); }
    // How many held notices the program closed.
    size_t ClosedNotices() const { return m_closedNotices; }
    // Runs inside each file dialog before it is answered, as if it ran while the dialog was open.
    void WhileFileDialogOpen(std::function<void()> action) { m_whileFileDialog = std::move(action); }
    // The same for each message box (a user who takes a while to answer).
    void WhileMessageBoxOpen(std::function<void()> action) { m_whileMessageBox = std::move(action); }
    // Shell "open" needs no queued answer: it is recorded and answers this (true at first).
    void SetShellOpenResult(bool result) { m_shellOpenResult = result; }
    // Focus as the seam reports it, without recording a focus change.
    void PresetFocus(QWidget* window) { m_focus = window; }
    // A window that no longer exists (every other non-null pointer counts as alive).
    void MarkWindowGone(QWidget* window) { m_gone.push_back(window); }

    // ---- Records ----
    const std::vector<MessageBoxCall>& MessageBoxes() const { return m_messageBoxes; }
    const std::vector<CAskRequest>& Asks() const { return m_asks; }
    const std::vector<CFileDialogRequest>& FileDialogs() const { return m_fileDialogs; }
    const std::vector<BrowseFolderCall>& FolderBrowses() const { return m_folderBrowses; }
    struct TextPromptCall {
        QWidget* owner;
        std::u16string text;
        std::u16string caption;
        std::u16string initial;
    };
    const std::vector<TextPromptCall>& TextPrompts() const { return m_textPrompts; }
    struct NoticeCall {
        QWidget* owner;
        std::u16string text;
        std::u16string caption;
        unsigned icon;
        std::u16string checkBoxLabel;
    };
    const std::vector<NoticeCall>& Notices() const { return m_notices; }
    const std::vector<std::u16string>& ShellOpens() const { return m_shellOpens; }
    int Beeps() const { return m_beeps; }
    const std::vector<QWidget*>& FocusChanges() const { return m_focusChanges; }
    QWidget* CurrentFocus() const { return m_focus; }

    // ---- IUiSeam ----
    int MessageBox(QWidget* owner, const char16_t* text, const char16_t* caption, unsigned type) override;
    int AskDialog(const CAskRequest& request, bool* dontAskAgain) override;
    bool FileDialog(const CFileDialogRequest& request, CFileDialogResult* result) override;
    bool BrowseFolder(QWidget* owner, const char16_t* title, CWideText* folder) override;
    bool TextPrompt(QWidget* owner, const char16_t* text, const char16_t* caption, CWideText* value) override;
    bool ShowNotice(const CNoticeRequest& request, std::function<void(bool checked)> done) override;
    void CloseNotices(QWidget* owner) override;
    bool ShellOpen(const char16_t* target) override;
    void Beep() override { ++m_beeps; }
    QWidget* GetFocusWindow() override { return m_focus; }
    bool IsWindowAlive(QWidget* window) override;
    void SetFocusWindow(QWidget* window) override;

private:
    int m_beeps = 0;
    struct AskAnswer {
        int button;
        bool dontAskAgain;
    };
    struct FileAnswer {
        bool chosen;
        std::vector<std::u16string> paths;
        bool checkBoxState;
        int filterIndex;
    };
    struct FolderAnswer {
        bool chosen;
        std::u16string folder;
    };

    IUiSeam* m_previous;
    std::deque<int> m_messageBoxAnswers;
    std::deque<AskAnswer> m_askAnswers;
    std::deque<FileAnswer> m_fileAnswers;
    std::deque<FolderAnswer> m_folderAnswers;
    std::deque<FolderAnswer> m_textAnswers;
    std::vector<TextPromptCall> m_textPrompts;
    std::deque<int> m_noticeAnswers;  // 0 unticked, 1 ticked, -1 held
    std::vector<NoticeCall> m_notices;
    struct HeldNotice {
        QWidget* owner;
        std::function<void(bool)> done;
    };
    std::deque<HeldNotice> m_heldNotices;
    size_t m_closedNotices = 0;
    std::function<void()> m_whileFileDialog;
    bool m_inFileDialog = false;
    std::function<void()> m_whileMessageBox;
    bool m_inMessageBox = false;
    bool m_shellOpenResult = true;
    QWidget* m_focus = nullptr;
    std::vector<QWidget*> m_gone;

    std::vector<MessageBoxCall> m_messageBoxes;
    std::vector<CAskRequest> m_asks;
    std::vector<CFileDialogRequest> m_fileDialogs;
    std::vector<BrowseFolderCall> m_folderBrowses;
    std::vector<std::u16string> m_shellOpens;
    std::vector<QWidget*> m_focusChanges;
};

// UTF-8 of a UTF-16 text, for test messages.
std::string Utf8ForTest(const std::u16string& text);
