/*
 * Turns settings and page addresses into validator and maker-site addresses, builds the frame's
 * merged shortcut table, maps look ids to a Qt style and palette, and sets status tips on actions.
 * The validator services and the maker site pass the same https check and lose their trailing
 * slashes. BuildValidatorAddress then appends a form-encoded page address to whatever service it
 * is handed, so callers fetch the service first. FrameShortcutTable reads the frame's table before
 * WorkViewAccelerators, and that order decides which entry wins a shared key. ApplyCommandPrompts
 * takes each prompt from the string table through CommandPrompt.
 */
#include "mainwindow/framecommands.h"

#include <QAction>
#include <QMenu>
#include <QUrl>
#include <QWidget>

#include "foundation/resource.h"

#include "foundation/profile.h"
#include "foundation/urlparts.h"
#include "projects/pagelist.h"
#include "mainwindow/updatecheck.h"

namespace {

// Reads a string under section "Opts" of the settings key, with surrounding whitespace trimmed; a
// missing value comes back empty.
CWideText ReadOptsSetting(const char16_t* name)
{
    CProfile profile(kSettingsKeyPath, HKEY_CURRENT_USER, false);
    CWideText value(profile.GetString(u"Opts", name, u""));
    value.TrimLeft();
    value.TrimRight();
    return value;
}

// Drops the whole run of trailing '/' characters: "x/y//" becomes "x/y", and "///" becomes empty.
void StripTrailingSlashes(CWideText& text)
{
    int length = text.GetLength();
    while (length > 0 && text.Get()[length - 1] == u'/')
        --length;
    if (length == 0) {
        text.Empty();
    } else if (length != text.GetLength()) {
        // The kept characters are taken from a copy, so Assign never reads from the buffer it is
        // rewriting.
        const CWideText copy(text);
        text.Assign(copy.Get(), length);
    }
}

// An https address with a host and nothing else in front of the path; trailing slashes go.
bool IsHttpsBase(const CWideText& address)
{
    // StrictMode makes QUrl refuse malformed input rather than repair it, so isValid is false for
    // such input.
    const QUrl url(QString::fromUtf16(address.Get()), QUrl::StrictMode);
    // User info, a query or a fragment fail the check, since paths and queries are appended to the
    // accepted value.
    return url.isValid() && url.scheme() == QLatin1String("https") && !url.host().isEmpty() &&
           url.userInfo().isEmpty() && !url.hasQuery() && !url.hasFragment();
}

// An empty or non-https setting falls back to the given address. The slashes are stripped after
// the check and from either source, so the paths appended later, which begin with '/', are not
// doubled.
CWideText ServiceOrDefault(const char16_t* setting, const char16_t* fallback)
{
    CWideText value = ReadOptsSetting(setting);
    if (value.IsEmpty() || !IsHttpsBase(value))
        value = fallback;
    StripTrailingSlashes(value);
    return value;
}

// Form-encodes a copy of text for use as a query value.
CWideText Encoded(const char16_t* text)
{
    CWideText out(text);
    FormEncode(out);
    return out;
}

}  // namespace

CWideText GetHtmlValidatorService() { return ServiceOrDefault(u"HtmlValidatorURL", u"https://validator.w3.org"); }
CWideText GetCssValidatorService() { return ServiceOrDefault(u"CssValidatorURL", u"https://jigsaw.w3.org"); }

bool BuildValidatorAddress(unsigned id, const char16_t* service, const char16_t* pageAddress, CWideText& out)
{
    out.Empty();
    // Both conditions are checked before anything is built, so on failure out is left empty rather
    // than half-written.
    if (!IsWebPageAddress(pageAddress) || (id != kCmdHtmlValidator && id != kCmdCssValidator))
        return false;
    // The service goes in as it stands; only the page address and the agent text are encoded,
    // because they sit inside query values.
    out = service;
    const CWideText page = Encoded(pageAddress);
    // The HTML form puts the agent text and the "ko" language before doc. The CSS form puts the
    // page first and its fixed options after it.
    if (id == kCmdHtmlValidator) {
        const CWideText agent = Encoded(kValidatorAgentText);
        out.Append(u"/nu/?showsource=yes&showoutline=yes&useragent=");
        out.Append(agent.Get());
        out.Append(u"&acceptlanguage=ko&doc=");
        out.Append(page.Get());
    } else {
        out.Append(u"/css-validator/validator?uri=");
        out.Append(page.Get());
        out.Append(u"&profile=css3&usermedium=all&warning=1&vextwarning=&lang=ko");
    }
    return true;
}

