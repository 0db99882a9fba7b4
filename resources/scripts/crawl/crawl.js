// Collects the links and frames of the page for the site crawler and reports them as one
// "CrawlURLs:" query. Runs in the host's script world: it reads the page's DOM, and starts the
// page's script links and click handlers by clicking, so that they run in the page's own world
// and the navigations they begin reach the crawler's hooks. Only defines the function: the
// crawler calls do_crawl_urls(run number) once the page has settled; the reply names that run.
function do_crawl_urls(seq) {
  var aURLs = [];
  var aJURLs = [];
  var rqData = '';

  // A form's controls shadow the form's own members by their names (<input name="getAttribute">),
  // and named images, forms and frames shadow the document's (<img name="querySelectorAll">): the
  // members of the page's elements and document are read through their prototypes.
  function getterOf(proto, name) { return Object.getOwnPropertyDescriptor(proto, name).get; }
  var docP = Document.prototype;
  var doc = document;
  var docQueryAll = docP.querySelectorAll;
  var docByTag = docP.getElementsByTagName;
  var docDoctype = getterOf(docP, 'doctype');
  var docContentType = getterOf(docP, 'contentType');
  var docURL = getterOf(docP, 'URL');
  var nodeBaseURI = getterOf(Node.prototype, 'baseURI');
  var elTagName = getterOf(Element.prototype, 'tagName');
  var elGetAttribute = Element.prototype.getAttribute;
  var addListener = EventTarget.prototype.addEventListener;
  var removeListener = EventTarget.prototype.removeEventListener;
  var dispatch = EventTarget.prototype.dispatchEvent;
  function tagOf(el) { return elTagName.call(el).toLowerCase(); }
  function attr(el, name) { return elGetAttribute.call(el, name); }
  function countOf(tag) { return docByTag.call(doc, tag).length; }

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

  // Every address as the engine reads it: the element's own resolved href or src, against the
  // document's base (its base element included), so plain names ("list.html"), "./", "../", "/"
  // and "//" all count. Only web addresses are kept.
  function resolvedAddress(el, tag, value) {
    var abs = tag === 'a' ? el.href : el.src;
    if (typeof abs !== 'string') {
      // An SVG link's href is no text; resolved as the engine resolves the rest.
      try { abs = new URL(value, nodeBaseURI.call(doc)).href; } catch (e) { return ''; }
    }
    return startsWith(abs, 'http://') || startsWith(abs, 'https://') ? abs : '';
  }

  var nodes = docQueryAll.call(doc, 'a,iframe,frame');
  for (var i = 0; i < nodes.length; i++) {
    var el = nodes[i];
    var tag = tagOf(el);
    var value = tag === 'a' ? attr(el, 'href') : attr(el, 'src');
    if (!value) continue;
    if (startsWith(value, 'javascript:')) {
      aJURLs.push([el, value.substr(11)]);
    } else {
      var abs = resolvedAddress(el, tag, value);
      if (abs) aURLs.push(abs);
    }
  }

  var docType = '';
  var doctype = docDoctype.call(doc);
  if (doctype) docType = doctype.systemId ? doctype.systemId : 'HTML5';
  if (typeof seq !== 'number') seq = 0;
  // The document's own address: the crawler tells a page that never came from the one before it.
  rqData = 'CrawlURLs:{"Seq":' + seq + ',"URL":' + JSON.stringify(String(docURL.call(doc))) +
           ',"DocType":' + JSON.stringify(docType) +
           ',"ContentType":' + JSON.stringify(String(docContentType.call(doc) || '')) +
           ',"Imgs":' + countOf('img') +
           ',"Tables":' + countOf('table') +
           ',"Labels":' + countOf('label') +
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
  var clickable = docQueryAll.call(doc, '[onclick]');
  for (var k = 0; k < clickable.length; k++) {
    (function (c) {
      if (tagOf(c) === 'a' && startsWith(attr(c, 'href') || '', 'javascript:')) return;
      steps.push(function () {
        var ev = new MouseEvent('click', { bubbles: false, cancelable: true, view: window });
        var cancel = function (e) { e.preventDefault(); };
        addListener.call(c, 'click', cancel);
        try { dispatch.call(c, ev); } finally { removeListener.call(c, 'click', cancel); }
      });
    })(clickable[k]);
  }
  // The steps run one a task, spread over the first part of the wait so that the navigations
  // they begin reach the crawler before the reply; the last part of the wait is theirs alone.
  // Steps that do not fit in their share are skipped. No step waits on another's return, so
  // any number of them leaves the stack as it was.
  var stepsStart = performance.now();
  var stepsSpread = 800;
  var stepsEnd = stepsStart + 1000;
  var gap = steps.length ? Math.min(25, stepsSpread / steps.length) : 0;
  var nextStep = 0;
  var channel = null;
  function scheduleSteps(wait) {
    if (wait >= 4) {
      setTimeout(runSteps, Math.floor(wait));
      return;
    }
    // A timer waits at least 4 ms once nested: shorter waits go through a message.
    if (!channel) {
      channel = new MessageChannel();
      channel.port1.onmessage = runSteps;
    }
    channel.port2.postMessage(0);
  }
  function runSteps() {
    var now = performance.now();
    if (nextStep >= steps.length || now >= stepsEnd) return;
    var due = stepsStart + nextStep * gap;
    if (now >= due) {
      try { steps[nextStep](); } catch (e) {}
      nextStep++;
      if (nextStep >= steps.length) return;
      now = performance.now();
      due = stepsStart + nextStep * gap;
    }
    scheduleSteps(due - now);
  }
  runSteps();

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
