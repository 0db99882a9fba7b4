// The base of the views built like dialogs (the saved-page list view, the crawl step views):
// their controls carry ids (SetControlId, platform/ddx.h) and each control whose id is not 0 or
// -1 gets the string-table text of that id as its tooltip. A view may give a control another
// text (GetTooltipText); a missing string gives no tooltip.
//
// Tooltips follow the user's tooltip mode (foundation/options.h): with tooltips off the tools
// are taken away and nothing shows; a change of the mode is taken at the next tooltip the view
// would show or when the frame applies its settings (ApplyTooltipSettingsToAll). The wake-up
// delay of every tooltip in the program is the frame's (it times them all from the same mode).
//
// Use: build the controls with their ids, then call CreateTooltips().
#pragma once

#include <QPointer>
#include <QWidget>
#include <vector>

#include "foundation/text.h"

class CDialogView : public QWidget {
    Q_OBJECT

public:
    explicit CDialogView(QWidget* parent = nullptr);
    ~CDialogView() override;

    // Makes the tools of the controls there are now and activates them when tooltips are
    // wanted and the mode shows them.
    virtual void CreateTooltips();
    // Takes every tool away; the view shows no tooltip until CreateTooltips.
    virtual void DestroyTooltips();
    // Takes the current tooltip mode: tools on or off as it says, texts made anew.
    virtual void ReactivateTooltips();
    virtual bool WantsTooltips() const { return true; }
    virtual bool HasTooltip(int id) const { return id != 0 && id != -1; }
    // The tooltip of a control: the string-table text of its id (at most 512 characters),
    // empty when there is none.
    virtual CWideText GetTooltipText(int id) const;
    // Every control whose id qualifies gets a tool with its text (add), or all tools go.
    void AddRemoveTools(bool add);

    // True while the view's tools are active (created, wanted and the mode shows tooltips).
    bool AreTooltipsActive() const { return m_active; }
    // The delay the current mode gives (ms; -1 the system's, -2 tooltips off).
    static int GetTooltipDelay();
    // Every view takes the current mode (the frame calls this when the user changed it).
    static void ApplyTooltipSettingsToAll();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct CTool {
        QPointer<QWidget> control;
        QString text;
    };
    std::vector<CTool> m_tools;
    bool m_created = false;
    bool m_active = false;
    // The delay the tools were last set up for.
    int m_appliedDelay = 0;
};
