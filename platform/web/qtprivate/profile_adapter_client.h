// Stand-in for an engine-internal header that the engine's private download header includes but
// the distribution does not ship. Only names are needed: nothing here is used or laid out.
#pragma once

namespace QtWebEngineCore {
class ProfileAdapter;
class ProfileAdapterClient {
public:
    struct DownloadItemInfo;
};
}  // namespace QtWebEngineCore
