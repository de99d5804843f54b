/*
 * Two independent lookups around virtual key codes: from a code to its printable label, by a
 * linear scan of a constant table, and from an X keysym to a code, by passing the call on to
 * virtual_keys. The label lookup keeps no mutable state.
 */
#include <utility>

#include "common/virtual_keys.h"
#include "recording/input_port.h"

namespace fw::recording {

// Codes absent from the table, such as 10, 52 or 56, give none. The label points to a string
// literal, so it stays valid and nobody frees it.
std::optional<const char*> key_label(std::uint16_t code) {
  static constexpr std::pair<std::uint16_t, const char*> labels[] = {
      {0, "A"},   {1, "S"},   {2, "D"},   {3, "F"},   {4, "H"},   {5, "G"},   {6, "Z"},    {7, "X"},
      {8, "C"},   {9, "V"},   {11, "B"},  {12, "Q"},  {13, "W"},  {14, "E"},  {15, "R"},   {16, "Y"},
      {17, "T"},  {18, "1"},  {19, "2"},  {20, "3"},  {21, "4"},  {22, "6"},  {23, "5"},   {24, "="},
      {25, "9"},  {26, "7"},  {27, "-"},  {28, "8"},  {29, "0"},  {30, "]"},  {31, "O"},   {32, "U"},
      {33, "["},  {34, "I"},  {35, "P"},  {36, "↩"},  {37, "L"},  {38, "J"},  {39, "'"},   {40, "K"},
      {41, ";"},  {42, "\\"}, {43, ","},  {44, "/"},  {45, "N"},  {46, "M"},  {47, "."},   {48, "⇥"},
      {49, "␣"},  {50, "`"},  {51, "⌫"},  {53, "⎋"},  {96, "F5"}, {97, "F6"}, {98, "F7"},  {99, "F3"},
      {100, "F8"}, {101, "F9"}, {103, "F11"}, {105, "F13"}, {107, "F14"}, {109, "F10"}, {111, "F12"},
      {113, "F15"}, {115, "↖"}, {116, "⇞"}, {117, "⌦"}, {118, "F4"}, {119, "↘"}, {120, "F2"},
      {121, "⇟"}, {122, "F1"}, {123, "←"}, {124, "→"}, {125, "↓"}, {126, "↑"},
  };
  for (const auto& [c, label] : labels) {
    if (c == code) return label;
  }
  return std::nullopt;
}

std::optional<std::uint16_t> virtual_key_for_keysym(unsigned long keysym) {
  return virtual_keys::virtual_key_for_keysym(keysym);
}

}  // namespace fw::recording
