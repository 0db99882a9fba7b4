// Commands the lists of checked rows share: moving the checked rows as one block, and copying
// their addresses to the clipboard.
#pragma once

#include <vector>

#include "foundation/text.h"

// The rows of a move are the checked ones; the target is the row they go before (up) or after
// (down). Positions are indexes into the rows that take part (checked[i]: row i is checked).
// Up: the last unchecked row before the first checked one, else the first unchecked row after
// it. Down: the last unchecked row that directly follows a checked one. -1: nothing to move.
int FindMoveTarget(const std::vector<bool>& checked, bool up);
// Whether the move is possible: some checked row has an unchecked row before it (up) or after it
// (down).
bool CanMoveChecked(const std::vector<bool>& checked, bool up);
// The new order after moving the checked rows next to the target (the identity without one).
std::vector<int> MovedOrder(const std::vector<bool>& checked, bool up);
// The new order of all rows when the block rows are taken out and put back, in their order,
// directly before (up) or after (down) row target; rows outside the block keep their order.
std::vector<int> BlockMovedOrder(const std::vector<bool>& block, int target, bool up);

// Lines joined with "\r\n", none after the last.
CWideText JoinLines(const std::vector<const CWideText*>& lines);
// Puts the text on the clipboard; false, after a beep, when the clipboard did not take it.
bool CopyTextToClipboard(const CWideText& text);
