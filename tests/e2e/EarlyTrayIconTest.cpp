// The early tray icon in a real tray (trayer on a private Xvfb): docked with the picture's
// pixels, gone with its connection, withheld while an Ombrino runs; and the real app
// replacing it with its own icon, and a second start docking none.
#include "platform/linux/EarlyTrayIcon.hpp"
#include "tests/e2e/RunningApp.hpp"
#include "tests/support/TrayerProcess.hpp"
#include "tests/support/XEmbedTrayHost.hpp"

#include <gtest/gtest.h>
#include <spng.h>
#include <sys/socket.h>
#include <xcb/xcb.h>

#include <fcntl.h>

#include <cstring>
#include <fstream>
#include <future>
#include <set>
#include <thread>

namespace ombrino {
namespace {

namespace fs = std::filesystem;
using test::eventually;

// A straight-alpha RGBA PNG.
std::string rgbaPng(uint32_t width, uint32_t height, const std::vector<uint8_t>& rgba) {
  std::unique_ptr<spng_ctx, decltype(&spng_ctx_free)> ctx(spng_ctx_new(SPNG_CTX_ENCODER), &spng_ctx_free);
  spng_set_option(ctx.get(), SPNG_ENCODE_TO_BUFFER, 1);
  spng_ihdr header{width, height, 8, SPNG_COLOR_TYPE_TRUECOLOR_ALPHA, 0, 0, 0};
  spng_set_ihdr(ctx.get(), &header);
  if (spng_encode_image(ctx.get(), rgba.data(), rgba.size(), SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE) != 0)
    throw std::runtime_error("cannot encode the test picture");
  size_t size = 0;
  int error = 0;
  void* data = spng_get_png_buffer(ctx.get(), &size, &error);
  std::string png(static_cast<char*>(data), size);
  std::free(data);
  return png;
}

void write(const fs::path& file, const std::string& bytes) {
  fs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << bytes;
}

// A second look at the display, as a tray or a user sees it.
class Observer {
public:
  Observer() : c_(xcb_connect(nullptr, nullptr)), root_(xcb_setup_roots_iterator(xcb_get_setup(c_)).data->root) {}
  ~Observer() { xcb_disconnect(c_); }

  // Windows of class "ombrino" that a tray has taken in (not children of the root).
  std::set<xcb_window_t> embeddedIcons() { return iconsUnder(root_, 0); }

  bool exists(xcb_window_t window) {
    auto* reply = xcb_get_geometry_reply(c_, xcb_get_geometry(c_, window), nullptr);
    std::free(reply);
    return reply != nullptr;
  }

  // The pixel at a window's origin plus (x, y), as 0xRRGGBB, read from the screen.
  uint32_t pixel(xcb_window_t window, int x, int y) {
    auto* origin = xcb_translate_coordinates_reply(c_, xcb_translate_coordinates(c_, window, root_, 0, 0), nullptr);
    if (!origin) return 0xDEADBEEF;
    auto* image = xcb_get_image_reply(c_,
                                      xcb_get_image(c_, XCB_IMAGE_FORMAT_Z_PIXMAP, root_, int16_t(origin->dst_x + x),
                                                    int16_t(origin->dst_y + y), 1, 1, ~0u),
                                      nullptr);
    std::free(origin);
    if (!image) return 0xDEADBEEF;
    uint32_t value = 0;
    std::memcpy(&value, xcb_get_image_data(image), 4);
    std::free(image);
    return value & 0xFFFFFF;
  }

  xcb_connection_t* connection() { return c_; }

private:
  std::set<xcb_window_t> iconsUnder(xcb_window_t window, int depth) {
    std::set<xcb_window_t> found;
    auto* tree = xcb_query_tree_reply(c_, xcb_query_tree(c_, window), nullptr);
    if (!tree) return found;
    const auto* children = xcb_query_tree_children(tree);
    for (int i = 0; i < xcb_query_tree_children_length(tree); ++i) {
      if (depth > 0 && isOmbrino(children[i])) found.insert(children[i]);
      found.merge(iconsUnder(children[i], depth + 1));
    }
    std::free(tree);
    return found;
  }
  bool isOmbrino(xcb_window_t window) {
    auto* reply =
        xcb_get_property_reply(c_, xcb_get_property(c_, 0, window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 0, 32), nullptr);
    if (!reply) return false;
    const std::string value(static_cast<const char*>(xcb_get_property_value(reply)),
                            size_t(xcb_get_property_value_length(reply)));
    std::free(reply);
    return value.starts_with(std::string("ombrino\0", 8));
  }

