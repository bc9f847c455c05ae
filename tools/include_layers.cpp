// Checks that the sources under a folder (src/) include only what their layer may use:
//
//   include_layers <src-dir>
//
// Every `#include "a/b.h"` names the folder it reaches (`a`, or `platform/linux`); an include
// without a folder stays in its own folder. A folder may include its own folder and the
// folders of every layer below its own, never a folder of its own layer or above. Prints one
// line per violation ("core/text.h:3: core may not include http (http/client.h)") and exits 1 if
// there is one, 0 otherwise.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Lowest first. The platform interfaces (src/platform/*.h) sit just above core: any layer may
// use them. Their implementations (platform/linux) are no layer: only the start-up and the
// shell create them.
const std::vector<std::vector<std::string>> kLayers = {
    {"core"}, {"platform"}, {"http"}, {"box", "update"}, {"auth"}, {"chat", "account", "mcp", "skills"},
    {"ipc"},  {"shell"},    {"app"},
};
const std::string kLinux = "platform/linux";
const std::set<std::string> kLinuxUsers = {"app", "shell"};
// What platform/linux itself may include besides its own folder.
const std::set<std::string> kLinuxUses = {"core", "platform"};

int rank_of(const std::string& folder) {
  for (std::size_t i = 0; i < kLayers.size(); ++i)
    if (std::find(kLayers[i].begin(), kLayers[i].end(), folder) != kLayers[i].end()) return static_cast<int>(i);
  return -1;
}

// The folder an include path names: "platform/linux/x.h" -> "platform/linux", "box/y.h" -> "box".
std::string folder_of_include(const std::string& path) {
  if (path.rfind(kLinux + "/", 0) == 0) return kLinux;
  auto slash = path.find('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

// Empty when `from` may include `to`; otherwise why not.
std::string refusal(const std::string& from, const std::string& to) {
  if (to == from) return {};
  if (to == kLinux) return kLinuxUsers.count(from) ? std::string() : "only app and shell may include platform/linux";
  if (from == kLinux) return kLinuxUses.count(to) ? std::string() : "platform/linux may include only core and platform";
  int f = rank_of(from), t = rank_of(to);
  if (t < 0) return "unknown folder " + to;
  if (f < 0) return "unknown folder " + from;
  if (t < f) return {};
  return from + " may not include " + to;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: include_layers <src-dir>\n");
    return 2;
  }
  const fs::path root = argv[1];
  std::error_code ec;
  if (!fs::is_directory(root, ec)) {
    std::fprintf(stderr, "include_layers: %s is not a folder\n", root.c_str());
    return 2;
  }
  const std::regex include_re(R"(^\s*#\s*include\s+"([^"]+)\")");
  std::vector<fs::path> files;
  for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    auto ext = it->path().extension().string();
    if (it->is_regular_file() && (ext == ".h" || ext == ".cpp" || ext == ".in")) files.push_back(it->path());
  }
  if (ec) {
    std::fprintf(stderr, "include_layers: %s: %s\n", root.c_str(), ec.message().c_str());
    return 2;
  }
  std::sort(files.begin(), files.end());
  int violations = 0;
  for (const auto& file : files) {
    const std::string rel = fs::relative(file, root).generic_string();
    const std::string from = folder_of_include(rel);
    std::ifstream in(file);
    std::string line;
    for (int n = 1; std::getline(in, line); ++n) {
      std::smatch m;
      if (!std::regex_search(line, m, include_re)) continue;
      std::string to = folder_of_include(m[1].str());
      if (to.empty()) continue;
      std::string why = refusal(from, to);
      if (why.empty()) continue;
      std::printf("%s:%d: %s (%s)\n", rel.c_str(), n, why.c_str(), m[1].str().c_str());
      ++violations;
    }
  }
  if (violations) return 1;
  std::printf("include_layers: %zu files, every include at or below its layer\n", files.size());
  return 0;
}
