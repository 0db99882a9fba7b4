// Entry point: commands, the highlight of a finding and the display aids.

var HIGHLIGHT_ID = 'NewKSAFocusRect';
var PARK_STYLE = 'data-NewKSA-inline-style';
var PARK_BKGND = 'data-org-bkgnd2';
var DIVIDE_ID = 'Kestrane-DivideDivs';
var DIVIDE_CSS = 'address, blockquote, h1, h2, h3, h4, h5, h6, p, pre { outline: 1px solid #b94a48 !important; }\r\n' +
    'dd, dl, dt, ol, ul { outline: 1px solid #468847 !important; }\r\n' +
    'div, form, table { outline: 1px solid #3a87ad !important; }';
var GRAY_FILTER = 'url("data:image/svg+xml;utf8,<svg xmlns=\'http://www.w3.org/2000/svg\'>' +
    '<filter id=\'grayscale\'><feColorMatrix type=\'matrix\' values=\'0.3333 0.3333 0.3333 0 0 ' +
    '0.3333 0.3333 0.3333 0 0 0.3333 0.3333 0.3333 0 0 0 0 0 1 0\'/></filter></svg>#grayscale")';
var SCROLL_STEPS = 25;

// ---- Scrolling ---------------------------------------------------------------------------------

// The window's own scroll position (a body that scrolls itself is a pane, not the window).
function dolm_getViewOffset(g) {
    return {x: g.pageXOffset || 0, y: g.pageYOffset || 0};
}

function dolm_doStep(cur, target, step) {
    if (step > 0)
        return Math.min(cur + step, target);
    if (step < 0)
        return Math.max(cur + step, target);
    return cur;
}

function dolm_stepOf(from, to) {
    var s = Math.trunc((to - from) / SCROLL_STEPS);
    if (s === 0 && to !== from)
        s = to > from ? 1 : -1;
    return s;
}

function dolm_stop(g) {
    if (Kst.dolm_lastINTERVAL) {
        try {
            g.clearInterval(Kst.dolm_lastINTERVAL);
        } catch (e) {
        }
    }
    Kst.dolm_lastINTERVAL = 0;
}

function dolm_scrollWindow(g, x, y, sx, sy) {
    var cur = dolm_getViewOffset(g);
    var nx = dolm_doStep(cur.x, x, sx);
    var ny = dolm_doStep(cur.y, y, sy);
    g.scrollTo(nx, ny);
    Kst.dolm_stepCount--;
    if ((nx === x && ny === y) || Kst.dolm_stepCount <= 0) {
        dolm_stop(g);
        g.scrollTo(x, y);
    }
}

// Scrolls the main window to (x, y) in 25 steps of 10 ms.
function dolm_doAnimate(g, doc, x, y) {
    dolm_stop(g);
    Kst.dolm_Doc = null;
    Kst.dolm_stepCount = SCROLL_STEPS;
    var cur = dolm_getViewOffset(g);
    var sx = dolm_stepOf(cur.x, x);
    var sy = dolm_stepOf(cur.y, y);
    Kst.dolm_lastINTERVAL = g.setInterval(function () {
        dolm_scrollWindow(g, x, y, sx, sy);
    }, 10);
}

// ---- Highlight ---------------------------------------------------------------------------------

function NEWKSA_NotifyFocusToKstResults(g) {
    NEWKSA_Send(g, 'FocusToKstResults:');
}

// Whether the element or one of its ancestors is a position:fixed box: it stays where it is in
// the window whatever the window's scroll.
function NEWKSA_InFixedBox(el) {
    var view = viewOfElement(el);
    if (!view)
        return false;
    for (var e = el; e; e = parentElementOf(e)) {
        var cs = view.getComputedStyle(e);
        if (cs && cs.position === 'fixed')
            return true;
    }
    return false;
}

// How a pane scrolls along one axis for a finding: 2 always (scroll bars: the finding goes to its
// top left), 1 when the finding is out of its view (overflow hidden, scrolled by the page's own
// script: what shows is left alone), 0 not at all.
function NEWKSA_PaneAxis(overflow) {
    if (/^(auto|scroll|overlay)$/.test(overflow))
        return 2;
    return overflow === 'hidden' ? 1 : 0;
}

