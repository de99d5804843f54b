#include <X11/keysym.h>

#include <utility>

#include "recording/input_port.h"

namespace fw::recording {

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
  // Letters and digits by their unshifted keysym.
  static constexpr std::uint16_t letters[26] = {0,  11, 8,  2,  14, 3,  5,  4,  34, 38, 40, 37, 46,
                                                45, 31, 35, 12, 15, 1,  17, 32, 9,  13, 7,  16, 6};
  static constexpr std::uint16_t digits[10] = {29, 18, 19, 20, 21, 23, 22, 26, 28, 25};
  if (keysym >= XK_a && keysym <= XK_z) return letters[keysym - XK_a];
  if (keysym >= XK_A && keysym <= XK_Z) return letters[keysym - XK_A];
  if (keysym >= XK_0 && keysym <= XK_9) return digits[keysym - XK_0];
  static constexpr std::pair<unsigned long, std::uint16_t> keys[] = {
      {XK_equal, 24},      {XK_minus, 27},      {XK_bracketright, 30}, {XK_bracketleft, 33}, {XK_Return, 36},
      {XK_apostrophe, 39}, {XK_semicolon, 41},  {XK_backslash, 42},    {XK_comma, 43},       {XK_slash, 44},
      {XK_period, 47},     {XK_Tab, 48},        {XK_space, 49},        {XK_grave, 50},       {XK_BackSpace, 51},
      {XK_Escape, 53},     {XK_Super_R, 54},    {XK_Super_L, 55},      {XK_Shift_L, 56},     {XK_Caps_Lock, 57},
      {XK_Alt_L, 58},      {XK_Control_L, 59},  {XK_Shift_R, 60},      {XK_Alt_R, 61},       {XK_Control_R, 62},
      {XK_KP_Decimal, 65}, {XK_KP_Multiply, 67}, {XK_KP_Add, 69},      {XK_Num_Lock, 71},    {XK_KP_Divide, 75},
      {XK_KP_Enter, 76},   {XK_KP_Subtract, 78}, {XK_KP_Equal, 81},    {XK_KP_0, 82},        {XK_KP_1, 83},
      {XK_KP_2, 84},       {XK_KP_3, 85},       {XK_KP_4, 86},         {XK_KP_5, 87},        {XK_KP_6, 88},
      {XK_KP_7, 89},       {XK_KP_8, 91},       {XK_KP_9, 92},         {XK_F5, 96},          {XK_F6, 97},
      {XK_F7, 98},         {XK_F3, 99},         {XK_F8, 100},          {XK_F9, 101},         {XK_F11, 103},
      {XK_F13, 105},       {XK_F14, 107},       {XK_F10, 109},         {XK_F12, 111},        {XK_F15, 113},
      {XK_Insert, 114},    {XK_Home, 115},      {XK_Prior, 116},       {XK_Delete, 117},     {XK_F4, 118},
      {XK_End, 119},       {XK_F2, 120},        {XK_Next, 121},        {XK_F1, 122},         {XK_Left, 123},
      {XK_Right, 124},     {XK_Down, 125},      {XK_Up, 126},
  };
  for (const auto& [sym, code] : keys) {
    if (sym == keysym) return code;
  }
  return std::nullopt;
}

}  // namespace fw::recording
