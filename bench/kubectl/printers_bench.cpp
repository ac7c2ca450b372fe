// Printing a list of 5,000 objects in the common formats.
#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>

#include <sstream>

#include "platform/kubectl/printers/printers.h"
#include "platform/kubectl/printers/table.h"
#include "platform/kubectl/unstructured/unstructured.h"

namespace {

using nlohmann::json;

// Times printing a whole list through the kubectl printers, one benchmark for each output format.
// The input is built in memory, as a list of objects or as a server-style table, before the timed
// loop begins. Print then makes a printer for the format and writes the input to a string stream
// in each iteration, so the cost of making the printer is part of the figure.
json Objects(int n) {
  std::vector<json> items;
  for (int i = 0; i < n; ++i) {
    items.push_back({{"apiVersion", "cloud.corvane.io/v1alpha1"},
                     {"kind", "PulsarCluster"},
                     {"metadata",
                      {{"name", "cluster-" + std::to_string(i)},
                       {"namespace", "ns"},
                       {"creationTimestamp", "2024-01-01T00:00:00Z"},
                       {"labels", {{"app", "web"}, {"i", std::to_string(i)}}}}},
                     {"spec", {{"instanceName", "inst"}, {"broker", {{"replicas", i % 7}}}}}});
  }
  return cv::kubectl::NewList(std::move(items));
}

json Table(int n) {
  json rows = json::array();
  for (int i = 0; i < n; ++i) {
    // Braces become a JSON object when each element is a pair beginning with a string, and an
    // array otherwise. So the cells are an array, in the order of the column definitions below:
    // row 7 has "cluster-7" under Name and "5d" under Age.
    rows.push_back({{"cells", {"cluster-" + std::to_string(i), "5d"}},
                    {"object", {{"metadata", {{"name", "cluster-" + std::to_string(i)}, {"namespace", "ns"}}}}}});
  }
  return {{"kind", "Table"},
          {"apiVersion", "meta.k8s.io/v1"},
          {"columnDefinitions",
           {{{"name", "Name"}, {"type", "string"}, {"format", "name"}}, {{"name", "Age"}, {"type", "date"}}}},
          {"rows", rows}};
}

void Print(benchmark::State& state, const char* format, const json& obj) {
  cv::kubectl::PrintFlags flags;
  flags.output_format = format;
  for (auto _ : state) {
    auto p = cv::kubectl::NewGetPrinter(flags);
    std::ostringstream out;
    if (!(*p)->PrintObj(obj, out)) state.SkipWithError("print failed");
    // str() copies the text, and that copy is timed for every format alike.
    benchmark::DoNotOptimize(out.str().size());
  }
}

void BM_JSON(benchmark::State& state) { Print(state, "json", Objects(5000)); }
void BM_YAML(benchmark::State& state) { Print(state, "yaml", Objects(5000)); }
// The one benchmark with an empty format, and the one whose input is a Table instead of a list of
// objects.
void BM_Table(benchmark::State& state) { Print(state, "", Table(5000)); }
void BM_Name(benchmark::State& state) { Print(state, "name", Objects(5000)); }
void BM_JSONPath(benchmark::State& state) {
  // The template receives a backslash and an n inside quotes, to be read by the JSONPath parser;
  // the Go template below receives a real newline character.
  Print(state, "jsonpath={range .items[*]}{.metadata.name}{\"\\n\"}{end}", Objects(5000));
}
void BM_GoTemplate(benchmark::State& state) {
  Print(state, "go-template={{range .items}}{{.metadata.name}} {{.spec.broker.replicas}}\n{{end}}", Objects(5000));
}
void BM_CustomColumns(benchmark::State& state) {
  Print(state, "custom-columns=NAME:.metadata.name,R:.spec.broker.replicas", Objects(5000));
}

BENCHMARK(BM_JSON)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_YAML)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Table)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Name)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JSONPath)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GoTemplate)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CustomColumns)->Unit(benchmark::kMillisecond);

}  // namespace
