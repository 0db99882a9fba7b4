// The check sections, in run order.

var SKIPNAV_WORDS = ['바로가기', '바로 가기', '본문', '메뉴', '하단', '콘텐츠', '컨텐츠', '내용'];

var TITLE_DOUBLES = ['::', '||', '--', '@@', '##', '$$', '%%', '&&', '**', '((', '))', '++', '==', '~~', ';;',
    '<<', '>>', '[[', ']]', '★★', '☆☆', '◎◎', '●●', '◆◆', '◇◇', '□□', '■■', '△△', '▲▲', '▽▽', '▼▼', '◁◁',
    '◀◀', '▷▷', '▶▶', '♠♠', '♤♤', '♡♡', '♥♥', '♧♧', '♣♣', '⊙⊙', '◈◈', '▣▣', '◐◐', '◑◑', '▒▒', '▤▤', '▥▥',
    '▨▨', '▧▧', '▦▦', '▩▩', '♨♨', '☏☏', '☎☎'];

var HAND_SECTIONS = ['subtitle', 'grayscale', 'clearInst', 'contrast', 'bgsound', 'consepa', 'kbdFocus',
    'focusMoveCap', 'usrcontrol', 'autorefresh', 'pauseplay', 'blink', 'skipNavCap', 'unintendedFunctionCap',
    'h1h6', 'errcorrection', 'markuperrCap', 'webappkst'];

var SECTION_ORDER = ['altText', 'altTextBG', 'altTextEmbed', 'subtitle', 'grayscale', 'clearInst', 'contrast',
    'bgsound', 'consepa', 'kbdFocus', 'focusMove', 'focusMoveCap', 'usrcontrol', 'autorefresh', 'pauseplay',
    'blink', 'skipNav', 'skipNavCap', 'pageTitle', 'frame', 'blockTitle', 'linkText', 'pageLang',
    'unintendedFunction', 'unintendedFunctionCap', 'h1h6', 'table', 'label', 'errcorrection', 'markuperr',
    'markuperrCap', 'webappkst'];

var DTD_HTML4 = ['http://www.w3.org/tr/html4/strict.dtd', 'http://www.w3.org/tr/html4/loose.dtd',
    'http://www.w3.org/tr/html4/frameset.dtd', 'http://www.w3.org/tr/rec-html40/frameset.dtd'];
var DTD_XHTML11 = ['http://www.w3.org/tr/xhtml11/dtd/xhtml11.dtd'];
var DTD_XHTML10 = ['http://www.w3.org/tr/xhtml1/dtd/xhtml1-strict.dtd',
    'http://www.w3.org/tr/xhtml1/dtd/xhtml1-transitional.dtd',
    'http://www.w3.org/tr/xhtml1/dtd/xhtml1-frameset.dtd'];

function lowerTag(el) {
    return localNameOf(el).toLowerCase();
}

// Whether a link text tells that the link opens a new window.
function hasNewWindowNotice(text) {
    return text.indexOf('새창') >= 0 || text.indexOf('팝업') >= 0 || text.toLowerCase().indexOf('new window') >= 0;
}

// Whether a fragment link reaches an element by its id or name; the fragment is tried as
// written and percent-decoded.
function isSkipTargetPresent(doc, href) {
    if (href === '#')
        return false;
    var raw = href.replace('#', '');
    var names = [raw];
    try {
        var decoded = decodeURIComponent(raw);
        if (decoded !== raw)
            names.push(decoded);
    } catch (e) {
    }
    for (var i = 0; i < names.length; i++) {
        var n = names[i];
        if (!n)
            continue;
        if (byId(doc, n))
            return true;
        if (byName(doc, n).length > 0)
            return true;
    }
    return false;
}

// 1-based position of a link among the first 20 `a` elements of its document, else 0.
function anchorPosition(ctx, doc, el) {
    var info = ctx.info(doc);
    if (!info.anchors) {
        info.anchors = new Map();
        // Only the first 20 are read, so the live list stops looking there.
        var list = byTag(doc, 'a');
        for (var i = 0; i < 20; i++) {
            var a = list[i];
            if (!a)
                break;
            info.anchors.set(a, i + 1);
        }
    }
    return info.anchors.get(el) || 0;
}

