/*
 * Keeps messages, map entries and schema files in registration order and finds them by a linear
 * search on the name. Each lookup first calls Fill, so deferred registrations are in place before
 * the search. Messages and files are held by address and must outlive the registry.
 */
#include "platform/proto/registry.h"

#include <cctype>

namespace cv::proto {

Registry& Registry::Global() {
  static Registry registry;
  return registry;
}

void Registry::RegisterType(const MessageInfo& info) {
  // Duplicates are not rejected: a lookup returns the first registration, while Names lists both.
  messages_.push_back(&info);
  names_.emplace_back(info.full_name);
}

void Registry::RegisterMapType(MapEntryInfo entry) {
  // The name is copied before the entry is moved from.
  names_.push_back(entry.full_name);
  entries_.push_back(std::move(entry));
}

void Registry::RegisterFile(const SchemaFile& file) { files_.push_back(&file); }

void Registry::RegisterLazily(void (*fill)(Registry&)) { pending_.push_back(fill); }

void Registry::Fill() const {
  std::lock_guard lock(fill_mu_);
  // Only registration adds fillers, and it never runs beside a lookup.
  auto* self = const_cast<Registry*>(this);
  // A filler may append to pending_, which can reallocate it, so the loop uses an index and
  // rereads the size. Fillers must not look anything up, because Fill would lock fill_mu_ again.
  for (size_t i = 0; i < pending_.size(); ++i) pending_[i](*self);
  pending_.clear();
}

const std::vector<std::string>& Registry::Names() const {
  Fill();
  return names_;
}

void Registry::RegisterMessages(std::span<const MessageInfo* const> messages) {
  for (const MessageInfo* m : messages) {
    RegisterType(*m);
    for (const FieldInfo& f : m->fields) {
      if (f.presence != Presence::kMap) continue;
      std::string name(m->full_name);
      name += '.';
      name += MapEntryName(f.name);
      RegisterMapType(MapEntryInfo{std::move(name), ValueKind::kString, f.value});
    }
  }
}

const MessageInfo* Registry::FindMessage(std::string_view full_name) const {
  Fill();
  for (const MessageInfo* m : messages_) {
    if (m->full_name == full_name) return m;
  }
  return nullptr;
}

const MapEntryInfo* Registry::FindMapEntry(std::string_view full_name) const {
  Fill();
  for (const MapEntryInfo& e : entries_) {
    if (e.full_name == full_name) return &e;
  }
  return nullptr;
}

const SchemaFile* Registry::FindFile(std::string_view name) const {
  Fill();
  for (const SchemaFile* f : files_) {
    if (f->name == name) return f;
  }
  return nullptr;
}

Instance Registry::New(std::string_view full_name) const {
  const MessageInfo* info = FindMessage(full_name);
  // An unknown name and a type without a make function both give an empty Instance, which callers
  // must test before Unmarshal.
  if (info == nullptr || info->make == nullptr) return {};
  return Instance{info, info->make()};
}

Result<void> Instance::Unmarshal(std::span<const uint8_t> in) const {
  Reader r(in.data(), in.data() + in.size());
  if (!info->decode(value.get(), r)) return std::unexpected(std::move(r.error));
  return {};
}

std::string MapEntryName(std::string_view field_name) {
  std::string out(field_name);
  // The cast matters: toupper is undefined for negative char values.
  if (!out.empty()) out[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(out[0])));
  out += "Entry";
  return out;
}

}  // namespace cv::proto
