// Collects the links and frames of the page for the site crawler and reports them as one
// "CrawlURLs:" query. Runs in the host's script world: it reads the page's DOM, and starts the
// page's script links and click handlers by clicking, so that they run in the page's own world
// and the navigations they begin reach the crawler's hooks.
function do_crawl_urls() {
  var aURLs = [];
  var aJURLs = [];
  var rqData = '';

  function noop() {}
  function disablePrint() {
    try { Window.prototype.print = noop; } catch (e) {}
    try { window.print = noop; } catch (e) {}
  }
  disablePrint();
  try { Window.prototype.onbeforeprint = disablePrint; } catch (e) {}
  try { Window.prototype.onafterprint = noop; } catch (e) {}
  try { window.onbeforeprint = disablePrint; window.onafterprint = noop; } catch (e) {}
  try {
    if (window.matchMedia) {
      window.matchMedia('print').addListener(function (mql) {
        if (mql.matches) disablePrint(); else noop();
      });
    }
  } catch (e) {}

  function strnicmp(a, b, n) {
    var x = String(a).substr(0, n).toLowerCase();
    var y = String(b).substr(0, n).toLowerCase();
    return x === y ? 0 : (x > y ? 1 : -1);
  }
  function startsWith(value, prefix) { return strnicmp(value, prefix, prefix.length) === 0; }

  function cutAtLastSlash(url) {
    var i = url.lastIndexOf('/');
    return i > 10 ? url.substr(0, i) : url;
  }

  function getAbsolutePath(src, url, doc) {
    var base = doc.getElementsByTagName('base');
    if (base.length && base[0].href) url = base[0].href;
    var q = url.indexOf('?');
    if (q >= 0) url = url.substr(0, q);
    if (!src || src.indexOf('//') >= 0) return src;
    if (src.substr(0, 3) === '../') {
      var path = cutAtLastSlash(url);
      while (src.substr(0, 3) === '../') {
        path = cutAtLastSlash(path);
        src = src.substr(3);
      }
      return path + '/' + src;
    }
    if (src.charAt(0) === '/') {
      var m = /^((?:https?:\/\/|file:\/\/\/)[^\/]+)\//.exec(url.toLowerCase());
      var origin = m ? url.substr(0, m[1].length) : url;
      return origin + src;
    }
    return url.substr(0, url.lastIndexOf('/')) + '/' + src;
  }

  var nodes = document.querySelectorAll('a,iframe,frame');
  for (var i = 0; i < nodes.length; i++) {
    var el = nodes[i];
    var tag = el.tagName.toLowerCase();
    var value = tag === 'a' ? el.getAttribute('href') : el.getAttribute('src');
    if (!value) continue;
    if (startsWith(value, 'javascript:')) {
      aJURLs.push([el, value.substr(11)]);
    } else if (startsWith(value, 'http://') || startsWith(value, 'https://') || value.charAt(0) === '.' ||
               value.charAt(0) === '/') {
      var abs = getAbsolutePath(value, location.href, document);
      if (abs) aURLs.push(abs);
    }
  }

  var docType = '';
  if (document.doctype) docType = document.doctype.systemId ? document.doctype.systemId : 'HTML5';
  // The host sets kstCrawlSeq before each run; the reply names the run it answers.
  var seq = typeof kstCrawlSeq === 'number' ? kstCrawlSeq : 0;
  rqData = 'CrawlURLs:{"Seq":' + seq + ',"DocType":' + JSON.stringify(docType) +
           ',"ContentType":' + JSON.stringify(String(document.contentType || '')) +
           ',"Imgs":' + document.getElementsByTagName('img').length +
           ',"Tables":' + document.getElementsByTagName('table').length +
           ',"Labels":' + document.getElementsByTagName('label').length +
           ',"aURLs":' + JSON.stringify(aURLs) + '}';

  // Script links and click handlers run in the page's own world: a click does that, where a
  // call from here could not reach the page's functions. A navigation that starts drops the
  // script links still waiting to run, so each link and handler gets a step of its own, links
  // first, all well before the reply.
  var steps = [];
  for (var j = 0; j < aJURLs.length; j++) {
    (function (link) {
      steps.push(function () { if (link.isConnected) link.click(); });
    })(aJURLs[j][0]);
  }
  // Each click handler runs as the element's own: the event does not bubble, and its default
  // action (following a link, sending a form) is cancelled.
  var clickable = document.querySelectorAll('[onclick]');
  for (var k = 0; k < clickable.length; k++) {
    (function (c) {
      if (c.tagName.toLowerCase() === 'a' && startsWith(c.getAttribute('href') || '', 'javascript:')) return;
      steps.push(function () {
        var ev = new MouseEvent('click', { bubbles: false, cancelable: true, view: window });
        var cancel = function (e) { e.preventDefault(); };
        c.addEventListener('click', cancel);
        try { c.dispatchEvent(ev); } finally { c.removeEventListener('click', cancel); }
      });
    })(clickable[k]);
  }
  var gap = steps.length ? Math.min(25, Math.floor(1000 / steps.length)) : 0;
  function runStep(i) {
    if (i >= steps.length) return;
    try { steps[i](); } catch (e) {}
    if (gap > 0) setTimeout(function () { runStep(i + 1); }, gap);
    else runStep(i + 1);
  }
  runStep(0);

  // Time for the navigations those began to reach the crawler before the reply: 1500 ms from
  // here. The engine's timer tends to fire a few milliseconds late, so it is set that much short
  // and the rest is counted on the clock: the reply never goes sooner, and seldom later.
  var waitStart = performance.now();
  setTimeout(function () {
    while (performance.now() - waitStart < 1500) {}
    try {
      window.cefQuery({ request: rqData, onSuccess: function () {}, onFailure: function () {} });
    } catch (e) {}
  }, 1500 - 4);
}
do_crawl_urls();