function isTitleOk(title) {
    if (!title)
        return false;
    for (var i = 0; i < TITLE_DOUBLES.length; i++) {
        if (title.indexOf(TITLE_DOUBLES[i]) >= 0)
            return false;
    }
    return true;
}

// Document type and language attributes of a document's root.
function languageInfo(doc, root) {
    var doctype = doctypeOf(doc);
    var sysId = doctype && doctype.systemId ? String(doctype.systemId) : '';
    var xmlns = hasAttr(root, 'xmlns');
    var xmlLang = attr(root, 'xml:lang');
    var lang = attr(root, 'lang');
    // An empty or blank attribute names no language.
    var hasXmlLang = hasText(xmlLang);
    var hasLang = hasText(lang);
    var text;
    if (xmlns && hasXmlLang && hasLang)
        text = 'xml:lang=' + xmlLang + ', lang=' + lang;
    else if (xmlns && hasXmlLang)
        text = 'xml:lang=' + xmlLang;
    else if (xmlns && hasLang)
        text = 'xml:lang=' + i18n.get('none') + ', lang=' + lang;
    else if (hasLang)
        text = 'lang=' + lang;
    else
        text = i18n.get('noMainLang');
    var key = sysId.toLowerCase();
    var type;
    if (DTD_HTML4.indexOf(key) >= 0)
        type = 'html4';
    else if (DTD_XHTML11.indexOf(key) >= 0)
        type = 'xhtml11';
    else if (DTD_XHTML10.indexOf(key) >= 0)
        type = 'xhtml10';
    else if (sysId && xmlns)
        type = 'xhtml10';
    else if (!sysId)
        type = 'html5';
    else
        type = 'other';
    var pass;
    if (type === 'xhtml11')
        pass = hasXmlLang;
    else if (type === 'xhtml10')
        pass = hasXmlLang && hasLang;
    else
        pass = hasLang;
    return {sysId: sysId, text: text, pass: pass};
}

// The label element that holds a field (null when none does).
function enclosingLabel(el) {
    var parent = parentOf(el);
    return parent && nodeTypeOf(parent) === 1 ? closestOf(parent, 'label') : null;
}

// Header cells and caption of a table, by part.
function tableInfo(table) {
    var info = {caption: null, parts: {thead: null, tfoot: null, tbody: null}, count: 0, scoped: true};
    for (var c = firstElementChildOf(table); c; c = nextElementSiblingOf(c)) {
        var tag = tagOf(c);
        if (tag === 'CAPTION') {
            if (!info.caption)
                info.caption = c;
        } else if (tag === 'THEAD' || tag === 'TFOOT' || tag === 'TBODY') {
            var key = tag.toLowerCase();
            if (!info.parts[key])
                info.parts[key] = [];
            for (var r = firstElementChildOf(c); r; r = nextElementSiblingOf(r)) {
                if (tagOf(r) === 'TR')
                    collectHeaderCells(r, info.parts[key], info);
            }
        } else if (tag === 'TR') {
            if (!info.parts.tbody)
                info.parts.tbody = [];
            collectHeaderCells(c, info.parts.tbody, info);
        }
    }
    return info;
}

function collectHeaderCells(tr, into, info) {
    for (var h = firstElementChildOf(tr); h; h = nextElementSiblingOf(h)) {
        if (tagOf(h) === 'TH') {
            into.push(h);
            info.count++;
            if (!hasAttr(h, 'scope'))
                info.scoped = false;
        }
    }
}

