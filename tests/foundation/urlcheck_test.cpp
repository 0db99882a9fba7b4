/*
 * Table-driven tests of CheckWebAddress, which checks a web address in place and returns 0 when it
 * is accepted or a non-zero code otherwise. When asked, it also rewrites the address into a
 * normalised form. Each row gives the address, whether to normalise, the scheme assumed when none
 * is written, whether to drop the fragment, and whether to reject excluded file extensions. A
 * second test feeds every accepted, normalised result back in to show the form no longer changes.
 * A third test pins down the shared excluded-extension list.
 */
#include <gtest/gtest.h>

#include <string>

#include "foundation/urlcheck.h"
#include "foundation/urlparts.h"

namespace {

// One row holds the inputs to CheckWebAddress, the code it must return and the text the address
// must hold afterwards; every rejected row expects the address unchanged.
struct CheckCase {
    const char16_t* address;
    bool normalise;
    int defaultScheme;
    bool dropFragment;
    bool checkExtension;
    int result;
    const char16_t* expected;  // the address afterwards
};

const int H = kSchemeHttp;
const int N = kNoDefaultScheme;

// Spaces around a port are removed, IPv6 hosts are lowercased inside their kept brackets, '.' path
// segments collapse, and the fragment goes only when dropFragment is set. The '.PDF' rows fail
// with 4 only while the extension check is on, whether or not they are normalised.
const CheckCase kCheckCases[] = {
    {u"https://example.com", true, H, false, false, 0, u"https://example.com/"},
    {u"example.com/a", true, H, false, false, 0, u"http://example.com/a"},
    {u"localhost:8080", true, H, false, false, 0, u"http://localhost:8080/"},
    {u"HTTP://WWW.Example.COM/Path", true, H, false, false, 0, u"http://www.example.com/Path"},
    {u"http://h: 8080 /x", true, H, false, false, 0, u"http://h:8080/x"},
    {u"http://[::1]:8080/", true, H, false, false, 0, u"http://[::1]:8080/"},
    {u"[::1]:8080", true, H, false, false, 0, u"http://[::1]:8080/"},
    {u"HTTP://[2001:DB8::1]/A", true, H, false, false, 0, u"http://[2001:db8::1]/A"},
    {u"http://[::1]", false, H, false, false, 0, u"http://[::1]"},
    {u"http://[::zz]/", true, H, false, false, 2, u"http://[::zz]/"},
    {u"ftp://h/", true, H, false, false, 1, u"ftp://h/"},
    {u"mailto:a@b", true, H, false, false, 1, u"mailto:a@b"},
    {u"example.com/a", true, N, false, false, 1, u"example.com/a"},
    {u"http://a@b@c/", true, H, false, false, 1, u"http://a@b@c/"},
    {u"http://h:99999/", true, H, false, false, 2, u"http://h:99999/"},
    {u"http://bad host/", true, H, false, false, 2, u"http://bad host/"},
    {u"http://", true, H, false, false, 2, u"http://"},
    {u"http://u:p@h/", true, H, false, false, 3, u"http://u:p@h/"},
    {u"http://u@h/", false, H, false, false, 3, u"http://u@h/"},
    {u"http://h?x", true, H, false, false, 3, u"http://h?x"},
    {u"http://h#x", true, H, true, false, 3, u"http://h#x"},
    {u"http://h/?x", true, H, false, false, 0, u"http://h/?x"},
    {u"http://h/a/b.PDF", true, H, false, true, 4, u"http://h/a/b.PDF"},
    {u"http://h/a/b.PDF", false, H, false, true, 4, u"http://h/a/b.PDF"},
    {u"http://h/a/b.PDF", true, H, false, false, 0, u"http://h/a/b.PDF"},
    {u"http://h/a.b/c", true, H, false, true, 0, u"http://h/a.b/c"},
    {u"http://h/page.html?f=x.zip", true, H, false, true, 0, u"http://h/page.html?f=x.zip"},
    {u"http://h/a/./././b", true, H, false, false, 0, u"http://h/a/b"},
    {u"http://h/a/.b", true, H, false, false, 0, u"http://h/a/.b"},
    {u"http://h/a/./b", false, H, false, false, 0, u"http://h/a/./b"},
    {u"http://h/p?q#f", true, H, true, false, 0, u"http://h/p?q"},
    {u"http://h/p?q#f", true, H, false, false, 0, u"http://h/p?q#f"},
    {u"http://h/p#x?y", true, H, true, false, 0, u"http://h/p"},
    // The address behind an embedded one survives normalisation.
    {u"http://h/go/http://x/y", true, H, false, false, 0, u"http://h/go/http://x/y"},
    {u"http://h/go/http://x/y#f", true, H, true, false, 0, u"http://h/go/http://x/y"},
};

}  // namespace

TEST(CheckWebAddress, ResultsAndNormalisedFormsAsTabled)
{
    for (const CheckCase& c : kCheckCases) {
        // The row index, taken by pointer difference, labels any failure.
        SCOPED_TRACE(::testing::Message() << "case #" << (&c - kCheckCases));
        CWideText address(c.address);
        EXPECT_EQ(CheckWebAddress(address, c.normalise, c.defaultScheme, c.dropFragment, c.checkExtension), c.result);
        EXPECT_EQ(std::u16string(address.Get()), c.expected);
    }
}

TEST(CheckWebAddress, NormalisedFormIsStable)
{
    for (const CheckCase& c : kCheckCases) {
        // Only accepted rows that were normalised have a canonical form to check again.
        if (c.result != 0 || !c.normalise)
            continue;
        SCOPED_TRACE(::testing::Message() << "case #" << (&c - kCheckCases));
        CWideText address(c.expected);
        // With no default scheme, the normalised text must already carry its scheme. The extension
        // check is off, since only the form is being tested.
        EXPECT_EQ(CheckWebAddress(address, true, kNoDefaultScheme, c.dropFragment, false), 0);
        EXPECT_EQ(std::u16string(address.Get()), c.expected);
    }
}

TEST(CheckWebAddress, ExcludedExtensionsAreDistinctInTextOrder)
{
    const CTextArray& list = GetExcludedExtensions();
    ASSERT_EQ(list.GetCount(), 48);
    EXPECT_EQ(std::u16string(list[0].Get()), u".jpg");
    EXPECT_EQ(std::u16string(list[47].Get()), u".xlsx");
    // Counting matches of '.mp3' checks that an extension named twice was kept once.
    int mp3 = 0;
    for (const CWideText& entry : list)
        mp3 += entry.Compare(u".mp3") == 0 ? 1 : 0;
    EXPECT_EQ(mp3, 1);
    // Both calls return the same object, so the list is built once and shared rather than made per
    // call.
    EXPECT_EQ(&GetExcludedExtensions(), &list);
}
