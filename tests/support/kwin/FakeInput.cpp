// Real input on KWin through its fake-input protocol, for tests: keys as the keyboard sends
// them (KWin's global shortcuts see them) and the pointer moved to a point. KWin offers the
// protocol only to a program whose desktop entry names it by path and lists
// org_kde_kwin_fake_input in X-KDE-Wayland-Interfaces.
//
//   kwin-fake-input keys alt+shift+2   press in order, release in reverse
//   kwin-fake-input move X Y           the pointer to (X, Y) in the layout; prints "moved"
//                                      and stays until its input closes
// KWin shows the pointer only while a pointing device exists, and this client is one.
#include "fake-input-client-protocol.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <linux/input-event-codes.h>
#include <unistd.h>
#include <wayland-client.h>

namespace {

org_kde_kwin_fake_input* fake = nullptr;

void global(void*, wl_registry* registry, uint32_t name, const char* interface, uint32_t version) {
  if (std::strcmp(interface, org_kde_kwin_fake_input_interface.name) == 0 && version >= 4)
    fake =
        static_cast<org_kde_kwin_fake_input*>(wl_registry_bind(registry, name, &org_kde_kwin_fake_input_interface, 4));
}

void globalRemove(void*, wl_registry*, uint32_t) {}

const wl_registry_listener registryListener = {global, globalRemove};

int keyCode(const char* name) {
  static const struct {
    const char* name;
    int code;
  } keys[] = {{"alt", KEY_LEFTALT},   {"shift", KEY_LEFTSHIFT},
              {"ctrl", KEY_LEFTCTRL}, {"escape", KEY_ESC},
              {"return", KEY_ENTER},  {"1", KEY_1},
              {"2", KEY_2},           {"3", KEY_3}};
  for (std::size_t i = 0; i < sizeof keys / sizeof keys[0]; ++i)
    if (std::strcmp(keys[i].name, name) == 0) return keys[i].code;
  return -1;
}

} // namespace

int main(int argc, char** argv) {
  const int keysWanted = argc == 3 && std::strcmp(argv[1], "keys") == 0;
  if (!keysWanted && !(argc == 4 && std::strcmp(argv[1], "move") == 0)) {
    std::fprintf(stderr, "usage: kwin-fake-input keys alt+shift+2 | move X Y\n");
    return 2;
  }
  int codes[8], count = 0;
  if (keysWanted) {
    char* list = argv[2];
    for (char* name = std::strtok(list, "+"); name; name = std::strtok(nullptr, "+")) {
      if (count == 8 || (codes[count++] = keyCode(name)) < 0) {
        std::fprintf(stderr, "kwin-fake-input: unknown key %s\n", name);
        return 2;
      }
    }
  }
  wl_display* display = wl_display_connect(nullptr);
  if (!display) {
    std::fprintf(stderr, "kwin-fake-input: no Wayland display\n");
    return 1;
  }
  wl_registry* registry = wl_display_get_registry(display);
  wl_registry_add_listener(registry, &registryListener, nullptr);
  wl_display_roundtrip(display);
  if (!fake) {
    std::fprintf(stderr,
                 "kwin-fake-input: the compositor offers no org_kde_kwin_fake_input (version 4) to this program\n");
    return 1;
  }
  org_kde_kwin_fake_input_authenticate(fake, "Ombrino tests", "press keys and move the pointer");
  if (keysWanted) {
    for (int i = 0; i < count; ++i)
      org_kde_kwin_fake_input_keyboard_key(fake, uint32_t(codes[i]), WL_KEYBOARD_KEY_STATE_PRESSED);
    for (int i = count - 1; i >= 0; --i)
      org_kde_kwin_fake_input_keyboard_key(fake, uint32_t(codes[i]), WL_KEYBOARD_KEY_STATE_RELEASED);
  } else {
    org_kde_kwin_fake_input_pointer_motion_absolute(fake, wl_fixed_from_double(std::atof(argv[2])),
                                                    wl_fixed_from_double(std::atof(argv[3])));
  }
  const int status = wl_display_roundtrip(display) < 0 ? 1 : 0;
  if (!keysWanted && status == 0) {
    std::puts("moved");
    std::fflush(stdout);
    for (char c; ::read(0, &c, 1) > 0;) {}
  }
  wl_display_disconnect(display);
  return status;
}