// Scrolls the panes of its own document that hold the element (its scrollable ancestors below
// the root, the body too when it scrolls itself rather than the window), innermost first, so
// that it shows 2 pixels inside each pane's top left corner.
function NEWKSA_ScrollPanes(el) {
    var doc = ownerDocOf(el);
    var view = doc && viewOf(doc);
    if (!view)
        return;
    var root = rootOf(doc);
    for (var p = parentElementOf(el); p && p !== root; p = parentElementOf(p)) {
        if (boxOf(p, 'scrollHeight') <= boxOf(p, 'clientHeight') && boxOf(p, 'scrollWidth') <= boxOf(p, 'clientWidth'))
            continue;
        var cs = view.getComputedStyle(p);
        if (!cs)
            continue;
        if (p === bodyOf(doc)) {
            // The body's overflow goes to the window unless the root keeps its own.
            var rs = root ? view.getComputedStyle(root) : null;
            if (!rs || (rs.overflowX === 'visible' && rs.overflowY === 'visible'))
                continue;
        }
        var ax = NEWKSA_PaneAxis(cs.overflowX);
        var ay = NEWKSA_PaneAxis(cs.overflowY);
        if (!ax && !ay)
            continue;
        var r = rectOf(el);
        var pr = rectOf(p);
        var top = pr.top + boxOf(p, 'clientTop');
        var left = pr.left + boxOf(p, 'clientLeft');
        if (ay === 2 || (ay === 1 && (r.top < top || r.bottom > top + boxOf(p, 'clientHeight'))))
            scrollPaneBy(p, 0, Math.round(r.top - top) - 2);
        if (ax === 2 || (ax === 1 && (r.left < left || r.right > left + boxOf(p, 'clientWidth'))))
            scrollPaneBy(p, Math.round(r.left - left) - 2, 0);
    }
}

// The element's box as the engine lays it out, in its window (fixed) or in its document.
function NEWKSA_ElementBox(el) {
    var r = rectOf(el);
    var fixed = NEWKSA_InFixedBox(el);
    var view = viewOfElement(el);
    var sx = fixed || !view ? 0 : view.pageXOffset;
    var sy = fixed || !view ? 0 : view.pageYOffset;
    return {x: r.left + sx, y: r.top + sy, w: r.width, h: r.height, fixed: fixed};
}

// Scrolls a window at once, whatever scroll behaviour its page asks for.
function NEWKSA_ScrollNow(view, x, y) {
    view.scrollTo({left: x, top: y, behavior: 'instant'});
}

// Whether the element is a position:fixed or sticky box: it may lie over the page as the window
// scrolls.
function NEWKSA_IsStuckBox(view, el) {
    var cs = view.getComputedStyle(el);
    return !!cs && (cs.position === 'fixed' || cs.position === 'sticky');
}

// The top of the window's view that fixed or sticky boxes of its document cover (a site's
// header bar, a table's sticky head) once the window is scrolled to show the document's line y
// (the element shown, laid out in the document, begins 2 pixels below it) at the view's top.
// The boxes are found where they lie at that scroll position, over the element's top; a box
// stacked below them is found with them. A box that holds the element, begins well below the
// band covered so far (a floating button) or reaches past the middle of the view (an overlay, a
// side bar) is no header.
function NEWKSA_CoveredTop(view, shown, x, y) {
    var doc = ownerDocOf(shown);
    var ox = view.pageXOffset;
    var oy = view.pageYOffset;
    var height = view.innerHeight;
    var width = boxOf(rootOf(doc), 'clientWidth') || view.innerWidth;
    var cover = 0;
    try {
        for (var round = 0; round < 4; round++) {
            NEWKSA_ScrollNow(view, x, Math.max(0, y - cover));
            var r = rectOf(shown);
            // A header begins at most 32 pixels below the band: it lies over the element's top.
            var top = Math.round(y - view.pageYOffset) + 2;
            var bottom = Math.min(r.bottom, height / 2, top + 36);
            var lo = Math.max(0, r.left);
            var hi = Math.min(width, r.right);
            if (hi <= lo)
                break;
            var reach = cover;
            for (var row = Math.max(0, top + 1); row < bottom; row += 8) {
                for (var col = 0; col < 3; col++) {
                    var hits = elementsAt(doc, col === 0 ? lo + 1 : col === 1 ? (lo + hi) / 2 : hi - 1, row);
                    for (var k = 0; k < hits.length; k++) {
                        var e = hits[k];
                        if (e === shown || containsNode(e, shown) || containsNode(shown, e))
                            break;
                        if (!NEWKSA_IsStuckBox(view, e))
                            continue;
                        var br = rectOf(e);
                        if (br.top <= cover + 32 && br.bottom > reach && br.bottom <= height / 2)
                            reach = br.bottom;
                    }
                }
            }
            if (reach <= cover)
                break;
            cover = Math.ceil(reach);
        }
    } finally {
        NEWKSA_ScrollNow(view, ox, oy);
    }
    return cover;
}

