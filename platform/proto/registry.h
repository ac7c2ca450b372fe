#pragma once
// The process-wide registry of Protocol Buffers messages, map entries and
// compressed schema descriptors. It is filled once by the explicit start-up
// init of each group version and only read afterwards. A start-up init may
// register a filler instead, which runs at the first lookup: start-up then
// costs nothing for programs that never look anything up.

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "platform/proto/message.h"

namespace cv::proto {

// A map field's entry message, registered by its full name with the map's key
// and value kinds.
struct MapEntryInfo {
  std::string full_name;  // "<message full name>.<Field>Entry"
  ValueKind key;
  ValueKind value;
};

// A message made by its full name: the type's info and a new empty value.
struct Instance {
  const MessageInfo* info = nullptr;
  std::shared_ptr<void> value;

  explicit operator bool() const { return value != nullptr; }
  // Merges the bytes of one message into the value.
  Result<void> Unmarshal(std::span<const uint8_t> in) const;
};

class Registry {
 public:
  // The one registry of the process.
  static Registry& Global();

  void RegisterType(const MessageInfo& info);
  void RegisterMapType(MapEntryInfo entry);
  void RegisterFile(const SchemaFile& file);

  // Registers each message in the given order and, right after a message, the
  // entries of its map fields in declaration order.
  void RegisterMessages(std::span<const MessageInfo* const> messages);

  // Runs `fill` (which registers through the calls above) before the next
  // lookup: after what was registered directly and after the fillers
  // registered before it. Lookups may come from any thread; registration
  // stays a start-up step.
  void RegisterLazily(void (*fill)(Registry&));

  const MessageInfo* FindMessage(std::string_view full_name) const;
  const MapEntryInfo* FindMapEntry(std::string_view full_name) const;
  const SchemaFile* FindFile(std::string_view name) const;
  // A new empty message of the registered type, or an empty Instance.
  Instance New(std::string_view full_name) const;

  // Every full name in registration order (messages and map entries).
  const std::vector<std::string>& Names() const;

 private:
  // Runs the pending fillers, in order.
  void Fill() const;

  mutable std::mutex fill_mu_;
  mutable std::vector<void (*)(Registry&)> pending_;
  std::vector<const MessageInfo*> messages_;
  std::vector<MapEntryInfo> entries_;
  std::vector<const SchemaFile*> files_;
  std::vector<std::string> names_;
};

// The entry message name of a map field: "cloudFeature" gives "CloudFeatureEntry".
std::string MapEntryName(std::string_view field_name);

// Fills a registry with the messages of a group version, in the order of the
// tuple Messages (the schema's message list), then its schema file
// (CvProtoSchema(Form)). Pass to RegisterLazily.
template <class Form, class Messages>
void RegisterVersion(Registry& r) {
  static const auto kMessages = []<class... T>(std::tuple<T...>*) {
    return std::array<const MessageInfo*, sizeof...(T)>{&Ops<T, Form>::Info()...};
  }(static_cast<Messages*>(nullptr));
  r.RegisterMessages(kMessages);
  r.RegisterFile(CvProtoSchema(Form{}));
}

}  // namespace cv::proto
