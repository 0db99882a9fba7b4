/*
 * Turns a text or a string id into a shown message box. Each call resolves its strings, hands them
 * to the installed UI seam, and MsgBox then puts the focus back where it was before the box.
 */
#include "platform/msgbox.h"

// A text wins over an id; with neither, the result stays empty.
CWideText CTextOrId::Resolve(HMODULE module) const
{
    CWideText out;
    if (m_text)
        out.Set(m_text);
    else if (m_id != 0)
        out.LoadString(module, m_id);
    return out;
}

int MessageBoxById(QWidget* window, unsigned id, const char16_t* caption, unsigned style)
{
    CWideText text;
    text.LoadString(nullptr, id);
    return UiSeam().MessageBox(window, text.Get(), caption, style);
}

int MsgBox(QWidget* mainFrame, CTextOrId text, CTextOrId caption, unsigned style, QWidget* owner, HMODULE appModule)
{
    IUiSeam& seam = UiSeam();
    CWideText message = text.Resolve(appModule);
    // A string id that fails to load also ends here, not only an empty text.
    if (message.IsEmpty())
        message.Set(u"Internal Error: Empty Message");
    CWideText title = caption.IsNone() ? CTextOrId(kAppTitleStringId).Resolve(appModule) : caption.Resolve(appModule);
    // Without a loadable title the seam shows the program's own.
    const char16_t* shownTitle = caption.IsNone() && title.IsEmpty() ? nullptr : title.Get();
    if (!owner)
        owner = mainFrame;

    // Taken before the box runs, because the box takes the focus and the window that had it may be
    // gone once the box closes.
    QWidget* focus = seam.GetFocusWindow();
    int answer = seam.MessageBox(owner, message.Get(), shownTitle, style);
    if (focus && seam.IsWindowAlive(focus))
        seam.SetFocusWindow(focus);
    else if (owner && seam.IsWindowAlive(owner))
        seam.SetFocusWindow(owner);
    return answer;
}

int MsgBoxId(QWidget* mainFrame, unsigned id, CTextOrId caption, unsigned style)
{
    CWideText text;
    text.LoadString(nullptr, id);
    return MsgBox(mainFrame, CTextOrId(text), caption, style);
}

int MsgBoxText(QWidget* mainFrame, const char16_t* text, CTextOrId caption, unsigned style)
{
    return MsgBox(mainFrame, CTextOrId(text), caption, style);
}
