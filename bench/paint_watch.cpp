// Starts a program and reports every paint on the X screen from that moment on: the Damage
// extension's rectangles on the root window (which take in every window drawn on the screen),
// grouped as the server sends them together, each with how many of its pixels it changed. A web
// view repaints its whole area for a button that changes colour; what the user sees change is the
// pixels. The start-up benchmark reads when the window stops changing from it, the same way for
// every program it times.
//
// Usage: DISPLAY=:n paint_watch <program> [arguments...]
// Output, on standard output: "exec <pid>" once the program is started, then one line a painted
// rectangle, "<ms since the program was started> <x> <y> <width> <height> <changed pixels> <last>",
// where <last> is 1 on the last rectangle of a group the server sent together (one paint) and 0
// before it; "ended <status>" when the program ends. The program's own output goes to /dev/null.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xdamage.h>
#include <fcntl.h>
#include <sys/select.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <vector>

namespace {

double now_ms() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec * 1000.0 + t.tv_nsec / 1e6;
}

pid_t start(char** argv) {
  const pid_t pid = fork();
  if (pid != 0) return pid;
  const int null = open("/dev/null", O_RDWR);
  if (null >= 0) {
    dup2(null, STDOUT_FILENO);
    dup2(null, STDERR_FILENO);
  }
  execvp(argv[0], argv);
  _exit(127);
}

// What the screen showed at the last look, one pixel value a pixel.
class ScreenCopy {
 public:
  ScreenCopy(Display* display, Window root, int width, int height)
      : display_(display), root_(root), width_(width), height_(height),
        pixels_(static_cast<std::size_t>(width) * height, 0) {
    changed_pixels(0, 0, width, height);
  }

  // Reads the rectangle from the screen; how many of its pixels differ from the last look.
  long changed_pixels(int x, int y, int width, int height) {
    const int left = std::max(x, 0);
    const int top = std::max(y, 0);
    const int right = std::min(x + width, width_);
    const int bottom = std::min(y + height, height_);
    if (right <= left || bottom <= top) return 0;
    XImage* image = XGetImage(display_, root_, left, top, right - left, bottom - top, AllPlanes, ZPixmap);
    if (!image) return 0;
    long changed = 0;
    const bool packed = image->bits_per_pixel == 32;
    for (int row = top; row < bottom; ++row) {
      const auto* line = reinterpret_cast<const std::uint32_t*>(image->data + (row - top) * image->bytes_per_line);
      for (int column = left; column < right; ++column) {
        const unsigned long value = packed ? line[column - left] : XGetPixel(image, column - left, row - top);
        unsigned long& seen = pixels_[static_cast<std::size_t>(row) * width_ + column];
        if (value != seen) ++changed;
        seen = value;
      }
    }
    XDestroyImage(image);
    return changed;
  }

 private:
  Display* display_;
  Window root_;
  int width_;
  int height_;
  std::vector<unsigned long> pixels_;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: paint_watch <program> [arguments...]\n");
    return 2;
  }
  Display* display = XOpenDisplay(nullptr);
  if (!display) {
    std::fprintf(stderr, "paint_watch: no X display\n");
    return 1;
  }
  int event_base = 0;
  int error_base = 0;
  if (!XDamageQueryExtension(display, &event_base, &error_base)) {
    std::fprintf(stderr, "paint_watch: the X server has no Damage extension\n");
    return 1;
  }
  const Window root = DefaultRootWindow(display);
  XDamageCreate(display, root, XDamageReportRawRectangles);
  ScreenCopy screen(display, root, DisplayWidth(display, DefaultScreen(display)),
                DisplayHeight(display, DefaultScreen(display)));
  XSync(display, False);

  const double started = now_ms();
  const pid_t pid = start(argv + 1);
  if (pid < 0) {
    std::perror("paint_watch: fork");
    return 1;
  }
  std::printf("exec %d\n", static_cast<int>(pid));
  std::fflush(stdout);

  const int connection = ConnectionNumber(display);
  for (;;) {
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == pid) {
      std::printf("ended %d\n", WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
      return 0;
    }
    if (XPending(display) == 0) {
      fd_set readable;
      FD_ZERO(&readable);
      FD_SET(connection, &readable);
      timeval wait{0, 20000};
      select(connection + 1, &readable, nullptr, nullptr, &wait);
      continue;
    }
    XEvent event;
    XNextEvent(display, &event);
    if (event.type != event_base + XDamageNotify) continue;
    const auto& damage = reinterpret_cast<const XDamageNotifyEvent&>(event);
    const double at = now_ms() - started;
    const long changed = screen.changed_pixels(damage.area.x, damage.area.y, damage.area.width, damage.area.height);
    std::printf("%.1f %d %d %d %d %ld %d\n", at, damage.area.x, damage.area.y, damage.area.width, damage.area.height,
                changed, damage.more ? 0 : 1);
    if (!damage.more) std::fflush(stdout);
  }
}
