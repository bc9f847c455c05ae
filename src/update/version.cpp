/*
 * Parses version text by consuming a view from the left, then orders two results field by field.
 * parse_version trims blanks, takes three digit runs, splits the pre-release into pieces and drops
 * build data; anything left over rejects the whole text. Each number is stored without leading
 * zeros, and the comparison depends on that, because it takes the longer digit string as the
 * larger number. is_newer joins both steps and answers false when either text does not parse.
 */
#include "update/version.h"

namespace tavro::update {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_ident(char c) {
  return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-' || c == '.';
}

// Stops one short of the end so that zero keeps a digit: "007" gives "7" and "000" gives "0".
std::string canonical(std::string_view digits) {
  size_t i = 0;
  while (i + 1 < digits.size() && digits[i] == '0') ++i;
  return std::string(digits.substr(i));
}

// Reads one run of digits; empty when there is none.
std::string_view take_digits(std::string_view& s) {
  size_t n = 0;
  while (n < s.size() && is_digit(s[n])) ++n;
  std::string_view out = s.substr(0, n);
  s.remove_prefix(n);
  return out;
}

// Both sides must come from canonical: "10" beats "9" by length alone, but an unstripped "09"
// would beat "9" too.
int compare_digits(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
  return a.compare(b) < 0 ? -1 : (a == b ? 0 : 1);
}

int compare_piece(const std::variant<Version::Number, std::string>& a,
                  const std::variant<Version::Number, std::string>& b) {
  const auto* na = std::get_if<Version::Number>(&a);
  const auto* nb = std::get_if<Version::Number>(&b);
  if (na && nb) return compare_digits(na->digits, nb->digits);
  if (na) return -1;  // a number sorts before a word
  if (nb) return 1;
  int c = std::get<std::string>(a).compare(std::get<std::string>(b));
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

}  // namespace

std::optional<Version> parse_version(std::string_view s) {
  auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
  while (!s.empty() && blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && blank(s.back())) s.remove_suffix(1);
  if (!s.empty() && s.front() == 'v') s.remove_prefix(1);

  Version v;
  std::string* parts[] = {&v.major, &v.minor, &v.patch};
  for (int i = 0; i < 3; ++i) {
    if (i > 0) {
      if (s.empty() || s.front() != '.') return std::nullopt;
      s.remove_prefix(1);
    }
    std::string_view d = take_digits(s);
    if (d.empty()) return std::nullopt;
    *parts[i] = canonical(d);
  }
  auto take_ident = [&s]() -> std::optional<std::string_view> {
    size_t n = 0;
    while (n < s.size() && is_ident(s[n])) ++n;
    if (n == 0) return std::nullopt;
    std::string_view out = s.substr(0, n);
    s.remove_prefix(n);
    return out;
  };
  if (!s.empty() && s.front() == '-') {
    s.remove_prefix(1);
    auto pre = take_ident();
    if (!pre) return std::nullopt;
    size_t start = 0;
    // For "rc.1" the first pass takes "rc" and moves start to 3; the second finds no further dot,
    // takes "1" and leaves the loop.
    while (start <= pre->size()) {
      size_t dot = pre->find('.', start);
      std::string_view piece = pre->substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
      if (!piece.empty()) {
        bool numeric = true;
        for (char c : piece) numeric = numeric && is_digit(c);
        // A single non-digit makes the piece a word: "1" is a number, "rc1" and "1a" are words.
        if (numeric)
          v.pre.emplace_back(Version::Number{canonical(piece)});
        else
          v.pre.emplace_back(std::string(piece));
      }
      if (dot == std::string_view::npos) break;
      start = dot + 1;
    }
  }
  if (!s.empty() && s.front() == '+') {
    s.remove_prefix(1);
    if (!take_ident()) return std::nullopt;
  }
  if (!s.empty()) return std::nullopt;
  return v;
}

int compare_versions(const Version& a, const Version& b) {
  if (int c = compare_digits(a.major, b.major)) return c;
  if (int c = compare_digits(a.minor, b.minor)) return c;
  if (int c = compare_digits(a.patch, b.patch)) return c;
  if (a.pre.empty() || b.pre.empty()) return a.pre.empty() == b.pre.empty() ? 0 : (a.pre.empty() ? 1 : -1);
  for (size_t i = 0; i < a.pre.size() && i < b.pre.size(); ++i) {
    if (int c = compare_piece(a.pre[i], b.pre[i])) return c;
  }
  // With all shared pieces equal the longer list wins, so "rc" sorts before "rc.1".
  return a.pre.size() == b.pre.size() ? 0 : (a.pre.size() < b.pre.size() ? -1 : 1);
}

bool is_newer(std::string_view candidate, std::string_view current) {
  auto a = parse_version(candidate);
  auto b = parse_version(current);
  return a && b && compare_versions(*a, *b) > 0;
}

}  // namespace tavro::update
