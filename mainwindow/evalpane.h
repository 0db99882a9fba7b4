// The evaluation pane: the dock at the right of the main frame in which the user starts checks
// and reads their results. From top to bottom: a small toolbar with the four page display aids,
// the check panel (the check buttons of the active tab and the page's score labels) and the
// result browser, which shows the result page of the page whose results are current or a status
// text. Also here: the toolbar class the frame and the work views use, and the button that never
// keeps the focus.
#pragma once

#include <QColor>
#include <QDockWidget>
#include <QFont>
#include <QPushButton>
#include <QToolBar>
#include <QWidget>

#include "controls/commands.h"
#include "foundation/text.h"
#include "platform/controllayout.h"

class CHTMLSync;
class CMainFrame;
class CPageRecord;
class CWorkViewBase;
class CEvalPane;
class QLabel;
class QRadioButton;

// Ids of the pane and its parts.
constexpr unsigned kEvalPaneToolBarId = 710;
constexpr unsigned kEvalPanelId = 2130;
constexpr unsigned kEvalResultBrowserId = 3;
// Check panel controls.
constexpr unsigned kEvalCheckPage = 1000;
constexpr unsigned kEvalCheckAndSave = 1001;
constexpr unsigned kEvalCheckOnly = 1002;
constexpr unsigned kEvalSaveOnly = 1003;
constexpr unsigned kEvalRadioCheckAndSave = 1020;
constexpr unsigned kEvalRadioCheckOnly = 1021;
constexpr unsigned kEvalRadioSaveOnly = 1022;
constexpr unsigned kEvalScoreLabel = 1006;
constexpr unsigned kEvalCountLabel = 1008;
// Strings.
constexpr unsigned kIdsSelectSavedPage = 1010;
constexpr unsigned kIdsScoreLabel = 4260;
constexpr unsigned kIdsScoreCountLabel = 4261;
constexpr unsigned kIdsResultComing = 4378;

// The saved-page list as the check panel sees it (the list view implements it).
class IEvalPageSelection {
public:
    virtual ~IEvalPageSelection() = default;
    virtual int GetSelectedPageCount() const = 0;
    // The list's current page, or null.
    virtual CPageRecord* GetCurrentListPage() const = 0;
    // Starts the batch check of the selected pages.
    virtual void CheckSelectedPages() = 0;
};

// The program's toolbar: tooltips by command (the system's own texts for its main commands, the
// short text of the command's string otherwise) and no background erasing.
class CEvalToolBar : public QToolBar {
    Q_OBJECT

public:
    explicit CEvalToolBar(QWidget* parent = nullptr);
    // The tooltip text of a command.
    static CWideText TooltipOf(unsigned id);
    // Appends a button for the command with its tooltip.
    QAction* AddCommand(unsigned id, const char16_t* text);
    // The button of a command, or null.
    QAction* FindCommand(unsigned id) const;
};

// The check panel: the check buttons and the score labels.
class CEvalPaneDlg final : public QWidget, public ICommandTarget {
    Q_OBJECT

public:
    explicit CEvalPaneDlg(CEvalPane* owner, QWidget* parent = nullptr);
    ~CEvalPaneDlg() override;

    // The check buttons and radios: with a command-UI it answers (and sets visibility), without
    // one it runs. False for other ids.
    bool DispatchCheckCommand(unsigned id, CCmdUI* cmdUI);
    // The state of a display aid: enabled with a current view, checked while the aid is on.
    void UpdateToggleState(unsigned id, CCmdUI* cmdUI);
    // Runs the update pass over the panel's buttons and radios.
    void UpdateControls();

    bool OnCmdMsg(unsigned id, CCmdUI* cmdUI) override;

    QPushButton* GetButton(unsigned id) const;
    QRadioButton* GetRadio(unsigned id) const;
    QLabel* GetScoreLabel() const { return m_score; }
    QLabel* GetCountLabel() const { return m_count; }
    // Writes the button texts that carry the saved-page count.
    void SetButtonCounts(const char16_t* checkAndSave, const char16_t* saveOnly);
    // Sets a label's text only when it differs.
    static void SetLabelText(QLabel* label, const char16_t* text);
    // The one-button layout (1000 alone) is in use.
    bool IsOneButtonLayout() const;

private:
    // The button of the checked radio.
    unsigned CheckedRadioButton() const;
    void RunCheckCommand(unsigned id);

    CEvalPane* m_owner;
    QPushButton* m_buttons[4] = {};
    QRadioButton* m_radios[3] = {};
    QLabel* m_score = nullptr;
    QLabel* m_count = nullptr;
    CControlLayout m_layout;
    QFont m_boldFont;
    QFont m_previousFont;
};

class CEvalPane final : public QDockWidget, public ICommandTarget {
    Q_OBJECT

public:
    // title: the pane's caption.
    CEvalPane(CMainFrame* frame, const QString& title, QWidget* parent = nullptr);
    ~CEvalPane() override;

    // Builds the result browser (trusted, opening "about:blank"), the toolbar and the check
    // panel, then shows the "no results" text. False when a part cannot be made.
    bool Create();

    CMainFrame* GetMainFrame() const { return m_frame; }
    CEvalToolBar* GetToolBar() const { return m_toolBar; }
    CEvalPaneDlg* GetCheckPanel() const { return m_panel; }
    CHTMLSync* GetResultBrowser() const { return m_browser; }
    // The work view whose results the pane shows (kept by the frame), or null.
    CWorkViewBase* GetCurrentView() const;

    // The display aids: run through the current view.
    void OnPageToggle(unsigned id);
    // The update pass over the toolbar and the check panel.
    void UpdateCommandUi();
    // While a check's result page is on its way, the findings area says so above whatever the
    // result browser still shows.
    void ShowResultComing(bool coming);
    bool IsResultComingShown() const;
    QLabel* GetResultComingLabel() const { return m_coming; }

    bool OnCmdMsg(unsigned id, CCmdUI* cmdUI) override;

protected:
    void focusInEvent(QFocusEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    CMainFrame* m_frame;
    QWidget* m_body = nullptr;
    QLabel* m_coming = nullptr;
    CEvalToolBar* m_toolBar = nullptr;
    CEvalPaneDlg* m_panel = nullptr;
    CHTMLSync* m_browser = nullptr;
};

// The thin divider between the workspace and the evaluation pane: an arrow that shows where the
// pane is, and a click that hides or shows the pane.
class CKSTPaneDivider final : public QWidget {
    Q_OBJECT

public:
    static constexpr int kWidth = 12;
    CKSTPaneDivider(CMainFrame* frame, QWidget* parent = nullptr);

    // Hides the shown pane, or places a hidden one at the frame's right edge with its default
    // width and shows it.
    void TogglePane();
    // What the divider draws: the pane shown (arrow to the right), the mouse over it.
    bool IsPaneShown() const;
    bool IsHot() const { return m_hot; }
    QColor BackgroundColor() const;
    QColor ArrowColor() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    CMainFrame* m_frame;
    bool m_hot = false;
};

// An owner-drawn button that never takes the focus.
class CNonClickButton final : public QPushButton {
    Q_OBJECT

public:
    explicit CNonClickButton(QWidget* parent = nullptr);
    void SetColors(QColor text, QColor background);
    QColor GetTextColor() const { return m_text; }
    QColor GetBackgroundColor() const { return m_background; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor m_text{0, 0, 0};
    QColor m_background{255, 255, 255};
};
