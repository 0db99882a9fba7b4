// Command-state updates: the object an update handler is handed to enable, check or retitle
// the menu item or control of one command, and a probe that only learns the answer.
#pragma once

class QWidget;

class CCmdUI {
public:
    CCmdUI() = default;
    explicit CCmdUI(unsigned id, QWidget* control = nullptr) : m_nID(id), m_pOther(control) {}
    virtual ~CCmdUI() = default;
    CCmdUI(const CCmdUI&) = delete;
    CCmdUI& operator=(const CCmdUI&) = delete;

    // The widget layer derives the versions that act on a menu item or control; these only note
    // that the handler answered.
    virtual void Enable(bool on = true);
    virtual void SetCheck(int check = 1);
    virtual void SetRadio(bool on = true);
    virtual void SetText(const char16_t* text);

    unsigned m_nID = 0;
    QWidget* m_pOther = nullptr;  // the control being updated, or null
    unsigned m_nIndex = 0;        // position in a menu
    unsigned m_nIndexMax = 0;     // item count of that menu
    bool m_bEnableChanged = false;
    bool m_bContinueRouting = false;
};

// Runs an update handler without touching any menu or control: remembers whether the command
// was enabled (enabled until a handler says otherwise). When given a target, every call is
// passed on to it as well.
class CCmdUIProbe final : public CCmdUI {
public:
    explicit CCmdUIProbe(unsigned id, CCmdUI* forward = nullptr);

    void Enable(bool on = true) override;
    void SetCheck(int check = 1) override;
    void SetRadio(bool on = true) override;
    void SetText(const char16_t* text) override;

    bool IsEnabled() const { return m_enabled; }
    bool WasEnableCalled() const { return m_enableCalled; }
    bool IsForwarding() const { return m_forward != nullptr; }

private:
    CCmdUI* m_forward;
    bool m_enabled = true;
    bool m_enableCalled = false;
};