  xcb_connection_t* c_;
  xcb_window_t root_;
};

class EarlyTrayIconTest : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(eventually([&] { return trayOwned(); }, std::chrono::seconds(10))) << "trayer took no tray";
    ASSERT_TRUE(eventually([] { return test::commandOutput("xdotool search --onlyvisible --class trayer") != ""; },
                           std::chrono::seconds(10)))
        << "trayer showed no panel";
    picture = *EarlyTrayIcon::picturePath();
  }
  bool trayOwned() {
    auto* atom = xcb_intern_atom_reply(observer.connection(),
                                       xcb_intern_atom(observer.connection(), 0, 19, "_NET_SYSTEM_TRAY_S0"), nullptr);
    auto* owner = xcb_get_selection_owner_reply(observer.connection(),
                                                xcb_get_selection_owner(observer.connection(), atom->atom), nullptr);
    const bool owned = owner && owner->owner != XCB_NONE;
    std::free(atom), std::free(owner);
    return owned;
  }

  test::RunningApp app; // the private display, bus and home
  test::TrayerProcess trayer;
  Observer observer;
  fs::path picture;
};

TEST_F(EarlyTrayIconTest, DocksThePictureAndGoesWithItsConnection) {
  // Left half opaque red, right half blue at half strength over trayer's grey.
  std::vector<uint8_t> rgba(22 * 22 * 4);
  for (size_t i = 0; i < 22 * 22; ++i) {
    const bool left = i % 22 < 11;
    rgba[i * 4 + 0] = left ? 0xFF : 0x00;
    rgba[i * 4 + 2] = left ? 0x00 : 0xFF;
    rgba[i * 4 + 3] = left ? 0xFF : 0x80;
  }
  write(picture, rgbaPng(22, 22, rgba));

  xcb_window_t window = 0;
  {
    auto icon = EarlyTrayIcon::show(picture);
    ASSERT_TRUE(icon.has_value());
    window = icon->window();
    ASSERT_TRUE(eventually([&] { return observer.embeddedIcons() == std::set{window}; }, std::chrono::seconds(5)));
    EXPECT_EQ(observer.pixel(window, 3, 11), 0xFF0000u);
    const uint32_t tray = observer.pixel(window, -1, 11), blended = observer.pixel(window, 18, 11);
    for (int shift : {16, 8, 0}) {
      const int under = int(tray >> shift & 0xFF), over = shift == 0 ? 0xFF : 0;
      EXPECT_NEAR(int(blended >> shift & 0xFF), (over * 0x80 + under * 0x7F) / 0xFF, 2)
          << std::hex << "tray " << tray << ", icon " << blended;
    }
  }
  EXPECT_TRUE(eventually([&] { return !observer.exists(window); }, std::chrono::seconds(5)));
  EXPECT_TRUE(observer.embeddedIcons().empty());

  // A running Ombrino marks the display: no early icon then.
  EarlyTrayIcon::markRunning(observer.connection());
  EXPECT_FALSE(EarlyTrayIcon::show(picture).has_value());
}

// A compositing tray asks for a visual with alpha and gives icons its own size: the picture
// keeps its alpha (premultiplied, as the visual wants) and is scaled to the tray's size.
TEST(EarlyTrayIcon, OverATrayAskingForAlphaKeepsThePicturesAlphaAtTheTraysSize) {
  test::RunningApp app;
  test::XEmbedTrayHost tray(test::XEmbedTrayHost::IconVisual::withAlpha);
  ASSERT_NE(tray.iconVisual(), uint32_t(XCB_NONE)) << "the server offers no 32-bit visual";
  // 44x44: opaque red, half-strength blue / transparent, opaque green.
  std::vector<uint8_t> rgba(44 * 44 * 4);
  for (size_t y = 0; y < 44; ++y)
    for (size_t x = 0; x < 44; ++x) {
      uint8_t* p = &rgba[(y * 44 + x) * 4];
      const int quadrant = int(y >= 22) * 2 + int(x >= 22);
      const uint8_t colours[4][4] = {{0xFF, 0, 0, 0xFF}, {0, 0, 0xFF, 0x80}, {0, 0, 0, 0}, {0, 0xFF, 0, 0xFF}};
      std::memcpy(p, colours[quadrant], 4);
    }
  const fs::path picture = *EarlyTrayIcon::picturePath();
  write(picture, rgbaPng(44, 44, rgba));

  auto shown = std::async(std::launch::async, [&] { return EarlyTrayIcon::show(picture); });
  const auto docked = tray.waitForDock(std::chrono::seconds(5));
  auto icon = shown.get();
  ASSERT_TRUE(docked && icon);
  ASSERT_EQ(*docked, icon->window());

  Observer observer;
  auto word = [&](int x, int y) {
    auto* c = observer.connection();
    auto* image = xcb_get_image_reply(
        c, xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, *docked, int16_t(x), int16_t(y), 1, 1, ~0u), nullptr);
    uint32_t value = 0xDEADBEEF;
    if (image && image->depth == 32) std::memcpy(&value, xcb_get_image_data(image), 4);
    std::free(image);
    return value;
  };
  EXPECT_EQ(word(5, 5), 0xFFFF0000u);
  EXPECT_EQ(word(16, 16), 0xFF00FF00u);
  EXPECT_EQ(word(5, 16), 0u);
  const uint32_t half = word(16, 5);
  EXPECT_EQ(half & 0x00FFFF00u, 0u) << std::hex << half;
  EXPECT_NEAR(int(half >> 24), 0x80, 1) << std::hex << half;
  EXPECT_NEAR(int(half & 0xFF), 0x80, 1) << std::hex << half;
}

