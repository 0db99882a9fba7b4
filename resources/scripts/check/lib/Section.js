// Sections, selector paths and the page readers the rules share.

var XHTML_NS = 'http://www.w3.org/1999/xhtml';

// ---- Members of page objects -------------------------------------------------------------------

// A form's controls shadow the form's own members by their names (<input name="getAttribute">
// makes form.getAttribute that input), and named images, forms, frames and objects shadow the
// document's (<img name="querySelectorAll">, <form name="body">). So the members of elements and
// documents are read through their prototypes, taken here once at the start of the script: no
// name in the page changes what they give. Elements of kinds without named members (fields,
// labels, frames, the script's own elements) and text nodes are read directly.
function getterOf(proto, name) {
    return Object.getOwnPropertyDescriptor(proto, name).get;
}

function setterOf(proto, name) {
    return Object.getOwnPropertyDescriptor(proto, name).set;
}

var NodeP = Node.prototype;
var ElementP = Element.prototype;
var DocumentP = Document.prototype;
var nodeParentNode = getterOf(NodeP, 'parentNode');
var nodeParentElement = getterOf(NodeP, 'parentElement');
var nodeFirstChild = getterOf(NodeP, 'firstChild');
var nodeNextSibling = getterOf(NodeP, 'nextSibling');
var nodeNodeType = getterOf(NodeP, 'nodeType');
var nodeNodeName = getterOf(NodeP, 'nodeName');
var nodeTextContent = getterOf(NodeP, 'textContent');
var nodeOwnerDocument = getterOf(NodeP, 'ownerDocument');
var nodeContains = NodeP.contains;
var nodeAppendChild = NodeP.appendChild;
var nodeRemoveChild = NodeP.removeChild;
var elGetAttribute = ElementP.getAttribute;
var elHasAttribute = ElementP.hasAttribute;
var elSetAttribute = ElementP.setAttribute;
var elRemoveAttribute = ElementP.removeAttribute;
var elClosest = ElementP.closest;
var elGetBoundingClientRect = ElementP.getBoundingClientRect;
var elLocalName = getterOf(ElementP, 'localName');
var elNamespaceURI = getterOf(ElementP, 'namespaceURI');
var elFirstElementChild = getterOf(ElementP, 'firstElementChild');
var elNextElementSibling = getterOf(ElementP, 'nextElementSibling');
var elBox = {};
['scrollTop', 'scrollLeft', 'scrollWidth', 'scrollHeight', 'clientTop', 'clientLeft', 'clientWidth',
    'clientHeight'].forEach(function (name) {
    elBox[name] = getterOf(ElementP, name);
});
var elSetScrollTop = setterOf(ElementP, 'scrollTop');
var elSetScrollLeft = setterOf(ElementP, 'scrollLeft');
var htmlStyle = getterOf(HTMLElement.prototype, 'style');
var docDocumentElement = getterOf(DocumentP, 'documentElement');
var docFirstElementChild = getterOf(DocumentP, 'firstElementChild');
var docBody = getterOf(DocumentP, 'body');
var docHead = getterOf(DocumentP, 'head');
var docTitle = getterOf(DocumentP, 'title');
var docDefaultView = getterOf(DocumentP, 'defaultView');
var docDoctype = getterOf(DocumentP, 'doctype');
var docURL = getterOf(DocumentP, 'URL');
var docStyleSheets = getterOf(DocumentP, 'styleSheets');
var docGetElementById = DocumentP.getElementById;
var docGetElementsByName = DocumentP.getElementsByName;
var docGetElementsByTagName = DocumentP.getElementsByTagName;
var docQuerySelector = DocumentP.querySelector;
var docQuerySelectorAll = DocumentP.querySelectorAll;
var docElementsFromPoint = DocumentP.elementsFromPoint;
var docCreateElementNS = DocumentP.createElementNS;
var docCreateTextNode = DocumentP.createTextNode;

function parentOf(n) {
    return nodeParentNode.call(n);
}

function parentElementOf(n) {
    return nodeParentElement.call(n);
}

function firstChildOf(n) {
    return nodeFirstChild.call(n);
}

function nextSiblingOf(n) {
    return nodeNextSibling.call(n);
}

function nodeTypeOf(n) {
    return nodeNodeType.call(n);
}

function nodeNameOf(n) {
    return nodeNodeName.call(n);
}

function textContentOf(n) {
    return nodeTextContent.call(n);
}

