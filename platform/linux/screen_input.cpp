#include "screen_input.hpp"
#include "core/utf8.hpp"
#include "platform/idle.hpp"

#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <thread>
#include <vector>

namespace tovix::platform {

namespace {

using namespace std::chrono_literals;

// Virtual-key numbering to X keysyms (the US layout of the one-character keys).
KeySym keysym_for(std::uint16_t code) {
  if (code >= 'A' && code <= 'Z') return KeySym(XK_a + (code - 'A'));
  if (code >= '0' && code <= '9') return KeySym(XK_0 + (code - '0'));
  if (code >= 0x70 && code <= 0x87) return KeySym(XK_F1 + (code - 0x70));
  switch (code) {
    case 0x08: return XK_BackSpace;
    case 0x09: return XK_Tab;
    case 0x0D: return XK_Return;
    case 0x10: return XK_Shift_L;
    case 0x11: return XK_Control_L;
    case 0x12: return XK_Alt_L;
    case 0x14: return XK_Caps_Lock;
    case 0x1B: return XK_Escape;
    case 0x20: return XK_space;
    case 0x21: return XK_Prior;
    case 0x22: return XK_Next;
    case 0x23: return XK_End;
    case 0x24: return XK_Home;
    case 0x25: return XK_Left;
    case 0x26: return XK_Up;
    case 0x27: return XK_Right;
    case 0x28: return XK_Down;
    case 0x2C: return XK_Print;
    case 0x2D: return XK_Insert;
    case 0x2E: return XK_Delete;
    case 0x5B: return XK_Super_L;
    case 0xBA: return XK_semicolon;
    case 0xBB: return XK_equal;
    case 0xBC: return XK_comma;
    case 0xBD: return XK_minus;
    case 0xBE: return XK_period;
    case 0xBF: return XK_slash;
    case 0xC0: return XK_grave;
    case 0xDB: return XK_bracketleft;
    case 0xDC: return XK_backslash;
    case 0xDD: return XK_bracketright;
    case 0xDE: return XK_apostrophe;
    default: return NoSymbol;
  }
}

// The keysym of one character; NoSymbol for control characters other than tab and return.
KeySym keysym_for_char(char32_t c) {
  if (c == '\t') return XK_Tab;
  if (c == '\r') return XK_Return;
  if (c < 0x20 || (c >= 0x7F && c < 0xA0)) return NoSymbol;
  if (c < 0x100) return KeySym(c);  // Latin-1 keysyms are the code points
  return KeySym(0x01000000 | c);
}

}  // namespace

XInputSender::XInputSender() {
  dpy_ = XOpenDisplay(nullptr);
  if (!dpy_) return;
  int ev = 0, err = 0, major = 0, minor = 0;
  xtest_ = XTestQueryExtension(dpy_, &ev, &err, &major, &minor);
}

XInputSender::~XInputSender() {
  if (dpy_) XCloseDisplay(dpy_);
}

// The updater's idle rule leaves our own input out too: it reads the same note.
void XInputSender::sent() {
  last_batch_ = std::chrono::steady_clock::now();
  note_synthetic_input(monotonic_millis());
}

std::optional<std::uint64_t> XInputSender::idle_millis() {
  auto desktop = desktop_idle_millis();
  if (!desktop) return std::nullopt;
  auto now = std::chrono::steady_clock::now();
  auto last_input = now - std::chrono::milliseconds(*desktop);
  // Our own XTest events reset the server's idle timer: input up to shortly
  // after our last batch is ours, so the user's last input stays where it was.
  if (!user_last_ || last_input > last_batch_ + 50ms) user_last_ = last_input;
  return std::uint64_t(std::chrono::duration_cast<std::chrono::milliseconds>(now - *user_last_).count());
}

std::uint64_t XInputSender::active_window() {
  if (!dpy_) return 0;
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  Atom active = XInternAtom(dpy_, "_NET_ACTIVE_WINDOW", False);
  std::uint64_t out = 0;
  if (XGetWindowProperty(dpy_, DefaultRootWindow(dpy_), active, 0, 1, False, XA_WINDOW, &type, &format, &count, &after,
                         &data) == Success &&
      data && count == 1 && format == 32)
    out = *reinterpret_cast<unsigned long*>(data);
  if (data) XFree(data);
  return out;
}

bool XInputSender::activate(std::uint64_t window) {
  if (!dpy_) return false;
  XEvent e{};
  e.xclient.type = ClientMessage;
  e.xclient.window = Window(window);
  e.xclient.message_type = XInternAtom(dpy_, "_NET_ACTIVE_WINDOW", False);
  e.xclient.format = 32;
  e.xclient.data.l[0] = 2;  // a pager: the window manager does not second-guess it
  e.xclient.data.l[1] = CurrentTime;
  XSendEvent(dpy_, DefaultRootWindow(dpy_), False, SubstructureRedirectMask | SubstructureNotifyMask, &e);
  XSync(dpy_, False);
  for (int i = 0; i < 10; ++i) {
    if (active_window() == window) return true;
    std::this_thread::sleep_for(50ms);
  }
  return active_window() == window;
}

bool XInputSender::key_combo(std::uint16_t key, std::span<const std::uint16_t> modifiers) {
  if (!dpy_ || !xtest_) return false;
  std::vector<KeyCode> mods;
  for (auto m : modifiers) {
    KeyCode c = XKeysymToKeycode(dpy_, keysym_for(m));
    if (c == 0) return false;
    mods.push_back(c);
  }
  KeyCode main = XKeysymToKeycode(dpy_, keysym_for(key));
  if (main == 0) return false;
  for (auto c : mods) XTestFakeKeyEvent(dpy_, c, True, CurrentTime);
  XTestFakeKeyEvent(dpy_, main, True, CurrentTime);
  XTestFakeKeyEvent(dpy_, main, False, CurrentTime);
  for (auto c = mods.rbegin(); c != mods.rend(); ++c) XTestFakeKeyEvent(dpy_, *c, False, CurrentTime);
  XSync(dpy_, False);
  sent();
  return true;
}

bool XInputSender::type_line(std::string_view text) {
  if (!dpy_ || !xtest_) return false;
  std::vector<KeySym> syms;
  for (std::size_t i = 0; i < text.size();) {
    auto sym = keysym_for_char(utf8::next_scalar(text, i));
    if (sym == NoSymbol) return false;
    syms.push_back(sym);
  }
  int min_code = 0, max_code = 0;
  XDisplayKeycodes(dpy_, &min_code, &max_code);
  int per = 0;
  KeySym* map = XGetKeyboardMapping(dpy_, KeyCode(min_code), max_code - min_code + 1, &per);
  if (!map) return false;
  // A keycode with no symbol on it takes the characters the keymap lacks.
  KeyCode spare = 0;
  for (int c = max_code; c >= min_code && !spare; --c) {
    bool empty = true;
    for (int j = 0; j < per && empty; ++j) empty = map[(c - min_code) * per + j] == NoSymbol;
    if (empty) spare = KeyCode(c);
  }
  XFree(map);
  // Where each character is: its own key (shifted or not), else the spare
  // keycode; without a spare nothing is sent.
  struct Press {
    KeySym sym;
    KeyCode code;  // 0: the spare
    bool shifted;
  };
  std::vector<Press> presses;
  for (auto sym : syms) {
    Press p{sym, XKeysymToKeycode(dpy_, sym), false};
    if (p.code != 0 && XkbKeycodeToKeysym(dpy_, p.code, 0, 0) != sym) {
      p.shifted = XkbKeycodeToKeysym(dpy_, p.code, 0, 1) == sym;
      if (!p.shifted) p.code = 0;
    }
    if (p.code == 0 && !spare) return false;
    presses.push_back(p);
  }
  KeyCode shift = XKeysymToKeycode(dpy_, XK_Shift_L);
  KeySym mapped = NoSymbol;
  for (auto& p : presses) {
    KeyCode code = p.code;
    if (code == 0) {
      if (mapped != p.sym) {
        // One character at a time: the mapping is in place before its press
        // and stays until the target had time to read the press with it.
        KeySym pair[2] = {p.sym, p.sym};
        XChangeKeyboardMapping(dpy_, spare, 2, pair, 1);
        XSync(dpy_, False);
        mapped = p.sym;
      }
      code = spare;
    }
    if (p.shifted) XTestFakeKeyEvent(dpy_, shift, True, CurrentTime);
    XTestFakeKeyEvent(dpy_, code, True, CurrentTime);
    XTestFakeKeyEvent(dpy_, code, False, CurrentTime);
    if (p.shifted) XTestFakeKeyEvent(dpy_, shift, False, CurrentTime);
    XSync(dpy_, False);
    if (code == spare) std::this_thread::sleep_for(15ms);
  }
  if (mapped != NoSymbol) {
    KeySym none[2] = {NoSymbol, NoSymbol};
    XChangeKeyboardMapping(dpy_, spare, 2, none, 1);
    XSync(dpy_, False);
  }
  sent();
  return true;
}

std::optional<std::pair<int, int>> XInputSender::pointer() {
  if (!dpy_) return std::nullopt;
  Window root = 0, child = 0;
  int x = 0, y = 0, wx = 0, wy = 0;
  unsigned int mask = 0;
  if (!XQueryPointer(dpy_, DefaultRootWindow(dpy_), &root, &child, &x, &y, &wx, &wy, &mask)) return std::nullopt;
  return std::pair{x, y};
}

bool XInputSender::move_pointer(int x, int y) {
  if (!dpy_ || !xtest_) return false;
  // As a real motion, so the window under it sees the pointer enter.
  XTestFakeMotionEvent(dpy_, DefaultScreen(dpy_), x, y, CurrentTime);
  XSync(dpy_, False);
  sent();
  return true;
}

bool XInputSender::button(unsigned int number) {
  if (!dpy_ || !xtest_) return false;
  bool ok =
      XTestFakeButtonEvent(dpy_, number, True, CurrentTime) && XTestFakeButtonEvent(dpy_, number, False, CurrentTime);
  XSync(dpy_, False);
  sent();
  return ok;
}

}  // namespace tovix::platform
