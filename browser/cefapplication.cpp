/*
 * Registers the cookie schemes and the test scheme before the application exists; once a profile
 * is given, it creates the render delegates a single time and installs their scripts into that
 * profile.
 */
#include "browser/cefapplication.h"

#include <QWebEngineProfile>
#include <QWebEngineScriptCollection>

#include "browser/perftests.h"
#include "browser/testscheme.h"
#include "platform/web/webengine.h"

void CreateRenderDelegates(CRenderDelegateSet& delegates) { RegisterPerfTestDelegate(delegates); }

CCefApplication::~CCefApplication()
{
    m_renderDelegates.clear();
    m_cookieableSchemes.clear();
}

void CCefApplication::OnRegisterCustomSchemes(CSchemeRegistrar& registrar)
{
    // The profile's cookie store serves these two by itself; the list is kept for callers.
    m_cookieableSchemes << QStringLiteral("http") << QStringLiteral("https");
    RegisterTestCustomScheme(registrar);
}

void CCefApplication::OnContextInitialized(QWebEngineProfile* profile)
{
    if (!profile)
        return;
    if (m_renderDelegates.empty())
        CreateRenderDelegates(m_renderDelegates);
    QWebEngineScriptCollection* scripts = profile->scripts();
    for (const std::unique_ptr<CRenderDelegate>& delegate : m_renderDelegates) {
        for (const QWebEngineScript& script : delegate->GetContextScripts(this)) {
            // A script whose name the profile already holds is skipped, so a second call, or two
            // delegates sharing a name, adds no duplicate.
            if (!scripts->find(script.name()).isEmpty())
                continue;
            scripts->insert(script);
        }
    }
}
