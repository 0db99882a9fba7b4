/*
 * Injects a script into pages that adds three window functions for renderer benchmarks.
 * GetPerfTests lists each test name with its iteration count. RunPerfTest runs one named test and
 * returns its elapsed whole milliseconds, throwing on a bad argument or an unknown name.
 * PerfTestReturnValue returns 1 with no argument, a value of the requested kind for 0 to 9, and
 * throws for 10 or any other number. The C++ side fills the script's scheme and iteration markers,
 * wraps the result as a main-world script run at document creation in every frame, and registers
 * it through a render delegate. The script itself leaves alone pages of other protocols and pages
 * that already have GetPerfTests, so a second injection changes nothing.
 */
#include "browser/perftests.h"

#include "browser/testscheme.h"
#include "platform/web/webengine.h"

namespace {

// The table holds {name, test function}; each function repeats its operation the given number of
// times between two clock reads and returns the whole milliseconds.
const char kPerfTestScript[] = R"JS(
(function() {
  'use strict';
  var kSchemes = ['%1:', '%2:'];
  if (kSchemes.indexOf(window.location.protocol) < 0 || typeof window.GetPerfTests === 'function')
    return;
  var kIterations = %3;
  var sink;

  function clock() {
    return typeof performance !== 'undefined' ? performance.now() : Date.now();
  }
  function test(prepare, operation) {
    return function(iterations) {
      var state = prepare ? prepare() : null;
      var start = clock();
      for (var i = 0; i < iterations; ++i)
        operation(state);
      return Math.floor(clock() - start);
    };
  }
  function handler() {
    return true;
  }
  function makeFunction() {
    return function name() { return handler.apply(this, arguments); };
  }
  function withAccessor() {
    var store = {};
    return Object.create(Object.prototype, {
      name: {
        get: function() { return store.name; },
        set: function(value) { store.name = value; },
        enumerable: true
      }
    });
  }

  var tests = [
    ['V8NullCreate', test(null, function() { sink = null; })],
    ['V8BoolCreate', test(null, function() { sink = Boolean(true); })],
    ['V8IntCreate', test(null, function() { sink = -5 | 0; })],
    ['V8UIntCreate', test(null, function() { sink = 10 >>> 0; })],
    ['V8DoubleCreate', test(null, function() { sink = Number(12.432); })],
    ['V8DateCreate', test(null, function() { sink = new Date(Date.UTC(2012, 0, 1, 0, 0, 0, 0)); })],
    ['V8StringCreate', test(null, function() { sink = String('test string'); })],
    ['V8ArrayCreate', test(null, function() { sink = new Array(1); })],
    ['V8ArraySetValue', test(function() { return new Array(1); }, function(a) { a[0] = true; })],
    ['V8ArrayGetValue', test(function() { var a = new Array(1); a[0] = true; return a; },
                             function(a) { sink = a[0]; })],
    ['V8FunctionCreate', test(null, function() { sink = makeFunction(); })],
    ['V8FunctionExecute', test(makeFunction, function(f) { sink = f(); })],
    ['V8FunctionExecuteWithContext', test(makeFunction, function(f) { sink = f.call(window); })],
    ['V8ObjectCreate', test(null, function() { sink = {}; })],
    ['V8ObjectCreateWithAccessor', test(null, function() { sink = withAccessor(); })],
    ['V8ObjectSetValue', test(function() { return {}; }, function(o) { o.name = true; })],
    ['V8ObjectGetValue', test(function() { return {name: true}; }, function(o) { sink = o.name; })],
    ['V8ObjectSetValueWithAccessor', test(withAccessor, function(o) { o.name = true; })],
    ['V8ObjectGetValueWithAccessor', test(function() { var o = withAccessor(); o.name = true; return o; },
                                          function(o) { sink = o.name; })],
    ['V8ContextEnterExit', test(null, function() { sink = (function() { return this; }).call(window); })],
    ['V8ContextEval', test(null, function() { sink = (0, eval)('var i = 0;'); })]
  ];

  function fail(message) {
    throw new Error(message);
  }

  window.GetPerfTests = function GetPerfTests() {
    var list = [];
    for (var i = 0; i < tests.length; ++i)
      list.push([tests[i][0], kIterations]);
    return list;
  };

  window.RunPerfTest = function RunPerfTest(name) {
    if (arguments.length !== 1 || typeof name !== 'string')
      fail('Invalid function parameters');
    for (var i = 0; i < tests.length; ++i) {
      if (tests[i][0] === name)
        return tests[i][1](kIterations);
    }
    fail('Unknown test: ' + name);
  };

  window.PerfTestReturnValue = function PerfTestReturnValue(type) {
    if (arguments.length === 0)
      return 1;
    if (arguments.length !== 1 || typeof type !== 'number' || Math.floor(type) !== type)
      fail('Invalid function parameters');
    switch (type) {
    case 0: return undefined;
    case 1: return null;
    case 2: return true;
    case 3: return 1;
    case 4: return 1 >>> 0;
    case 5: return 1.234;
    case 6: return new Date();
    case 7: return 'Hello, world!';
    case 8: return {};
    case 9: return new Array(8);
    case 10: fail('Not implemented');
    }
    fail('Not supported');
  };
})();
)JS";

}  // namespace

// Fills the markers in order. The two-string arg replaces %1 and %2 with the scheme names, and the
// script appends ':' to each so they match location.protocol. The integer arg then fills the
// lowest marker left, %3, with kPerfTestIterations, so each test loops 100000 times. With the two
// arg calls swapped, the count would land in %1.
QString PerfTestScriptSource()
{
    return QString::fromLatin1(kPerfTestScript)
        .arg(QString::fromLatin1(kTestScheme), QString::fromLatin1(kInternalScheme))
        .arg(kPerfTestIterations);
}

// Returns the same single script for every call; the application pointer is not used.
QList<QWebEngineScript> CPerfTestRenderDelegate::GetContextScripts(CCefApplication* application)
{
    (void)application;
    QWebEngineScript script;
    script.setName(QStringLiteral("kst-perf-tests"));
    script.setSourceCode(PerfTestScriptSource());
    // The test pages call them from their own scripts.
    script.setWorldId(QWebEngineScript::MainWorld);
    // Injected at document creation so the three functions exist before any of the page's own
    // scripts run and call them.
    script.setInjectionPoint(QWebEngineScript::DocumentCreation);
    // Sub-frames get the script too; frames of other schemes are passed over by the script's own
    // protocol check, not here.
    script.setRunsOnSubFrames(true);
    return {script};
}

void RegisterPerfTestDelegate(CRenderDelegateSet& delegates)
{
    // The set takes ownership of the new delegate through the unique_ptr.
    delegates.push_back(std::make_unique<CPerfTestRenderDelegate>());
}
