/*
 * Fills the context with constants: identity, one main window, a command window whose label
 * matches that window, loopback development-server settings, packaging icons, package information
 * and the built-in window icon. The asset table given is moved in last.
 */
#include "quenra/shell/app_context.h"

#include "window_icon.h"

namespace quenra {

AppContext build_context(AssetTable assets) {
  AppContext context;
  context.identity = {"Quenra", "0.1.1", "com.corvane.quenra"};

  WindowConfig main;
  main.label = "main";
  main.page = "index.html";
  main.title = context.identity.product_name;
  main.width = 1440;
  main.height = 900;
  main.min_width = 1100;
  main.min_height = 700;
  context.windows.push_back(std::move(main));

  context.security.content_security_policy = std::nullopt;
  // Must equal the main window's label, or no page could call commands.
  context.security.command_window = "main";

  context.build = {"../dist", "127.0.0.1", kDevServerPort};
  context.bundle_icons = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png", "icons/icon.icns",
                          "icons/icon.ico"};
  context.package = {"Quenra", {0, 1, 1}, "Corvane", "Quenra — off-road shock valving system (Fox/King)", "quenra"};
  // The span refers to kWindowIconRgba in place; nothing is copied.
  context.default_window_icon = {32, 32, std::span<const std::uint8_t>(kWindowIconRgba)};
  context.assets = std::move(assets);
  return context;
}

}  // namespace quenra
