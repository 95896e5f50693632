#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "shell/result.h"

namespace shell {

class ObjectSystem;

// A class to register by name with the platform's object system at run time. Each instance
// carries one block of caller data, zero-filled when the instance is made; `finalise` runs with
// that block when the platform releases the instance's last reference, before its memory goes.
struct ObjectClassSpec {
  std::string name;
  std::size_t data_size = 0;
  std::size_t data_alignment = alignof(std::max_align_t);
  void (*finalise)(void* data) = nullptr;
};

// Names one registered class; valid for the life of the process.
using ObjectClassId = std::uintptr_t;

// A strong reference to one instance of a registered class. Copies take another reference;
// the last one released lets the platform finalise the instance.
class ObjectRef {
 public:
  ObjectRef() = default;
  // Takes over one reference the caller already holds.
  ObjectRef(ObjectSystem* system, void* instance) : system_(system), instance_(instance) {}
  ObjectRef(const ObjectRef& other);
  ObjectRef(ObjectRef&& other) noexcept
      : system_(std::exchange(other.system_, nullptr)),
        instance_(std::exchange(other.instance_, nullptr)) {}
  ObjectRef& operator=(ObjectRef other) noexcept {
    std::swap(system_, other.system_);
    std::swap(instance_, other.instance_);
    return *this;
  }
  ~ObjectRef();

  // The instance's data block; null for an empty reference.
  [[nodiscard]] void* data() const;
  [[nodiscard]] void* instance() const { return instance_; }
  explicit operator bool() const { return instance_ != nullptr; }
  // The same instance.
  friend bool operator==(const ObjectRef& a, const ObjectRef& b) {
    return a.instance_ == b.instance_;
  }

 private:
  ObjectSystem* system_ = nullptr;
  void* instance_ = nullptr;
};

// The platform's object system: one per process, alive until the process ends. Registration,
// lookup and instance creation belong to the main thread; references may be released anywhere.
class ObjectSystem {
 public:
  virtual ~ObjectSystem() = default;

  // Registers `spec`; fails when its name is already taken by any class of the platform.
  virtual Result<ObjectClassId> register_class(const ObjectClassSpec& spec) = 0;
  // A class registered under `name`, if any.
  [[nodiscard]] virtual std::optional<ObjectClassId> find_class(std::string_view name) const = 0;
  // A new instance of `cls` (data zero-filled), with one reference.
  virtual ObjectRef make_object(ObjectClassId cls) = 0;
  // The name of the class of `instance`.
  [[nodiscard]] virtual std::string class_name(const void* instance) const = 0;

  // For ObjectRef.
  virtual void retain(void* instance) = 0;
  virtual void release(void* instance) = 0;
  [[nodiscard]] virtual void* data_of(void* instance) const = 0;
};

inline ObjectRef::ObjectRef(const ObjectRef& other)
    : system_(other.system_), instance_(other.instance_) {
  if (instance_ != nullptr) {
    system_->retain(instance_);
  }
}

inline ObjectRef::~ObjectRef() {
  if (instance_ != nullptr) {
    system_->release(instance_);
  }
}

inline void* ObjectRef::data() const {
  return instance_ != nullptr ? system_->data_of(instance_) : nullptr;
}

}  // namespace shell