function ownerDocOf(n) {
    return nodeOwnerDocument.call(n);
}

function containsNode(n, other) {
    return nodeContains.call(n, other);
}

function appendTo(parent, child) {
    return nodeAppendChild.call(parent, child);
}

// Takes the node out of its parent, when it has one.
function detach(n) {
    var parent = parentOf(n);
    if (parent)
        nodeRemoveChild.call(parent, n);
}

function attr(el, name) {
    return elGetAttribute.call(el, name);
}

function hasAttr(el, name) {
    return elHasAttribute.call(el, name);
}

function setAttr(el, name, value) {
    elSetAttribute.call(el, name, value);
}

function removeAttr(el, name) {
    elRemoveAttribute.call(el, name);
}

function closestOf(el, selector) {
    return elClosest.call(el, selector);
}

function rectOf(el) {
    return elGetBoundingClientRect.call(el);
}

function localNameOf(el) {
    return elLocalName.call(el);
}

function firstElementChildOf(el) {
    return elFirstElementChild.call(el);
}

// The first element child of an element, a document or a fragment.
function firstElementOf(parent) {
    var type = nodeTypeOf(parent);
    if (type === 1)
        return elFirstElementChild.call(parent);
    return type === 9 ? docFirstElementChild.call(parent) : parent.firstElementChild;
}

function nextElementSiblingOf(el) {
    return elNextElementSibling.call(el);
}

// One of the box numbers of an element (scrollTop, clientHeight, ...).
function boxOf(el, name) {
    return elBox[name].call(el);
}

function scrollPaneBy(el, dx, dy) {
    if (dy)
        elSetScrollTop.call(el, boxOf(el, 'scrollTop') + dy);
    if (dx)
        elSetScrollLeft.call(el, boxOf(el, 'scrollLeft') + dx);
}

// The inline style declaration of an element, or null for an element that has none (of another
// namespace than HTML, SVG and MathML). Only HTML elements have named members.
function inlineStyleOf(el) {
    if (elNamespaceURI.call(el) === XHTML_NS)
        return htmlStyle.call(el);
    var s = el.style;
    return s && typeof s === 'object' ? s : null;
}

function rootOf(doc) {
    return docDocumentElement.call(doc);
}

function bodyOf(doc) {
    return docBody.call(doc);
}

function headOf(doc) {
    return docHead.call(doc);
}

function titleOf(doc) {
    return docTitle.call(doc);
}

function viewOf(doc) {
    return docDefaultView.call(doc);
}

function doctypeOf(doc) {
    return docDoctype.call(doc);
}

function docUrlOf(doc) {
    return docURL.call(doc);
}

function styleSheetsOf(doc) {
    return docStyleSheets.call(doc);
}

function byId(doc, id) {
    return docGetElementById.call(doc, id);
}

function byName(doc, name) {
    return docGetElementsByName.call(doc, name);
}

function byTag(doc, tag) {
    return docGetElementsByTagName.call(doc, tag);
}

function queryOne(doc, selector) {
    return docQuerySelector.call(doc, selector);
}

function queryAll(doc, selector) {
    return docQuerySelectorAll.call(doc, selector);
}

// The elements at a point of the document's view, topmost first.
function elementsAt(doc, x, y) {
    return docElementsFromPoint.call(doc, x, y);
}

function createHtmlElement(doc, tag) {
    return docCreateElementNS.call(doc, XHTML_NS, tag);
}

function createTextOf(doc, text) {
    return docCreateTextNode.call(doc, text);
}

// The window of an element's document (null when it has none).
function viewOfElement(el) {
    var doc = ownerDocOf(el);
    return doc ? viewOf(doc) : null;
}

// The namespace object kept in the page between calls. Only a plain object of the window's own
// is taken: a frame the page names "kstscanner" shows through the window under that name (and,
// from another origin, refuses every property), so it is shadowed by a new object.
var Kst = (function () {
    var own = null;
    try {
        var d = Object.getOwnPropertyDescriptor(window, 'kstscanner');
        var v = d ? d.value : null;
        if (v && typeof v === 'object' && Object.getPrototypeOf(v) === Object.prototype)
            own = v;
    } catch (e) {
        own = null;
    }
    if (own)
        return own;
    own = {};
    try {
        Object.defineProperty(window, 'kstscanner', {value: own, writable: true, configurable: true, enumerable: false});
    } catch (e) {
        // A name the page fixed for good: the object then lives for this call only.
    }
    return own;
})();

