// Evaluation driver: scores, the result JSON and the reply.

var NO_SELTYPE_SECTIONS = {altText: true, subtitle: true, table: true, label: true};

// The score text: "/" SectID ":" Alls ":" Passes ":" Warnings ":" Fails ":" SelType per section.
function GetAllScores(sections) {
    var out = '';
    for (var i = 0; i < sections.length; i++) {
        var s = sections[i];
        var passes = s.counts[0], warnings = s.counts[1], fails = s.counts[2];
        var sel = (s.QEval === 0 || s.QEval === 1 || s.QEval === 2) ? s.QEval : -1;
        if (NO_SELTYPE_SECTIONS[s.SectID])
            sel = -1;
        out += '/' + s.SectID + ':' + s.RECs.length + ':' + passes + ':' + warnings + ':' + fails + ':' + sel;
    }
    return out;
}

// The result JSON: members in the fixed order Version, Scores, Sections (and URLs for a
// frameset), sections as {SectID, QEval, RECs} with the records' own JSON texts; no white
// space. The texts taken from the page are already free of lone surrogates (wellFormed), so
// that no \udXXX escape, which JSON readers refuse, is written.
function JSON_stringify(k) {
    return appendResultJson([], k).join('');
}

// The pieces of the result JSON appended to parts (which is returned).
function appendResultJson(parts, k) {
    var sections = k.Sections || [];
    parts.push('{"Version":', JSON.stringify(k.Version), ',"Scores":', JSON.stringify(k.Scores), ',"Sections":[');
    for (var i = 0; i < sections.length; i++) {
        var s = sections[i];
        parts.push(i ? ',{"SectID":' : '{"SectID":', JSON.stringify(s.SectID), ',"QEval":', JSON.stringify(s.QEval), ',"RECs":[');
        for (var r = 0; r < s.RECs.length; r++)
            parts.push(r ? ',' : '', s.RECs[r]);
        parts.push(']}');
    }
    parts.push(']');
    if (k.URLs !== undefined)
        parts.push(',"URLs":', JSON.stringify(k.URLs));
    parts.push('}');
    return parts;
}

// Sends one text to the host through the query function of the page.
function NEWKSA_Send(g, text) {
    var q = typeof window.cefQuery === 'function' ? window.cefQuery : (g && typeof g.cefQuery === 'function' ? g.cefQuery : null);
    if (!q)
        return;
    // The callbacks keep only the command word, not the whole text.
    var tab = text.indexOf('\t');
    var label = text.substring(0, tab < 0 ? text.length : tab);
    q({
        request: text,
        persistent: false,
        onSuccess: function () {
            console.log('kstscanner: sent ' + label);
        },
        onFailure: function (code, message) {
            console.log('kstscanner: not sent (' + code + ') ' + message);
        }
    });
}

// Sends the reply of an evaluation; the result is given as its JSON text or as the result
// object, whose JSON is then written straight into the reply (a large result is copied once).
function NEWKSA_Reply(g, cmd, index, param, callback, json) {
    var parts = ['KSAInfos:', cmd, '\t', index, '\t', param, '\t', callback, '\t'];
    if (typeof json === 'string')
        parts.push(json);
    else
        appendResultJson(parts, json);
    parts.push('\t');
    NEWKSA_Send(g, parts.join(''));
}

// Removes the highlight. Returns the document that held it (or null), whether it still counts
// as wanted (no path given, or the path it marks), and the path it marked.
function NEWKSA_TrXSPath_Off(g, doc, path) {
    var res = {doc: null, wanted: false, path: ''};
    var given = typeof path === 'string';
    if (given && path.charAt(0) === '*')
        path = path.substring(33);
    var docs = getFrameDocs(g, doc, true);
    for (var i = 0; i < docs.length; i++) {
        var d = docs[i].doc;
        // A document without any element of that id needs no search of its divs.
        if (!d.getElementById('NewKSAFocusRect'))
            continue;
        var list = d.querySelectorAll('div[id="NewKSAFocusRect"]');
        if (!list.length)
            continue;
        var old = list[0].getAttribute('data-TrXSPath') || '';
        for (var k = 0; k < list.length; k++) {
            if (list[k].parentNode)
                list[k].parentNode.removeChild(list[k]);
        }
        res.doc = d;
        res.path = old;
        res.wanted = !given || old === path;
        break;
    }
    return res;
}

function isEvalCommand(cmd) {
    return cmd === 'PreCheck' || cmd === 'Eval' || cmd === 'Eval*' || cmd === 'Eval&Regist' || cmd === 'Eval&Regist*';
}

// Evaluates the page (with its frames for the starred commands and PreCheck) and replies.
function NewKSA_Do2nd(g, doc, cmd, index, param, callback) {
    if (param === undefined || param === null)
        param = '';
    param = String(param);
    index = String(index);
    callback = callback === undefined || callback === null ? '' : String(callback);
    var withFrames = cmd === 'PreCheck' || cmd === 'Eval*' || cmd === 'Eval&Regist*';
    var frameDocs = withFrames && doc.documentElement ? getFrameDocs(g, doc, false) : [];
    if (!frameDocs.length && !doc.documentElement) {
        var KSTs_Err_EmptyDoc = {Version: '1.0', Scores: '/-1', Sections: []};
        NEWKSA_Reply(g, cmd, index, param, callback, JSON_stringify(KSTs_Err_EmptyDoc));
        return;
    }
    if (doc.getElementsByTagName('frameset').length) {
        var urls = [];
        var frames = doc.getElementsByTagName('frame');
        for (var i = 0; i < frames.length; i++) {
            var src = String(frames[i].src || '');
            if (src)
                urls.push(src);
        }
        var KSTs_Err_FrameSet = {Version: '1.0', Scores: '/-2', Sections: [], URLs: wellFormed(urls.join('\t'))};
        NEWKSA_Reply(g, cmd, index, param, callback, JSON_stringify(KSTs_Err_FrameSet));
        return;
    }
    runKstscanner(g, doc, cmd, index, param, callback, withFrames, frameDocs);
}

function runKstscanner(g, doc, cmd, index, param, callback, withFrames, frameDocs) {
    var root = doc.documentElement;
    // The paths of this result name the page by the digest of its address now.
    if (!Kst.pageDigests)
        Kst.pageDigests = Object.create(null);
    Kst.pageDigests[md5(docAddressOf(g, doc))] = true;
    var hadClass = root.hasAttribute('class');
    var oldClass = root.getAttribute('class');
    var sections = [];
    root.setAttribute('class', (oldClass || '') + ' kst-included');
    try {
        var built;
        try {
            built = Kst.run(g, doc, withFrames, frameDocs);
        } catch (e) {
            logFault('run', e);
            built = {};
        }
        for (var i = 0; i < Kst.order.length; i++) {
            var id = Kst.order[i];
            var s = built[id];
            var rec;
            try {
                rec = s.getAsRECs(param);
            } catch (e) {
                logFault(id, e);
                rec = emptySectionRecord(id, readItemSettings(param, id).sel);
            }
            sections.push(rec);
        }
    } finally {
        if (hadClass)
            root.setAttribute('class', oldClass);
        else
            root.removeAttribute('class');
    }
    var KSTs = {Version: '1.0', Scores: GetAllScores(sections), Sections: sections};
    NEWKSA_Reply(g, cmd, index, '', callback, KSTs);
}
