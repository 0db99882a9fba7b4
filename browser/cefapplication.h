// The application object of the embedded browser engine: registers the custom schemes before
// the QApplication exists, and gives the engine's profile the scripts of its render delegates
// once the profile is there.
//
// The engine runs no code of ours in its renderer processes, so a render delegate is what it can
// still be here: a source of scripts that run in every script context of the pages. The query
// functions and the focus report are the browser layer's own scripts (platform/web).
#pragma once

#include <QList>
#include <QStringList>
#include <QWebEngineScript>
#include <memory>
#include <vector>

class CCefApplication;
class CSchemeRegistrar;
class QWebEngineProfile;

class CRenderDelegate {
public:
    virtual ~CRenderDelegate() = default;
    // Scripts installed into every script context of the profile's pages.
    virtual QList<QWebEngineScript> GetContextScripts(CCefApplication* application) = 0;
};

using CRenderDelegateSet = std::vector<std::unique_ptr<CRenderDelegate>>;

// Fills the set with every render delegate of the program.
void CreateRenderDelegates(CRenderDelegateSet& delegates);

class CCefApplication final {
public:
    CCefApplication() = default;
    ~CCefApplication();
    CCefApplication(const CCefApplication&) = delete;
    CCefApplication& operator=(const CCefApplication&) = delete;

    // Before the QApplication: the cookie schemes are noted and the custom scheme "client" added.
    void OnRegisterCustomSchemes(CSchemeRegistrar& registrar);
    // After the profile exists: the render delegates are made and their scripts installed.
    void OnContextInitialized(QWebEngineProfile* profile);

    const QStringList& GetCookieableSchemes() const { return m_cookieableSchemes; }
    const CRenderDelegateSet& GetRenderDelegates() const { return m_renderDelegates; }

private:
    CRenderDelegateSet m_renderDelegates;
    QStringList m_cookieableSchemes;
};
