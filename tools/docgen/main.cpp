// vorn-docgen: writes the man page and the bash, zsh and fish completion scripts for the
// registry that the vorn binary is built with. Run by the build; not installed.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>

#include "commands/command.h"
#include "docgen.h"

namespace {

using vorn::Result;
using vorn::Status;

/// Writes through a temporary file so that an interrupted build never leaves a half file
/// that looks up to date.
Status writeFile(const std::filesystem::path& path, const std::string& content) {
  auto temp = path;
  temp += ".tmp";
  {
    std::ofstream file(temp, std::ios::binary | std::ios::trunc);
    file << content;
    file.close();
    if (!file) return vorn::Fail("write " + temp.string() + ": failed");
  }
  std::error_code ec;
  std::filesystem::rename(temp, path, ec);
  if (ec) return vorn::Fail("rename " + temp.string() + ": " + ec.message());
  return {};
}

int run(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: vorn-docgen OUTPUT-DIR\n"
                 "writes vorn.1, vorn.bash, _vorn and vorn.fish into OUTPUT-DIR\n";
    return 1;
  }
  const std::filesystem::path dir = argv[1];
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec) {
    std::cerr << "vorn-docgen: create " << dir.string() << ": " << ec.message() << '\n';
    return 1;
  }
  const vorn::Registry registry = vorn::BuildDefaultRegistry();
  struct Output {
    const char* File;
    Result<std::string> (*Make)(const vorn::Registry&);
  };
  const Output outputs[] = {
      {"vorn.1", vorn::docgen::ManPage},
      {"vorn.bash", vorn::docgen::BashCompletion},
      {"_vorn", vorn::docgen::ZshCompletion},
      {"vorn.fish", vorn::docgen::FishCompletion},
  };
  for (const auto& output : outputs) {
    auto text = output.Make(registry);
    Status written = text ? writeFile(dir / output.File, *text) : std::unexpected(text.error());
    if (!written) {
      std::cerr << "vorn-docgen: " << output.File << ": " << written.error().Text << '\n';
      return 1;
    }
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) { return run(argc, argv); }
