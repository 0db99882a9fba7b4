// The query handler through which a page shown in a work view talks to the host: it answers the
// requests that begin with "BindingTest", "KSAInfos:", "ObjInfos:" and "FocusToKstResults:".
// The work view is found through the browser's client.
#pragma once

#include <vector>

#include "browser/testscheme.h"
#include "foundation/text.h"
#include "platform/web/queryrouter.h"

class IWorkViewHost;

class CWorkViewQueryHandler final : public CQueryHandler {
public:
    bool OnQuery(CWebBrowser* browser, const QString& frameUrl, bool isMainFrame, int64_t queryId,
                 const QString& request, bool persistent, CQueryCallbackRef callback) override;
};

// A new handler appended to a client's handler set.
void CreateWorkViewQueryHandler(CQueryHandlerSet& handlers);

// The items of an "ObjInfos:" request (the text after the prefix): the stretches between
// "ObjInfo:" markers, each without its last three characters; the text after the last marker is
// not used, and empty stretches are left out.
std::vector<CWideText> SplitObjectInfos(const char16_t* text);