// Caches of one evaluation run. Everything here is read from the page once per run. With
// scanning on, the run reads the computed style of every element of its documents once, in one
// pass per document (scan, before any question), and keeps the elements with display none, those
// inside such an element and those with a background image; without it (a single question, as
// for a highlight) styles are read element by element.
function KstContext(g, scanning) {
    this.g = g;
    this.scanning = !!scanning;
    this.none = new Set();       // elements with display none (scanned documents)
    this.hidden = new Set();     // elements with display none on them or an ancestor (scanned documents)
    this.styles = new Map();     // element -> computed style (without scanning)
    this.textOn = new Map();     // element -> text with hidden markers
    this.textOff = new Map();    // element -> text without markers
    this.labelTexts = new Map(); // element -> label text
    this.siblings = new Map();   // element -> [position among same-name siblings, their count]
    this.chains = new Map();     // element -> it or an ancestor has display none (without scanning)
    this.paths = new Map();      // element -> its selector path (null: longer than XSPATH_MAX)
    this.tails = new Map();      // element -> the short form of its longer path
    this.tailQueries = 0;        // selector queries spent on short forms
    this.stepNames = new Map();  // tag name -> its name in a selector step
    this.docInfo = new Map();    // document -> per-document indexes
    this.digests = new Map();    // address -> md5
}

KstContext.prototype.style = function (el) {
    var cs = this.styles.get(el);
    if (cs === undefined) {
        cs = null;
        var view = viewOfElement(el);
        if (view) {
            try {
                cs = view.getComputedStyle(el);
            } catch (e) {
                cs = null;
            }
        }
        this.styles.set(el, cs);
    }
    return cs;
};

// One pass over the computed styles of a document's elements, in document order: the elements
// with display none, those inside such an element (itself included), and those with a
// background image (with their computed style, kept per document). A subtree's elements follow
// its root in document order, so the walk only asks whether it has left the hidden subtree it
// is in.
KstContext.prototype.scan = function (doc) {
    var info = this.info(doc);
    if (info.images)
        return info;
    info.images = new Map();
    var view = viewOf(doc);
    if (!view)
        return info;
    var none = this.none;
    var hidden = this.hidden;
    var all = byTag(doc, '*');
    var hiddenRoot = null;
    for (var i = 0, n = all.length; i < n; i++) {
        var el = all[i];
        var cs = view.getComputedStyle(el);
        if (hiddenRoot && !containsNode(hiddenRoot, el))
            hiddenRoot = null;
        if (cs.display === 'none') {
            none.add(el);
            if (!hiddenRoot)
                hiddenRoot = el;
        }
        if (hiddenRoot)
            hidden.add(el);
        var bg = cs.backgroundImage;
        if (bg && bg !== 'none')
            info.images.set(el, cs);
    }
    return info;
};

KstContext.prototype.digest = function (url) {
    var d = this.digests.get(url);
    if (d === undefined) {
        d = md5(url);
        this.digests.set(url, d);
    }
    return d;
};

KstContext.prototype.info = function (doc) {
    var info = this.docInfo.get(doc);
    if (!info) {
        info = {ids: null, labels: null, anchors: null, maps: null, base: undefined, images: null};
        this.docInfo.set(doc, info);
    }
    return info;
};

// How often each id value occurs in the document.
KstContext.prototype.idCounts = function (doc) {
    return this.idIndex(doc).counts;
};

// The elements with an id attribute (in document order) and how often each id value occurs.
KstContext.prototype.idIndex = function (doc) {
    var info = this.info(doc);
    if (!info.ids) {
        var counts = new Map();
        var list = queryAll(doc, '[id]');
        for (var i = 0; i < list.length; i++) {
            var id = attr(list[i], 'id');
            counts.set(id, (counts.get(id) || 0) + 1);
        }
        info.ids = {elements: list, counts: counts};
    }
    return info.ids;
};

// Upper-case local name: the tag as the rules compare it, in HTML and XHTML documents alike.
function tagOf(el) {
    return el ? localNameOf(el).toUpperCase() : '';
}

function inputType(el) {
    var t = el.type;
    if (typeof t !== 'string')
        t = attr(el, 'type') || 'text';
    return t.toLowerCase();
}

