// The scripts the layer injects into every frame of a browser's pages.
#pragma once

#include <QString>

// Name of the bridge object on the web channel.
inline constexpr const char kBridgeObjectName[] = "kstBridge";

// Requests of at least this many UTF-16 units do not travel over the channel (which writes
// and reads them as JSON on both sides): the top frame keeps the text and sends a notice
// (queryHeld), and the host takes the text with one script call in the bridge's world:
//   kTakeHeldFunction(documentToken, key) -> the text, or its pieces (strings, and numbers for
//   lone surrogates), or null when the document or the key is not the one that holds it.
// A key is taken once; a held text goes when its query ends or is cancelled.
inline constexpr int kHeldRequestChars = 64 * 1024;
inline constexpr const char kTakeHeldFunction[] = "__kstTakeHeld";

// The top frame's entry for the sub-frames of its origin, in the bridge's script world.
inline constexpr const char kRelayFunction[] = "__kstRelay";

// The query functions (cefQuery / cefQueryCancel), the sub-frame relay and the focus report, with
// the web channel's client library, as one script for the script world of a browser. secret is
// the browser's own random key that a trusted browser's foreign frames put on their query
// messages (trusted: the script runs in the main world of the program's own pages).
// With testPageQueries the top frame also takes the calls of the test-page script
// (BuildTestPageScript).
QString BuildBridgeScript(const QString& secret, bool trusted, bool testPageQueries = false);

// The query functions for the program's own test pages (top frame at the pseudo host) in the
// page's main world, for browsers whose functions are in the isolated world: the calls travel as
// messages to the bridge of that world. Any other page gets nothing.
QString BuildTestPageScript();

// A fresh random key (32 hex digits).
QString MakeBridgeSecret();
