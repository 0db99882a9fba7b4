// The "찾기" dialog: finds a text in a page's source view. Each press of the find button selects
// the next (or previous) occurrence; the search does not wrap. The text and the options are
// remembered from one opening to the next for the rest of the run.
#pragma once

#include <QDialog>
#include <QPointer>

#include "controls/sourceview.h"
#include "foundation/text.h"

class QLineEdit;
class QPushButton;
class QTimer;

// Control ids of the dialog.
constexpr int kFindTextEditId = 22001;
constexpr int kFindMatchCaseId = 22004;
constexpr int kFindWholeWordId = 22005;
constexpr int kFindUpId = 22011;
constexpr int kFindDownId = 22012;
constexpr int kFindButtonId = 22013;
constexpr int kFindCloseId = 2;
// "문자열을 찾을 수 없습니다."
constexpr unsigned kFindNotFoundText = 4313;
// Search flags of the editor.
constexpr int kSciFindWholeWord = 2;
constexpr int kSciFindMatchCase = 4;

// The find state one run of the program keeps.
struct CFindState {
    CWideText text;
    int matchCase = 0;
    int wholeWord = 0;
    int direction = 1;  // 0 up, 1 down
};
// The remembered state; ResetFindState puts back the values of a fresh start.
CFindState& RememberedFindState();
void ResetFindState();

class CFindDlg final : public QDialog {
    Q_OBJECT

public:
    // Loads the remembered state; the dialog belongs to the source view.
    explicit CFindDlg(CWndSCINTILLA* view);
    ~CFindDlg() override;

    // Builds the controls and moves the values into them (once).
    void InitDialog();
    // Runs the dialog modally.
    int DoModal();
    // The controls' commands: find (22013), close (2); others only read the controls.
    void DispatchCommand(int id);

    const CWideText& GetSearchText() const { return m_text; }
    int GetMatchCase() const { return m_matchCase; }
    int GetWholeWord() const { return m_wholeWord; }
    int GetDirection() const { return m_direction; }
    // The find button's state rule: a text and a non-empty source view.
    bool CanFind() const;

protected:
    void reject() override;

private:
    bool UpdateData(bool save);
    void Find();
    void UpdateButtons();

    QPointer<CWndSCINTILLA> m_view;
    CWideText m_text;
    int m_matchCase = 0;
    int m_wholeWord = 0;
    int m_direction = 1;
    QLineEdit* m_edit = nullptr;
    QPushButton* m_findButton = nullptr;
    QTimer* m_timer = nullptr;
    bool m_initialized = false;
};
