// Runs a fuzz target's function once over every input of its corpus, as a libFuzzer
// binary does with -runs=0, but built by the regular compiler: the corpora stay part of
// every test run without a second compiler or a second build of the core.
//   fuzz_replay TARGET PATH...   each PATH is an input file or a folder of input files
// A failing check aborts (the target's own checks); the input being run is printed first
// when TALVERO_FUZZ_VERBOSE is set, and always named when it cannot be read.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include "replay.hpp"

namespace {

std::vector<std::filesystem::path> inputs_of(const std::filesystem::path& path) {
  if (!std::filesystem::is_directory(path)) return {path};
  std::vector<std::filesystem::path> files;
  for (const auto& entry : std::filesystem::directory_iterator(path))
    if (entry.is_regular_file()) files.push_back(entry.path());
  std::sort(files.begin(), files.end());
  return files;
}

}  // namespace

int main(int argc, char** argv) {
  const auto targets = talvero::fuzz::replay_targets();
  const auto target = argc < 3 ? targets.end() : std::find_if(targets.begin(), targets.end(), [&](const auto& t) {
    return std::strcmp(t.name, argv[1]) == 0;
  });
  if (target == targets.end()) {
    std::cerr << "usage: fuzz_replay TARGET PATH...\ntargets:";
    for (const auto& t : targets) std::cerr << ' ' << t.name;
    std::cerr << '\n';
    return 2;
  }
  const bool verbose = std::getenv("TALVERO_FUZZ_VERBOSE") != nullptr;
  target->run(nullptr, 0);  // libFuzzer starts with the empty input too
  std::size_t count = 0;
  for (int i = 2; i < argc; ++i) {
    if (!std::filesystem::exists(argv[i])) {
      std::cerr << argv[i] << ": no such file or folder\n";
      return 1;
    }
    for (const auto& file : inputs_of(argv[i])) {
      std::ifstream in(file, std::ios::binary);
      if (!in) {
        std::cerr << file.string() << ": cannot be read\n";
        return 1;
      }
      const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
      if (verbose) std::cerr << "running " << file.string() << '\n';
      target->run(bytes.data(), bytes.size());
      ++count;
    }
  }
  std::cout << target->name << ": " << count << " inputs passed\n";
  return 0;
}
