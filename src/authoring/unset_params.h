#pragma once
#include <span>

namespace sp {

// A parameter whose 0 silences a machine or colours it strongly, and the value
// that sounds neutral instead. A parameter that nothing in a source sets stays
// 0 for the whole song; the compiler warns about these.
struct UnsetRule {
  int type;
  const char* param;
  // Warn only when every group of these is set (to a value other than 0) at
  // some tick: groups are separated by spaces, alternatives within a group by
  // '|' ("filterType filterAttack|filterSustain"). Null: always.
  const char* needs;
  // Do not warn when any of these (separated by spaces) is set. Null: none.
  const char* unless;
  const char* zero;     // what 0 does: "0 mutes the dry signal"
  const char* neutral;  // the cell to write instead: "254"
  const char* result;   // what that gives: "the dry signal at full level"
};

// The rules of every machine type, in parameter order.
std::span<const UnsetRule> unsetRules();

}  // namespace sp
