// The guideline viewer: a modeless window with a browser showing the guideline page of KWCAG 2.1
// at one check item. One viewer is reused while it is open; its placement is kept in the
// settings ("Window Layout", "Pop Guide"). The page's address is a setting; without one, or when
// it cannot be loaded, the viewer shows the items' own description page, so it works offline.
// The browser is a site viewer (htmlsync.h): it goes nowhere but the guideline site and its own
// page, opens no windows and shares no cookies or storage with the work views.
#pragma once

#include <vector>

#include <QDialog>
#include <QPointer>

#include "foundation/profile.h"
#include "foundation/text.h"

class CHTMLSync;
class QWebEngineLoadingInfo;
class IHtmlSyncOwner;

constexpr int kGuideModeViewer = 1;
constexpr int IDC_GUIDE_PLACER = 1300;
constexpr int IDC_GUIDE_BROWSER = 1301;

// The client size of a first viewer at 96 dots per inch.
constexpr int kGuideClientWidth = 1280;
constexpr int kGuideClientHeight = 600;

// The setting of the guideline site: section and value of the application profile, holding the
// scheme and host ("https://example.org"); empty: no site.
extern const char16_t kGuideSettingSection[];
extern const char16_t kGuideSettingValue[];
// The path of the guideline page on that site.
extern const char16_t kGuidePath[];

// The address of the guideline page at item n (0: its start), or empty when no site is set or
// the setting is not an https address with a host; then *refused (when given) gets the setting
// as it stands (empty when none is set).
CWideText GuideAddress(unsigned item, CWideText* refused = nullptr);
// The description page of the check items, item n (1 to 24) shown first; 0: the list alone.
CWideText BuildGuidePage(unsigned item);

class CGuidePopupDlg final : public QDialog {
public:
    explicit CGuidePopupDlg(IHtmlSyncOwner* owner);
    ~CGuidePopupDlg() override;
    CGuidePopupDlg(const CGuidePopupDlg&) = delete;
    CGuidePopupDlg& operator=(const CGuidePopupDlg&) = delete;

    // Stores what is given, builds the window with its browser and sets the title; then loads the
    // address, else the HTML text, else "about:blank". False when the browser cannot be made.
    bool Create(int mode, const char16_t* title, const char16_t* address, const char16_t* html, QWidget* parent);
    // Opens the guideline at an item: the site's page, or the description page when there is no
    // site or its page does not load. A setting that is not an https address is refused with a
    // message naming it, once while it stands.
    void ShowItem(unsigned item);

    int GetMode() const { return m_mode; }
    bool HasWindow() const { return m_created && !m_closed; }
    CHTMLSync* GetBrowser() const { return m_browser; }
    unsigned GetItem() const { return m_item; }
    // True while the description page stands in for the site's page.
    bool IsShowingOwnPage() const { return m_ownPage; }

protected:
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void reject() override;
    void accept() override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void CapturePlacement();
    void OnLoadingChanged(const QWebEngineLoadingInfo& info);
    void ShowOwnPage();
    void CloseWindow();
    void TellRefusedSite(const CWideText& site);

    IHtmlSyncOwner* m_owner;
    int m_mode = 0;
    CWideText m_title;
    CWideText m_address;
    CWideText m_html;
    CHTMLSync* m_browser = nullptr;
    unsigned m_item = 0;
    CWideText m_refusedSite;  // the refused setting last told
    bool m_loadingSite = false;
    bool m_siteLoadStarted = false;  // the engine has told of the site load's start
    int m_refusedBeforeLoad = 0;  // the browser's refused navigations when the site's load began
    bool m_ownPage = false;
    bool m_created = false;
    bool m_closed = false;
};

// Every viewer object, registered on construction and removed on destruction.
extern std::vector<CGuidePopupDlg*> g_GuidePopups;
// The stored placement of the viewer (loaded and clamped on first use).
CWindowPlacementStore& GuidePlacement();

// The main frame's "show guide": reuses an open viewer or makes one placed by the stored record
// or centred on the frame. False when the viewer cannot be made.
bool ShowGuideViewer(IHtmlSyncOwner* owner, QWidget* frame, unsigned item);
