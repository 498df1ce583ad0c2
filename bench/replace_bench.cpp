// Conversion speed on 64 MiB inputs, in both directions, with each kernel
// that runs on this processor (the plain one included), next to the plain
// reference loop and a memcpy of the same bytes measured in the same run;
// the UTF-16 scan on the same text in UTF-16LE, with the kernel the program
// chooses and with the plain one, next to a memcpy of that. After the usual
// report comes a table of MB/s and the two ratios, from the median of the
// repetitions.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/conversion.h"
#include "core/reference_replace.h"
#include "core/replace_fast.h"
#include "core/replace_utf16.h"
#include "inputs.h"

namespace dashtab::bench {
namespace {

constexpr std::size_t kInputSize = 64 << 20;

// --input_kib=N in place of 64 MiB: a size that stays in the cache shows
// the kernels' own speed, without the wait for memory. Taken out of the
// arguments before Google Benchmark reads them.
std::size_t TakeInputSize(int& argc, char** argv) {
  constexpr std::string_view kFlag = "--input_kib=";
  std::size_t size = kInputSize;
  int kept = 1;
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument = argv[i];
    if (argument.starts_with(kFlag)) {
      size = std::strtoull(argv[i] + kFlag.size(), nullptr, 10) << 10;
    } else {
      argv[kept++] = argv[i];
    }
  }
  argc = kept;
  return size;
}

struct Case {
  std::string name;  // input/direction
  Direction direction;
  Text text;
};

const char* DirectionName(Direction direction) {
  return direction == Direction::DashesToTab ? "dashes-to-tab" : "tab-to-dashes";
}

const char* Search(const Case* c) {
  return c->direction == Direction::DashesToTab ? "----" : "\t";
}

const char* Replacement(const Case* c) {
  return c->direction == Direction::DashesToTab ? "\t" : "----";
}

// One kernel, forced, into a result whose storage is reused, as the
// command line's pieces are.
// With single bytes: the command line's utf-8, to be no slower than the
// double-byte rule.
void Convert(benchmark::State& state, const Case* c, FastKernel kernel, ByteRule rule) {
  std::string out;
  for (auto _ : state) {
    ReplaceAllFast(c->text.view(), Search(c), Replacement(c), out, kernel, rule);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * c->text.size()));
}

// The same text in UTF-16LE (each byte a unit, as for ASCII).
std::string Utf16Of(const Case* c) {
  std::string text;
  text.reserve(2 * c->text.size());
  for (const char byte : c->text.view()) {
    text += byte;
    text += '\0';
  }
  return text;
}

// Converted by the UTF-16 scan: per byte of the UTF-16 text.
void ConvertUtf16(benchmark::State& state, const Case* c, FastKernel kernel) {
  const std::string text = Utf16Of(c);
  std::string out;
  for (auto _ : state) {
    ReplaceUtf16(text, c->direction, false, out, kernel);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void Reference(benchmark::State& state, const Case* c) {
  for (auto _ : state) {
    const std::string out = testing::ReferenceReplace(c->text.view(), Search(c), Replacement(c),
                                                      std::nullopt, std::nullopt, true);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * c->text.size()));
}

void CopyBytes(benchmark::State& state, std::string_view bytes) {
  // A destination touched beforehand: the copy alone is measured.
  std::unique_ptr<char[]> copy(new char[bytes.size()]);
  std::memset(copy.get(), 0, bytes.size());
  for (auto _ : state) {
    std::memcpy(copy.get(), bytes.data(), bytes.size());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}

void Memcpy(benchmark::State& state, const Case* c) {
  CopyBytes(state, c->text.view());
}

// The UTF-16 scan's baseline: its text, twice the size.
void MemcpyUtf16(benchmark::State& state, const Case* c) {
  CopyBytes(state, Utf16Of(c));
}

// Keeps the median processor time of each benchmark (or its only time
// without repetitions) for the table at the end. Processor time, because on
// a shared machine the wall time also counts the waits for a free core.
class Collector : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const auto& run : runs) {
      const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
      const std::string& name = run.run_name.function_name;
      if (median || (run.run_type == Run::RT_Iteration && !medians_.count(name))) {
        seconds_[name] = run.GetAdjustedCPUTime() / 1e3;  // the unit is milliseconds
        if (median) {
          medians_[name] = true;
        }
      }
    }
  }

  double Seconds(const std::string& name) const {
    auto it = seconds_.find(name);
    return it == seconds_.end() ? 0 : it->second;
  }

 private:
  std::map<std::string, double> seconds_;
  std::map<std::string, bool> medians_;
};

// A page touched for the first time costs tens of microseconds on this
// kind of virtual machine: a fresh 64 MiB result would cost more than the
// whole conversion, the same for every way of producing it. Served from a
// heap that keeps what was freed, each iteration's result lands in memory
// that earlier iterations touched, as memcpy's destination does.
void KeepFreedMemory() {
  mallopt(M_MMAP_MAX, 0);
  mallopt(M_TRIM_THRESHOLD, 1 << 30);
}

