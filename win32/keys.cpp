// Key symbols to Windows' virtual-key codes: letters, digits and function keys by range,
// the rest from a table.
#include <X11/keysym.h>

#include "host.h"

namespace win32 {
namespace {

// Translates an X key symbol to the one-byte code Windows gives the key. VirtualKey computes codes
// for contiguous ranges first and scans the table only for what is left, so an entry for a symbol
// inside a range would never be reached.
struct KeyMapping {
    KeySym keysym;
    BYTE vk;
};
// Left and right Shift share 0x10. Punctuation is listed by its unshifted symbol only, so XK_colon
// yields 0.
const KeyMapping KEY_TABLE[] = {
    {XK_BackSpace, 0x08},  {XK_Tab, 0x09},         {XK_Return, 0x0D},     {XK_KP_Enter, 0x0D},
    {XK_Shift_L, 0x10},    {XK_Shift_R, 0x10},     {XK_Control_L, 0x11},  {XK_Control_R, 0x11},
    {XK_Alt_L, 0x12},      {XK_Alt_R, 0x12},       {XK_Pause, 0x13},      {XK_Caps_Lock, 0x14},
    {XK_Escape, 0x1B},     {XK_space, 0x20},       {XK_Prior, 0x21},      {XK_Next, 0x22},
    {XK_End, 0x23},        {XK_Home, 0x24},        {XK_Left, 0x25},       {XK_Up, 0x26},
    {XK_Right, 0x27},      {XK_Down, 0x28},        {XK_Insert, 0x2D},     {XK_Delete, 0x2E},
    {XK_Super_L, 0x5B},    {XK_Super_R, 0x5C},     {XK_Menu, 0x5D},       {XK_KP_Multiply, 0x6A},
    {XK_KP_Add, 0x6B},     {XK_KP_Subtract, 0x6D}, {XK_KP_Decimal, 0x6E}, {XK_KP_Divide, 0x6F},
    {XK_Num_Lock, 0x90},   {XK_Scroll_Lock, 0x91}, {XK_semicolon, 0xBA},  {XK_equal, 0xBB},
    {XK_comma, 0xBC},      {XK_minus, 0xBD},       {XK_period, 0xBE},     {XK_slash, 0xBF},
    {XK_grave, 0xC0},      {XK_bracketleft, 0xDB}, {XK_backslash, 0xDC},  {XK_bracketright, 0xDD},
    {XK_apostrophe, 0xDE},
};

}  // namespace

BYTE VirtualKey(KeySym sym) {
    // Codes name keys, not characters, so both cases give the capital: XK_c becomes 0x43.
    if (sym >= XK_a && sym <= XK_z) return static_cast<BYTE>('A' + (sym - XK_a));
    if (sym >= XK_A && sym <= XK_Z) return static_cast<BYTE>(sym);
    if (sym >= XK_0 && sym <= XK_9) return static_cast<BYTE>(sym);
    // XK_KP_7 becomes 0x67, distinct from the main row's 0x37.
    if (sym >= XK_KP_0 && sym <= XK_KP_9) return static_cast<BYTE>(0x60 + (sym - XK_KP_0));
    // XK_F4 becomes 0x73, which is VK_F4.
    if (sym >= XK_F1 && sym <= XK_F24) return static_cast<BYTE>(0x70 + (sym - XK_F1));
    for (const KeyMapping &k : KEY_TABLE)
        if (k.keysym == sym) return k.vk;
    return 0;
}

}  // namespace win32
