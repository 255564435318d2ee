// Prints the floating-point conversions the engine uses, for a fixed set of
// doubles and texts: built natively (the C++ library's own <charconv>) and as
// WebAssembly (with engine/src/platform/wasm_charconv.h), the two outputs
// must be equal line for line (test wasm_charconv).
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace {

// Builds the text from r.ptr, because to_chars writes no terminating zero. A conversion that does
// not fit becomes a marker, so the line is still printed and can be compared.
std::string text(std::to_chars_result r, char* begin) {
  if (r.ec != std::errc()) return "<error>";
  return std::string(begin, static_cast<std::size_t>(r.ptr - begin));
}

void show(double d) {
  // The shortest fixed form of the largest double has 309 digits before the point, and that of
  // 5e-324 has 324 after it; both fit with room to spare. The buffer is shared by the calls below,
  // so text() copies each result out before the next one overwrites it.
  static char buffer[1200];
  char* end = buffer + sizeof buffer;
  std::printf("%s", text(std::to_chars(buffer, end, d, std::chars_format::scientific), buffer).c_str());
  std::printf(" | %s", text(std::to_chars(buffer, end, d, std::chars_format::fixed), buffer).c_str());
  // 0.5, 1.5 and 2.5 are exact ties at precision 0, so the rounding rule shows in the output.
  for (int precision : {0, 1, 2, 3, 6, 17})
    std::printf(" | %s", text(std::to_chars(buffer, end, d, std::chars_format::fixed, precision), buffer).c_str());
  std::printf("\n");
}

void read(const char* literal) {
  // A failed from_chars leaves its target as it was, so an invalid text must print this value.
  double d = -1.5;
  auto [ptr, ec] = std::from_chars(literal, literal + std::strlen(literal), d);
  char buffer[64];
  auto r = std::to_chars(buffer, buffer + sizeof buffer, d, std::chars_format::scientific);
  std::printf("%s -> used %d, %s, %s\n", literal, static_cast<int>(ptr - literal),
              ec == std::errc() ? "ok" : ec == std::errc::result_out_of_range ? "out of range" : "invalid",
              std::string(buffer, r.ptr).c_str());
}

}  // namespace

int main() {
  std::vector<double> values = {0.0, -0.0, 1.0, -1.0, 0.1, 0.2, 0.3, 1.5, 21.5, 100.0, 123.456, 1e-7, 1e21, 1e22,
                                1e23, 5e-324, 2.2250738585072014e-308, 1.7976931348623157e308, 9007199254740992.0,
                                9007199254740993.0, 12300000000000001048576.0, 0.000015, 6553.5, 1234567.125,
                                std::nextafter(1.0, 2.0), std::nextafter(0.1, 0.0), 2.5, 0.5, 1e15, 123e18};
  for (int e = -30; e <= 30; ++e) values.push_back(std::pow(10.0, e) * 1.2345);
  // Bit patterns from a fixed sequence: doubles of every magnitude.
  std::uint64_t state = 0x9E3779B97F4A7C15ull;
  for (int i = 0; i < 3000; ++i) {
    // Unsigned arithmetic wraps modulo 2^64, which gives both builds the same sequence.
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    std::uint64_t bits = state;
    double d;
    std::memcpy(&d, &bits, sizeof d);
    // Patterns for infinities and NaN are dropped.
    if (std::isfinite(d)) values.push_back(d);
  }
  for (double d : values) show(d);
  // Some texts are used only in part: "1e" and "1x" both stop after one character.
  for (const char* literal : {"0", "1", "1.5", "21.50", "1e400", "1e-400", "4.9e-324", "2e-324", "2.4703282292062328e-324",
                              "2.4703282292062329e-324", "1.7976931348623157e308", "1.7976931348623159e308", "0.1e1",
                              "1e", "1e+", "1.e5", ".5", "00012", "123456789012345678901234567890", "1x", "inf",
                              "Infinity", "nan", "-2.5", "0.000000000000000000000000000001e30"})
    read(literal);
  return 0;
}
