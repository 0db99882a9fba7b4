// The result page: one HTML text that shows a page's result document in the evaluation pane's
// result browser. It is put together from fixed pieces, the result style sheet and script
// (embedded resources), the show list of the check-item settings, the result JSON and one capture
// list per manual-only check item. A page without a result gives its status text instead.
//
// The capture list is also what a capture-section refresh hands the page:
//   ":imgs=<n>;" then per capture i ":img<i>=<w>/<h>/<number>/<base64 length>/<selection>/<desc>;
//   :img<i>data=<PNG base64>;" (desc: Base64 of the description's UTF-8 with "/" written "_").
#pragma once

#include <string>
#include <vector>

#include "evaluation/pagemodel.h"
#include "foundation/arrays.h"
#include "foundation/text.h"

class CCheckItemRow;

// Makes sure a capture's PNG bytes are in memory (reading them from the project archive when
// needed); true when the capture holds bytes afterwards.
class ICaptureImageLoader {
public:
    virtual ~ICaptureImageLoader() = default;
    virtual bool LoadImage(CPageCapture& capture) = 0;
};

// The text of a Preview cell whose picture the result page leaves out.
constexpr unsigned kIdsPictureLeftOut = 4217;

// What a built result page did not take whole into its copy of the result, each cell as its JSON
// string stands in the result: the long cells (resultpolicy.h) of Preview columns that show no
// picture, and those past the page's total of long cells. In its place the page holds the text
// kIdsPictureLeftOut (a picture) or the cell's first kLongCellHeadChars characters and "…" (a
// text), followed by "<!--kst-cut:<token>:<n>-->" (a comment, hidden in every cell); the token is
// new per build and stands in the page's script as KstCutToken.
struct CResultPageCuts {
    std::u16string token;
    std::vector<std::u16string> cells;
    void Clear()
    {
        token.clear();
        cells.clear();
    }
};

// Puts the cells back into a result JSON that the page of these cuts gave back (in place;
// unchanged when it holds no placeholder): each string value that ends with a placeholder of the
// cuts' token is the cell. Text shaped like a placeholder of another token is the page's text.
// False, json unchanged, when the cuts' token stands where no build put it (a member name, an
// unknown number, more text after the placeholder), or in a text that is no valid JSON: such a
// text must not be stored. Cuts without a token take every text as it is.
bool RestoreResultPageCuts(const CResultPageCuts& cuts, CWideText& json);

// What the builder needs beyond the page.
struct CResultPageContext {
    // The check-item settings root; its children give the show list in row order (none: empty).
    const CCheckItemRow* itemSettings = nullptr;
    // Who is told when the re-parse applies the score text (see CPageRecord::SetScores).
    WorkViewId view = kNoWorkView;
    IPageModelNotify* frame = nullptr;
    // Loads capture bytes; without one each capture loads its own (CPageCapture::LoadImage).
    ICaptureImageLoader* images = nullptr;
    // Gets what the page leaves out (cleared first); without it the left-out cells are not kept.
    CResultPageCuts* cuts = nullptr;
};

// Appends the capture list of one check item: element 0 ":imgs=%d;" (filled last), then for each
// item capture of the page with that key (case-sensitive) whose bytes can be had, its cell and,
// as a further element, its PNG's Base64 text followed by ";". False when memory runs out.
bool AppendCaptureList(CPageRecord& page, CTextArray& parts, const char16_t* key,
                       ICaptureImageLoader* images = nullptr);
// The same joined into one text.
bool FormatCaptureList(CPageRecord& page, const char16_t* key, CWideText& out,
                       ICaptureImageLoader* images = nullptr);

// The result JSON as it may stand inside the page's script element: "<" written \u003c and
// U+2028 / U+2029 written \u2028 / \u2029 (all inside strings, so the value is the same; "/" is
// kept). A text that is not one valid JSON value gives "null": it is never run as script.
// False when memory runs out.
bool EscapeResultJsonForScript(const char16_t* json, CWideText& out);

// Builds the page's result page into out. With reparse, the score text cut out of json is
// applied to the page first (one that begins with "-" clears the scores). A page whose state is
// negative, or an empty json, gives the page's status text. False (out emptied) when memory runs
// out.
bool BuildResultPage(CPageRecord& page, bool reparse, const char16_t* json, const CResultPageContext& context,
                     CWideText& out);

// The embedded style sheet and script of the result page (UTF-16, decoded once, UI thread).
const CWideText& GetResultStyleSheet();
const CWideText& GetResultScript();
