#include "platform/web/sitelock.h"

namespace {

int DefaultPort(const QString& scheme) { return scheme == QLatin1String("https") ? 443 : 80; }

bool IsWwwTwin(const QString& a, const QString& b)
{
    const QLatin1String www("www.");
    return a.size() > www.size() && a.startsWith(www) && a.mid(www.size()) == b;
}

}  // namespace

QUrl SiteLockOrigin(const QUrl& address)
{
    const QString scheme = address.scheme().toLower();
    if (!address.isValid() || address.host().isEmpty() ||
        (scheme != QLatin1String("http") && scheme != QLatin1String("https")))
        return QUrl();
    QUrl origin;
    origin.setScheme(scheme);
    origin.setHost(address.host().toLower());
    // Only a port written in the address is kept; a default port stays implied.
    if (address.port() >= 0)
        origin.setPort(address.port());
    return origin;
}

bool IsInSiteLock(const QUrl& lock, const QUrl& address)
{
    if (lock.isEmpty() || address.scheme().toLower() != lock.scheme() ||
        address.host().compare(lock.host(), Qt::CaseInsensitive) != 0)
        return false;
    const int defaultPort = DefaultPort(lock.scheme());
    return address.port(defaultPort) == lock.port(defaultPort);
}

QUrl SiteLockAfterStartRedirect(const QUrl& lock, const QUrl& target)
{
    if (IsInSiteLock(lock, target))
        return lock;
    const QUrl landed = SiteLockOrigin(target);
    if (lock.isEmpty() || landed.isEmpty() || lock.scheme() != QLatin1String("https") ||
        landed.scheme() != QLatin1String("https") || landed.port(443) != lock.port(443))
        return QUrl();
    if (!IsWwwTwin(landed.host(), lock.host()) && !IsWwwTwin(lock.host(), landed.host()))
        return QUrl();
    return landed;
}
