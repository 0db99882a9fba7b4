/*
 * Decides whether an address may become a page and, when asked, rewrites it into its stored form.
 * CheckWebAddress parses it with CUrlParts in address mode. It turns away anything but http and
 * https, bad or missing hosts, user info, and a query or fragment with no path, and it can reject
 * paths ending in an extension from a list built once on first use. Normalising then removes "/./"
 * runs and composes the address again from the lower-cased scheme and host.
 */
#include "foundation/urlcheck.h"

#include "foundation/urlparts.h"

namespace {

const char16_t kExcludedExtensionText[] =
    u".jpg;.jpeg;.gif;.png;.bmp;.tiff;.tif;.ico;.pcx;.psd;.exe;.dll;.cab;.ocx;.ps;.ai;.dwg;.wav;.mp3;.vob;"
    u".mid;.wma;.asf;.avi;.wmv;.mpeg;.mpg;.mp3;.mp4;.mov;.rar;.ace;.arj;.lha;.tgz;.tar;.gz;.gzip;.zip;"
    u".lzh;.hwp;.hwx;.pdf;.doc;.docx;.ppt;.pptx;.xls;.xlsx";

}  // namespace

const CTextArray& GetExcludedExtensions()
{
    // The static is set up on the first call only; every later call returns the same list.
    static const CTextArray list = [] {
        CTextArray entries;
        CWideText text(kExcludedExtensionText);
        entries.Split(text, u";", false, false);
        return entries;
    }();
    return list;
}

int CheckWebAddress(CWideText& address, bool normalise, int defaultScheme, bool dropFragment, bool checkExtension)
{
    const CTextArray& excluded = GetExcludedExtensions();

    CUrlParts parts;
    // A length of -1 makes Parse measure the text up to its terminator.
    int scheme = parts.Parse(address.Get(), -1, defaultScheme, kUrlAddressMode);
    if (scheme != kSchemeHttp && scheme != kSchemeHttps)
        return kAddressBadScheme;
    if (parts.m_badHost || parts.m_badPort)
        return kAddressBadHost;
    if (!parts.m_user.IsEmpty() || !parts.m_password.IsEmpty())
        return kAddressBadParts;
    CWideText host;
    int port = 0;
    parts.GetHost(host, &port);
    if (host.IsEmpty())
        return kAddressBadHost;

    CWideText path;
    if (!parts.m_path.IsEmpty()) {
        // With a path present, the query and fragment are not looked at, so an early return here
        // changes nothing.
        if (!normalise && !checkExtension)
            return kAddressAccepted;
        parts.m_path.GetText(path);
        if (checkExtension && excluded.GetCount() > 0) {
            const char16_t* extension = path.GetExtension();
            if (*extension && excluded.Find(extension, CompareTextItemNoCase) >= 0)
                return kAddressExcludedType;
        }
    } else if (!parts.m_query.IsEmpty() || !parts.m_fragment.IsEmpty()) {
        return kAddressBadParts;
    }
    if (!normalise)
        return kAddressAccepted;

    // Repeats until nothing is replaced, so "/a/././b" ends as "/a/b".
    while (path.Replace(u"/./", u"/") > 0) {
    }
    // The address behind an embedded one is no query of this one: keep it with the path.
    if (parts.m_embedded && parts.m_query.IsEmpty() && parts.m_fragment.IsEmpty() && !parts.m_afterPath.IsEmpty())
        path.Append(parts.m_afterPath.start, parts.m_afterPath.length);

    CWideText schemeText;
    parts.GetScheme(schemeText);
    parts.m_scheme.SetText(schemeText);
    parts.m_host.SetText(host);
    parts.m_path.SetText(path);
    if (dropFragment)
        parts.m_fragment.Clear();
    CWideText rebuilt;
    parts.Compose(rebuilt, true);
    address = std::move(rebuilt);
    return kAddressAccepted;
}