// Display none on the element (tag: its tagOf, when known); an AREA is shown or hidden with the
// image that uses its map.
function isDisplayNone(ctx, el, tag) {
    if ((tag === undefined ? tagOf(el) : tag) === 'AREA')
        return isAreaHidden(ctx, el);
    return isOwnDisplayNone(ctx, el);
}

// With scanning on, every element asked about belongs to a document of the run, which is
// scanned.
function isOwnDisplayNone(ctx, el) {
    if (ctx.scanning)
        return ctx.none.has(el);
    var cs = ctx.style(el);
    return !!cs && cs.display === 'none';
}

// It or an ancestor in its document has the computed display none.
function isChainNone(ctx, el) {
    if (ctx.scanning)
        return ctx.hidden.has(el);
    var known = ctx.chains.get(el);
    if (known !== undefined)
        return known;
    var parent = parentOf(el);
    var res = isOwnDisplayNone(ctx, el) || (!!parent && nodeTypeOf(parent) === 1 && isChainNone(ctx, parent));
    ctx.chains.set(el, res);
    return res;
}

// Hidden on the page. TITLE, BODY and HTML never count as hidden; an AREA is shown or hidden
// with the image that uses its map.
function win_isElHidden(ctx, el) {
    var tag = tagOf(el);
    if (tag === 'TITLE' || tag === 'BODY' || tag === 'HTML')
        return false;
    if (tag === 'AREA')
        return isAreaHidden(ctx, el);
    return isChainNone(ctx, el);
}

function isAreaHidden(ctx, area) {
    var img = areaImage(ctx, area);
    return img ? win_isElHidden(ctx, img) : true;
}

// The first element of the area's document that uses the area's map (null when none does).
function areaImage(ctx, area) {
    var map = parentOf(area);
    while (map && nodeTypeOf(map) === 1 && tagOf(map) !== 'MAP')
        map = parentOf(map);
    if (!map || nodeTypeOf(map) !== 1)
        return null;
    var name = attr(map, 'name') || attr(map, 'id') || '';
    var doc = ownerDocOf(area);
    var info = ctx.info(doc);
    if (!info.maps) {
        info.maps = new Map();
        var users = queryAll(doc, '[usemap]');
        for (var i = 0; i < users.length; i++) {
            var u = attr(users[i], 'usemap') || '';
            var key = u.charAt(0) === '#' ? u.substring(1) : u;
            if (!info.maps.has(key))
                info.maps.set(key, users[i]);
        }
    }
    return info.maps.get(name) || null;
}

// Text of an element: alternatives of images, values of buttons, labels of form fields and the
// text of everything else; an element with display none is wrapped in "[__[" and "]__]" when
// markers are on.
function getTextContent(ctx, el, markers) {
    if (markers === undefined)
        markers = true;
    // Only texts that gather other elements' texts are kept for reuse.
    var memo = firstElementChildOf(el) ? (markers ? ctx.textOn : ctx.textOff) : null;
    var s = memo ? memo.get(el) : undefined;
    if (s !== undefined)
        return s;
    var tag = tagOf(el);
    if (tag === 'IMG' || tag === 'AREA' || (tag === 'INPUT' && inputType(el) === 'image')) {
        s = attr(el, 'alt') || '';
    } else if (tag === 'INPUT') {
        var t = inputType(el);
        if (t === 'submit' || t === 'reset' || t === 'button')
            s = fieldValue(el);
        else
            s = getFieldLabel(ctx, el);
    } else if (tag === 'TEXTAREA' || tag === 'SELECT') {
        s = getFieldLabel(ctx, el);
    } else if (tag === 'SCRIPT' || tag === 'STYLE') {
        s = '';
    } else if (!memo) {
        // No element children: the text is that of its text nodes.
        s = textContentOf(el) || '';
    } else {
        s = '';
        for (var c = firstChildOf(el); c; c = nextSiblingOf(c)) {
            var type = nodeTypeOf(c);
            if (type === 3 || type === 4)
                s += c.data;
            else if (type === 1)
                s += getTextContent(ctx, c, markers);
        }
    }
    s = s.trim();
    if (markers && isDisplayNone(ctx, el, tag))
        s = '[__[' + s + ']__]';
    if (memo)
        memo.set(el, s);
    return s;
}

