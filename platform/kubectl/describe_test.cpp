#include "platform/kubectl/describe.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <sstream>

namespace cv::kubectl {
namespace {

// Field labels as kubectl's describe wrote them.
TEST(SmartLabelForTest, MatchesKubectl) {
  const std::pair<const char*, const char*> cases[] = {
      {"creationTimestamp", "Creation Timestamp"}, {"apiVersion", "API Version"}, {"a-b", "A - B"},
      {"ünï", "Ünï"}, {"ärger", "Ärger"}, {"ölWert", "Öl Wert"}, {"abcÄbc", "Abc Äbc"}, {"ÄÖÜber", "ÄÖ Über"},
      {"ÿa", "Ÿa"}, {"µa", "Μa"}, {"ıi", "Ii"}, {"uıd", "UID"}, {"şğ", "Şğ"}, {"ĳssel", "Ĳssel"},
      {"ǆx", "ǅx"}, {"xǄa", "X ǅa"}, {"ǅa", "ǅ A"}, {"ªa", "ª A"}, {"ª-ª", "ª-ª"},
      {"ßa", "ßa"}, {"ŉa", "ŉa"}, {"ﬀa", "ﬀa"}, {"日本", "日本"},
      {"ςa", "Σa"}, {"ᾳa", "ᾼa"}, {"όνομαΠεδίου", "Όνομα Πεδίου"}, {"имяПоля", "Имя Поля"}, {"անուն", "Անուն"},
  };
  for (const auto& [field, want] : cases) EXPECT_EQ(SmartLabelFor(field), want) << field;
}

// kubectl describe of an object with floats and non-ASCII field names.
TEST(DescribeObjectTest, FloatsAndLabelsMatchKubectl) {
  auto obj = nlohmann::json::parse(R"({"kind":"PulsarCluster","apiVersion":"cloud.corvane.io/v1alpha1",
    "metadata":{"name":"d","namespace":"default","uid":"f473f0b8-0d68-4b05-90d7-4fb07733d4a3","generation":1,
      "creationTimestamp":"2026-12-16T11:06:55Z","resourceVersion":"5"},
    "spec":{"float":2.0,"ratio":0.5,"sci":1.5e-07,"big":1000000.0,"ünï":"x","ärger":{"ölWert":1},
      "имяПоля":[2.0,1.5e-07]},"status":{}})");
  std::vector<nlohmann::json> events;
  std::ostringstream out;
  DescribeObject(out, obj, &events, SystemClock());
  EXPECT_EQ(out.str(),
            "Name:         d\n"
            "Namespace:    default\n"
            "Labels:       <none>\n"
            "Annotations:  <none>\n"
            "API Version:  cloud.corvane.io/v1alpha1\n"
            "Kind:         PulsarCluster\n"
            "Metadata:\n"
            "  Creation Timestamp:  2026-12-16T11:06:55Z\n"
            "  Generation:          1\n"
            "  Resource Version:    5\n"
            "  UID:                 f473f0b8-0d68-4b05-90d7-4fb07733d4a3\n"
            "Spec:\n"
            "  Big:    1e+06\n"
            "  Float:  2\n"
            "  Ratio:  0.5\n"
            "  Sci:    1.5e-07\n"
            "  Ärger:\n"
            "    Öl Wert:  1\n"
            "  Ünï:        x\n"
            "  Имя Поля:\n"
            "    2\n"
            "    1.5e-07\n"
            "Status:\n"
            "Events:  <none>\n");
}

// Labels of fields named in scripts beyond Latin, Greek, Cyrillic and
// Armenian, and in other planes, as kubectl's describe wrote them: Georgian
// Mkhedruli is its own title case, Cherokee and Deseret have cases, the
// other letters split runs, and a field of symbols stays as it is.
TEST(SmartLabelForTest, LettersOfEveryScriptMatchKubectl) {
  const std::pair<const char*, const char*> cases[] = {
      {"ადგილი", "ადგილი"}, {"ᲐᲓგილი", "Ა Დგილი"}, {"ᏣᎳᎩ", "ᏣᎳᎩ"}, {"ꮳꮃꭹ", "Ꮳꮃꭹ"}, {"ᏸᏸa", "Ᏸᏸa"},
      {"𐐨𐐯𐑊", "𐐀𐐯𐑊"}, {"𐐀𐐨𐐯", "𐐀𐐨𐐯"}, {"𞤢𞤣", "𞤀𞤣"}, {"𞤀𞤢", "𞤀𞤢"}, {"𖹠a", "𖹀a"},
      {"ꟊa", "Ꟊa"}, {"ǈǉ", "ǈ ǈ"}, {"ǅǅ", "ǅǅ"}, {"aǅ", "A ǅ"}, {"ʰa", "ʰ A"}, {"ᴀa", "ᴀa"},
      {"中文", "中文"}, {"가나", "가나"}, {"ⓐb", "ⓐb"}, {"ⅰⅱ", "ⅰⅱ"}, {"ǰa", "ǰa"}, {"ΐa", "ΐa"},
  };
  for (const auto& [field, want] : cases) EXPECT_EQ(SmartLabelFor(field), want) << field;
}

}  // namespace
}  // namespace cv::kubectl
