// The documents of a page's inline frames.

// The documents of the iframe elements of doc (not nested deeper), each as {doc, url, key,
// frame}, preceded by doc itself when withMain is set. A frame is listed when its address is not
// the page's own, is a web address, and its document can be reached from here (same origin).
// The key names the frame in the paths of its findings (frameKeyOf).
function getFrameDocs(g, doc, withMain) {
    var list = [];
    var pageUrl = docAddressOf(g, doc);
    if (withMain)
        list.push({doc: doc, url: pageUrl, key: pageUrl, frame: null});
    var frames = byTag(doc, 'iframe');
    var seen = Object.create(null);
    for (var i = 0; i < frames.length; i++) {
        var f = frames[i];
        var src = frameSrcOf(f);
        if (!src || src === pageUrl)
            continue;
        var nth = seen[src] || 0;
        seen[src] = nth + 1;
        if (src.indexOf('http://') < 0 && src.indexOf('https://') < 0)
            continue;
        var fd = null;
        try {
            fd = f.contentDocument;
        } catch (e) {
            fd = null;
        }
        if (!fd || !rootOf(fd))
            continue;
        list.push({doc: fd, url: src, key: frameKeyOf(src, nth), frame: f});
    }
    return list;
}

function frameSrcOf(f) {
    try {
        return String(f.src || '');
    } catch (e) {
        return '';
    }
}

// The text whose digest names a frame: its address, and for the second and later frames of the
// same address in the page also their place among those (an address never holds a TAB).
function frameKeyOf(src, nth) {
    return nth ? src + '\t' + nth : src;
}

// The address of the main document: the window's location.
function docAddressOf(g, doc) {
    try {
        if (g && g.document === doc)
            return String(g.location.href);
    } catch (e) {
    }
    return String(docUrlOf(doc) || '');
}

// The address the main document came with: a step inside the document (a fragment, a pushed or
// replaced history entry) moves the window's location, not the document. The page's findings
// are named by it, so that such a step leaves them the same findings.
function docOwnAddressOf(g, doc) {
    try {
        if (g && g.document === doc && g.performance && typeof g.performance.getEntriesByType === 'function') {
            var entries = g.performance.getEntriesByType('navigation');
            if (entries.length > 0 && entries[0].name)
                return String(entries[0].name);
        }
    } catch (e) {
    }
    return docAddressOf(g, doc);
}
