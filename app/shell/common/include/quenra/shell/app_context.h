#pragma once
// The program's one fixed configuration, settled when it is built: identity, the one window,
// the security rule for commands, build and packaging settings, package information, the
// default window icon and the table of embedded page assets. Nothing in it changes at run time.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "quenra/shell/assets.h"

namespace quenra {

struct Identity {
  std::string product_name;
  std::string version;     // as text, "0.1.1"
  std::string identifier;  // also the name of the per-user data directory
};

struct WindowConfig {
  std::string label;  // "main": the only window whose page may call commands
  std::string page;   // a path inside the embedded assets
  std::string title;
  int width = 0;  // content area at start
  int height = 0;
  int min_width = 0;
  int min_height = 0;
  bool resizable = true;
  bool zoom_hotkeys = false;
};

struct SecuritySettings {
  std::optional<std::string> content_security_policy;  // none: documents are served as stored
  std::string command_window;                          // label of the window allowed to call commands
};

// The development server's port, unless it is told another.
inline constexpr int kDevServerPort = 1420;

struct BuildSettings {
  std::string frontend_dist;  // the page's build output, packed into the asset table
  std::string dev_host;       // the development server: loopback only
  int dev_port = 0;
};

struct SemanticVersion {
  int major = 0;
  int minor = 0;
  int patch = 0;
};

struct PackageInfo {
  std::string name;
  SemanticVersion version;
  std::string authors;
  std::string description;
  std::string package_name;
};

struct WindowIcon {
  int width = 0;
  int height = 0;
  std::span<const std::uint8_t> rgba;  // refers to the program's read-only data in place
};

struct AppContext {
  Identity identity;
  std::vector<WindowConfig> windows;
  SecuritySettings security;
  BuildSettings build;
  std::vector<std::string> bundle_icons;  // packaging icon files, in order
  PackageInfo package;
  WindowIcon default_window_icon;
  AssetTable assets;
};

// Reads nothing but constants; the asset table is moved in and owned by the context.
AppContext build_context(AssetTable assets);

}  // namespace quenra
