#include "screen_capture.hpp"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/Xcomposite.h>
#include <X11/extensions/Xrandr.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <algorithm>
#include <bit>
#include <string>

namespace tovix::platform {

namespace {

int shift_of(unsigned long mask) { return mask ? std::countr_zero(mask) : 0; }

// The XImage's pixels as RGB bytes; the common 32-bit layout without a per-pixel call.
ScreenImage to_rgb(XImage* img) {
  ScreenImage out{std::uint32_t(img->width), std::uint32_t(img->height), {}};
  out.rgb.resize(std::size_t(out.width) * out.height * 3);
  auto* dst = out.rgb.data();
  int rs = shift_of(img->red_mask), gs = shift_of(img->green_mask), bs = shift_of(img->blue_mask);
  bool plain = img->bits_per_pixel == 32 && img->byte_order == LSBFirst && img->red_mask == 0xFF0000 &&
               img->green_mask == 0xFF00 && img->blue_mask == 0xFF;
  for (int y = 0; y < img->height; ++y) {
    if (plain) {
      auto* row = reinterpret_cast<const std::uint8_t*>(img->data + std::ptrdiff_t(y) * img->bytes_per_line);
      for (int x = 0; x < img->width; ++x, row += 4) {
        *dst++ = row[2];
        *dst++ = row[1];
        *dst++ = row[0];
      }
      continue;
    }
    for (int x = 0; x < img->width; ++x) {
      unsigned long p = XGetPixel(img, x, y);
      *dst++ = std::uint8_t((p & img->red_mask) >> rs);
      *dst++ = std::uint8_t((p & img->green_mask) >> gs);
      *dst++ = std::uint8_t((p & img->blue_mask) >> bs);
    }
  }
  return out;
}

}  // namespace

XCapture::XCapture() {
  dpy_ = XOpenDisplay(nullptr);
  if (!dpy_) return;
  shm_ = XShmQueryExtension(dpy_);
}

XCapture::~XCapture() {
  if (dpy_) XCloseDisplay(dpy_);
}

ScreenFrame XCapture::primary() {
  if (!dpy_) return {};
  Window root = DefaultRootWindow(dpy_);
  ScreenFrame whole{0, 0, DisplayWidth(dpy_, DefaultScreen(dpy_)), DisplayHeight(dpy_, DefaultScreen(dpy_))};
  int event = 0, error = 0, count = 0;
  if (!XRRQueryExtension(dpy_, &event, &error)) return whole;
  XRRMonitorInfo* monitors = XRRGetMonitors(dpy_, root, True, &count);
  if (!monitors) return whole;
  ScreenFrame out = whole;
  for (int i = 0; i < count; ++i)
    if (monitors[i].primary || i == 0) {
      out = {monitors[i].x, monitors[i].y, monitors[i].width, monitors[i].height};
      if (monitors[i].primary) break;
    }
  XRRFreeMonitors(monitors);
  return out;
}

std::optional<ScreenImage> XCapture::area(ScreenFrame f) {
  if (!dpy_) return std::nullopt;
  int sw = DisplayWidth(dpy_, DefaultScreen(dpy_)), sh = DisplayHeight(dpy_, DefaultScreen(dpy_));
  int x0 = std::clamp(f.x, 0, sw), y0 = std::clamp(f.y, 0, sh);
  int x1 = std::clamp(f.x + f.width, 0, sw), y1 = std::clamp(f.y + f.height, 0, sh);
  if (x1 <= x0 || y1 <= y0) return std::nullopt;
  unsigned w = unsigned(x1 - x0), h = unsigned(y1 - y0);
  Window root = DefaultRootWindow(dpy_);
  if (shm_) {
    // One copy into memory shared with the server instead of the pixels through the socket.
    XShmSegmentInfo info{};
    XImage* img = XShmCreateImage(dpy_, DefaultVisual(dpy_, DefaultScreen(dpy_)),
                                  unsigned(DefaultDepth(dpy_, DefaultScreen(dpy_))), ZPixmap, nullptr, &info, w, h);
    if (img) {
      info.shmid = shmget(IPC_PRIVATE, std::size_t(img->bytes_per_line) * img->height, IPC_CREAT | 0600);
      std::optional<ScreenImage> out;
      if (info.shmid >= 0) {
        info.shmaddr = img->data = static_cast<char*>(shmat(info.shmid, nullptr, 0));
        shmctl(info.shmid, IPC_RMID, nullptr);  // gone once both sides detach
        info.readOnly = False;
        if (info.shmaddr != reinterpret_cast<char*>(-1) && XShmAttach(dpy_, &info)) {
          if (XShmGetImage(dpy_, root, img, x0, y0, AllPlanes)) out = to_rgb(img);
          XShmDetach(dpy_, &info);
          XSync(dpy_, False);
        }
        if (info.shmaddr != reinterpret_cast<char*>(-1)) shmdt(info.shmaddr);
      }
      img->data = nullptr;
      XDestroyImage(img);
      if (out) return out;
    }
  }
  XImage* img = XGetImage(dpy_, root, x0, y0, w, h, AllPlanes, ZPixmap);
  if (!img) return std::nullopt;
  auto out = to_rgb(img);
  XDestroyImage(img);
  return out;
}

std::optional<ScreenImage> XCapture::window(std::uint64_t handle) {
  if (!dpy_) return std::nullopt;
  int event = 0, error = 0;
  if (!XCompositeQueryExtension(dpy_, &event, &error)) return std::nullopt;
  std::string cm = "_NET_WM_CM_S" + std::to_string(DefaultScreen(dpy_));
  if (XGetSelectionOwner(dpy_, XInternAtom(dpy_, cm.c_str(), False)) == None) return std::nullopt;
  // Requests stay within what cannot fail on a live window: the error handler
  // is the process's (GDK's in the program), not ours to replace. The window
  // manager's frame is the ancestor that is a child of the root.
  Window w = Window(handle), root = 0, parent = 0;
  for (int i = 0; i < 16; ++i) {
    Window* kids = nullptr;
    unsigned n = 0;
    if (!XQueryTree(dpy_, w, &root, &parent, &kids, &n)) return std::nullopt;
    if (kids) XFree(kids);
    if (parent == root || parent == 0) break;
    w = parent;
  }
  XWindowAttributes attrs;
  if (!XGetWindowAttributes(dpy_, w, &attrs) || attrs.map_state != IsViewable) return std::nullopt;
  Pixmap pixmap = XCompositeNameWindowPixmap(dpy_, w);
  XSync(dpy_, False);
  if (!pixmap) return std::nullopt;
  XImage* img = XGetImage(dpy_, pixmap, 0, 0, unsigned(attrs.width), unsigned(attrs.height), AllPlanes, ZPixmap);
  std::optional<ScreenImage> out;
  if (img) {
    out = to_rgb(img);
    XDestroyImage(img);
  }
  XFreePixmap(dpy_, pixmap);
  return out;
}

std::optional<ScreenImage> capture_primary_screen() {
  XCapture capture;
  return capture.area(capture.primary());
}

}  // namespace tovix::platform