function NEWKSA_FindTarget(doc, path) {
    if (!path)
        return null;
    var marked = queryAll(doc, '[data-XSPath-origin]');
    for (var i = 0; i < marked.length; i++) {
        if (attr(marked[i], 'data-XSPath-origin') === path)
            return marked[i];
    }
    try {
        return queryOne(doc, path);
    } catch (e) {
        return null;
    }
}

// Whether a digest names the page itself: its address now, without its fragment, the address
// its document came with, or at an evaluation of this page.
function isMainDigest(g, digest) {
    var url = docAddressOf(g, g.document);
    if (md5(url) === digest || md5(docOwnAddressOf(g, g.document)) === digest)
        return true;
    var hash = url.indexOf('#');
    if (hash >= 0 && md5(url.substring(0, hash)) === digest)
        return true;
    return !!(Kst.pageDigests && Object.prototype.hasOwnProperty.call(Kst.pageDigests, digest));
}

// Marks the element of a selector path and scrolls to it: to the top of the part of the view
// that the page's fixed or sticky headers leave free. A path beginning with "*" names the frame
// document by the MD5 of its key (frameKeyOf).
function NEWKSA_TrXSPath_On(g, doc, path) {
    path = path === undefined || path === null ? '' : String(path);
    var target = doc;
    if (path.charAt(0) === '*') {
        var digest = path.substring(1, 33);
        path = path.substring(33);
        target = null;
        var frames = getFrameDocs(g, g.document, false);
        for (var i = 0; i < frames.length; i++) {
            if (md5(frames[i].key) === digest) {
                target = frames[i].doc;
                break;
            }
        }
        // A frame that is no longer listed is not looked for in the page.
        if (!target && isMainDigest(g, digest))
            target = g.document;
    }
    var el = target ? NEWKSA_FindTarget(target, path) : null;
    if (!el) {
        NEWKSA_NotifyFocusToKstResults(g);
        return;
    }
    var ctx = new KstContext(g);
    if (win_isElHidden(ctx, el)) {
        try {
            g.alert(i18n.get('hiddenTarget'));
        } catch (e) {
        }
        NEWKSA_NotifyFocusToKstResults(g);
        return;
    }
    // An area has no box of its own: the image that uses its map is shown.
    if (tagOf(el) === 'AREA')
        el = areaImage(ctx, el) || el;
    NEWKSA_NotifyFocusToKstResults(g);
    // The panes that hold it first, so that the box read next is where it shows.
    NEWKSA_ScrollPanes(el);
    var view = viewOf(target);
    var inFrame = target !== g.document && view && view.frameElement;
    var box = NEWKSA_ElementBox(el);
    var targetRoot = rootOf(target);
    if (targetRoot) {
        var mark = createHtmlElement(target, 'div');
        mark.setAttribute('id', HIGHLIGHT_ID);
        mark.setAttribute('data-TrXSPath', path);
        var s = mark.style;
        s.display = 'block';
        s.position = box.fixed ? 'fixed' : 'absolute';
        s.zIndex = '10000000000000001';
        s.border = '2px solid #FF0000';
        s.borderRadius = '3px';
        s.opacity = '0.5';
        s.left = (box.x - 2) + 'px';
        s.top = (box.y - 2) + 'px';
        s.width = (box.w + 4) + 'px';
        s.height = (box.h + 4) + 'px';
        s.boxSizing = 'content-box';
        s.margin = '0';
        appendTo(targetRoot, mark);
    }
    var shown = el;
    if (inFrame) {
        // A finding in a frame: show it at the frame's top, then bring the frame into view.
        if (!box.fixed) {
            var fx = Math.max(0, box.x - 2);
            view.scrollTo(fx, Math.max(0, box.y - 2 - NEWKSA_CoveredTop(view, el, fx, box.y - 2)));
        }
        var frameEl = view.frameElement;
        NEWKSA_ScrollPanes(frameEl);
        var inner = rectOf(el);
        var fb = NEWKSA_ElementBox(frameEl);
        box = {x: fb.x + boxOf(frameEl, 'clientLeft') + inner.left, y: fb.y + boxOf(frameEl, 'clientTop') + inner.top, fixed: fb.fixed};
        shown = frameEl;
    }
    // Nothing in a fixed box moves with the window.
    if (box.fixed)
        return;
    var x = Math.max(0, Math.round(box.x) - 2);
    var y = Math.round(box.y) - 2;
    dolm_doAnimate(g, ownerDocOf(shown), x, Math.max(0, y - NEWKSA_CoveredTop(g, shown, x, y)));
}

