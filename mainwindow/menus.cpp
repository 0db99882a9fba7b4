/*
 * Builds the main frame's menus, keyboard table and toolbar layout as plain data, and derives the
 * text a command shows from that data. Each call to a menu template function builds a fresh
 * template. RegisterMainFrameMenus hands three of them to the resource registry once per process.
 * MenuTextOf searches one copy of the main menu made on first use, and CommandShortText,
 * ToolbarTooltip and ToolbarCaption fall back on it when the string table gives no text. The
 * keyboard and toolbar tables are function statics built on the first call and returned by
 * reference.
 */
#include "mainwindow/menus.h"

#include <string>
#include <utility>

#include <Qt>

#include "foundation/resource.h"

CMenuTemplate LookMenuTemplate()
{
    // A single popup, so that MainFrameMenuTemplate can take front() and nest the same five items
    // (ids 215 to 219) inside its view menu, while the same list is also registered on its own as
    // kLookMenuId.
    return {MenuPopup(u"프로그램 모양(&L)",
                      {
                          MenuItem(215, u"Office 2007(파랑 스타일)(&B)"),
                          MenuItem(216, u"Office 2007(검정 스타일)(&L)"),
                          MenuItem(217, u"Office 2007(은색 스타일)(&S)"),
                          MenuItem(218, u"Office 2007(바다색 스타일)(&A)"),
                          MenuItem(219, u"Windows 7(&D)"),
                      })};
}

CMenuTemplate MainFrameMenuTemplate()
{
    // The text after a tab in a label is only what the menu shows. The key bindings come from
    // MainFrameAccelerators, which does not read these labels, so a shortcut changed in one place
    // must be changed in the other. CommandShortText stops at the tab.
    return {
        MenuPopup(u"파일(&F)",
                  {
                      MenuItem(57600, u"새 프로젝트(&N)\tCtrl+N"),
                      MenuItem(57601, u"프로젝트 열기(&O)...\tCtrl+O"),
                      MenuItem(57603, u"프로젝트 저장(&S)\tCtrl+S"),
                      MenuItem(57604, u"다른 이름으로 프로젝트 저장(&A)..."),
                      MenuSeparator(),
                      MenuItem(57616, u"최근에 사용한 파일", MF_GRAYED),
                      MenuSeparator(),
                      MenuItem(33791, u"환경 설정(&M)..."),
                      MenuItem(57665, u"끝내기(&X)"),
                  }),
        MenuPopup(u"보기(&V)",
                  {
                      MenuItem(59392, u"도구바(&T)"),
                      MenuItem(134, u"웹 접근성 검사(&A)"),
                      MenuItem(5110, u"개발자 도구(&D)"),
                      MenuPopup(u"작업화면", {MenuItem(5120, u"페이지 정보(&P)")}),
                      MenuItem(59393, u"상태 표시줄(&S)"),
                      LookMenuTemplate().front(),
                      MenuSeparator(),
                      MenuItem(33781, u"실제 페이지 보기(&R)\tF3"),
                      MenuItem(33782, u"작업화면 보기(W)\tF4"),
                      MenuSeparator(),
                      MenuItem(5100, u"페이지 소스 보기\tCtrl-1"),
                  }),
        MenuPopup(u"프로젝트(&P)",
                  {
                      MenuItem(33784, u"프로젝트 설정(&P)..."),
                      MenuItem(2002, u"페이지 자동수집(&U)..."),
                      MenuSeparator(),
                      MenuItem(2005, u"W3C H&TML Validator 검사\tAlt-T"),
                      MenuItem(2006, u"W3C &CSS Validator 검사\tAlt-C"),
                      MenuSeparator(),
                      MenuItem(33785, u"저장된 페이지 목록(&M)\tF2"),
                  }),
        MenuPopup(u"보고서(&R)",
                  {
                      MenuItem(33788, u"웹접근성 자가진단보고서 생성(&R)...\tCtrl+R"),
                      MenuItem(33787, u"웹접근성 상세보고서 생성(&Q)...\tCtrl+Q"),
                      MenuSeparator(),
                      MenuItem(33786, u"기존 보고서 보기...\tCtrl-P"),
                  }),
        MenuPopup(u"도움말(&H)",
                  {
                      MenuItem(57664, u"Kestrane 정보(&A)..."),
                      MenuItem(5504, u"최신 업데이트 확인..."),
                      MenuItem(5501, u"매뉴얼..."),
                      MenuItem(5502, u"단축키 정보..."),
                      MenuItem(2001, u"KWCAG 2.1 가이드..."),
                      MenuItem(2004, u"프로그램 사용문의..."),
                  }),
    };
}

