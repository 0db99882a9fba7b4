// The auditor's marks in a stored result: the judgements (O, △, X) set by hand on the result page
// of a saved page. A marked record carries the member "marked" (true) beside its seltype. The
// sections of the capture items are left out: their marks live with the captures.
#pragma once

#include "foundation/text.h"

class CPageRecord;
class ICaptureImageLoader;

// The member a record carries once its judgement was set by hand.
constexpr const char16_t* kRecordMarkedMember = u"marked";

// The marked records of a result JSON (length < 0: up to the terminator); 0 for a text that does
// not parse.
int CountResultMarks(const char16_t* json, int length = -1);

// Gives each record of newJson that stands for a marked finding of oldJson (same section, same
// element path, same contents) that mark, and the score text of the sections it changed follows.
// When newJson names its main document by ownAddress (the page's own), the old result's main
// document is taken as that document whatever address it was named by then (an address a step
// inside the document showed, say). The number of marks carried; newJson is left as it was when
// none is (or either text does not parse).
int CarryResultMarks(const char16_t* oldJson, int oldLength, CWideText& newJson, const char16_t* ownAddress = nullptr);

// Gives each capture section of json the records of the page's item captures of that item, as
// the result page puts them when it shows the result (their pictures left out, their marks as
// set), and the score text of those sections follows: a re-check that keeps the captures keeps
// their judgements. The number of records put; json is left as it was when none is (no capture
// whose picture can be had, or a text that does not parse).
int PutCaptureRecords(CPageRecord& page, CWideText& json, ICaptureImageLoader* images = nullptr);
