/*
 * Builds the script text that the host injects into each frame of a browser, plus a second script
 * for the program's test pages and the random key that the first one carries. The bridge script is
 * a JavaScript template whose @NAME@ placeholders are filled by plain text replacement and then
 * wrapped together with the web channel's client library. In the page, cefQuery in the top frame
 * calls the channel's bridge object (query, queryHeld, cancel, focus, frameReady, hello). Replies
 * come back through the object's reply signal and are matched to the document by its random token.
 * A sub-frame hands its calls either to the top frame's relay function directly or, failing that,
 * by postMessage to the top window.
 */
#include "platform/web/pagescripts.h"

#include <QFile>
#include <QRandomGenerator>

#include "platform/web/queryrouter.h"
#include "platform/web/webengine.h"

namespace {

// Runs at document creation in every frame, in the browser's script world, before any script of
// the page. The top frame talks to the host over the web channel; a sub-frame has no channel and
// hands its calls to the top frame's bridge.
//
// A sub-frame of the top frame's origin calls the top frame's bridge directly, in their shared
// script world: nothing travels as a message. Any other sub-frame can only post messages, which
// the page's own listeners may hear (a page that opens its document again drops every listener
// of its window, the bridge's too). So such a frame posts its focus report without any key (the
// report claims nothing the page could not make true itself), and only in a trusted browser (the
// program's own pages, where the bridge lives in the main world) its queries, with the browser's
// key; each reply carries a key of its own query only. An untrusted page's foreign frame has no
// queries (no script of the program calls them there).
const char kBridgeBody[] = R"JS(
  'use strict';
  var w = window;
  if (Object.prototype.hasOwnProperty.call(w, 'cefQuery'))
    return;
  var SECRET = '@SECRET@';
  var TRUSTED = @TRUSTED@;
  var RELAY = '@RELAY@';
  // Built-ins are taken now, before any script of the page runs: in the main world the page may
  // replace them later, and the key must never pass through one of its functions.
  var apply = Reflect.apply;
  var stringify = JSON.stringify;
  var parse = JSON.parse;
  var defineProperty = Object.defineProperty;
  var createObject = Object.create;
  var U32 = Uint32Array;
  var getRandomValues = crypto.getRandomValues;
  var setTimeoutFn = w.setTimeout;
  var raf = w.requestAnimationFrame;
  var perf = w.performance;
  var getEntriesByType = Performance.prototype.getEntriesByType;
  var addListener = w.addEventListener;
  var postMessageFn = w.postMessage;
  var stopImmediate = Event.prototype.stopImmediatePropagation;
  var regexpExec = RegExp.prototype.exec;
  var substring = String.prototype.substring;
  var charCodeAt = String.prototype.charCodeAt;
  var getData = Object.getOwnPropertyDescriptor(MessageEvent.prototype, 'data').get;
  var getSource = Object.getOwnPropertyDescriptor(MessageEvent.prototype, 'source').get;
  var getLength = Object.getOwnPropertyDescriptor(w, 'length').get;
  var getFrames = Object.getOwnPropertyDescriptor(w, 'frames').get;
  var topWin = w.top;
  var isTop = (w === topWin);
  var transport = (isTop && typeof qt !== 'undefined' && qt && qt.webChannelTransport) ? qt.webChannelTransport : null;
  var QWC = (typeof QWebChannel === 'function') ? QWebChannel : null;

  function hex(x) {
    var digits = '0123456789abcdef', s = '';
    for (var i = 0; i < 8; ++i) {
      s = digits[x & 15] + s;
      x = x >>> 4;
    }
    return s;
  }
  function rand() {
    var a = new U32(4);
    apply(getRandomValues, crypto, [a]);
    return hex(a[0]) + hex(a[1]) + hex(a[2]) + hex(a[3]);
  }
  // A relay message as text, from [name, value] pairs of primitives.
  function encode(fields) {
    var s = '{';
    for (var i = 0; i < fields.length; ++i)
      s += (i ? ',' : '') + stringify(fields[i][0]) + ':' + stringify(fields[i][1]);
    return s + '}';
  }
  function post(target, fields) {
    try { apply(postMessageFn, target, [{ kstRelay: encode(fields) }, '*']); } catch (e) {}
  }