void PrintTable(const std::vector<std::unique_ptr<Case>>& cases,
                const std::vector<FastKernel>& kernels, const Collector& collector) {
  std::printf("\n%-26s %-14s %10s %10s %10s %10s %12s\n", "input/direction", "kernel", "MB/s",
              "reference", "memcpy", "speed-up", "vs memcpy");
  for (const auto& c : cases) {
    const double reference = collector.Seconds(c->name + "/reference");
    const double copy = collector.Seconds(c->name + "/memcpy");
    for (FastKernel kernel : kernels) {
      const double fast = collector.Seconds(c->name + "/" + FastKernelName(kernel));
      if (fast <= 0 || reference <= 0 || copy <= 0) {
        continue;
      }
      const double megabytes = static_cast<double>(c->text.size()) / 1e6;
      std::printf("%-26s %-14s %10.0f %10.0f %10.0f %9.1fx %11.2fx\n", c->name.c_str(),
                  FastKernelName(kernel), megabytes / fast, megabytes / reference, megabytes / copy,
                  reference / fast, fast / copy);
    }
    const double utf16Copy = collector.Seconds(c->name + "/memcpy-utf-16le");
    for (const char* scan : {"", "-plain"}) {
      const double utf16 = collector.Seconds(c->name + "/utf-16le" + scan);
      if (utf16 > 0 && utf16Copy > 0) {
        const double megabytes = 2 * static_cast<double>(c->text.size()) / 1e6;
        std::printf("%-26s %-14s %10.0f %10s %10.0f %10s %11.2fx\n", c->name.c_str(),
                    (std::string("utf-16") + scan).c_str(), megabytes / utf16, "",
                    megabytes / utf16Copy, "", utf16 / utf16Copy);
      }
    }
  }
  std::printf(
      "\nMB/s: 10^6 bytes of input per second of processor time (median of the repetitions);\n"
      "speed-up: reference time / time; vs memcpy: time / memcpy time of the same bytes (for\n"
      "utf-16: the scan of the same text in UTF-16LE, twice the bytes, against their memcpy).\n");
}

}  // namespace
}  // namespace dashtab::bench

int main(int argc, char** argv) {
  using namespace dashtab;
  using namespace dashtab::bench;
  KeepFreedMemory();
  const std::size_t inputSize = TakeInputSize(argc, argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
    return 1;
  }

  std::vector<std::unique_ptr<Case>> cases;
  for (InputKind kind : kInputKinds) {
    for (Direction direction : {Direction::DashesToTab, Direction::TabToDashes}) {
      const char* separator = direction == Direction::DashesToTab ? "----" : "\t";
      cases.push_back(
          std::make_unique<Case>(Case{std::string(InputName(kind)) + "/" + DirectionName(direction),
                                      direction, Text(MakeInput(kind, separator, inputSize))}));
    }
  }
  std::vector<FastKernel> kernels;
  for (FastKernel kernel : kFastKernels) {
    if (FastKernelRuns(kernel)) {
      kernels.push_back(kernel);
    }
  }
  for (const auto& c : cases) {
    const Case* p = c.get();
    for (FastKernel kernel : kernels) {
      benchmark::RegisterBenchmark((c->name + "/" + FastKernelName(kernel)).c_str(), Convert, p,
                                   kernel, ByteRule::kDoubleByte)
          ->Unit(benchmark::kMillisecond)
          ->MinWarmUpTime(0.1);
      benchmark::RegisterBenchmark((c->name + "/" + FastKernelName(kernel) + "-utf8").c_str(),
                                   Convert, p, kernel, ByteRule::kSingleByte)
          ->Unit(benchmark::kMillisecond)
          ->MinWarmUpTime(0.1);
    }
    benchmark::RegisterBenchmark((c->name + "/utf-16le").c_str(), ConvertUtf16, p, BestFastKernel())
        ->Unit(benchmark::kMillisecond)
        ->MinWarmUpTime(0.1);
    benchmark::RegisterBenchmark((c->name + "/utf-16le-plain").c_str(), ConvertUtf16, p,
                                 FastKernel::Plain)
        ->Unit(benchmark::kMillisecond)
        ->MinWarmUpTime(0.1);
    benchmark::RegisterBenchmark((c->name + "/reference").c_str(), Reference, p)
        ->Unit(benchmark::kMillisecond)
        ->MinWarmUpTime(0.1);
    benchmark::RegisterBenchmark((c->name + "/memcpy").c_str(), Memcpy, p)
        ->Unit(benchmark::kMillisecond)
        ->MinWarmUpTime(0.1);
    benchmark::RegisterBenchmark((c->name + "/memcpy-utf-16le").c_str(), MemcpyUtf16, p)
        ->Unit(benchmark::kMillisecond)
        ->MinWarmUpTime(0.1);
  }

  Collector collector;
  benchmark::RunSpecifiedBenchmarks(&collector);
  PrintTable(cases, kernels, collector);
  benchmark::Shutdown();
  return 0;
}
