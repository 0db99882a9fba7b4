/*
 * The base versions only record that Enable ran. The probe also keeps the answer, and every
 * override passes the call to its forward target when one was given.
 */
#include "foundation/cmdui.h"

void CCmdUI::Enable(bool) { m_bEnableChanged = true; }

void CCmdUI::SetCheck(int) {}

void CCmdUI::SetRadio(bool) {}

void CCmdUI::SetText(const char16_t*) {}

CCmdUIProbe::CCmdUIProbe(unsigned id, CCmdUI* forward) : CCmdUI(id), m_forward(forward) {}

void CCmdUIProbe::Enable(bool on)
{
    m_enabled = on;
    m_enableCalled = true;
    // Set just as the base Enable does.
    m_bEnableChanged = true;
    if (m_forward)
        m_forward->Enable(on);
}

void CCmdUIProbe::SetCheck(int check)
{
    if (m_forward)
        m_forward->SetCheck(check);
}

void CCmdUIProbe::SetRadio(bool on)
{
    if (m_forward)
        m_forward->SetRadio(on);
}

void CCmdUIProbe::SetText(const char16_t* text)
{
    if (m_forward)
        m_forward->SetText(text);
}