  var docToken = rand();
  var nextId = 1;
  var pending = createObject(null);
  // Long requests wait here (one-time key -> [query id, text]) until the host takes them.
  var HELD_FROM = @HELDFROM@;
  var held = createObject(null);
  var SURROGATE = /[\ud800-\udfff]/;
  var LONE_SURROGATE = /[\ud800-\udbff](?![\udc00-\udfff])|(?<![\ud800-\udbff])[\udc00-\udfff]/g;
  var queue = [];
  var bridge = null;
  var seen = createObject(null);

  function callOut(entry, ok, text, code) {
    try {
      if (ok) {
        if (typeof entry.onSuccess === 'function')
          entry.onSuccess(text);
      } else if (typeof entry.onFailure === 'function') {
        entry.onFailure(code, text);
      }
    } catch (e) {
      apply(setTimeoutFn, w, [function () { throw e; }, 0]);
    }
  }

  // Top frame: the channel.
  function send(method, args) {
    if (bridge)
      apply(bridge[method], bridge, args);
    else
      queue[queue.length] = [method, args];
  }

  function dropHeld(id) {
    for (var key in held) {
      if (held[key][0] === id)
        delete held[key];
    }
  }

  // A held text as the host takes it: the text itself, or, when it holds lone surrogates (which
  // the engine would turn into U+FFFD on the way), its pieces with each lone surrogate as a
  // number.
  function heldForm(text) {
    if (apply(regexpExec, SURROGATE, [text]) === null)
      return text;
    var parts = [], last = 0, m;
    LONE_SURROGATE.lastIndex = 0;
    while ((m = apply(regexpExec, LONE_SURROGATE, [text])) !== null) {
      parts[parts.length] = apply(substring, text, [last, m.index]);
      parts[parts.length] = apply(charCodeAt, text, [m.index]);
      last = m.index + 1;
    }
    if (!last)
      return text;
    parts[parts.length] = apply(substring, text, [last]);
    return parts;
  }

  function takeHeld(token, key) {
    if (token !== docToken || typeof key !== 'string')
      return null;
    var h = held[key];
    if (!h)
      return null;
    delete held[key];
    return heldForm(h[1]);
  }

  // state: 0 success (more may follow), 1 success (ended), 2 failure (ended), 3 dropped.
  function onReply(token, id, state, text, code) {
    if (token !== docToken)
      return;
    if (state !== 0)
      dropHeld(id);
    var entry = pending[id];
    if (!entry)
      return;
    if (state !== 0)
      delete pending[id];
    if (entry.relay) {
      post(entry.relay, [['kind', 'reply'], ['key', entry.replyKey], ['doc', entry.subDoc],
                         ['id', entry.subId], ['state', state], ['text', String(text)], ['code', code]]);
    } else if (state !== 3) {
      callOut(entry, state < 2, text, code);
    }
  }

  function topQuery(request, persistent, frameUrl, isMain, entry) {
    var id = nextId++;
    pending[id] = entry;
    if (request.length >= HELD_FROM && transport) {
      // Sent as a notice; the host takes the text from this world in one piece.
      var key = rand();
      held[key] = [id, request];
      send('queryHeld', [docToken, id, key, request.length, persistent, frameUrl, isMain]);
    } else {
      send('query', [docToken, id, request, persistent, frameUrl, isMain]);
    }
    return id;
  }

  function topCancel(id) {
    if (!pending[id])
      return;
    delete pending[id];
    dropHeld(id);
    send('cancel', [docToken, id]);
  }

  // Top frame: the entry of the sub-frames that share its origin (called in this script world).
  function relayIn(kind, args) {
    if (kind === 'query') {
      return topQuery(String(args.request), !!args.persistent, String(args.url), false,
                      { onSuccess: args.onSuccess, onFailure: args.onFailure, direct: true });
    }
    if (kind === 'cancel') {
      var p = pending[args];
      if (p && p.direct)
        topCancel(+args);
    } else if (kind === 'focus') {
      send('focus', [!!args]);
    }
    return 0;
  }

