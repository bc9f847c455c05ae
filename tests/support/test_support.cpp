/*
 * Reads and writes whole files in binary mode, and takes this process's memory figures from the
 * Linux /proc files.
 */
#include "support/test_support.h"

#include <fstream>
#include <sstream>

namespace tavro::testing {

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void write_file(const std::filesystem::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

namespace {

long status_kib(std::string_view field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  // Callers pass the name with its colon; stol skips the blanks and stops at the unit, so "VmRSS:
  // 5120 kB" gives 5120.
  while (std::getline(status, line))
    if (line.starts_with(field)) return std::stol(line.substr(field.size()));
  return -1;
}

}  // namespace

long rss_kib() { return status_kib("VmRSS:"); }

long peak_rss_kib() { return status_kib("VmHWM:"); }

bool reset_peak_rss() {
  std::ofstream clear("/proc/self/clear_refs");
  clear << "5";
  // The stream buffers the write, so a refusal by the kernel shows in its state only after the
  // flush.
  clear.flush();
  return static_cast<bool>(clear);
}

}  // namespace tavro::testing
