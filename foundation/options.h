// The user's options: one structure, loaded from and saved to section "Opts" of the program's
// key below HKEY_CURRENT_USER. The program-wide option names refer into g_Options.
#pragma once

#include "foundation/text.h"

// Tooltip modes 0..6 are held as the command ids 22100..22106.
constexpr unsigned kTooltipCommandFirst = 22100;
constexpr unsigned kTooltipCommandLast = 22106;
// The tooltip modes and their delays in ms; -2 tooltips off, -1 the system's timing. Any other
// mode acts as 22101.
constexpr unsigned kTooltipModeOff = 22100;
constexpr unsigned kTooltipModeDefault = 22101;
constexpr int kTooltipDelayOff = -2;
constexpr int kTooltipDelaySystem = -1;
int TooltipDelayOf(unsigned mode);
// The delay of the mode the options hold now (the main frame keeps it there).
int CurrentTooltipDelay();
// The saved-page limit's range.
constexpr int kMinWorkViewLimit = 20;
constexpr int kMaxWorkViewLimit = 1000;
// The saved-page limit when none is stored; the settings desk names it and resets to it.
constexpr int kDefaultWorkViewLimit = 200;

struct COptions {
    // The main frame's tooltip mode as its command id; another value: no mode chosen yet.
    unsigned m_tooltipCommand = 0;
    // Folder for reports, ending with a separator; empty when there is no Documents folder.
    CWideText m_reportFolder;
    // Start page of new work views.
    CWideText m_homeUrl{u"about:blank"};
    int m_checkIFrame = 0;
    int m_checkGoWorkView = 0;
    // The saved-page limit (most pages kept at once).
    int m_maxWorkViews = kDefaultWorkViewLimit;
    int m_showWorkViewTool = 1;
    // The check items' selection and hidden states, ":%s=%d;" per item.
    CWideText m_sels;
    CWideText m_hiddens;
};

extern COptions g_Options;
extern CWideText& g_ReportFolder;
extern CWideText& g_HomeUrl;
extern int& g_CheckIFrame;
extern int& g_CheckGoWorkView;
extern int& g_MaxWorkViews;
extern int& g_ShowWorkViewTool;

// The check-item rows, which keep the hidden and selection states of every item.
class ICheckItemStates {
public:
    virtual ~ICheckItemStates() = default;
    // Applies a stored "Hiddens" text to the rows.
    virtual void ApplyHiddens(const char16_t* hiddens) = 0;
    // The texts to store, ":%s=%d;" per item.
    virtual void BuildSels(CWideText& out) = 0;
    virtual void BuildHiddens(CWideText& out) = 0;
};

// Reads every option (missing ones take their defaults, values out of range are mended) and
// writes them all back at once. The "Hiddens" text goes to the rows when there are any; without
// rows it is kept in the options and written back unchanged.
void LoadOptions(COptions& options = g_Options, ICheckItemStates* items = nullptr);
// Writes every option; "Sels" and "Hiddens" come from the rows when there are any. True when
// every value was written.
bool SaveOptions(COptions& options = g_Options, ICheckItemStates* items = nullptr);

// A home address as it may be used: "about:blank" (any case) or an http or https address in its
// normalised form; an empty or any other address gives "about:blank".
CWideText CheckedHomeUrl(const char16_t* address);
