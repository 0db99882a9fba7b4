// The content policy of the result page: it runs only its own script elements (they carry the
// page's nonce) and loads nothing but data: images and the preview images of its result (the
// Preview cells of altText and altTextBG, each image by its own address). So markup that slips
// through into the page can neither run nor load anything else.
//
//   default-src 'none'; script-src 'nonce-<nonce>'; style-src 'unsafe-inline';
//   img-src data: <one source per preview address>; base-uri 'none'; form-action 'none'
//
// The policy stays small whatever the page held: an address that is too long, and every image
// past the budget of the sources, gets no source (its preview shows nothing, as the previews
// the policy cannot name).
#pragma once

#include <cstddef>
#include <set>
#include <string>
#include <string_view>
#include <vector>

// An image address longer than this, as the cell holds it, is not read at all (common servers
// refuse request lines past 8 KB, so such an image hardly ever loads anyway).
constexpr size_t kPreviewAddressMaxChars = 8192;
// A source expression longer than this is not written (2,048 characters are the practical
// address limit of browsers and sitemaps; a page's ordinary image addresses stay far below).
constexpr size_t kPreviewSourceMaxChars = 2048;
// All sources of one policy together: their number and their characters (separators included).
constexpr size_t kPreviewSourcesMaxCount = 2000;
constexpr size_t kPreviewSourcesMaxChars = 256 * 1024;
// A result cell longer than this is a long cell: the result page's copy of the result takes long
// cells whole only while their total stays within kResultPageLongCellsMaxChars (in text order);
// a Preview cell that shows no picture is never taken.
constexpr size_t kPreviewCellMaxChars = 2 * kPreviewAddressMaxChars;
// The long cells of one result page together (about 50 inline pictures of 240 KB each).
constexpr size_t kResultPageLongCellsMaxChars = 16 * 1024 * 1024;
// A long text cell past that total shows this many characters of its start (fewer when less of
// the total is left) and an ellipsis.
constexpr size_t kLongCellHeadChars = 4096;

// The source expression that names exactly this image address in a policy: scheme, host, port
// (when not the scheme's own) and path as the engine reads the address (blanks at its ends and
// line breaks dropped, "\" read as "/", dot segments resolved, characters outside the plain set
// percent-encoded), the query and fragment left off (a policy never looks at them). False when
// the address is no http or https address that a policy can name exactly: a host other than
// ASCII letters, digits, hyphens and dots (IPv6, international names), a bad port, a path that
// ends with "/" (a policy reads that as a whole folder); an address longer than
// kPreviewAddressMaxChars or an expression longer than kPreviewSourceMaxChars.
bool ImageSourceExpression(const char16_t* address, size_t length, std::u16string* out);

// The image addresses of a Preview cell's markup as the result page shows them: the src of
// every img element and every url() of every style attribute, character references and CSS
// escapes decoded. Appended in the order found; one longer than kPreviewAddressMaxChars is left
// out (read no further than to its end).
void AppendPreviewAddresses(const char16_t* markup, size_t length, std::vector<std::u16string>* out);
// The same with another limit for the addresses (SIZE_MAX: every address).
void AppendPreviewAddresses(const char16_t* markup, size_t length, size_t maxChars, std::vector<std::u16string>* out);

// True when a Preview cell's markup names a picture the result page can show: an inline picture
// (a data:image/ address of any length) or an address a policy can name (ImageSourceExpression).
bool PreviewCellCanShow(const char16_t* markup, size_t length);

// Collects the preview images of a result as policy sources, each once, in the order found,
// until the next one would pass kPreviewSourcesMaxCount or kPreviewSourcesMaxChars: from then on
// the collection is full and takes nothing more.
class CPreviewSources final {
public:
    // A Preview cell of section sectId (only altText and altTextBG cells show images).
    void AddCell(std::u16string_view sectId, std::u16string_view markup);
    const std::vector<std::u16string>& Get() const { return m_sources; }
    bool IsFull() const { return m_full; }
    // The characters the sources take in a policy (one separator each).
    size_t GetChars() const { return m_chars; }

private:
    std::vector<std::u16string> m_sources;
    std::set<std::u16string> m_seen;
    size_t m_chars = 0;
    bool m_full = false;
};

// The policy text above (only characters that stand in a double-quoted attribute as they are).
std::u16string ResultPagePolicy(const std::u16string& nonce, const std::vector<std::u16string>& sources);

// A new nonce for the page's script elements: 128 random bits as 32 hexadecimal digits.
std::u16string NewScriptNonce();
