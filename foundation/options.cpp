/*
 * Keeps the program's options in one global COptions that several global reference names alias,
 * and moves it to and from the "Opts" section of the user profile. LoadOptions reads each value,
 * clamps or normalises it, lets the check-item rows take the hidden states, and then calls
 * SaveOptions. SaveOptions writes everything back, rebuilding "Sels" and "Hiddens" from the rows
 * when there are any. The tooltip mode is stored as 0..6 and held in memory as a command id.
 */
#include "foundation/options.h"

#include "foundation/files.h"
#include "foundation/profile.h"
#include "foundation/urlcheck.h"
#include "foundation/urlparts.h"

COptions g_Options;
// Each name binds to a field of g_Options, so a write through either the name or the field changes
// the same storage.
CWideText& g_ReportFolder = g_Options.m_reportFolder;
CWideText& g_HomeUrl = g_Options.m_homeUrl;
int& g_CheckIFrame = g_Options.m_checkIFrame;
int& g_CheckGoWorkView = g_Options.m_checkGoWorkView;
int& g_MaxWorkViews = g_Options.m_maxWorkViews;
int& g_ShowWorkViewTool = g_Options.m_showWorkViewTool;

namespace {

const char16_t kSection[] = u"Opts";
const char16_t kAboutBlank[] = u"about:blank";

// The report folder: the stored one with a separator ensured, else the Documents folder's
// "Kestrane" sub-folder; the chain up to the Documents folder is created.
CWideText ReportFolderFrom(const char16_t* stored)
{
    // A stored folder is used as given. Only a separator is ensured, and the folder is passed to
    // MakeDirectoryChain.
    CWideText folder(stored);
    if (!folder.IsEmpty()) {
        folder.EnsureTrailingSlash();
        MakeDirectoryChain(folder);
        return folder;
    }
    char16_t documents[kMaxPath] = {};
    // Without a Documents folder the result is empty, and that empty value is what LoadOptions
    // keeps and later saves.
    if (!GetFolderPath(nullptr, CSIDL_PERSONAL | CSIDL_FLAG_CREATE, nullptr, 0, documents, kMaxPath))
        return CWideText();
    folder = documents;
    folder.EnsureTrailingSlash();
    // The chain is built before the sub-folder name is appended, so this call does not receive
    // "Kestrane/" itself.
    MakeDirectoryChain(folder);
    folder.Append(u"Kestrane/");
    return folder;
}

}  // namespace

int TooltipDelayOf(unsigned mode)
{
    // Ids 22102..22106 are tooltip modes 2..6 and map to 150 to 2000 ms. Mode 22101, and any id
    // outside 22100..22106, falls to the system's timing.
    switch (mode) {
    case kTooltipModeOff: return kTooltipDelayOff;
    case 22102: return 150;
    case 22103: return 300;
    case 22104: return 500;
    case 22105: return 1000;
    case 22106: return 2000;
    default: return kTooltipDelaySystem;
    }
}

int CurrentTooltipDelay() { return TooltipDelayOf(g_Options.m_tooltipCommand); }

CWideText CheckedHomeUrl(const char16_t* address)
{
    CWideText url(address);
    url.TrimLeft();
    url.TrimRight();
    // The comparison with "about:blank" ignores case, but the value returned is always the
    // lower-case constant.
    if (url.IsEmpty() || url.CompareNoCase(kAboutBlank) == 0)
        return CWideText(kAboutBlank);
    if (CheckWebAddress(url, true, kSchemeHttp, false, false) != kAddressAccepted)
        return CWideText(kAboutBlank);
    return url;
}

void LoadOptions(COptions& options, ICheckItemStates* items)
{
    CProfile profile(kSettingsKeyPath, HKEY_CURRENT_USER, false);

    int mode = profile.GetInt(kSection, u"TTS", 1);
    // Only a stored mode in 0..6 is taken: a stored 3 becomes 22103 (a 300 ms delay). Any other
    // stored value leaves m_tooltipCommand as it was.
    if (mode >= 0 && mode <= static_cast<int>(kTooltipCommandLast - kTooltipCommandFirst))
        options.m_tooltipCommand = kTooltipCommandFirst + static_cast<unsigned>(mode);

    options.m_reportFolder = ReportFolderFrom(profile.GetString(kSection, u"RptFolder", u""));
    options.m_homeUrl = CheckedHomeUrl(profile.GetString(kSection, u"HomeURL", kAboutBlank));
    // Any non-zero stored flag, such as 7, is held as 1.
    options.m_checkIFrame = profile.GetInt(kSection, u"CheckIFrame", 0) != 0 ? 1 : 0;
    options.m_checkGoWorkView = profile.GetInt(kSection, u"CheckGoWorkView", 0) != 0 ? 1 : 0;

    int limit = profile.GetInt(kSection, u"MaxWorkViews", kDefaultWorkViewLimit);
    // Clamping example: a stored 5 becomes 20 and a stored 5000 becomes 1000.
    if (limit < kMinWorkViewLimit)
        limit = kMinWorkViewLimit;
    if (limit > kMaxWorkViewLimit)
        limit = kMaxWorkViewLimit;
    options.m_maxWorkViews = limit;

    options.m_showWorkViewTool = profile.GetInt(kSection, u"ShowWVTool", 0) != 0 ? 1 : 0;

    options.m_hiddens = profile.GetString(kSection, u"Hiddens", u"");
    if (items)
        items->ApplyHiddens(options.m_hiddens);

    // Writing back at once stores the mended values, so the profile now holds the defaults for any
    // keys that were missing.
    SaveOptions(options, items);
}

bool SaveOptions(COptions& options, ICheckItemStates* items)
{
    CProfile profile(kSettingsKeyPath, HKEY_CURRENT_USER, false);
    unsigned command = options.m_tooltipCommand;
    // A command outside the range, such as the initial 0, is stored as mode 1.
    int mode = command >= kTooltipCommandFirst && command <= kTooltipCommandLast
                   ? static_cast<int>(command - kTooltipCommandFirst)
                   : 1;
    bool ok = profile.WriteInt(kSection, u"TTS", mode);
    // Each write comes before "&& ok", so it is still attempted after an earlier failure. Only the
    // combined result records the failure.
    ok = profile.WriteString(kSection, u"RptFolder", options.m_reportFolder) && ok;
    ok = profile.WriteString(kSection, u"HomeURL", options.m_homeUrl) && ok;
    ok = profile.WriteInt(kSection, u"CheckIFrame", options.m_checkIFrame) && ok;
    ok = profile.WriteInt(kSection, u"CheckGoWorkView", options.m_checkGoWorkView) && ok;
    ok = profile.WriteInt(kSection, u"MaxWorkViews", options.m_maxWorkViews) && ok;
    ok = profile.WriteInt(kSection, u"ShowWVTool", options.m_showWorkViewTool) && ok;
    if (items) {
        items->BuildSels(options.m_sels);
        items->BuildHiddens(options.m_hiddens);
    }
    ok = profile.WriteString(kSection, u"Sels", options.m_sels) && ok;
    ok = profile.WriteString(kSection, u"Hiddens", options.m_hiddens) && ok;
    return ok;
}
