#pragma once
// The storage strategies of the builder framework: the default storage
// strategy (namespace-scoped, create on update, unconditional update, every
// object accepted; generation and status prepared through the kind's
// accessors) and the default status strategy (keeps spec and labels).

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/apiserver/field.h"
#include "platform/apiserver/value.h"
#include "platform/meta/types.h"
#include "platform/runtime/scheme.h"

namespace cv::apiserver {

// The request context the strategies receive.
struct Context {};

// A kind's accessors of its spec and status (its metadata is reached through
// the object interface). Set* fail with a type-mismatch error, changing
// nothing, unless the value holds exactly the kind's own record.
class Accessors {
 public:
  virtual ~Accessors() = default;
  virtual Value NewStatus(const meta::Object& obj) const = 0;
  virtual Value GetStatus(const meta::Object& obj) const = 0;
  virtual Result<void> SetStatus(meta::Object& obj, const Value& v) const = 0;
  virtual Value GetSpec(const meta::Object& obj) const = 0;
  virtual Result<void> SetSpec(meta::Object& obj, const Value& v) const = 0;
};

// The accessors of a kind K with members ObjectMeta, Spec and Status; the
// names are the records' names in type-mismatch errors.
template <class K>
class KindAccessors final : public Accessors {
 public:
  using Spec = decltype(K::Spec);
  using Status = decltype(K::Status);
  KindAccessors(std::string spec_name, std::string status_name)
      : spec_(std::move(spec_name)), status_(std::move(status_name)) {}

  Value NewStatus(const meta::Object&) const override { return Value::Of(Status{}, status_); }
  Value GetStatus(const meta::Object& obj) const override { return Value::Of(Cast(obj).Status, status_); }
  Result<void> SetStatus(meta::Object& obj, const Value& v) const override {
    CV_ASSIGN_OR_RETURN(const Status* s, v.As<Status>(status_));
    Cast(obj).Status = *s;
    return {};
  }
  Value GetSpec(const meta::Object& obj) const override { return Value::Of(Cast(obj).Spec, spec_); }
  Result<void> SetSpec(meta::Object& obj, const Value& v) const override {
    CV_ASSIGN_OR_RETURN(const Spec* s, v.As<Spec>(spec_));
    Cast(obj).Spec = *s;
    return {};
  }

 private:
  static K& Cast(meta::Object& o) { return static_cast<K&>(o); }
  static const K& Cast(const meta::Object& o) { return static_cast<const K&>(o); }
  std::string spec_;
  std::string status_;
};

// Makes names for objects that ask for one by a prefix.
class NameGenerator {
 public:
  virtual ~NameGenerator() = default;
  // `base` followed by five random letters and digits.
  virtual std::string GenerateName(std::string_view base) const;
};

// What every default strategy refers to: the framework's object typer and
// its name generator.
struct DefaultStrategyRefs {
  const runtime::Scheme* ObjectTyper;
  const NameGenerator* Generator;
};
// The framework's shared default strategy value.
const DefaultStrategyRefs& SharedDefaultStrategy();

class StorageStrategy {
 public:
  explicit StorageStrategy(const DefaultStrategyRefs& refs) : refs_(refs) {}
  virtual ~StorageStrategy() = default;

  const runtime::Scheme& ObjectTyper() const { return *refs_.ObjectTyper; }
  const NameGenerator& Generator() const { return *refs_.Generator; }

  virtual bool NamespaceScoped() const { return true; }
  virtual bool AllowCreateOnUpdate() const { return true; }
  virtual bool AllowUnconditionalUpdate() const { return true; }

  // Generation 1 and an empty status, whatever the request carried.
  virtual void PrepareForCreate(const Accessors& a, meta::Object& obj) const;
  // The stored status; the generation raised by 1 unless spec and annotations
  // are deeply equal to the stored ones (absent differs from empty).
  virtual void PrepareForUpdate(const Accessors& a, meta::Object& obj, const meta::Object& old) const;

  virtual field::ErrorList Validate(const Context&, const meta::Object&) const { return {}; }
  virtual field::ErrorList ValidateUpdate(const Context&, const meta::Object&, const meta::Object&) const {
    return {};
  }

 private:
  DefaultStrategyRefs refs_;
};

// The default status strategy: an update keeps the stored spec and labels.
class StatusStrategy : public StorageStrategy {
 public:
  using StorageStrategy::StorageStrategy;
  void PrepareForUpdate(const Accessors& a, meta::Object& obj, const meta::Object& old) const override;
};

}  // namespace cv::apiserver
