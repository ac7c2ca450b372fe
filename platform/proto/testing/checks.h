#pragma once
// Tests only: the checks of worked encodings and decoding by message name,
// shared by the codec tests of the served versions.

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "platform/proto/registry.h"
#include "platform/proto/testing/examples.h"

namespace cv::proto::testing {

// Each example encodes to its bytes (or prefix and suffix) and its size.
inline void ExpectWorkedEncodings(const std::vector<WireExample>& examples) {
  for (const auto& e : examples) {
    SCOPED_TRACE(e.name);
    auto bytes = e.marshal();
    ASSERT_TRUE(bytes) << bytes.error().message();
    EXPECT_EQ(e.size(), static_cast<int64_t>(bytes->size()));
    std::string hex = ToHex(*bytes);
    if (!e.hex.empty() || (e.expect_size < 0 && e.hex_prefix.empty() && e.hex_suffix.empty())) {
      EXPECT_EQ(hex, NormalHex(e.hex));
    }
    if (e.expect_size >= 0) {
      EXPECT_EQ(e.size(), e.expect_size);
    }
    if (!e.hex_prefix.empty()) {
      EXPECT_EQ(hex.substr(0, NormalHex(e.hex_prefix).size()), NormalHex(e.hex_prefix));
    }
    if (!e.hex_suffix.empty()) {
      std::string suffix = NormalHex(e.hex_suffix);
      ASSERT_GE(hex.size(), suffix.size());
      EXPECT_EQ(hex.substr(hex.size() - suffix.size()), suffix);
    }
  }
}

// Each example's bytes decode to a record that encodes to the same bytes.
// Examples named "missing" (an absent list element, which travels as an
// empty message and reads back present) are left out.
inline void ExpectWorkedEncodingsReadBack(const std::vector<WireExample>& examples) {
  for (const auto& e : examples) {
    SCOPED_TRACE(e.name);
    if (e.name.find("missing") != std::string::npos) continue;
    auto bytes = e.marshal();
    ASSERT_TRUE(bytes);
    auto m = e.info->make();
    Reader r(bytes->data(), bytes->data() + bytes->size());
    ASSERT_TRUE(e.info->decode(m.get(), r)) << r.error.message();
    std::vector<uint8_t> again(e.info->size(m.get()));
    Writer w(again.data(), again.data() + again.size());
    ASSERT_TRUE(e.info->encode(m.get(), w));
    EXPECT_EQ(ToHex(again), ToHex(*bytes));
  }
}

struct DecodeOutcome {
  std::string text;   // the record's debug text afterwards
  std::string error;  // empty on success
};

// Decodes `before` and then `hex` into one new message of the registered
// full name.
inline DecodeOutcome DecodeByName(std::string_view full_name, std::string_view hex, std::string_view before = "") {
  const MessageInfo* info = Registry::Global().FindMessage(std::string(full_name));
  if (info == nullptr) return {"", "no message " + std::string(full_name)};
  auto m = info->make();
  DecodeOutcome out;
  for (std::string_view input : {before, hex}) {
    std::vector<uint8_t> b = FromHex(input);
    Reader r(b.data(), b.data() + b.size());
    if (!info->decode(m.get(), r)) {
      out.error = r.error.message();
      break;
    }
  }
  info->text(m.get(), out.text);
  return out;
}

// The error of decoding `hex` into a new message of the full name.
inline Error DecodeError(std::string_view full_name, std::string_view hex) {
  const MessageInfo* info = Registry::Global().FindMessage(std::string(full_name));
  EXPECT_NE(info, nullptr) << full_name;
  if (info == nullptr) return Error("no message");
  auto m = info->make();
  std::vector<uint8_t> b = FromHex(hex);
  Reader r(b.data(), b.data() + b.size());
  EXPECT_FALSE(info->decode(m.get(), r)) << full_name << " from " << hex;
  return r.error;
}

struct DecodeCase {
  const char* message;  // the name within the package
  std::string hex;
  const char* text;  // the whole text, or with a leading '~' a part of it
  const char* error = "";
  const char* before = "";
};

// Each case decoded into a new message of `package`.`message`.
inline void RunDecodeCases(std::string_view package, const std::vector<DecodeCase>& cases) {
  for (const DecodeCase& c : cases) {
    SCOPED_TRACE(std::string(c.message) + " from " + c.hex);
    DecodeOutcome got = DecodeByName(std::string(package) + "." + c.message, c.hex, c.before);
    EXPECT_EQ(got.error, c.error);
    if (c.text[0] == '~') {
      EXPECT_NE(got.text.find(c.text + 1), std::string::npos) << got.text;
    } else {
      EXPECT_EQ(got.text, c.text);
    }
  }
}

}  // namespace cv::proto::testing
