// The scripts the layer injects into every frame of a browser's pages.
#pragma once

#include <QString>

// Name of the bridge object on the web channel.
inline constexpr const char kBridgeObjectName[] = "kstBridge";

// The query functions (cefQuery / cefQueryCancel), the sub-frame relay and the focus report, with
// the web channel's client library, as one script for the script world of a browser. secret is
// the browser's own random key that the relay messages carry.
QString BuildBridgeScript(const QString& secret);

// A fresh random key (32 hex digits).
QString MakeBridgeSecret();