  // Sub-frame: the top frame's bridge when this frame may call it, else null.
  function directTop() {
    try {
      var f = topWin[RELAY];
      return typeof f === 'function' ? f : null;
    } catch (e) {
      return null;
    }
  }
  function postUp(kind, fields) {
    var all = [['kind', kind]];
    if (kind !== 'focus')
      all = [['kind', kind], ['key', SECRET], ['nonce', rand()], ['doc', docToken]];
    for (var i = 0; i < fields.length; ++i)
      all[all.length] = fields[i];
    post(topWin, all);
  }
  // Local query id -> the top frame's id, for the queries handed over directly.
  var directIds = createObject(null);

  function isSubFrame(src) {
    if (!src || src === w)
      return false;
    var stack = [w];
    while (stack.length) {
      var f = stack.pop();
      var n = 0, frames = null;
      try { frames = apply(getFrames, f, []); n = apply(getLength, f, []); } catch (e) { n = 0; }
      for (var i = 0; i < n; ++i) {
        var c = frames[i];
        if (c === src)
          return true;
        stack[stack.length] = c;
      }
    }
    return false;
  }
  // A window inside this page (also in a shadow tree, where the frame list does not show it).
  function isInPage(src) {
    if (!src || src === w)
      return false;
    try { return src.top === w; } catch (e) { return false; }
  }

  apply(addListener, w, ['message', function (e) {
    var d = apply(getData, e, []);
    if (!d || typeof d !== 'object' || typeof d.kstRelay !== 'string')
      return;
    // Whatever its source and whether or not it is taken, a relay message goes no further.
    apply(stopImmediate, e, []);
    var m;
    try { m = parse(d.kstRelay); } catch (err) { return; }
    if (!m || typeof m !== 'object')
      return;
    var source = apply(getSource, e, []);
    if (isTop) {
      if (m.kind === 'focus') {
        if (isInPage(source))
          send('focus', [!!m.editable]);
        return;
      }
      if (!TRUSTED || m.key !== SECRET || typeof m.nonce !== 'string' || seen[m.nonce] || !isSubFrame(source))
        return;
      seen[m.nonce] = 1;
      if (m.kind === 'query') {
        topQuery(String(m.request), !!m.persistent, String(m.url), false,
                 { relay: source, subId: m.id, subDoc: m.doc, replyKey: String(m.reply) });
      } else if (m.kind === 'cancel') {
        for (var k in pending) {
          var p = pending[k];
          if (p.relay === source && p.subId === m.id && p.subDoc === m.doc) {
            topCancel(+k);
            break;
          }
        }
      }
    } else if (TRUSTED && m.kind === 'reply' && source === topWin && m.doc === docToken) {
      var entry = pending[m.id];
      if (!entry || typeof m.key !== 'string' || m.key !== entry.replyKey)
        return;
      if (m.state !== 0)
        delete pending[m.id];
      if (m.state !== 3)
        callOut(entry, m.state < 2, m.text, m.code);
    }
  }, true]);

  function failLater(entry) {
    apply(setTimeoutFn, w, [function () { callOut(entry, false, '@UNHANDLED@', @UNHANDLEDCODE@); }, 0]);
  }

  function cefQuery(args) {
    if (!args || typeof args !== 'object')
      return 0;
    var entry = { onSuccess: args.onSuccess, onFailure: args.onFailure };
    var request = String(args.request === undefined ? '' : args.request);
    var persistent = !!args.persistent;
    if (isTop)
      return topQuery(request, persistent, w.location.href, true, entry);
    var id = nextId++;
    var relay = directTop();
    if (relay) {
      var topId = relay('query', {
        request: request, persistent: persistent, url: w.location.href,
        onSuccess: function (text) {
          if (!persistent)
            delete directIds[id];
          callOut(entry, true, text, 0);
        },
        onFailure: function (code, text) {
          delete directIds[id];
          callOut(entry, false, text, code);
        }
      });
      directIds[id] = topId;
      return id;
    }
    if (!TRUSTED) {
      failLater(entry);
      return id;
    }
    entry.replyKey = rand();
    pending[id] = entry;
    postUp('query', [['id', id], ['request', request], ['persistent', persistent], ['url', w.location.href],
                     ['reply', entry.replyKey]]);
    return id;
  }

  function cefQueryCancel(id) {
    id = +id;
    if (isTop) {
      topCancel(id);
    } else if (directIds[id] !== undefined) {
      var topId = directIds[id];
      delete directIds[id];
      var relay = directTop();
      if (relay)
        relay('cancel', topId);
    } else if (pending[id]) {
      delete pending[id];
      postUp('cancel', [['id', id]]);
    }
  }