CWideText MakerPageAddress(const char16_t* path, const char16_t* query)
{
    // There is no fallback here: the site is stripped first and then checked, so an unset or
    // non-https site yields empty text, which callers must test for.
    CWideText site = GetMakerSiteAddress();
    StripTrailingSlashes(site);
    if (site.IsEmpty() || !IsHttpsBase(site))
        return CWideText();
    // path is appended without encoding, and a null or empty query adds no "?".
    site.Append(path);
    if (query && *query) {
        site.Append(u"?");
        site.Append(query);
    }
    return site;
}

const std::vector<CAcceleratorEntry>& WorkViewAccelerators()
{
    constexpr int ctrl = Qt::ControlModifier;
    constexpr int alt = Qt::AltModifier;
    constexpr int keypad = Qt::KeypadModifier;
    // Built once, on the first call, and then shared. Several combinations map to one id: Ctrl
    // with the keypad plus, with the main plus and with '=' all give 32709.
    static const std::vector<CAcceleratorEntry> table = {
        {Qt::Key_Left, alt, 5000},
        {Qt::Key_Right, alt, 5001},
        {Qt::Key_F5, 0, 5002},
        {Qt::Key_Escape, 0, 5003},
        {Qt::Key_F6, 0, 1003},
        {Qt::Key_F7, 0, 1002},
        {Qt::Key_F8, 0, 1001},
        {Qt::Key_F9, 0, 12321},
        {Qt::Key_F12, 0, 5110},
        {Qt::Key_Plus, ctrl | keypad, 32709},
        {Qt::Key_Plus, ctrl, 32709},
        {Qt::Key_Equal, ctrl, 32709},
        {Qt::Key_Minus, ctrl | keypad, 32710},
        {Qt::Key_Minus, ctrl, 32710},
        {Qt::Key_0, ctrl, 32711},
        {Qt::Key_E, alt, 5400},
        {Qt::Key_T, alt, kCmdHtmlValidator},
        {Qt::Key_C, alt, kCmdCssValidator},
    };
    return table;
}

std::vector<CAcceleratorEntry> FrameShortcutTable()
{
    std::vector<CAcceleratorEntry> out;
    // A linear scan on key plus modifiers. An entry already in out wins, so on a shared key the
    // frame's table takes precedence over the work views'.
    auto has = [&out](const CAcceleratorEntry& entry) {
        for (const CAcceleratorEntry& e : out) {
            if (e.key == entry.key && e.modifiers == entry.modifiers)
                return true;
        }
        return false;
    };
    for (const CAcceleratorEntry& entry : MainFrameAccelerators()) {
        // These command ids are left out of the frame's shortcuts entirely.
        if ((entry.id >= 57632 && entry.id <= 57643) || entry.id == 57669 || entry.id == 57670)
            continue;
        if (!has(entry))
            out.push_back(entry);
    }
    // Work-view keys come second and only fill keys the frame left free. Ctrl+Plus and
    // Ctrl+Keypad+Plus are kept as two entries because their modifiers differ.
    for (const CAcceleratorEntry& entry : WorkViewAccelerators()) {
        if (!has(entry))
            out.push_back(entry);
    }
    return out;
}

QString LookStyleName(unsigned look)
{
    // Only 206 and 207 use the "Windows" style; every other id, in range or not, gets "Fusion".
    switch (look) {
    case 206:
    case 207:
        return QStringLiteral("Windows");
    default:
        return QStringLiteral("Fusion");
    }
}