// The text of a label: as the element text with markers, but form fields other than image and
// button inputs add nothing.
function getLabelText(ctx, el) {
    var s = ctx.labelTexts.get(el);
    if (s !== undefined)
        return s;
    var tag = tagOf(el);
    if (tag === 'IMG' || tag === 'AREA' || (tag === 'INPUT' && inputType(el) === 'image')) {
        s = attr(el, 'alt') || '';
    } else if (tag === 'INPUT') {
        var t = inputType(el);
        s = (t === 'submit' || t === 'reset' || t === 'button') ? fieldValue(el) : '';
    } else if (tag === 'TEXTAREA' || tag === 'SELECT' || tag === 'SCRIPT' || tag === 'STYLE') {
        s = '';
    } else if (!firstElementChildOf(el)) {
        s = textContentOf(el) || '';
    } else {
        s = '';
        for (var c = firstChildOf(el); c; c = nextSiblingOf(c)) {
            var type = nodeTypeOf(c);
            if (type === 3 || type === 4)
                s += c.data;
            else if (type === 1)
                s += getLabelText(ctx, c);
        }
    }
    s = s.trim();
    if (isDisplayNone(ctx, el, tag))
        s = '[__[' + s + ']__]';
    ctx.labelTexts.set(el, s);
    return s;
}

// Whether an attribute value (or text) holds more than white space; a missing value holds
// nothing.
function hasText(value) {
    return typeof value === 'string' && /\S/.test(value);
}

function fieldValue(el) {
    var v = el.value;
    if (typeof v !== 'string')
        v = attr(el, 'value') || '';
    return v;
}

// Index of the labels of a document: the first label for each "for" value and for each direct
// child element, with their positions.
function labelIndex(ctx, doc) {
    var info = ctx.info(doc);
    if (!info.labels) {
        var byFor = new Map();
        var byChild = new Map();
        var list = byTag(doc, 'label');
        var labels = [];
        for (var i = 0; i < list.length; i++) {
            var lab = list[i];
            labels.push(lab);
            var f = attr(lab, 'for');
            if (f && !byFor.has(f))
                byFor.set(f, i);
            for (var c = firstElementChildOf(lab); c; c = nextElementSiblingOf(c)) {
                if (!byChild.has(c))
                    byChild.set(c, i);
            }
        }
        info.labels = {labels: labels, byFor: byFor, byChild: byChild};
    }
    return info.labels;
}

// The first label whose "for" names the field's id (only when the field has an id).
function labelForField(ctx, field) {
    var id = attr(field, 'id');
    if (!id)
        return null;
    var idx = labelIndex(ctx, ownerDocOf(field));
    var i = idx.byFor.get(id);
    return i === undefined ? null : idx.labels[i];
}

// The label text of a form field as the element text gives it: the first label that names the
// field or holds it as a direct child, else its title, id or name.
function getFieldLabel(ctx, field) {
    var idx = labelIndex(ctx, ownerDocOf(field));
    var id = attr(field, 'id');
    var a = id ? idx.byFor.get(id) : undefined;
    var b = idx.byChild.get(field);
    var i = a === undefined ? b : (b === undefined ? a : Math.min(a, b));
    var text = '';
    if (i !== undefined) {
        var t = idx.labels[i].innerText;
        text = typeof t === 'string' ? t : (textContentOf(idx.labels[i]) || '');
    }
    if (!text)
        text = attr(field, 'title') || id || attr(field, 'name') || '';
    return text;
}