CMenuTemplate WorkTabMenuTemplate()
{
    // Command 6001 is the same id that Ctrl+W and Ctrl+F4 carry in the keyboard table.
    return {MenuPopup(u"탭", {MenuItem(6001, u"탭 닫기\tCtrl-W")})};
}

void RegisterMainFrameMenus()
{
    // The flag is set before any registration, so a second call, or one made while registering,
    // returns at once and each id is registered a single time.
    static bool registered = false;
    if (registered)
        return;
    registered = true;
    RegisterMenuResource(kMainFrameMenuId, MainFrameMenuTemplate());
    RegisterMenuResource(kWorkTabMenuId, WorkTabMenuTemplate());
    RegisterMenuResource(kLookMenuId, LookMenuTemplate());
}

const std::vector<CAcceleratorEntry>& MainFrameAccelerators()
{
    // The modifiers are plain ints so that entries can OR them together, as in ctrl | keypad for
    // the numeric keypad's plus and minus.
    constexpr int ctrl = Qt::ControlModifier;
    constexpr int alt = Qt::AltModifier;
    constexpr int shift = Qt::ShiftModifier;
    constexpr int keypad = Qt::KeypadModifier;
    // Several keys may name one command: 57643 comes from Ctrl+Z and Alt+Backspace, and 32709 from
    // keypad plus, plus and equals, each with Ctrl. A keypad key needs its own row because its
    // modifier bits differ from those of the main-keyboard key.
    static const std::vector<CAcceleratorEntry> table = {
        {Qt::Key_N, ctrl, 57600},
        {Qt::Key_O, ctrl, 57601},
        {Qt::Key_S, ctrl, 57603},
        {Qt::Key_Z, ctrl, 57643},
        {Qt::Key_Backspace, alt, 57643},
        {Qt::Key_X, ctrl, 57635},
        {Qt::Key_Delete, shift, 57635},
        {Qt::Key_C, ctrl, 57634},
        {Qt::Key_Insert, ctrl, 57634},
        {Qt::Key_V, ctrl, 57637},
        {Qt::Key_Insert, shift, 57637},
        {Qt::Key_F1, shift, 57669},
        {Qt::Key_F1, 0, 57670},
        {Qt::Key_R, ctrl, 33788},
        {Qt::Key_Q, ctrl, 33787},
        {Qt::Key_P, ctrl, 33786},
        {Qt::Key_F3, 0, 33781},
        {Qt::Key_F2, 0, 33785},
        {Qt::Key_F4, 0, 33782},
        {Qt::Key_F10, 0, 2001},
        {Qt::Key_1, ctrl, 5100},
        {Qt::Key_2, ctrl, 5102},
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
        {Qt::Key_F4, ctrl, 6001},
        {Qt::Key_W, ctrl, 6001},
        {Qt::Key_F, ctrl, 6002},
        {Qt::Key_E, alt, 5400},
    };
    return table;
}

// Only these three ids are refused. Every other id is served, including one that is not in the
// table.
bool IsServedAccelerator(unsigned id) { return id != 57643 && id != 57669 && id != 57670; }

CWideText AcceleratorKeyText(const CAcceleratorEntry& entry)
{
    // Prefixes always come in the order Ctrl, Shift, Alt, then "Num ", so {Key_Plus, ctrl |
    // keypad} reads "Ctrl+Num +".
    std::u16string text;
    if (entry.modifiers & Qt::ControlModifier)
        text += u"Ctrl+";
    if (entry.modifiers & Qt::ShiftModifier)
        text += u"Shift+";
    if (entry.modifiers & Qt::AltModifier)
        text += u"Alt+";
    if (entry.modifiers & Qt::KeypadModifier)
        text += u"Num ";
    const int key = entry.key;
    // The Qt function-key codes are consecutive, so the number is the offset plus one: Key_F12
    // gives 11 + 1, shown as "F12".
    if (key >= Qt::Key_F1 && key <= Qt::Key_F24) {
        text += u'F';
        for (char c : std::to_string(key - Qt::Key_F1 + 1))
            text += char16_t(c);
    } else if ((key >= Qt::Key_0 && key <= Qt::Key_9) || (key >= Qt::Key_A && key <= Qt::Key_Z)) {
        // For digits and upper-case letters the Qt key code equals the character code, so the key
        // itself is appended: Key_W gives 'W'.
        text += char16_t(key);
    } else {
        switch (key) {
        case Qt::Key_Left: text += u"←"; break;
        case Qt::Key_Right: text += u"→"; break;
        case Qt::Key_Escape: text += u"Esc"; break;
        case Qt::Key_Delete: text += u"Delete"; break;
        case Qt::Key_Insert: text += u"Insert"; break;
        case Qt::Key_Backspace: text += u"Backspace"; break;
        case Qt::Key_Plus: text += u"+"; break;
        case Qt::Key_Minus: text += u"-"; break;
        case Qt::Key_Equal: text += u"="; break;
        // A key missing from this switch shows as "?" rather than failing.
        default: text += u"?"; break;
        }
    }
    return CWideText(text.c_str());
}

