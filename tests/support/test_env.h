// Helpers shared by the tests.
#pragma once

#include <string>

// A private folder made for this test run (removed at its end); HOME and the XDG folders lie
// under it.
const std::string& TestRoot();
