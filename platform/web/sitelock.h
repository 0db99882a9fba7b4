// The lock of a browser that shows one outside site (CWebBrowser::SetOwnSite): which addresses
// lie on the site, and where the site's start page may move the lock by redirecting.
#pragma once

#include <QUrl>

// The origin of an http or https address with a host (scheme and host in lower case, the port
// as written, no user, path, query or fragment); empty for any other address.
QUrl SiteLockOrigin(const QUrl& address);
// Whether address lies on the locked origin (scheme, host and port; an empty lock holds nothing).
bool IsInSiteLock(const QUrl& lock, const QUrl& address);
// The lock after the program's own start page was redirected to target, or an empty address when
// that redirect is refused. Within https a redirect from the locked host to its "www." host (or
// from a "www." host to the host without it), at the same port, moves the lock to that one host;
// a target already on the site keeps the lock; anything else is refused.
QUrl SiteLockAfterStartRedirect(const QUrl& lock, const QUrl& target);