const std::vector<CToolbarSlot>& MainToolbarLayout()
{
    // A {0, 0} slot is a separator. A kToolbarLabelCommand slot shows the string of its second
    // field as a text label. Command 2003 sits here but in no menu, which is why ToolbarCaption
    // names it itself.
    static const std::vector<CToolbarSlot> layout = {
        {57600, 0}, {57601, 0}, {57603, 0}, {0, 0},
        {kToolbarLabelCommand, 4189}, {33785, 0}, {33781, 0}, {33782, 0}, {0, 0},
        {kToolbarLabelCommand, 4188}, {33788, 0}, {33786, 0}, {0, 0},
        {kToolbarLabelCommand, 4187}, {2002, 0}, {2003, 0}, {0, 0},
        {kToolbarLabelCommand, 4179}, {2005, 0}, {2006, 0}, {0, 0},
        {33791, 0}, {2001, 0},
    };
    return layout;
}

namespace {

// Searches depth first and nested popups before later siblings; the first match wins. An item
// whose text is empty is passed over, so a later item with the same id and a text can still match.
// On false, out is left as it was.
bool FindMenuText(const CMenuTemplate& items, unsigned id, CWideText& out)
{
    for (const CMenuTemplateItem& item : items) {
        if (item.popup) {
            if (FindMenuText(item.items, id, out))
                return true;
        } else if (item.id == id && !item.text.empty()) {
            out = item.text.c_str();
            return true;
        }
    }
    return false;
}

}  // namespace

CWideText MenuTextOf(unsigned id)
{
    // Built once on the first call; every later lookup walks this one copy.
    static const CMenuTemplate menu = MainFrameMenuTemplate();
    CWideText text;
    FindMenuText(menu, id, text);
    return text;
}

CWideText CommandShortText(unsigned id)
{
    // A string-table entry wins only when it holds a line break; the text after the first '\n' is
    // returned. "Save\nSave the project" gives "Save the project". An entry without a break falls
    // through to the menu text.
    if (const char16_t* entry = FindStringResource(nullptr, id)) {
        for (int i = 0; entry[i]; ++i) {
            if (entry[i] == u'\n')
                return CWideText(entry + i + 1);
        }
    }
    const CWideText menuText = MenuTextOf(id);
    std::u16string out;
    // Copies up to the tab that starts the shortcut and drops each '&'.
    for (const char16_t* p = menuText.Get(); *p && *p != u'\t'; ++p) {
        if (*p == u'&')
            continue;
        out.push_back(*p);
    }
    // The trailing "..." and a "(N)" mnemonic are left out of the short text.
    while (!out.empty() && out.back() == u'.')
        out.pop_back();
    // Only a parenthesised group of exactly one character at the end is removed.
    // "Open(&O)...\tCtrl+O" becomes "Open(O)...", then "Open(O)", then "Open". A longer group such
    // as "(Windows 7)" stays.
    if (out.size() >= 3 && out[out.size() - 3] == u'(' && out.back() == u')')
        out.erase(out.size() - 3);
    return CWideText(out.c_str());
}

CWideText ToolbarTooltip(unsigned id)
{
    static const std::pair<unsigned, unsigned> tips[] = {
        {57600, 4120}, {57601, 4121}, {57603, 4122}, {33784, 4123}, {33787, 4124}, {33788, 4125},
        {33789, 4126}, {33790, 4127}, {33781, 4128}, {33782, 4129}, {33785, 4130}, {57664, 4131},
        {2001, 4132},  {2002, 4133},  {33786, 4134}, {2003, 4135},  {33791, 4136}, {5008, 4137},
        {5009, 4138},  {2005, 4143},  {2006, 4144},
    };
    // Linear search. An id that is listed but whose string is missing keeps looping and ends in
    // CommandShortText, like an id that is not listed.
    for (const auto& tip : tips) {
        if (tip.first == id) {
            if (const char16_t* text = FindStringResource(nullptr, tip.second))
                return CWideText(text);
        }
    }
    return CommandShortText(id);
}

// Returns a fixed caption for 2003, because that command has no menu text to derive one from.
// Every other id takes its short text.
CWideText ToolbarCaption(unsigned id)
{
    // Commands that are on the toolbar but not in the menu.
    if (id == 2003)
        return CWideText(u"페이지 일괄저장");
    return CommandShortText(id);
}
