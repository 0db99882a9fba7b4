/*
 * Tests the check-item row tree. BuildChildren fills a root with one child row per top-level
 * catalogue entry. FormatHiddenStates and FormatSelStates write the children's flags as
 * ":key=value;" text, and ParseStates reads such text back into either the hidden flag or the
 * selection, chosen by a kind character. CCheckItemRowStates and SaveOrRestoreStates carry those
 * flags between roots or across an edit. The fixture builds the children in SetUp, so each test
 * starts with every selection at -1 and every hidden flag at 0.
 */
#include <gtest/gtest.h>

#include <string>

#include "evaluation/itemrows.h"

namespace {

// Converting to std::u16string lets EXPECT_EQ compare with u"" literals and print both sides when
// a check fails.
std::u16string Str(const CWideText& text)
{
    return text.Get();
}

class CheckItemRows : public ::testing::Test {
protected:
    // SetUp runs before each test body, so the children exist before AltText and Subtitle
    // dereference GetItem.
    void SetUp() override { m_root.BuildChildren(); }

    // Neither accessor checks its pointer; both rely on children 0 and 1 being altText and
    // subtitle, which the first test asserts.
    CCheckItemRow& AltText() { return *m_root.GetItem(0); }
    CCheckItemRow& Subtitle() { return *m_root.GetItem(1); }

    CCheckItemRow m_root;
};

}  // namespace

TEST_F(CheckItemRows, BuildChildren_makesOneRowPerTopLevelItem)
{
    ASSERT_EQ(m_root.GetItemCount(), kCheckItemTopLevel);
    EXPECT_TRUE(m_root.IsExpanded());
    EXPECT_NE(m_root.m_flags & CTreeListRow::kRowShown, 0u);
    EXPECT_EQ(m_root.m_entry, nullptr);
    EXPECT_EQ(Str(AltText().m_entry->SectID), u"altText");
    EXPECT_EQ(Str(Subtitle().m_entry->SectID), u"subtitle");
    EXPECT_EQ(Str(m_root.GetItem(23)->m_entry->SectID), u"webappkst");
    for (int i = 0; i < m_root.GetItemCount(); ++i) {
        EXPECT_TRUE(m_root.GetItem(i)->m_entry->IsTopLevel());
        EXPECT_EQ(m_root.GetItem(i)->m_selection, -1);
        EXPECT_EQ(m_root.GetItem(i)->m_hidden, 0);
        EXPECT_EQ(m_root.GetItem(i)->m_parent, &m_root);
    }

    // Rebuilding throws the old children away, so the flag set here does not reach the new altText
    // row, which starts at 0 again.
    AltText().m_hidden = 1;
    m_root.BuildChildren();  // replaces the rows
    EXPECT_EQ(m_root.GetItemCount(), kCheckItemTopLevel);
    EXPECT_EQ(AltText().m_hidden, 0);
}

TEST_F(CheckItemRows, StateTexts_listOnlyValuesInRange)
{
    // A root without children writes nothing, and the call still empties a text that held "old"
    // before.
    CCheckItemRow empty;
    CWideText text(u"old");
    empty.FormatHiddenStates(text);
    EXPECT_TRUE(text.IsEmpty());

    m_root.FormatSelStates(text);
    EXPECT_TRUE(text.IsEmpty());  // every selection unset

    AltText().m_hidden = 1;
    m_root.FormatHiddenStates(text);
    std::u16string hidden = Str(text);
    EXPECT_EQ(hidden.rfind(u":altText=1;:subtitle=0;:grayscale=0;", 0), 0u);
    // The webappkst token is 13 characters long, so this checks that it is the last token of the
    // text.
    EXPECT_EQ(hidden.size() - hidden.rfind(u":webappkst=0;"), 13u);

    AltText().m_selection = 2;
    Subtitle().m_selection = 3;  // out of range: left out
    m_root.GetItem(2)->m_selection = 0;
    m_root.FormatSelStates(text);
    EXPECT_EQ(Str(text), u":altText=2;:grayscale=0;");

    // Hidden values only run from 0 to 1, so a value of 5 drops child 3's token entirely rather
    // than writing it.
    m_root.GetItem(3)->m_hidden = 5;
    m_root.FormatHiddenStates(text);
    EXPECT_EQ(Str(text).find(u":clearInst="), std::u16string::npos);
}

