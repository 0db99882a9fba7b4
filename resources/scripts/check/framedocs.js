// The documents of a page's inline frames.

// The documents of the iframe elements of doc (not nested deeper), each as {doc, url, frame},
// preceded by doc itself when withMain is set. A frame is listed when its address is not the
// page's own, is a web address, and its document can be reached from here (same origin).
function getFrameDocs(g, doc, withMain) {
    var list = [];
    var pageUrl = docAddressOf(g, doc);
    if (withMain)
        list.push({doc: doc, url: pageUrl, frame: null});
    var frames = doc.getElementsByTagName('iframe');
    for (var i = 0; i < frames.length; i++) {
        var f = frames[i];
        var src = '';
        try {
            src = String(f.src || '');
        } catch (e) {
            src = '';
        }
        if (!src || src === pageUrl)
            continue;
        if (src.indexOf('http://') < 0 && src.indexOf('https://') < 0)
            continue;
        var fd = null;
        try {
            fd = f.contentDocument;
        } catch (e) {
            fd = null;
        }
        if (!fd || !fd.documentElement)
            continue;
        list.push({doc: fd, url: src, frame: f});
    }
    return list;
}

// The address of the main document: the window's location.
function docAddressOf(g, doc) {
    try {
        if (g && g.document === doc)
            return String(g.location.href);
    } catch (e) {
    }
    return String(doc.URL || '');
}