// Builds the sections of one evaluation; the records are read when each section is asked.
Kst.run = function (g, doc, withFrames, frameDocs) {
    var ctx = new KstContext(g, true);
    // Every document of the run is scanned first; the rules then ask the scan's sets directly.
    // A scan that fails fails the run: the sets would be missing what it did not reach.
    var runDocs = [doc].concat((frameDocs || []).map(function (f) {
        return f.doc;
    }));
    for (var r = 0; r < runDocs.length; r++) {
        try {
            ctx.scan(runDocs[r]);
        } catch (e) {
            logFault('scan', e);
            throw e;
        }
    }
    var sections = {};
    var common = function (id, o) {
        o.g = g;
        o.doc = doc;
        o.ctx = ctx;
        o.id = id;
        if (o.withFrames === undefined)
            o.withFrames = withFrames;
        o.frameDocs = frameDocs || [];
        sections[id] = new Kst.TableSection(o);
    };
    var text = function (el, markers) {
        return getTextContent(ctx, el, markers);
    };
    var tables = new Map();
    var langs = new Map();
    var defs = {
        altText: {
            selector: 'input[type=image],img,area',
            cols: ['RowNo', 'Hidden', 'Preview', 'Element', 'Contents', 'EvalPt'],
            row: function (el, d, url) {
                var tag = tagOf(el);
                if (tag === 'INPUT' && inputType(el) !== 'image')
                    return false;
                var preview = '';
                if (tag !== 'AREA')
                    preview = markup('<img alt="" src="' + escapeAttr(getAbsolutePath(ctx, d, url, attr(el, 'src') || '')) + '">');
                var alt = attr(el, 'alt');
                // Blanks alone are no more an alternative than an empty alt.
                var html = escapeText('alt ' + (alt === null ? i18n.get('altUndefined') : !hasText(alt) ? 'alt=""' : alt));
                if (tag !== 'AREA' && hasAttr(el, 'longdesc'))
                    html += ' <a target="_blank" href="' + escapeAttr(getAbsolutePath(ctx, d, url, attr(el, 'longdesc') || '')) +
                        '">longdesc link</a>';
                var contents = markup(html);
                return ['', '', preview, lowerTag(el), contents, ''];
            },
            status: function (el) {
                var alt = attr(el, 'alt');
                return alt === null ? 'fail' : !hasText(alt) ? 'warning' : 'pass';
            }
        },
        altTextBG: {
            selector: 'body *',
            cols: ['RowNo', 'Hidden', 'Preview', 'Contents', 'EvalPt'],
            source: function (d) {
                var list = [];
                var body = bodyOf(d);
                if (!body)
                    return list;
                ctx.scan(d).images.forEach(function (cs, el) {
                    if (el !== body && containsNode(body, el))
                        list.push(el);
                });
                return list;
            },
            row: function (el) {
                var cs = ctx.scan(ownerDocOf(el)).images.get(el);
                if (!cs)
                    return false;
                var bg = cs.backgroundImage;
                var style = 'background-image: ' + bg + '; background-position: ' + cs.backgroundPosition +
                    '; background-repeat: ' + cs.backgroundRepeat + '; width: ' + cs.width + '; height: ' + cs.height +
                    '; max-width: 100px; max-height: 200px; ';
                if (parseFloat(cs.width) > 100 && parseFloat(cs.height) > 200)
                    style += 'background-size: cover; ';
                style += 'display: inline-block; overflow: hidden;';
                var span = markup('<span style="' + escapeAttr(style) + '"></span>');
                var t = text(el);
                if (t.length > 100)
                    t = cutText(t, 100) + '...';
                return ['', '', span, t, ''];
            }
        },
        altTextEmbed: {
            selector: 'object,embed,video,audio,canvas,svg',
            cols: ['RowNo', 'Hidden', 'Element', 'EvalPt'],
            row: function (el) {
                var tag = tagOf(el);
                if (tag !== 'OBJECT' && tag !== 'EMBED')
                    return false;
                var parent = parentOf(el);
                var p = tagOf(parent && nodeTypeOf(parent) === 1 ? parent : null);
                if (p === 'OBJECT' || p === 'EMBED')
                    return false;
                return ['', '', tag === 'OBJECT' ? '<object>' : '<embed>', ''];
            }
        },
        focusMove: {
            selector: '*',
            query: '[onfocus],[onclick],[style]',
            cols: ['RowNo', 'Hidden', 'ErrorType', 'Contents', 'EvalPt'],
            row: function (el) {
                var type;
                var onfocus = attr(el, 'onfocus') || '';
                var onclick = attr(el, 'onclick') || '';
                if (onfocus.indexOf('blur()') >= 0 || onclick.indexOf('blur()') >= 0) {
                    type = 'blur()';
                } else if (hasAttr(el, 'style')) {
                    var style = inlineStyleOf(el);
                    var w = style ? style.outlineWidth : '';
                    if (w === '0' || w === '0pt' || w === '0px' || w === 'initial')
                        type = 'outline:0';
                }
                if (!type)
                    return false;
                return ['', '', type, text(el), ''];
            },
            status: 'fail'
        },
        skipNav: {
            selector: 'a[href^="#"]',
            withFrames: false,
            cols: ['RowNo', 'Hidden', 'No', 'Contents', 'Connected', 'EvalPt'],
            row: function (el, d) {
                var href = attr(el, 'href');
                if (!href)
                    return false;
                var pos = anchorPosition(ctx, d, el);
                if (!pos || pos > 20)
                    return false;
                var t = text(el);
                if (!t)
                    return false;
                var found = false;
                for (var i = 0; i < SKIPNAV_WORDS.length && !found; i++)
                    found = t.indexOf(SKIPNAV_WORDS[i]) >= 0;
                if (!found)
                    return false;
                return ['', '', pos + i18n.get('nthLink'), '(' + href + ') ' + t,
                    isSkipTargetPresent(d, href) ? 'O' : 'X', ''];
            },
            status: function (el, cells) {
                return cells[4] === 'O' ? 'pass' : 'fail';
            }
        },
        pageTitle: {
            selector: 'body',
            withFrames: false,
            cols: ['RowNo', 'Title', 'EvalPt'],
            row: function (el, d) {
                var t = titleOf(d) || '';
                return ['', t || i18n.get('noPageTitle'), ''];
            },
            status: function (el, cells, d) {
                return isTitleOk(titleOf(d) || '') ? 'pass' : 'fail';
            }
        },
        frame: {
            selector: 'iframe',
            cols: ['RowNo', 'Hidden', 'Element', 'Title', 'Contents', 'EvalPt'],
            row: function (el) {
                var title = attr(el, 'title');
                var src = attr(el, 'src');
                var contents;
                if (src)
                    contents = markup('<a href="' + escapeAttr(src) + '" target="_blank">' + escapeText(src) + '</a>');
                else
                    contents = i18n.get('noSrc');
                return ['', '', 'iframe', hasText(title) ? title : i18n.get('noTitleAttr'), contents, ''];
            },
            status: function (el) {
                return hasText(attr(el, 'title')) ? 'pass' : 'fail';
            }
        },
        blockTitle: {
            selector: 'h1,h2,h3,h4,h5,h6',
            cols: ['RowNo', 'Hidden', 'Element', 'Contents', 'EvalPt'],
            row: function (el) {
                return ['', '', lowerTag(el), text(el), ''];
            }
        },
        linkText: {
            selector: 'a,area',
            cols: ['RowNo', 'Hidden', 'Element', 'Contents', 'EvalPt'],
            row: function (el) {
                if (!attr(el, 'href'))
                    return false;
                var c = text(el) || '-';
                if (hasAttr(el, 'title'))
                    c += ' (title: ' + attr(el, 'title') + ')';
                return ['', '', lowerTag(el), c, ''];
            },
            status: function (el) {
                return text(el, false) !== '' ? 'pass' : 'warning';
            }
        },
        pageLang: {
            selector: 'html',
            cols: ['RowNo', 'Contents', 'EvalPt'],
            row: function (el, d, url) {
                if (!/^http/i.test(url) && !/\.html$/i.test(url))
                    return false;
                var info = languageInfo(d, el);
                langs.set(el, info.pass);
                return ['', url + '\r\n' + (info.sysId || 'HTML5') + ', ' + info.text, ''];
            },
            status: function (el) {
                return langs.get(el) ? 'pass' : 'fail';
            }
        },
        unintendedFunction: {
            selector: 'a,area,input,button',
            query: 'a[onclick],area[onclick],input[onclick],button[onclick]',
            cols: ['RowNo', 'Hidden', 'Event', 'Contents', 'TitleAttribute', 'EvalPt'],
            row: function (el) {
                var onclick = attr(el, 'onclick') || '';
                if (onclick.indexOf('window.open') < 0)
                    return false;
                var t = text(el);
                var cell;
                if (hasAttr(el, 'title'))
                    cell = attr(el, 'title');
                else if ((attr(el, 'target') || '').toLowerCase() === '_blank')
                    cell = 'target="_blank"';
                else if (hasNewWindowNotice(t))
                    cell = 'has notice';
                else
                    cell = '';
                return ['', '', 'window.open', t, cell, ''];
            },
            status: function (el, cells) {
                if (hasAttr(el, 'title'))
                    return 'warning';
                if ((attr(el, 'target') || '').toLowerCase() === '_blank')
                    return 'pass';
                return hasNewWindowNotice(cells[3]) ? 'pass' : 'fail';
            }
        },
        table: {
            selector: 'table',
            cols: ['RowNo', 'Hidden', 'Structure', 'EvalPt'],
            row: function (el) {
                var info = tableInfo(el);
                tables.set(el, info);
                var none = i18n.get('none');
                var summary = attr(el, 'summary');
                var html = escapeText('caption: ' + (info.caption ? text(info.caption) : none) + ', ' +
                    'summary: ' + (summary ? summary : none));
                html += '<table><thead><tr><th>' + escapeText(i18n.get('thElement')) + '</th><th>' +
                    escapeText(i18n.get('thExists')) + '</th><th>' + escapeText(i18n.get('thHeaderInfo')) +
                    '</th></tr></thead><tbody>';
                var names = ['thead', 'tfoot', 'tbody'];
                for (var n = 0; n < names.length; n++) {
                    var cells = info.parts[names[n]];
                    html += '<tr><td>' + names[n] + '</td><td>' + (cells ? 'O' : 'X') + '</td><td>';
                    if (cells) {
                        html += '<ul>';
                        for (var k = 0; k < cells.length; k++) {
                            var scope = attr(cells[k], 'scope');
                            html += '<li>' + escapeText(text(cells[k]) + (scope !== null ? '(' + scope + ')' : '(X)')) + '</li>';
                        }
                        html += '</ul>';
                    } else {
                        html += '-';
                    }
                    html += '</td></tr>';
                }
                var block = markup(html + '</tbody></table>');
                return ['', '', block, ''];
            },
            status: function (el) {
                var info = tables.get(el) || tableInfo(el);
                var hasCaption = !!info.caption;
                var hasSummary = !!attr(el, 'summary');
                if (info.count > 0 && info.scoped && hasCaption)
                    return 'pass';
                if (info.count > 0 && hasCaption)
                    return 'warning';
                if (!hasCaption && !hasSummary && info.count === 0)
                    return 'warning';
                return 'fail';
            }
        },
        label: {
            selector: 'input,textarea,select',
            cols: ['RowNo', 'Hidden', 'Element', 'FormType', 'LabelConnection', 'TitleAttribute', 'EvalPt'],
            row: function (el) {
                var tag = tagOf(el);
                if (tag === 'INPUT') {
                    var t = inputType(el);
                    if (t === 'submit' || t === 'button' || t === 'image' || t === 'hidden' || t === 'reset')
                        return false;
                }
                var type = (attr(el, 'type') || '').toLowerCase();
                var connection = '';
                var byFor = labelForField(ctx, el);
                if (byFor)
                    connection = getLabelText(ctx, byFor);
                var enclosing = enclosingLabel(el);
                if (enclosing)
                    connection = getLabelText(ctx, enclosing);
                var title = attr(el, 'title');
                return ['', '', lowerTag(el), type || '-', connection || 'X', title ? title : '-', ''];
            },
            status: function (el) {
                if (labelForField(ctx, el))
                    return 'pass';
                if (hasText(attr(el, 'title')))
                    return 'pass';
                var enclosing = enclosingLabel(el);
                return enclosing ? 'pass' : 'fail';
            }
        },
        markuperr: {
            selector: '*[id]',
            source: function (d) {
                return ctx.idIndex(d).elements;
            },
            cols: ['RowNo', 'ErrType', 'Contents', 'EvalPt'],
            row: function (el, d) {
                var id = attr(el, 'id');
                if ((ctx.idCounts(d).get(id) || 0) < 2)
                    return false;
                return ['', i18n.get('dupId'), lowerTag(el) + ':' + id, ''];
            },
            status: 'fail'
        }
    };
    for (var i = 0; i < SECTION_ORDER.length; i++) {
        var id = SECTION_ORDER[i];
        common(id, defs[id] || {selector: '', cols: []});
    }
    return sections;
};

Kst.TableSection = TableSection;
Kst.order = SECTION_ORDER;