TEST_F(CheckItemRows, ParseStates_appliesWellFormedTokensInRange)
{
    // Kind '$' targets the hidden flag and '"' targets the selection; any other kind changes
    // neither.
    struct Case {
        const char16_t* text;
        char16_t kind;
        int altText;   // value of altText's field afterwards (start: 1)
        int subtitle;  // value of subtitle's field afterwards (start: 1)
    };
    const Case cases[] = {
        {u":altText=0;:subtitle=2;", u'$', 0, 1},     // 2 is no hidden flag
        {u":altText=0;:subtitle=2;", u'"', 0, 2},
        {u":altText=0x;", u'$', 1, 1},                // the digits must end at the ";"
        {u":altText=;", u'$', 0, 1},                  // no digits read as 0
        {u":altText=0", u'$', 1, 1},                  // no ";"
        {u":altText;", u'$', 1, 1},                   // no "="
        {u":ALTTEXT=0;", u'$', 1, 1},                 // keys are case-sensitive
        {u":altText=-1;", u'"', 1, 1},                // a sign is no digit
        {u":altText=4294967296;", u'$', 1, 1},        // 2^32 must not wrap to 0
        {u":altText=4294967298;", u'"', 1, 1},        // nor 2^32 + 2 to 2
        {u":altText=99999999999999999999999;", u'"', 1, 1},
        {u":altText=2147483648;", u'"', 1, 1},
        {u"altText=0;", u'$', 0, 1},                  // the piece before the first ":" counts too
        {u":altText=0;junk:subtitle=0;tail", u'$', 0, 0},  // after the ";" nothing matters
        {u": altText=0; :subtitle=0;", u'$', 0, 0},   // tokens are trimmed
        {u":nosuch=0;:subtitle=0;", u'$', 1, 0},
        {u":altText=0;", u'x', 1, 1},                 // unknown kind
        {u"", u'$', 1, 1},
        {nullptr, u'$', 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(&c - cases);
        // Every child starts each case at 1 in both fields, so a case that writes 0 shows up and a
        // rejected token leaves 1 behind.
        for (int i = 0; i < m_root.GetItemCount(); ++i)
            m_root.GetItem(i)->m_hidden = m_root.GetItem(i)->m_selection = 1;
        m_root.ParseStates(c.text, c.kind);
        // Only the field named by the kind may change; the other field must stay at 1.
        if (c.kind == u'"') {
            EXPECT_EQ(AltText().m_selection, c.altText);
            EXPECT_EQ(Subtitle().m_selection, c.subtitle);
            EXPECT_EQ(AltText().m_hidden, 1);
        } else {
            EXPECT_EQ(AltText().m_hidden, c.altText);
            EXPECT_EQ(Subtitle().m_hidden, c.subtitle);
            EXPECT_EQ(AltText().m_selection, 1);
        }
    }
}

TEST_F(CheckItemRows, HiddenText_roundTripsThroughTheOptionsHook)
{
    AltText().m_hidden = 1;
    m_root.GetItem(20)->m_hidden = 1;
    // BuildHiddens writes the hidden text of m_root. Every selection is still -1, so BuildSels
    // gives an empty text.
    CCheckItemRowStates states(m_root);
    CWideText hiddens, sels;
    states.BuildHiddens(hiddens);
    states.BuildSels(sels);
    EXPECT_TRUE(sels.IsEmpty());

    CCheckItemRow other;
    other.BuildChildren();
    CCheckItemRowStates otherStates(other);
    // ApplyHiddens sets only hidden flags on the other root, so its selections stay at the -1 that
    // BuildChildren gave them.
    otherStates.ApplyHiddens(hiddens);
    CWideText again;
    other.FormatHiddenStates(again);
    EXPECT_EQ(Str(again), Str(hiddens));
    EXPECT_EQ(other.GetItem(20)->m_hidden, 1);
    EXPECT_EQ(other.GetItem(0)->m_selection, -1);
}

TEST_F(CheckItemRows, SaveChangeRestore_bringsTheOldFlagsBack)
{
    AltText().m_hidden = 1;
    // Saving takes a snapshot of every child's hidden flag and selection. IsHiddenChanged compares
    // the current hidden flags with that snapshot.
    m_root.SaveOrRestoreStates(true);
    EXPECT_FALSE(m_root.IsHiddenChanged());

    AltText().m_hidden = 0;
    Subtitle().m_selection = 2;
    EXPECT_TRUE(m_root.IsHiddenChanged());

    // Restoring brings back both fields as they were at the save, so subtitle's selection returns
    // to -1.
    m_root.SaveOrRestoreStates(false);
    EXPECT_EQ(AltText().m_hidden, 1);
    EXPECT_EQ(Subtitle().m_selection, -1);
    EXPECT_FALSE(m_root.IsHiddenChanged());

    // A selection change alone is no hidden change.
    Subtitle().m_selection = 1;
    EXPECT_FALSE(m_root.IsHiddenChanged());
}

TEST_F(CheckItemRows, FormatItemSettings_writesSelectionAndHiddenPerItem)
{
    Subtitle().m_hidden = 1;
    AltText().m_selection = 7;  // any other value is written as -1
    CNarrowText settings;
    ASSERT_TRUE(m_root.FormatItemSettings(settings));
    std::string text = settings.Get();
    EXPECT_EQ(text.rfind(":altText=-1,0;:subtitle=-1,1;:grayscale=-1,0;", 0), 0u);
    EXPECT_EQ(text.size() - text.rfind(":webappkst=-1,0;"), 16u);
}