namespace {

// QPalette(button, window) derives the remaining roles from those two colours, and the lines below
// then override the text, base and highlight roles.
QPalette PaletteFrom(QRgb window, QRgb button, QRgb highlight, QRgb text, QRgb base)
{
    QPalette palette(QColor::fromRgb(button), QColor::fromRgb(window));
    palette.setColor(QPalette::WindowText, QColor::fromRgb(text));
    palette.setColor(QPalette::ButtonText, QColor::fromRgb(text));
    palette.setColor(QPalette::Text, QColor::fromRgb(text));
    palette.setColor(QPalette::Base, QColor::fromRgb(base));
    palette.setColor(QPalette::Highlight, QColor::fromRgb(highlight));
    palette.setColor(QPalette::HighlightedText, QColor::fromRgb(0xFFFFFF));
    // Disabled texts (greyed menu items, buttons, labels) lie between the text and its background.
    const auto between = [](QRgb a, QRgb b) {
        return QColor((qRed(a) * 2 + qRed(b) * 3) / 5, (qGreen(a) * 2 + qGreen(b) * 3) / 5,
                      (qBlue(a) * 2 + qBlue(b) * 3) / 5);
    };
    for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::ButtonText, QPalette::Text})
        palette.setColor(QPalette::Disabled, role, between(text, role == QPalette::Text ? base : button));
    palette.setColor(QPalette::Disabled, QPalette::Light, QColor::fromRgb(window));
    return palette;
}

}  // namespace

QPalette LookPalette(unsigned look, unsigned office2007Style)
{
    // 211 to 214 take the given colour style when it lies in 215 to 218, else 215. Look 212 with
    // style 217 gives 217; with style 0 it gives 215.
    if (look >= 211 && look <= 214)
        look = (office2007Style >= 215 && office2007Style <= 218) ? office2007Style : 215;
    switch (look) {
    case 206:  // Office XP
        return PaletteFrom(0xF0F0F0, 0xECE9D8, 0x316AC5, 0x000000, 0xFFFFFF);
    case 207:  // Windows
        return PaletteFrom(0xF0F0F0, 0xF0F0F0, 0x3399FF, 0x000000, 0xFFFFFF);
    case 208:  // Office 2003
        return PaletteFrom(0xE3EFFF, 0xC4DAFA, 0x316AC5, 0x000000, 0xFFFFFF);
    case 209:  // Visual Studio 2005
        return PaletteFrom(0xF5F4F0, 0xE9E7DE, 0x316AC5, 0x000000, 0xFFFFFF);
    case 210:  // Visual Studio 2008
        return PaletteFrom(0xE9ECEE, 0xD9DEE6, 0x3399FF, 0x000000, 0xFFFFFF);
    case 215:  // Office 2007 blue
        return PaletteFrom(0xD7E4F2, 0xC2D9F1, 0x2A5DA8, 0x15428B, 0xFFFFFF);
    case 216:  // Office 2007 black: dark silver bars, so the controls' own black texts stay readable
        return PaletteFrom(0x9A9DA2, 0x8E9196, 0x3D5F99, 0x000000, 0xFFFFFF);
    case 217:  // Office 2007 silver
        return PaletteFrom(0xE8EAEE, 0xD6DAE2, 0x4C6A9F, 0x1F1F1F, 0xFFFFFF);
    case 218:  // Office 2007 aqua
        return PaletteFrom(0xD9E7EC, 0xC4DCE4, 0x3C8AA5, 0x0F3B4A, 0xFFFFFF);
    case 219:  // Windows 7
        return PaletteFrom(0xF0F0F0, 0xE7EBF1, 0x3399FF, 0x000000, 0xFFFFFF);
    default:  // the default look
        return PaletteFrom(0xF0F0F0, 0xF0F0F0, 0x308CC6, 0x000000, 0xFFFFFF);
    }
}

CWideText CommandPrompt(unsigned id)
{
    // A missing entry gives empty text.
    const char16_t* entry = FindStringResource(nullptr, id);
    if (!entry)
        return CWideText();
    int length = 0;
    // Stops at the first line break or at the end. "Saves all\nSave" gives "Saves all", and an
    // entry that starts with a break gives empty text.
    while (entry[length] && entry[length] != u'\n')
        ++length;
    CWideText out;
    if (length > 0)
        out.Assign(entry, length);
    return out;
}

void ApplyCommandPrompts(QWidget* widget)
{
    if (!widget)
        return;
    // A sub-menu is walked before its own action is looked at, so its actions get tips even when
    // that action has no id.
    for (QAction* action : widget->actions()) {
        if (QMenu* menu = action->menu())
            ApplyCommandPrompts(menu);
        const unsigned id = ActionCommandId(action);
        // Id 0 stands for no command, and such actions are skipped.
        if (id == 0)
            continue;
        const CWideText prompt = CommandPrompt(id);
        // An empty prompt leaves whatever status tip the action already had.
        if (!prompt.IsEmpty())
            action->setStatusTip(QString::fromUtf16(prompt.Get()));
    }
}