// ---- Display aids ------------------------------------------------------------------------------

function isAlternateSheet(sheet) {
    var n = sheet.ownerNode;
    if (!n)
        return false;
    if (nodeTypeOf(n) === 7)
        return /alternate\s*=\s*["']yes["']/.test(n.data || '');
    if (tagOf(n) === 'LINK') {
        var rel = ' ' + (attr(n, 'rel') || '').toLowerCase().replace(/\s+/g, ' ') + ' ';
        return rel.indexOf(' alternate ') >= 0 && rel.indexOf(' stylesheet ') >= 0;
    }
    return false;
}

// Style sheets and inline styles off (parked in an attribute) or back on. What is parked is the
// page's own inline style: while background images are off, the image they took away goes back
// into the parked text and their override stays on the element, so each aid later restores
// exactly what it took.
function NEWKSA_ToggleStyle(g, doc, off) {
    var sheets = styleSheetsOf(doc);
    for (var i = 0; i < sheets.length; i++) {
        var sh = sheets[i];
        var href = sh.href || '';
        if (href && /^(about:|chrome:\/\/|chrome-extension:\/\/|data:|resource:\/\/)/.test(href))
            continue;
        if (off)
            sh.disabled = true;
        else if (!isAlternateSheet(sh))
            sh.disabled = false;
    }
    var list, k, el;
    if (off) {
        list = queryAll(doc, '[style]');
        for (k = 0; k < list.length; k++) {
            el = list[k];
            if (!hasAttr(el, PARK_STYLE)) {
                var text = attr(el, 'style');
                if (hasAttr(el, PARK_BKGND))
                    text = withBackgroundImage(doc, text, attr(el, PARK_BKGND) || '');
                setAttr(el, PARK_STYLE, text);
            }
            removeAttr(el, 'style');
            hideBackgroundImage(el);
        }
    } else {
        list = queryAll(doc, '[' + PARK_STYLE + ']');
        for (k = 0; k < list.length; k++) {
            el = list[k];
            setAttr(el, 'style', attr(el, PARK_STYLE));
            removeAttr(el, PARK_STYLE);
            hideBackgroundImage(el);
        }
        // Images of the sheets that come back are hidden too while background images are off.
        if (Kst.bkImgsOff)
            NEWKSA_ToggleBkImgs(g, doc, true);
    }
}

// The override of an element whose background image is parked.
function hideBackgroundImage(el) {
    var style = hasAttr(el, PARK_BKGND) ? inlineStyleOf(el) : null;
    if (style)
        style.backgroundImage = 'url()';
}

// A style text with its background image set to value (removed when value is empty).
function withBackgroundImage(doc, text, value) {
    var scratch = createHtmlElement(doc, 'div');
    scratch.setAttribute('style', text || '');
    if (!scratch.style)
        return text;
    if (value)
        scratch.style.backgroundImage = value;
    else
        scratch.style.removeProperty('background-image');
    return scratch.getAttribute('style') || '';
}

function NEWKSA_ToggleGray(doc, gray) {
    var root = rootOf(doc);
    var s = root ? inlineStyleOf(root) : null;
    if (!s)
        return;
    if (gray) {
        s.setProperty('-webkit-filter', 'grayscale(100%)');
        s.setProperty('-moz-filter', 'grayscale(100%)');
        s.setProperty('filter', GRAY_FILTER);
        s.setProperty('filter', 'gray');
    } else {
        s.setProperty('-webkit-filter', '');
        s.setProperty('-moz-filter', '');
        s.setProperty('filter', '');
    }
}

function NEWKSA_DivideDivs(doc) {
    var list = queryAll(doc, '[id="' + DIVIDE_ID + '"]');
    if (list.length) {
        for (var i = 0; i < list.length; i++)
            detach(list[i]);
        return;
    }
    var st = createHtmlElement(doc, 'style');
    st.setAttribute('type', 'text/css');
    st.setAttribute('id', DIVIDE_ID);
    st.appendChild(createTextOf(doc, DIVIDE_CSS));
    var host = headOf(doc) || rootOf(doc);
    if (host)
        appendTo(host, st);
}

// Background images off (each element's own inline value parked) or back on. An element whose
// style is parked by the style aid has its own image in the parked text; only the override is
// taken off it again.
function NEWKSA_ToggleBkImgs(g, doc, off) {
    var k;
    Kst.bkImgsOff = off;
    if (off) {
        var all = byTag(doc, '*');
        var view = viewOf(doc) || g;
        var todo = [];
        for (k = 0; k < all.length; k++) {
            var el = all[k];
            if (hasAttr(el, PARK_BKGND))
                continue;
            var style = inlineStyleOf(el);
            if (!style)
                continue;
            var cs = view.getComputedStyle(el);
            if (cs && cs.backgroundImage && cs.backgroundImage !== 'none')
                todo.push({el: el, style: style});
        }
        for (k = 0; k < todo.length; k++) {
            var t = todo[k];
            var own = t.style.backgroundImage || '';
            if (hasAttr(t.el, PARK_STYLE))
                own = parkedBackgroundImage(doc, attr(t.el, PARK_STYLE));
            setAttr(t.el, PARK_BKGND, own);
            t.style.backgroundImage = 'url()';
        }
    } else {
        var list = queryAll(doc, '[' + PARK_BKGND + ']');
        for (k = 0; k < list.length; k++) {
            var e = list[k];
            var value = attr(e, PARK_BKGND) || '';
            removeAttr(e, PARK_BKGND);
            var s = inlineStyleOf(e);
            if (!s)
                continue;
            if (hasAttr(e, PARK_STYLE)) {
                s.removeProperty('background-image');
                if (attr(e, 'style') === '')
                    removeAttr(e, 'style');
                continue;
            }
            s.backgroundImage = value;
            if (!value && attr(e, 'style') === '')
                removeAttr(e, 'style');
        }
    }
}

function parkedBackgroundImage(doc, text) {
    var scratch = createHtmlElement(doc, 'div');
    scratch.setAttribute('style', text || '');
    return scratch.style ? scratch.style.backgroundImage || '' : '';
}

// ---- Entry -------------------------------------------------------------------------------------

function NewKSA_Do1st(g, document, strCmd, uCmdIndex, strCmdParam, strCmdCallBack) {
    var doc = document;
    var isTr = strCmd === 'Tr&data-XSPath';
    var off;
    try {
        off = NEWKSA_TrXSPath_Off(g, doc);
    } catch (e) {
        logFault('highlight', e);
        off = {doc: null, path: ''};
    }
    // Every pointing at a finding draws its mark, the same finding again too.
    if (isTr) {
        NEWKSA_TrXSPath_On(g, doc, strCmdParam);
        return;
    }
    try {
        if (isEvalCommand(strCmd))
            NewKSA_Do2nd(g, doc, strCmd, uCmdIndex, strCmdParam, strCmdCallBack);
        else if (strCmd === 'ToggleStyle')
            NEWKSA_ToggleStyle(g, doc, strCmdParam === 'styleoff');
        else if (strCmd === 'ToggleB&W')
            NEWKSA_ToggleGray(doc, strCmdParam === 'togray');
        else if (strCmd === 'DivideDivs')
            NEWKSA_DivideDivs(doc);
        else if (strCmd === 'ToggleBkImgs')
            NEWKSA_ToggleBkImgs(g, doc, strCmdParam === 'bgimgoff');
    } finally {
        if (off.doc) {
            try {
                NEWKSA_TrXSPath_On(g, off.doc, off.path);
            } catch (e) {
                logFault('highlight', e);
            }
        }
    }
}

window.NewKSA_Do1st = NewKSA_Do1st;
