/*
 * Checks string-table parsing and resource lookup on a small in-memory module, plus one
 * main-module string reached through a null module pointer.
 */
#include <gtest/gtest.h>

#include <string>

#include "foundation/resource.h"

namespace {

// One table covers a comment line, a backslash-n escape, a CRLF ending, a UTF-8 value and a line
// with no tab.
const unsigned char kTable[] = "# comment\n7\tone\\ntwo\r\n8\t\xED\x95\x9C\n9\n";
// sizeof minus one leaves out the array's terminator; the HTML entry counts only 3 of the same
// bytes.
const CResourceEntry kEntries[] = {{u"KO", u"STRINGS", kTable, sizeof(kTable) - 1, 0},
                                   {u"page.html", u"HTML", kTable, 3, 0}};
const CResourceModule kModule = {"test", kEntries, 2};

}  // namespace

TEST(StringTable, ParsesIdsEscapesAndUtf8)
{
    EXPECT_EQ(std::u16string(FindStringResource(&kModule, 7)), u"one\ntwo");
    EXPECT_EQ(std::u16string(FindStringResource(&kModule, 8)), u"\uD55C");
    EXPECT_EQ(FindStringResource(&kModule, 9), nullptr);  // a line without a tab is no entry
    EXPECT_EQ(FindStringResource(&kModule, 1), nullptr);
}

TEST(StringTable, MainModuleHoldsTheProgramsTexts)
{
    const char16_t* text = FindStringResource(nullptr, 4335);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(std::u16string(text), u"보고서 보관 폴더");
}

TEST(Resources, FindByNameAndTypeIgnoringCase)
{
    const CResourceEntry* e = FindResourceEntry(&kModule, u"PAGE.HTML", u"html");
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->size, 3u);
    EXPECT_EQ(FindResourceEntry(&kModule, u"page.html", u"PNG"), nullptr);
}
