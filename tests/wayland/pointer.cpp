// A pointer for the tests on a wlroots compositor without input devices:
// `posyvale-test-pointer X,Y,CLICKS,BUTTON...` makes a virtual pointer on
// the compositor's seat (the wlr virtual pointer protocol) and, for each
// argument in turn, moves it to the layout position (X, Y) and clicks the
// button (1 the left, 3 the right) CLICKS times, a second after the
// argument before. The pointer goes away when the program ends; a menu
// opened by one of its clicks answers only the clicks of the same run, so
// opening a menu and choosing from it is one run.
#include <linux/input-event-codes.h>
#include <unistd.h>
#include <wayland-client.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// The protocol's two interfaces, as its description gives their requests
// (only the requests used here need their argument types).
const wl_interface* kNoTypes[8] = {};
extern const wl_interface virtual_pointer_interface;
const wl_interface* kCreateTypes[] = {&wl_seat_interface, &virtual_pointer_interface};

const wl_message kPointerRequests[] = {
    {"motion", "uff", kNoTypes},
    {"motion_absolute", "uuuuu", kNoTypes},
    {"button", "uuu", kNoTypes},
    {"axis", "uuf", kNoTypes},
    {"frame", "", kNoTypes},
    {"axis_source", "u", kNoTypes},
    {"axis_stop", "uu", kNoTypes},
    {"axis_discrete", "uufi", kNoTypes},
    {"destroy", "", kNoTypes},
};
const wl_interface virtual_pointer_interface = {"zwlr_virtual_pointer_v1", 1, 9, kPointerRequests, 0, nullptr};

const wl_message kManagerRequests[] = {
    {"create_virtual_pointer", "?on", kCreateTypes},
    {"destroy", "", kNoTypes},
};
const wl_interface manager_interface = {"zwlr_virtual_pointer_manager_v1", 1, 2, kManagerRequests, 0, nullptr};

enum PointerRequest { kMotionAbsolute = 1, kButton = 2, kFrame = 4, kDestroy = 8 };

struct Globals {
  wl_seat* seat = nullptr;
  wl_proxy* manager = nullptr;
};

void OnGlobal(void* data, wl_registry* registry, uint32_t name, const char* interface, uint32_t) {
  auto* globals = static_cast<Globals*>(data);
  if (std::strcmp(interface, wl_seat_interface.name) == 0 && !globals->seat) {
    globals->seat = static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
  } else if (std::strcmp(interface, manager_interface.name) == 0) {
    globals->manager = static_cast<wl_proxy*>(wl_registry_bind(registry, name, &manager_interface, 1));
  }
}

void OnGlobalRemove(void*, wl_registry*, uint32_t) {}

const wl_registry_listener kRegistryListener = {OnGlobal, OnGlobalRemove};

// The layout of the tests' compositor: one output of 1280 x 1024 at 0, 0.
constexpr uint32_t kLayoutWidth = 1280;
constexpr uint32_t kLayoutHeight = 1024;

uint32_t time_ms = 0;

void Pause(wl_display* display, int milliseconds) {
  wl_display_roundtrip(display);
  usleep(static_cast<useconds_t>(milliseconds) * 1000);
  time_ms += static_cast<uint32_t>(milliseconds);
}

struct Click {
  uint32_t x = 0, y = 0;
  int clicks = 0;
  uint32_t button = BTN_LEFT;
};

bool ParseClick(const char* text, Click* click) {
  int button = 1;
  if (std::sscanf(text, "%u,%u,%d,%d", &click->x, &click->y, &click->clicks, &button) != 4) return false;
  click->button = button == 3 ? BTN_RIGHT : BTN_LEFT;
  return click->clicks >= 0 && (button == 1 || button == 3);
}

void Perform(wl_display* display, wl_proxy* pointer, const Click& click) {
  wl_proxy_marshal(pointer, kMotionAbsolute, time_ms, click.x, click.y, kLayoutWidth, kLayoutHeight);
  wl_proxy_marshal(pointer, kFrame);
  Pause(display, 50);
  for (int count = 0; count < click.clicks; ++count) {
    wl_proxy_marshal(pointer, kButton, time_ms, click.button, WL_POINTER_BUTTON_STATE_PRESSED);
    wl_proxy_marshal(pointer, kFrame);
    Pause(display, 30);
    wl_proxy_marshal(pointer, kButton, time_ms, click.button, WL_POINTER_BUTTON_STATE_RELEASED);
    wl_proxy_marshal(pointer, kFrame);
    Pause(display, 60);
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<Click> clicks(static_cast<std::size_t>(argc > 1 ? argc - 1 : 0));
  for (int i = 1; i < argc; ++i) {
    if (!ParseClick(argv[i], &clicks[static_cast<std::size_t>(i - 1)])) clicks.clear();
  }
  if (clicks.empty()) {
    std::fprintf(stderr, "usage: posyvale-test-pointer X,Y,CLICKS,BUTTON...\n");
    return 2;
  }
  wl_display* display = wl_display_connect(nullptr);
  if (!display) {
    std::fprintf(stderr, "posyvale-test-pointer: no Wayland display\n");
    return 1;
  }
  Globals globals;
  wl_registry* registry = wl_display_get_registry(display);
  wl_registry_add_listener(registry, &kRegistryListener, &globals);
  wl_display_roundtrip(display);
  if (!globals.seat || !globals.manager) {
    std::fprintf(stderr, "posyvale-test-pointer: the compositor offers no virtual pointer\n");
    return 1;
  }
  wl_proxy* pointer =
      wl_proxy_marshal_constructor(globals.manager, 0, &virtual_pointer_interface, globals.seat, nullptr);
  // The seat gains a pointer: the clients take it before it moves.
  Pause(display, 150);
  for (std::size_t i = 0; i < clicks.size(); ++i) {
    if (i > 0) Pause(display, 1000);
    Perform(display, pointer, clicks[i]);
  }
  wl_proxy_marshal(pointer, kDestroy);
  wl_proxy_destroy(pointer);
  wl_display_roundtrip(display);
  wl_display_disconnect(display);
  return 0;
}
