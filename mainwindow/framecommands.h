// The main frame's command rules that need no window: the validator and maker-page addresses,
// the work views' keyboard table and the one table of shortcuts the frame registers, and the
// application looks as Qt styles and palettes.
#pragma once

#include <vector>

#include <QPalette>
#include <QString>

#include "foundation/text.h"
#include "mainwindow/menus.h"

// Command ids of the validators, the maker's pages and the looks.
constexpr unsigned kCmdHtmlValidator = 2005;
constexpr unsigned kCmdCssValidator = 2006;
constexpr unsigned kCmdGuide = 2001;
constexpr unsigned kCmdBatchSave = 2003;
constexpr unsigned kCmdInquiry = 2004;
constexpr unsigned kCmdProductPage = 57671;
constexpr unsigned kCmdProjectSettings = 33784;
constexpr unsigned kCmdProjectOpinion = 33792;
constexpr unsigned kCmdOptions = 33791;
constexpr unsigned kLookFirst = 205;
constexpr unsigned kLookLast = 219;
constexpr unsigned kLookDefault = 205;

// The validator services (settings "HtmlValidatorURL" and "CssValidatorURL" in section "Opts").
// A setting that is missing or not an https address with a host gives the W3C service.
CWideText GetHtmlValidatorService();
CWideText GetCssValidatorService();
// The validator address for a page (id 2005 HTML, 2006 CSS) on the given service; false and
// out emptied when the page address is not http or https or the id is neither.
bool BuildValidatorAddress(unsigned id, const char16_t* service, const char16_t* pageAddress, CWideText& out);
// The agent text the HTML validator is told.
constexpr const char16_t* kValidatorAgentText = u"Validator.nu/LV https://validator.w3.org/services";
// The message shown for a page that is not http or https.
constexpr const char16_t* kValidatorSchemeMessage = u"http://와 https://외의 주소는 검사할 수 없습니다.";

// A page of the maker's site (setting "MakerSite") with path and query; empty when the site is
// not set or not an https address.
CWideText MakerPageAddress(const char16_t* path, const char16_t* query);

// The work views' keyboard table.
const std::vector<CAcceleratorEntry>& WorkViewAccelerators();
// The shortcuts the frame registers: its own table without the edit and help keys (those stay
// with the focused control), then the work views' keys the frame's table does not hold. Each
// key appears once, so no two levels claim the same key; page commands reach the active view
// through the frame's routing.
std::vector<CAcceleratorEntry> FrameShortcutTable();

// The status-bar prompt of a command: its string-table entry up to the line break (empty when
// it has none).
CWideText CommandPrompt(unsigned id);
// Gives every action under widget (menus and toolbars, with their sub-menus) that carries a
// command id its prompt as status tip.
void ApplyCommandPrompts(QWidget* widget);

// The looks: Qt style name and palette of each look id; ids outside 205-219 act as 205.
// 211-214 take the Office 2007 colour style given (215-218).
QString LookStyleName(unsigned look);
QPalette LookPalette(unsigned look, unsigned office2007Style);
