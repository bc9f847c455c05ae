#pragma once
// Release versions: "1.2.3", an optional leading "v", an optional pre-release after "-" and
// build data after "+" (ignored), with the precedence the interface's start-up gate uses.
// Numbers are compared as digit strings, so any length keeps its order.
//
//   auto a = parse_version("0.6.0-rc.1"), b = parse_version("0.6.0");
//   is_newer(*b, *a)  // true: a release outranks its pre-releases
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace tavro::update {

struct Version {
  std::string major, minor, patch;  // digits without leading zeros ("0" for zero)
  // Pre-release pieces: a number (digits only, as canonical digits) or a word.
  struct Number {
    std::string digits;
  };
  std::vector<std::variant<Number, std::string>> pre;
};

// nullopt when the text (trimmed of blanks) is not a version.
std::optional<Version> parse_version(std::string_view text);

// <0, 0 or >0 as a sorts before, with or after b.
int compare_versions(const Version& a, const Version& b);

// True when `candidate` is a version that outranks `current` (also a version).
bool is_newer(std::string_view candidate, std::string_view current);

}  // namespace tavro::update
