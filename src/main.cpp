#include <span>

#include "cli/cli.hpp"

int main(int argc, char** argv) {
  return glyphstat::run(std::span<const char* const>(argv, static_cast<std::size_t>(argc)));
}