TEST_F(EarlyTrayIconTest, NoIconWithoutAUsablePicture) {
  const std::vector<std::pair<const char*, std::string>> pictures = {
      {"missing", ""},
      {"not a PNG", "not a picture"},
      {"too large", rgbaPng(600, 8, std::vector<uint8_t>(600 * 8 * 4, 0xFF))},
  };
  for (const auto& [name, bytes] : pictures) {
    fs::remove(picture);
    if (!bytes.empty()) write(picture, bytes);
    EXPECT_FALSE(EarlyTrayIcon::show(picture).has_value()) << name;
  }
  EXPECT_TRUE(observer.embeddedIcons().empty());
}

TEST_F(EarlyTrayIconTest, AdoptTakesOnlyASocketAndKeepsItFromChildren) {
  int pair[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
  const int file = ::open("/dev/null", O_RDONLY);
  const std::vector<std::pair<std::string, bool>> cases = {
      {"", false}, {"abc", false}, {"2", false}, {std::to_string(file), false}, {std::to_string(pair[0]), true}};
  for (const auto& [value, adopted] : cases) {
    ::setenv(EarlyTrayIcon::handoverVariable, value.c_str(), 1);
    auto descriptor = EarlyTrayIcon::adopt();
    EXPECT_EQ(descriptor.valid(), adopted) << value;
    EXPECT_EQ(std::getenv(EarlyTrayIcon::handoverVariable), nullptr) << value;
    if (adopted) {
      EXPECT_NE(::fcntl(descriptor.get(), F_GETFD) & FD_CLOEXEC, 0);
      descriptor.release();
    }
  }
  ::close(pair[0]), ::close(pair[1]), ::close(file);
}

TEST_F(EarlyTrayIconTest, TheAppReplacesTheEarlyIconAndASecondStartDocksNone) {
  // The first start leaves the picture of its icon; the next one docks it first.
  app.start();
  ASSERT_TRUE(eventually([&] { return fs::exists(picture); }, std::chrono::seconds(10)));
  app.stop();
  ASSERT_TRUE(eventually([&] { return observer.embeddedIcons().empty(); }, std::chrono::seconds(5)));

  // From the first sighting on, the tray is never without an Ombrino icon: the early one
  // stays until the app's own is drawn.
  auto started = std::async(std::launch::async, [&] { app.start(); });
  std::set<xcb_window_t> seen;
  bool gap = false;
  while (started.wait_for(std::chrono::milliseconds(2)) != std::future_status::ready) {
    auto icons = observer.embeddedIcons();
    gap = gap || (!seen.empty() && icons.empty());
    seen.merge(icons);
  }
  started.get();
  EXPECT_FALSE(gap);
  std::set<xcb_window_t> now;
  ASSERT_TRUE(eventually(
      [&] {
        now = observer.embeddedIcons();
        return now.size() == 1;
      },
      std::chrono::seconds(5)));
  const xcb_window_t own = *now.begin();
  seen.erase(own);
  ASSERT_EQ(seen.size(), 1u) << "the early icon was never seen";
  EXPECT_FALSE(observer.exists(*seen.begin()));

  // A second start shows the running app's panel and docks nothing of its own.
  auto second = std::async(std::launch::async, [&] { return app.ombrino({}); });
  std::set<xcb_window_t> during;
  while (second.wait_for(std::chrono::milliseconds(2)) != std::future_status::ready)
    during.merge(observer.embeddedIcons());
  EXPECT_EQ(second.get().exitCode, 0);
  EXPECT_EQ(during, std::set{own});
}

} // namespace
} // namespace ombrino
