// Build-time tool: packs the page files into a C++ source, each compressed with Brotli,
// so the application serves its own interface without reading files at run time.
#include <brotli/encode.h>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string compress(const std::string& input) {
  std::string out(BrotliEncoderMaxCompressedSize(input.size()) + 64, '\0');
  size_t size = out.size();
  if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC,
                             input.size(), reinterpret_cast<const uint8_t*>(input.data()), &size,
                             reinterpret_cast<uint8_t*>(out.data())))
    throw std::runtime_error("brotli failed");
  out.resize(size);
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::cerr << "usage: embed OUTPUT.cpp /url/path=FILE...\n";
    return 2;
  }
  try {
    std::ostringstream src;
    src << "// Generated at build time from assets/: do not edit.\n"
           "#include \"web/assets.hpp\"\n\nnamespace orp::web::embedded {\nnamespace {\n";
    std::vector<std::pair<std::string, std::size_t>> entries;
    for (int i = 2; i < argc; ++i) {
      std::string arg = argv[i];
      auto eq = arg.find('=');
      if (eq == std::string::npos) throw std::runtime_error("bad argument " + arg);
      std::string data = readFile(arg.substr(eq + 1));
      std::string packed = compress(data);
      src << "const unsigned char a" << entries.size() << "[] = {";
      for (std::size_t j = 0; j < packed.size(); ++j)
        src << (j % 24 == 0 ? "\n" : "") << static_cast<unsigned>(static_cast<unsigned char>(packed[j])) << ',';
      src << "};\n";
      entries.emplace_back(arg.substr(0, eq), data.size());
    }
    src << "}  // namespace\n\nconst EmbeddedAsset kAssets[] = {\n";
    for (std::size_t i = 0; i < entries.size(); ++i)
      src << "    {\"" << entries[i].first << "\", a" << i << ", sizeof a" << i << ", "
          << entries[i].second << "},\n";
    src << "};\nconst std::size_t kAssetCount = " << entries.size() << ";\n\n}  // namespace orp::web::embedded\n";
    std::ofstream out(argv[1], std::ios::binary);
    out << src.str();
    return out ? 0 : 1;
  } catch (const std::exception& e) {
    std::cerr << "embed: " << e.what() << '\n';
    return 1;
  }
}
