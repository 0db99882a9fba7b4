// Evaluation driver: scores, the result JSON and the reply.

var NO_SELTYPE_SECTIONS = {altText: true, subtitle: true, table: true, label: true};

// The score text: "/" SectID ":" Alls ":" Passes ":" Warnings ":" Fails ":" SelType per section.
function GetAllScores(sections) {
    var out = '';
    for (var i = 0; i < sections.length; i++) {
        var s = sections[i];
        var passes = 0, warnings = 0, fails = 0;
        for (var r = 0; r < s.RECs.length; r++) {
            var t = s.RECs[r].seltype;
            if (t === 0)
                passes++;
            else if (t === 1)
                warnings++;
            else if (t === 2)
                fails++;
        }
        var sel = (s.QEval === 0 || s.QEval === 1 || s.QEval === 2) ? s.QEval : -1;
        if (NO_SELTYPE_SECTIONS[s.SectID])
            sel = -1;
        out += '/' + s.SectID + ':' + s.RECs.length + ':' + passes + ':' + warnings + ':' + fails + ':' + sel;
    }
    return out;
}

// The result JSON: members in the fixed order Version, Scores, Sections, then URLs for a
// frameset or PageDigest for an evaluated page (the digest that names the page in the paths of
// its findings, whatever section or frame comes first); sections as {SectID, QEval, RECs}, records as {hidden, validStatus, seltype,
// xspath, contents: [{col, data}]}; no white space. The texts taken from the page are already
// free of lone surrogates (wellFormed), so that no \udXXX escape, which JSON readers refuse,
// is written.
function JSON_stringify(k) {
    var out = {Version: k.Version, Scores: k.Scores, Sections: k.Sections || []};
    if (k.URLs !== undefined)
        out.URLs = k.URLs;
    if (k.PageDigest !== undefined)
        out.PageDigest = k.PageDigest;
    return JSON.stringify(out);
}

// The failure code of a query text longer than the host takes.
var KST_QUERY_TOO_LONG = -3;

// Sends one text to the host through the query function of the page; tooLong (optional) runs
// when the host refuses the text for its length.
function NEWKSA_Send(g, text, tooLong) {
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
            if (tooLong && code === KST_QUERY_TOO_LONG)
                tooLong();
        }
    });
}

function NEWKSA_Reply(g, cmd, index, param, callback, json, tooLong) {
    NEWKSA_Send(g, 'KSAInfos:' + cmd + '\t' + index + '\t' + param + '\t' + callback + '\t' + json + '\t', tooLong);
}

// Removes the highlight. Returns the document that held it (or null) and the path it marked.
function NEWKSA_TrXSPath_Off(g, doc) {
    var res = {doc: null, path: ''};
    var docs = getFrameDocs(g, doc, true);
    for (var i = 0; i < docs.length; i++) {
        var d = docs[i].doc;
        // A document without any element of that id needs no search of its divs.
        if (!byId(d, 'NewKSAFocusRect'))
            continue;
        var list = queryAll(d, 'div[id="NewKSAFocusRect"]');
        if (!list.length)
            continue;
        var old = attr(list[0], 'data-TrXSPath') || '';
        for (var k = 0; k < list.length; k++)
            detach(list[k]);
        res.doc = d;
        res.path = old;
        break;
    }
    return res;
}

function isEvalCommand(cmd) {
    return cmd === 'PreCheck' || cmd === 'Eval' || cmd === 'Eval*' || cmd === 'Eval&Regist' || cmd === 'Eval&Regist*';
}

// The reply of an evaluation that failed inside the script: the page keeps its earlier result.
var KSTs_Err_Failed = {Version: '1.0', Scores: '/-6', Sections: []};

// Evaluates the page (with its frames for the starred commands and PreCheck) and replies. An
// evaluation that throws anywhere replies with the failure, never with sections it could not
// fill.
function NewKSA_Do2nd(g, doc, cmd, index, param, callback) {
    if (param === undefined || param === null)
        param = '';
    param = String(param);
    index = String(index);
    callback = callback === undefined || callback === null ? '' : String(callback);
    var reply;
    try {
        reply = evaluationReply(g, doc, cmd, param);
    } catch (e) {
        logFault('evaluation', e);
        reply = {param: param, json: JSON_stringify(KSTs_Err_Failed)};
    }
    // A result too long for the host is a failed evaluation too.
    NEWKSA_Reply(g, cmd, index, reply.param, callback, reply.json, function () {
        NEWKSA_Reply(g, cmd, index, param, callback, JSON_stringify(KSTs_Err_Failed));
    });
}

// The parameter field and the JSON of an evaluation's reply.
function evaluationReply(g, doc, cmd, param) {
    var withFrames = cmd === 'PreCheck' || cmd === 'Eval*' || cmd === 'Eval&Regist*';
    var frameDocs = withFrames && rootOf(doc) ? getFrameDocs(g, doc, false) : [];
    if (!frameDocs.length && !rootOf(doc)) {
        var KSTs_Err_EmptyDoc = {Version: '1.0', Scores: '/-1', Sections: []};
        return {param: param, json: JSON_stringify(KSTs_Err_EmptyDoc)};
    }
    if (byTag(doc, 'frameset').length) {
        var urls = [];
        var frames = byTag(doc, 'frame');
        for (var i = 0; i < frames.length; i++) {
            var src = String(frames[i].src || '');
            if (src)
                urls.push(src);
        }
        var KSTs_Err_FrameSet = {Version: '1.0', Scores: '/-2', Sections: [], URLs: wellFormed(urls.join('\t'))};
        return {param: param, json: JSON_stringify(KSTs_Err_FrameSet)};
    }
    var KSTs = runKstscanner(g, doc, param, withFrames, frameDocs);
    return {param: '', json: JSON_stringify(KSTs)};
}

// The sections of the page, every one of them read; throws when the run or a section does.
function runKstscanner(g, doc, param, withFrames, frameDocs) {
    var root = rootOf(doc);
    // The paths of this result name the page by the digest of the address its document came
    // with; its address now names it too while it is shown.
    if (!Kst.pageDigests)
        Kst.pageDigests = Object.create(null);
    var pageDigest = md5(docOwnAddressOf(g, doc));
    Kst.pageDigests[pageDigest] = true;
    Kst.pageDigests[md5(docAddressOf(g, doc))] = true;
    var hadClass = hasAttr(root, 'class');
    var oldClass = attr(root, 'class');
    var sections = [];
    setAttr(root, 'class', (oldClass || '') + ' kst-included');
    try {
        var built = Kst.run(g, doc, withFrames, frameDocs);
        for (var i = 0; i < Kst.order.length; i++)
            sections.push(built[Kst.order[i]].getAsRECs(param));
    } finally {
        if (hadClass)
            setAttr(root, 'class', oldClass);
        else
            removeAttr(root, 'class');
    }
    return {Version: '1.0', Scores: GetAllScores(sections), Sections: sections, PageDigest: pageDigest};
}
