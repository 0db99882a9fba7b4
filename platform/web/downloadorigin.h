// The page a download came from, or null when that page is gone.
#pragma once

class QWebEngineDownloadRequest;
class QWebEnginePage;

QWebEnginePage* DownloadOriginPage(QWebEngineDownloadRequest* request);
