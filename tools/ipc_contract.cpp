// Writes what the native side accepts from the page (commands, their arguments, the granted
// shell operations) as the JSON the interface's browser tests check their calls against.
//   ipc_contract                 the JSON on standard output
//   ipc_contract --write FILE    into FILE
//   ipc_contract --check FILE    exit 1 when FILE differs from the tables
#include <cstdio>
#include <cstring>
#include <exception>
#include <fstream>
#include <sstream>
#include <string>

#include "shell/ipc_contract.h"

int main(int argc, char** argv) {
  try {
    const std::string json = tavro::shell::application_ipc_contract_json();
    if (argc == 1) {
      std::fwrite(json.data(), 1, json.size(), stdout);
      return 0;
    }
    if (argc == 3 && std::strcmp(argv[1], "--write") == 0) {
      std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
      out << json;
      return out.good() ? 0 : 1;
    }
    if (argc == 3 && std::strcmp(argv[1], "--check") == 0) {
      std::ifstream in(argv[2], std::ios::binary);
      std::stringstream committed;
      committed << in.rdbuf();
      if (in && committed.str() == json) return 0;
      std::fprintf(stderr,
                   "%s differs from the command tables; rewrite it with "
                   "`cmake --build <build dir> --target ipc_contract_json`\n",
                   argv[2]);
      return 1;
    }
    std::fprintf(stderr, "usage: %s [--write FILE | --check FILE]\n", argv[0]);
    return 2;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "ipc_contract: %s\n", e.what());
    return 1;
  }
}
