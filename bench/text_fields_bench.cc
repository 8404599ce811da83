// The readers and writers handle each byte a fixed number of times, so a
// 100 MB field costs a hundred times a 1 MB one. Run:
//   build/common/text_fields_bench
#include <benchmark/benchmark.h>

#include <string>

#include "text_fields.h"

namespace zw {
namespace {

// Builds n 'x' bytes, then `end` and a newline: Field(3, '\r') gives "xxx\r\n", five bytes.
std::string Field(size_t n, char end) {
  return std::string(n, 'x') + end + "\n";
}

void BM_ReadTextField(benchmark::State& state) {
  std::string bytes = Field(static_cast<size_t>(state.range(0)), '\r');
  for (auto _ : state) {
    // A fresh source each iteration, so every read starts at the first byte.
    StringSource in(bytes);
    benchmark::DoNotOptimize(ReadTextField(in));
  }
  // Iterations times the input's size, so the report gives bytes per second.
  state.SetBytesProcessed(
      static_cast<int64_t>(state.iterations() * bytes.size()));
}
// Multiplier 1024 from 1 << 10 runs 1024 and 1048576 bytes, then the limit 104857600, since 1 <<
// 30 is past it.
BENCHMARK(BM_ReadTextField)
    ->RangeMultiplier(1024)
    ->Range(1 << 10, 100 << 20)
    ->Unit(benchmark::kMillisecond);

void BM_ReadLine(benchmark::State& state) {
  std::string bytes = Field(static_cast<size_t>(state.range(0)), '\r');
  for (auto _ : state) {
    StringSource in(bytes);
    benchmark::DoNotOptimize(ReadLine(in));
  }
  state.SetBytesProcessed(
      static_cast<int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_ReadLine)
    ->RangeMultiplier(1024)
    ->Range(1 << 10, 100 << 20)
    ->Unit(benchmark::kMillisecond);

void BM_ReadNumberField(benchmark::State& state) {
  // Digits, then a space and a CR LF end the field.
  std::string bytes =
      std::string(static_cast<size_t>(state.range(0)), '7') + " \r\n";
  for (auto _ : state) {
    StringSource in(bytes);
    benchmark::DoNotOptimize(ReadNumberField(in));
  }
  state.SetBytesProcessed(
      static_cast<int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_ReadNumberField)
    ->RangeMultiplier(1024)
    ->Range(1 << 10, 100 << 20)
    ->Unit(benchmark::kMillisecond);

void BM_NumberText(benchmark::State& state) {
  float v = 1.0f;
  for (auto _ : state) {
    benchmark::DoNotOptimize(NumberText(v));
    // Each step multiplies by 1.37, so the numbers span many exponents; going back to 1 past 1e30
    // keeps v finite.
    v = v * 1.37f + 0.01f;
    if (v > 1e30f) v = 1.0f;
  }
}
BENCHMARK(BM_NumberText);

void BM_NumericValue(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(NumericValue(" 1.234568E+07 "));
}
BENCHMARK(BM_NumericValue);

}  // namespace
}  // namespace zw

BENCHMARK_MAIN();