  defineProperty(w, 'cefQuery', { value: cefQuery, writable: false, configurable: false, enumerable: false });
  defineProperty(w, 'cefQueryCancel', { value: cefQueryCancel, writable: false, configurable: false, enumerable: false });

  // Focus report: whether the focused element takes text.
  var textTypes = { text: 1, search: 1, url: 1, tel: 1, email: 1, password: 1, number: 1 };
  function isEditable(el) {
    if (!el || el.nodeType !== 1)
      return false;
    if (el.isContentEditable)
      return true;
    var tag = String(el.tagName).toUpperCase();
    if (tag === 'TEXTAREA')
      return true;
    if (tag === 'INPUT')
      return textTypes[String(el.type || 'text').toLowerCase()] === 1;
    var role = el.getAttribute && el.getAttribute('role');
    return role === 'textbox';
  }
  function report(el) {
    if (el && (el.tagName === 'IFRAME' || el.tagName === 'FRAME'))
      return;
    var editable = isEditable(el);
    if (isTop) {
      send('focus', [editable]);
      return;
    }
    var relay = directTop();
    if (relay)
      relay('focus', editable);
    else
      postUp('focus', [['editable', editable]]);
  }
  apply(addListener, w, ['focusin', function (e) { report(e.target); }, true]);
  apply(addListener, w, ['focusout', function (e) {
    if (!e.relatedTarget)
      apply(setTimeoutFn, w, [function () { report(document.activeElement); }, 0]);
  }, true]);

  if (isTop) {
    defineProperty(w, '@TAKE@', { value: takeHeld, writable: false, configurable: false, enumerable: false });
    defineProperty(w, RELAY, { value: relayIn, writable: false, configurable: false, enumerable: false });
    // Frame notice for the host's pixel grab: four animation frames after the call (the first
    // frames of a view that was just shown may still carry the old picture), and not before the
    // document's first paint was on screen: a new document's frames may be held back while its
    // animation frames run (on a busy machine for most of a second). A document that paints
    // nothing but its white background never reports a paint; it is waited for once, for no more
    // than PAINT_WAIT_FRAMES frames.
    var PAINT_WAIT_FRAMES = 60;
    var paintWaited = false;
    var painted = function () {
      try { return apply(getEntriesByType, perf, ['paint']).length > 0; } catch (err) { return true; }
    };
    defineProperty(w, '__kstRequestFrame', {
      value: function (n) {
        var left = 4, paintWait = PAINT_WAIT_FRAMES;
        function step() {
          if (--left > 0 || (!paintWaited && !painted() && --paintWait > 0)) {
            apply(raf, w, [step]);
            return;
          }
          paintWaited = true;
          send('frameReady', [+n]);
        }
        apply(raf, w, [step]);
      },
      writable: false, configurable: false, enumerable: false
    });
    // The program's own test pages (the pseudo host, top frame) call cefQuery from their own
    // scripts. Where the functions live in another world, the page's stand-in (the test-page
    // script) reaches them by messages to its own window.
    var loc = w.location;
    if (@TESTPAGES@ && loc.protocol === '@SCHEME@:' && loc.hostname === '@PSEUDO@' && loc.port === '') {
      var testQueries = createObject(null);
      var answer = function (pageId, ok, text, code) {
        apply(postMessageFn, w, [{ kstTestReply: stringify({ id: pageId, ok: ok, text: String(text), code: +code }) }, '*']);
      };
      apply(addListener, w, ['message', function (e) {
        var d = apply(getData, e, []);
        if (!d || typeof d !== 'object' || typeof d.kstTestQuery !== 'string' || apply(getSource, e, []) !== w)
          return;
        var m;
        try { m = parse(d.kstTestQuery); } catch (err) { return; }
        if (!m || typeof m.id !== 'number')
          return;
        var pageId = m.id;
        if (m.cancel) {
          if (testQueries[pageId]) {
            topCancel(testQueries[pageId]);
            delete testQueries[pageId];
          }
          return;
        }
        testQueries[pageId] = topQuery(String(m.request), !!m.persistent, loc.href, true, {
          onSuccess: function (text) { answer(pageId, true, text, 0); },
          onFailure: function (code, text) { delete testQueries[pageId]; answer(pageId, false, text, code); }
        });
      }]);
    }
    if (transport && QWC) {
      new QWC(transport, function (channel) {
        bridge = channel.objects['@BRIDGE@'];
        bridge.reply.connect(onReply);
        bridge.hello(docToken);
        var q = queue;
        queue = [];
        for (var i = 0; i < q.length; ++i)
          apply(bridge[q[i][0]], bridge, q[i][1]);
      });
    }
  }
)JS";

