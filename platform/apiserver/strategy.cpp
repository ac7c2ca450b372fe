/*
 * Settles which parts of a write come from the request and which from the stored object. The
 * storage strategy discards the request's status and counts changes in the generation; the status
 * strategy does the reverse, discarding the request's spec and labels. Both edit the incoming
 * object in place and only read the old one.
 */
#include "platform/apiserver/strategy.h"

#include <fmt/format.h>

#include <random>

namespace cv::apiserver {

Error Value::MismatchError(std::string_view held, std::string_view want) {
  return Error(fmt::format("type mismatch: the value holds {}, {} is required", held, want));
}

std::string NameGenerator::GenerateName(std::string_view base) const {
  static constexpr std::string_view kAlphabet = "bcdfghjklmnpqrstvwxz2456789";
  // One generator per thread, so concurrent calls need no lock. Nothing checks for repeats among
  // the 27^5 = 14,348,907 suffixes.
  thread_local std::mt19937 rng{std::random_device{}()};
  std::uniform_int_distribution<size_t> pick(0, kAlphabet.size() - 1);
  std::string out(base);
  for (int i = 0; i < 5; ++i) out += kAlphabet[pick(rng)];
  return out;
}

const DefaultStrategyRefs& SharedDefaultStrategy() {
  static const runtime::Scheme typer("platform/apiserver");
  static const NameGenerator generator;
  static const DefaultStrategyRefs refs{&typer, &generator};
  return refs;
}

void StorageStrategy::PrepareForCreate(const Accessors& a, meta::Object& obj) const {
  obj.GetObjectMeta()->Generation = 1;
  // The kind's own empty status always fits.
  (void)a.SetStatus(obj, a.NewStatus(obj));
}

void StorageStrategy::PrepareForUpdate(const Accessors& a, meta::Object& obj, const meta::Object& old) const {
  (void)a.SetStatus(obj, a.GetStatus(old));
  const meta::ObjectMeta& stored = *old.GetObjectMeta();
  meta::ObjectMeta& incoming = *obj.GetObjectMeta();
  // With 4 stored, a changed spec gives 5; otherwise the incoming generation stays, which Store
  // has already reset to the stored one.
  if (!(a.GetSpec(obj) == a.GetSpec(old)) || !(incoming.Annotations == stored.Annotations)) {
    incoming.Generation = stored.Generation + 1;
  }
}

void StatusStrategy::PrepareForUpdate(const Accessors& a, meta::Object& obj, const meta::Object& old) const {
  (void)a.SetSpec(obj, a.GetSpec(old));
  obj.GetObjectMeta()->Labels = old.GetObjectMeta()->Labels;
}

}  // namespace cv::apiserver