// An absolute address for a preview or a long description: the base element's address, or
// else the page's, without its query, is the base of relative addresses.
function getAbsolutePath(ctx, doc, pageUrl, url) {
    var info = ctx.info(doc);
    if (info.base === undefined) {
        var base = pageUrl || '';
        var baseEl = queryOne(doc, 'base[href]');
        if (baseEl && baseEl.href)
            base = String(baseEl.href);
        var cut = base.search(/[?#]/);
        if (cut >= 0)
            base = base.substring(0, cut);
        info.base = base;
    }
    return resolveAddress(info.base, url);
}

function resolveAddress(base, url) {
    url = url || '';
    if (url.indexOf('//') >= 0 || /^[a-zA-Z][a-zA-Z0-9+.\-]*:/.test(url))
        return url;
    if (url.charAt(0) === '/') {
        var m = /^(https?|file):\/\/[^\/]*/i.exec(base);
        return (m ? m[0] : '') + url;
    }
    var folder = base.substring(0, base.lastIndexOf('/') + 1);
    while (url.substring(0, 3) === '../') {
        url = url.substring(3);
        var i = folder.lastIndexOf('/', folder.length - 2);
        if (i > 10)
            folder = folder.substring(0, i + 1);
    }
    return folder + url;
}

// Cuts a text to at most max UTF-16 units without splitting a surrogate pair.
function cutText(s, max) {
    if (s.length <= max)
        return s;
    var end = max;
    var c = s.charCodeAt(end - 1);
    if (c >= 0xd800 && c <= 0xdbff)
        end--;
    return s.substring(0, end);
}

var PLAIN_IDENT = /^[a-zA-Z_][a-zA-Z0-9_-]*$/;

// A name or id written so that a selector reads it back as it is.
function cssEscape(text) {
    text = String(text);
    if (PLAIN_IDENT.test(text))
        return text;
    var g = typeof CSS !== 'undefined' ? CSS : null;
    if (g && typeof g.escape === 'function')
        return g.escape(text);
    return text.replace(/[^a-zA-Z0-9_\u00a0-\uffff-]/g, function (ch) {
        return '\\' + ch.charCodeAt(0).toString(16) + ' ';
    });
}

// Position of an element among the element siblings of the same node name, and how many there
// are. A family is counted once, when the first of its members is asked, and kept for the
// others: the paths of one page ask for most children of the parents on them.
function siblingInfo(ctx, el) {
    var info = ctx.siblings.get(el);
    if (info)
        return info;
    var parent = parentOf(el);
    var counts = new Map();
    var kids = [];
    for (var c = firstElementOf(parent); c; c = nextElementSiblingOf(c)) {
        var name = nodeNameOf(c);
        var n = (counts.get(name) || 0) + 1;
        counts.set(name, n);
        var rec = [n, 0, name];
        ctx.siblings.set(c, rec);
        kids.push(rec);
    }
    for (var i = 0; i < kids.length; i++)
        kids[i][1] = counts.get(kids[i][2]);
    return ctx.siblings.get(el) || [1, 1, nodeNameOf(el)];
}

// The longest selector path sent (UTF-16 units, without the document prefix), and how many
// selector queries one run may spend looking for short forms of longer ones.
var XSPATH_MAX = 4096;
var XSPATH_TAIL_QUERIES = 1000;

// The name of an element in a selector step.
function stepNameOf(ctx, el) {
    var tag = localNameOf(el);
    var name = ctx.stepNames.get(tag);
    if (name === undefined) {
        name = cssEscape(tag);
        ctx.stepNames.set(tag, name);
    }
    return name;
}

// The step of an element without a unique id: its name, with its place among the siblings of
// that name when it has any.
function plainStepOf(ctx, el) {
    var name = stepNameOf(ctx, el);
    var sib = siblingInfo(ctx, el);
    return sib[1] > 1 ? name + ':nth-of-type(' + sib[0] + ')' : name;
}

// The selector path of an element: steps from the root down joined by ">", starting at the
// nearest element (itself included) whose id is unique in its document (doc, when known). A
// path longer than XSPATH_MAX is not sent whole: the shortest tail of its steps that selects
// the element first in its document stands for it, and when no tail within the limit does,
// the path is empty (the finding has no place to show).
function XSPath(ctx, el, doc) {
    if (!doc)
        doc = ownerDocOf(el);
    var path = fullXSPath(ctx, el, doc);
    if (path !== null)
        return path;
    path = ctx.tails.get(el);
    if (path === undefined) {
        path = tailXSPath(ctx, el, doc);
        ctx.tails.set(el, path);
    }
    return path;
}

// The whole path, or null when it is longer than XSPATH_MAX. Kept for every element on the way
// up (the paths of one page share their beginnings); the walk is a loop, however deep the page.
function fullXSPath(ctx, el, doc) {
    var path = ctx.paths.get(el);
    if (path !== undefined)
        return path;
    var ids = ctx.idIndex(doc);
    // Most elements are asked after their parent: one step below its path.
    var parent = parentElementOf(el);
    var above = parent ? ctx.paths.get(parent) : undefined;
    if (above !== undefined) {
        var ownId = attr(el, 'id');
        if (ownId && ids.counts.get(ownId) === 1)
            path = stepNameOf(ctx, el) + '[id="' + cssEscape(ownId) + '"]';
        else
            path = above === null ? null : above + '>' + plainStepOf(ctx, el);
        if (path !== null && path.length > XSPATH_MAX)
            path = null;
        ctx.paths.set(el, path);
        return path;
    }
    var chain = [];
    var idSteps = [];
    path = undefined;  // the path above the chain's top element; undefined: that element starts it
    for (var e = el; e; e = parentElementOf(e)) {
        var known = ctx.paths.get(e);
        if (known !== undefined) {
            path = known;
            break;
        }
        var id = attr(e, 'id');
        var unique = !!id && ids.counts.get(id) === 1;
        chain.push(e);
        idSteps.push(unique ? stepNameOf(ctx, e) + '[id="' + cssEscape(id) + '"]' : null);
        if (unique)
            break;
    }
    for (var i = chain.length - 1; i >= 0; i--) {
        if (idSteps[i] !== null)
            path = idSteps[i];
        else if (path !== null)
            path = path === undefined ? plainStepOf(ctx, chain[i]) : path + '>' + plainStepOf(ctx, chain[i]);
        if (path !== null && path.length > XSPATH_MAX)
            path = null;
        ctx.paths.set(chain[i], path);
    }
    return path;
}

// The shortest tail of the element's steps (at most XSPATH_MAX long) whose first match in the
// document is the element, or the empty text. A longer tail selects fewer elements, so the
// tails are tried at lengths 1, 2, 4, ... and then narrowed by halves; the queries of a run are
// limited (XSPATH_TAIL_QUERIES), later elements get the empty text.
function tailXSPath(ctx, el, doc) {
    var tails = [];
    var tail = '';
    for (var e = el; e; e = parentElementOf(e)) {
        var step = plainStepOf(ctx, e);
        var next = tail ? step + '>' + tail : step;
        if (next.length > XSPATH_MAX)
            break;
        tail = next;
        tails.push(tail);
    }
    var finds = function (k) {
        ctx.tailQueries++;
        var found = null;
        try {
            found = queryOne(doc, tails[k - 1]);
        } catch (e) {
            found = null;
        }
        return found === el;
    };
    var hi = 1;
    while (true) {
        if (hi > tails.length)
            hi = tails.length;
        if (ctx.tailQueries >= XSPATH_TAIL_QUERIES || hi === 0)
            return '';
        if (finds(hi))
            break;
        if (hi === tails.length)
            return '';
        hi *= 2;
    }
    var lo = Math.floor(hi / 2);  // the tail of lo steps does not find it (or lo is 0)
    while (hi - lo > 1 && ctx.tailQueries < XSPATH_TAIL_QUERIES) {
        var mid = Math.floor((lo + hi) / 2);
        if (finds(mid))
            hi = mid;
        else
            lo = mid;
    }
    return tails[hi - 1];
}

// The segment of one section in the item-settings parameter: its selection (0, 1, 2, else -1)
// and whether it is hidden.
function readItemSettings(param, sectId) {
    var res = {sel: -1, hidden: false};
    param = param || '';
    var key = ':' + sectId + '=';
    var at = param.indexOf(key);
    if (at < 0)
        return res;
    var value = param.substring(at + key.length);
    var end = value.indexOf(';');
    if (end >= 0)
        value = value.substring(0, end);
    var fields = value.split(',');
    if (fields[0] === '0' || fields[0] === '1' || fields[0] === '2')
        res.sel = +fields[0];
    res.hidden = fields.length > 1 && fields[1] === '1';
    return res;
}

// One check section: the elements of a selector, each turned into an entry with cells and a
// status. Built from an options object: g, doc, ctx, id, selector, cols, withFrames,
// frameDocs, row (element, document, address -> cells or false; a cell is a text or markup()),
// status (function or fixed text) and optionally query (a faster selector that finds the same
// elements) or source (document -> the same elements in document order).
function TableSection(o) {
    this.g = o.g;
    this.doc = o.doc;
    this.ctx = o.ctx;
    this.SectID = o.id;
    this.selector = o.selector || '';
    this.query = o.query || this.selector;
    this.source = o.source || null;
    this.cols = o.cols || [];
    this.withFrames = !!o.withFrames;
    this.frameDocs = o.frameDocs || [];
    this.row = o.row;
    this.status = o.status;
}

// The records of the section in document order (documents in turn), each as sent:
// {hidden, validStatus, seltype, xspath, contents}, and the worst status among them as a rank
// (3 fail, 2 warning, 1 pass, 0 none).
TableSection.prototype.collect = function () {
    var res = {records: [], worst: 0};
    if (!this.selector)
        return res;
    var ctx = this.ctx;
    var pageUrl = docAddressOf(this.g, this.doc);
    var docs = [{doc: this.doc, url: pageUrl, key: docOwnAddressOf(this.g, this.doc)}];
    if (this.withFrames)
        docs = docs.concat(this.frameDocs);
    for (var d = 0; d < docs.length; d++) {
        var doc = docs[d].doc;
        var url = docs[d].url;
        var els = this.source ? this.source(doc) : queryAll(doc, this.query);
        var prefix = null;
        for (var i = 0; i < els.length; i++) {
            var el = els[i];
            var cells = this.row(el, doc, url);
            if (cells === false || cells === undefined || cells === null)
                continue;
            var st = typeof this.status === 'function' ? this.status(el, cells, doc, url) : (this.status || '');
            if (prefix === null)
                prefix = '*' + ctx.digest(docs[d].key);
            var rank = st === 'fail' ? 3 : st === 'warning' ? 2 : st === 'pass' ? 1 : 0;
            if (rank > res.worst)
                res.worst = rank;
            var status = st === undefined ? 'warning' : String(st);
            // An element without a path is listed without a place to show (no path at all).
            var path = XSPath(ctx, el, doc);
            res.records.push({
                hidden: win_isElHidden(ctx, el),
                validStatus: status,
                seltype: selTypeOf(status),
                xspath: path ? wellFormed(prefix + path) : '',
                contents: this.contentsOf(cells)
            });
        }
    }
    return res;
};

// The cells sent for an entry: every column but the first (RowNo) and the last (EvalPt).
TableSection.prototype.contentsOf = function (cells) {
    var contents = [];
    for (var c = 1; c < this.cols.length - 1; c++)
        contents.push({col: this.cols[c], data: wellFormed(cellData(cells[c]))});
    return contents;
};

var SURROGATE = /[\ud800-\udfff]/;
var LONE_SURROGATE = /[\ud800-\udbff](?![\udc00-\udfff])|(?<![\ud800-\udbff])[\udc00-\udfff]/g;

// A text of the page as sent: each lone surrogate (half of a pair without its other half), which
// JSON.stringify would write as an escape that JSON readers refuse, becomes U+FFFD.
function wellFormed(s) {
    return SURROGATE.test(s) ? s.replace(LONE_SURROGATE, '\ufffd') : s;
}

function selTypeOf(status) {
    if (status === 'fail')
        return 2;
    if (status === 'pass')
        return 0;
    return 1;
}

// A cell holding markup: the data sent is the markup itself.
function markup(html) {
    return {html: html};
}

function cellData(cell) {
    if (cell === null || cell === undefined)
        return '';
    if (typeof cell === 'object')
        return String(cell.html);
    return String(cell);
}

var TEXT_SPECIALS = /[&<>\u00a0]/;
var ATTR_SPECIALS = /[&"\u00a0]/;

// Text as the HTML serializer writes it inside an element.
function escapeText(s) {
    s = String(s);
    if (!TEXT_SPECIALS.test(s))
        return s;
    return s.replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;').replace(/\u00a0/g, '&nbsp;');
}

// Text as the HTML serializer writes it inside a double-quoted attribute value.
function escapeAttr(s) {
    s = String(s);
    if (!ATTR_SPECIALS.test(s))
        return s;
    return s.replace(/&/g, '&amp;').replace(/"/g, '&quot;').replace(/\u00a0/g, '&nbsp;');
}

// The section record {SectID, QEval, RECs} for the item-settings parameter. A hidden section
// sends no records; a section whose reading fails throws (the whole evaluation fails).
TableSection.prototype.getAsRECs = function (param) {
    var set = readItemSettings(param, this.SectID);
    var found = {records: [], worst: 0};
    if (!set.hidden) {
        try {
            found = this.collect();
        } catch (err) {
            logFault(this.SectID, err);
            throw err;
        }
    }
    var worst = found.worst;
    var qeval = worst === 3 ? 2 : worst === 2 ? 1 : worst === 1 ? 0 : set.sel;
    return {SectID: this.SectID, QEval: qeval, RECs: found.records};
};

function logFault(where, err) {
    try {
        console.warn('kstscanner: ' + where + ': ' + (err && err.message ? err.message : err));
    } catch (e) {
    }
}