// The page's own cefQuery on the program's test pages, for browsers whose query functions live in
// the isolated world: each call goes as a message to the window, where the bridge takes it.
const char kTestPageBody[] = R"JS((function () {
  'use strict';
  var w = window;
  if (w.top !== w || typeof w.cefQuery === 'function')
    return;
  var loc = w.location;
  if (loc.protocol !== '@SCHEME@:' || loc.hostname !== '@PSEUDO@' || loc.port !== '')
    return;
  var nextId = 1;
  var pending = {};
  w.addEventListener('message', function (e) {
    var d = e.data;
    if (e.source !== w || !d || typeof d !== 'object' || typeof d.kstTestReply !== 'string')
      return;
    var m;
    try { m = JSON.parse(d.kstTestReply); } catch (err) { return; }
    var entry = m && pending[m.id];
    if (!entry)
      return;
    if (!entry.persistent || !m.ok)
      delete pending[m.id];
    try {
      if (m.ok) {
        if (typeof entry.onSuccess === 'function')
          entry.onSuccess(m.text);
      } else if (typeof entry.onFailure === 'function') {
        entry.onFailure(m.code, m.text);
      }
    } catch (err) {
      setTimeout(function () { throw err; }, 0);
    }
  });
  w.cefQuery = function (args) {
    if (!args || typeof args !== 'object')
      return 0;
    var id = nextId++;
    pending[id] = { onSuccess: args.onSuccess, onFailure: args.onFailure, persistent: !!args.persistent };
    var request = String(args.request === undefined ? '' : args.request);
    w.postMessage({ kstTestQuery: JSON.stringify({ id: id, request: request, persistent: !!args.persistent }) }, '*');
    return id;
  };
  w.cefQueryCancel = function (id) {
    id = +id;
    if (!pending[id])
      return;
    delete pending[id];
    w.postMessage({ kstTestQuery: JSON.stringify({ id: id, cancel: true }) }, '*');
  };
})();
)JS";

// Returns the client library of Qt's web channel, read from Qt's resource path, for
// BuildBridgeScript to place ahead of the bridge body.
QString ChannelLibrary()
{
    // The lambda runs once, on the first call, and its result is kept for the rest of the process;
    // later calls return that same text without touching the file again.
    static const QString text = [] {
        QFile file(QStringLiteral(":/qtwebchannel/qwebchannel.js"));
        // An unreadable resource yields an empty library. The wrapped bridge then has no
        // QWebChannel constructor of its own, so the top frame never opens the channel and its
        // sends stay queued.
        if (!file.open(QIODevice::ReadOnly))
            return QString();
        return QString::fromUtf8(file.readAll());
    }();
    return text;
}

}  // namespace

