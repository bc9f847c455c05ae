// The fake box of the screenshot walk-through: a whole scripted box (tests/fakebox) on an
// ephemeral 127.0.0.1 port. Prints the port on a line of its own, then serves until its
// standard input closes.
//
//   tavro_screens_box [--second-factor] [--needs-authenticator] [--must-set-password]
//                     [--outdated] [--empty-account] [--answer-file FILE] [--pace MS] [--chunk N]
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "fakebox/full_box.h"

int main(int argc, char** argv) {
  tavro::fakebox::FullBoxOptions o;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) {
        std::cerr << a << " needs a value\n";
        std::exit(2);
      }
      return argv[++i];
    };
    if (a == "--second-factor") {
      o.second_factor = true;
    } else if (a == "--needs-authenticator") {
      o.needs_authenticator = true;
    } else if (a == "--must-set-password") {
      o.must_set_password = true;
    } else if (a == "--outdated") {
      o.min_app_version = "9.0.0";
      o.enforcement = "block";
    } else if (a == "--empty-account") {
      o.filled_account = false;
    } else if (a == "--answer-file") {
      std::ifstream in(value());
      std::stringstream text;
      text << in.rdbuf();
      o.answer = text.str();
    } else if (a == "--pace") {
      o.pace = std::chrono::milliseconds(std::stoi(value()));
    } else if (a == "--chunk") {
      o.chunk = static_cast<std::size_t>(std::stoul(value()));
    } else {
      std::cerr << "unknown option " << a << "\n";
      return 2;
    }
  }
  tavro::fakebox::FullBox box(o);
  std::cout << box.port() << std::endl;
  // Serves until the caller closes our input (or goes away).
  std::string line;
  while (std::getline(std::cin, line)) {
  }
  return 0;
}