// Fills every placeholder of the bridge body with literal text, since the script has no other way
// to receive settings from the host. Each frame evaluates the result independently. A frame that
// already owns a cefQuery property leaves at once, so running the script a second time in the same
// frame changes nothing.
QString BuildBridgeScript(const QString& secret, bool trusted, bool testPageQueries)
{
    // Each placeholder may appear several times in the body, and each replace call substitutes
    // every occurrence.
    QString body = QString::fromUtf8(kBridgeBody);
    // Becomes a JavaScript boolean literal. When it is false, the top frame ignores keyed query
    // and cancel messages from foreign sub-frames, and such a sub-frame drops any reply it
    // receives. A foreign sub-frame of an untrusted browser fails each cefQuery asynchronously
    // instead of posting it. Focus reports need no key either way; the top frame accepts them from
    // any window whose top is itself.
    body.replace(QStringLiteral("@TRUSTED@"), trusted ? QStringLiteral("true") : QStringLiteral("false"));
    // The top frame defines this window property as its relay entry. A sub-frame reads the same
    // property from the top window. That read throws across origins, and in another script world
    // it finds no function, so both cases fall back to postMessage. Only same-origin frames
    // sharing the bridge's world call the top frame directly.
    body.replace(QStringLiteral("@RELAY@"), QString::fromLatin1(kRelayFunction));
    // Used by failLater for a foreign sub-frame of an untrusted browser. This is the same message
    // and code that CMessageRouter::RouteQuery sends when no handler takes a query, so the page
    // sees a single form of the "not handled" failure.
    body.replace(QStringLiteral("@UNHANDLED@"), QString::fromLatin1(kQueryUnhandledMessage));
    body.replace(QStringLiteral("@UNHANDLEDCODE@"), QString::number(kQueryUnhandledCode));
    // Requests at least this long are held when the channel transport exists. With the header's 64
    // * 1024, a request of 65536 UTF-16 units is kept under a one-time key and announced as
    // queryHeld with only its length. A request of 65535 units travels inline as query. Requests
    // relayed from sub-frames pass through the same check.
    body.replace(QStringLiteral("@HELDFROM@"), QString::number(kHeldRequestChars));
    // Defined only in the top frame. It returns null unless both the document token and the key
    // match, and it deletes the key on first use. A held text containing lone surrogates comes
    // back in pieces, for example "a", 55296, "b" for a text with one unpaired high surrogate.
    body.replace(QStringLiteral("@TAKE@"), QString::fromLatin1(kTakeHeldFunction));
    // When true, the top frame at the internal scheme and pseudo host, with an empty port, also
    // listens for kstTestQuery messages that its own window posts. It maps their ids to real query
    // ids and answers with kstTestReply messages.
    body.replace(QStringLiteral("@TESTPAGES@"), testPageQueries ? QStringLiteral("true") : QStringLiteral("false"));
    // The secret is placed between single quotes without any escaping, so it must not contain a
    // quote, a backslash, a line break or an @. It is replaced before the last three placeholders,
    // which would otherwise rewrite any of their names found inside it. The hex digits from
    // MakeBridgeSecret meet every one of these conditions.
    body.replace(QStringLiteral("@SECRET@"), secret);
    // The top frame looks up this object in the channel once the channel opens. It then connects
    // the object's reply signal to onReply, sends hello with its document token, and flushes the
    // calls queued before that point in their original order.
    body.replace(QStringLiteral("@BRIDGE@"), QString::fromLatin1(kBridgeObjectName));
    // Both values are compared with location.protocol (with a trailing colon) and
    // location.hostname, so they must be given in the same form the browser reports.
    body.replace(QStringLiteral("@SCHEME@"), QString::fromLatin1(kInternalScheme));
    body.replace(QStringLiteral("@PSEUDO@"), QString::fromLatin1(kPseudoHost));
    // The channel library is wrapped with the bridge so that its names stay out of the world's
    // globals.
    return QStringLiteral("(function () {\nvar module;\n") + ChannelLibrary() +
           QStringLiteral("\n;(function () {") + body + QStringLiteral("})();\n})();\n");
}

// Fills the test-page script, which defines cefQuery in the main world of a top frame at the
// pseudo host, but only when no cefQuery function exists there already. Each call is posted to the
// page's own window as kstTestQuery. Its pending entry is deleted on a final reply: any failure,
// or any success when the query is not persistent.
QString BuildTestPageScript()
{
    QString text = QString::fromUtf8(kTestPageBody);
    text.replace(QStringLiteral("@SCHEME@"), QString::fromLatin1(kInternalScheme));
    text.replace(QStringLiteral("@PSEUDO@"), QString::fromLatin1(kPseudoHost));
    // Unlike the bridge script, this text is not wrapped here: its body is already a self-invoking
    // function. Its message listener only takes messages whose source is its own window.
    return text;
}

// Makes the key that a trusted browser's foreign frames put on their query and cancel messages. It
// uses the system generator, which draws on the operating system's random source.
QString MakeBridgeSecret()
{
    QString s;
    // Each 32-bit value is written in lowercase base 16 and padded with zeros to 8 digits, so
    // 0xabc becomes "00000abc". Four values give 32 characters.
    for (int i = 0; i < 4; ++i)
        s += QStringLiteral("%1").arg(QRandomGenerator::system()->generate(), 8, 16, QLatin1Char('0'));
    return s;
}
