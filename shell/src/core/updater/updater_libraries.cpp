// The HTTP client, signature and archive libraries that only the updater uses, loaded when the
// updater first calls into them instead of when the process starts.
//
// Linked as ordinary dependencies they and the libraries they pull in (TLS, directory, SSH and
// compression libraries, some twenty in all) would be mapped, relocated and initialised before
// the program's first line runs, and every symbol lookup of the toolkit's and the web engine's
// libraries would walk past them; yet the first update check runs seconds after start-up. So
// the updater's code calls the functions defined here, each of which resolves its counterpart
// in the library once (the library is opened on the first call into it) and forwards the call.
// A library that cannot be opened, or lacks a function, is an installation fault: the process
// ends with a message naming it.

#define CURL_DISABLE_TYPECHECK  // curl_easy_setopt and curl_easy_getinfo are defined below
#include <archive.h>
#include <archive_entry.h>
#include <curl/curl.h>
#include <dlfcn.h>
#include <sodium.h>

#include <cstdarg>
#include <cstring>
#include <mutex>
#include <string>

#include "shell/result.h"

namespace shell::updater {
namespace {

// One shared library, opened on first use; thread-safe.
class OnDemandLibrary {
 public:
  explicit OnDemandLibrary(const char* soname) : soname_(soname) {}

  // The address of `name` in the library; ends the process when it cannot be had.
  void* symbol(const char* name) {
    void* handle = this->handle();
    dlerror();
    void* address = dlsym(handle, name);
    if (address == nullptr) {
      const char* why = dlerror();
      fatal(std::string("the updater's library ") + soname_ + " has no function " + name + ": " +
            (why != nullptr ? why : "not found"));
    }
    return address;
  }

 private:
  void* handle() {
    // The first caller opens the library; concurrent first callers wait for it.
    std::call_once(opened_, [this] {
      handle_ = dlopen(soname_, RTLD_NOW | RTLD_LOCAL);
      if (handle_ == nullptr) {
        const char* why = dlerror();
        fatal(std::string("the updater's library ") + soname_ +
              " could not be loaded: " + (why != nullptr ? why : "unknown error"));
      }
    });
    return handle_;
  }

  const char* soname_;
  std::once_flag opened_;
  void* handle_ = nullptr;
};

OnDemandLibrary& curl_library() {
  static OnDemandLibrary library(PELLORA_CURL_SONAME);
  return library;
}

OnDemandLibrary& sodium_library() {
  static OnDemandLibrary library(PELLORA_SODIUM_SONAME);
  return library;
}

OnDemandLibrary& archive_library() {
  static OnDemandLibrary library(PELLORA_ARCHIVE_SONAME);
  return library;
}

// The library's own function of the type `F` (the type its header declares).
template <class F>
F* resolve(OnDemandLibrary& library, const char* name) {
  void* address = library.symbol(name);
  F* function = nullptr;
  static_assert(sizeof function == sizeof address);
  std::memcpy(&function, &address, sizeof function);
  return function;
}

}  // namespace
}  // namespace shell::updater

// Each definition resolves the library's function on its first call and forwards to it.
#define PELLORA_FORWARD(library, name) \
  static auto* const real =            \
      ::shell::updater::resolve<decltype(::name)>(::shell::updater::library##_library(), #name)

// ---- libcurl ---------------------------------------------------------------------------------

extern "C" {

CURLcode curl_global_init(long flags) {
  PELLORA_FORWARD(curl, curl_global_init);
  return real(flags);
}

CURL* curl_easy_init(void) {
  PELLORA_FORWARD(curl, curl_easy_init);
  return real();
}

// The two functions below take their last named parameter as an enumeration, as the library
// declares them; the value after it is found the way the library itself finds it.
#if defined(__clang__)
#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Wvarargs"
#endif

// curl_easy_setopt takes one value after the option, of the type the option's number range
// names; it is read as that type and handed on as it.
CURLcode curl_easy_setopt(CURL* curl, CURLoption option, ...) {
  PELLORA_FORWARD(curl, curl_easy_setopt);
  std::va_list values;
  va_start(values, option);
  CURLcode code = CURLE_OK;
  const int number = static_cast<int>(option);
  if (number < CURLOPTTYPE_OBJECTPOINT) {
    code = real(curl, option, va_arg(values, long));
  } else if (number < CURLOPTTYPE_FUNCTIONPOINT) {
    code = real(curl, option, va_arg(values, void*));
  } else if (number < CURLOPTTYPE_OFF_T) {
    using AnyFunction = void (*)();
    code = real(curl, option, va_arg(values, AnyFunction));
  } else if (number < CURLOPTTYPE_BLOB) {
    code = real(curl, option, va_arg(values, curl_off_t));
  } else {
    code = real(curl, option, va_arg(values, void*));
  }
  va_end(values);
  return code;
}

CURLcode curl_easy_perform(CURL* curl) {
  PELLORA_FORWARD(curl, curl_easy_perform);
  return real(curl);
}

void curl_easy_cleanup(CURL* curl) {
  PELLORA_FORWARD(curl, curl_easy_cleanup);
  real(curl);
}

// Every piece of information is written through the one pointer after the name.
CURLcode curl_easy_getinfo(CURL* curl, CURLINFO info, ...) {
  PELLORA_FORWARD(curl, curl_easy_getinfo);
  std::va_list values;
  va_start(values, info);
  void* destination = va_arg(values, void*);
  va_end(values);
  return real(curl, info, destination);
}

#if defined(__clang__)
#pragma clang diagnostic pop
#endif

const char* curl_easy_strerror(CURLcode code) {
  PELLORA_FORWARD(curl, curl_easy_strerror);
  return real(code);
}

curl_slist* curl_slist_append(curl_slist* list, const char* data) {
  PELLORA_FORWARD(curl, curl_slist_append);
  return real(list, data);
}

void curl_slist_free_all(curl_slist* list) {
  PELLORA_FORWARD(curl, curl_slist_free_all);
  real(list);
}

void curl_free(void* p) {
  PELLORA_FORWARD(curl, curl_free);
  real(p);
}

CURLU* curl_url(void) {
  PELLORA_FORWARD(curl, curl_url);
  return real();
}

void curl_url_cleanup(CURLU* handle) {
  PELLORA_FORWARD(curl, curl_url_cleanup);
  real(handle);
}

CURLUcode curl_url_set(CURLU* handle, CURLUPart what, const char* part, unsigned int flags) {
  PELLORA_FORWARD(curl, curl_url_set);
  return real(handle, what, part, flags);
}

CURLUcode curl_url_get(CURLU* handle, CURLUPart what, char** part, unsigned int flags) {
  PELLORA_FORWARD(curl, curl_url_get);
  return real(handle, what, part, flags);
}

// ---- libsodium -------------------------------------------------------------------------------

int sodium_init(void) {
  PELLORA_FORWARD(sodium, sodium_init);
  return real();
}

int sodium_memcmp(const void* const b1_, const void* const b2_, size_t len) {
  PELLORA_FORWARD(sodium, sodium_memcmp);
  return real(b1_, b2_, len);
}

void randombytes_buf(void* const buf, const size_t size) {
  PELLORA_FORWARD(sodium, randombytes_buf);
  real(buf, size);
}

int crypto_sign_verify_detached(const unsigned char* sig, const unsigned char* m,
                                unsigned long long mlen, const unsigned char* pk) {
  PELLORA_FORWARD(sodium, crypto_sign_verify_detached);
  return real(sig, m, mlen, pk);
}

int crypto_generichash_init(crypto_generichash_state* state, const unsigned char* key,
                            const size_t keylen, const size_t outlen) {
  PELLORA_FORWARD(sodium, crypto_generichash_init);
  return real(state, key, keylen, outlen);
}

int crypto_generichash_update(crypto_generichash_state* state, const unsigned char* in,
                              unsigned long long inlen) {
  PELLORA_FORWARD(sodium, crypto_generichash_update);
  return real(state, in, inlen);
}

int crypto_generichash_final(crypto_generichash_state* state, unsigned char* out,
                             const size_t outlen) {
  PELLORA_FORWARD(sodium, crypto_generichash_final);
  return real(state, out, outlen);
}

// ---- libarchive ------------------------------------------------------------------------------

struct archive* archive_read_new(void) {
  PELLORA_FORWARD(archive, archive_read_new);
  return real();
}

int archive_read_free(struct archive* a) {
  PELLORA_FORWARD(archive, archive_read_free);
  return real(a);
}

int archive_read_support_filter_gzip(struct archive* a) {
  PELLORA_FORWARD(archive, archive_read_support_filter_gzip);
  return real(a);
}

int archive_read_support_format_tar(struct archive* a) {
  PELLORA_FORWARD(archive, archive_read_support_format_tar);
  return real(a);
}

int archive_read_open_fd(struct archive* a, int fd, size_t block_size) {
  PELLORA_FORWARD(archive, archive_read_open_fd);
  return real(a, fd, block_size);
}

int archive_read_open_memory(struct archive* a, const void* buff, size_t size) {
  PELLORA_FORWARD(archive, archive_read_open_memory);
  return real(a, buff, size);
}

int archive_read_next_header(struct archive* a, struct archive_entry** entry) {
  PELLORA_FORWARD(archive, archive_read_next_header);
  return real(a, entry);
}

int archive_read_data_block(struct archive* a, const void** buff, size_t* size,
                            la_int64_t* offset) {
  PELLORA_FORWARD(archive, archive_read_data_block);
  return real(a, buff, size, offset);
}

struct archive* archive_write_disk_new(void) {
  PELLORA_FORWARD(archive, archive_write_disk_new);
  return real();
}

int archive_write_disk_set_options(struct archive* a, int flags) {
  PELLORA_FORWARD(archive, archive_write_disk_set_options);
  return real(a, flags);
}

int archive_write_header(struct archive* a, struct archive_entry* entry) {
  PELLORA_FORWARD(archive, archive_write_header);
  return real(a, entry);
}

la_ssize_t archive_write_data_block(struct archive* a, const void* buff, size_t size,
                                    la_int64_t offset) {
  PELLORA_FORWARD(archive, archive_write_data_block);
  return real(a, buff, size, offset);
}

int archive_write_finish_entry(struct archive* a) {
  PELLORA_FORWARD(archive, archive_write_finish_entry);
  return real(a);
}

int archive_write_close(struct archive* a) {
  PELLORA_FORWARD(archive, archive_write_close);
  return real(a);
}

int archive_write_free(struct archive* a) {
  PELLORA_FORWARD(archive, archive_write_free);
  return real(a);
}

int archive_errno(struct archive* a) {
  PELLORA_FORWARD(archive, archive_errno);
  return real(a);
}

const char* archive_error_string(struct archive* a) {
  PELLORA_FORWARD(archive, archive_error_string);
  return real(a);
}

const char* archive_entry_pathname(struct archive_entry* entry) {
  PELLORA_FORWARD(archive, archive_entry_pathname);
  return real(entry);
}

void archive_entry_set_pathname(struct archive_entry* entry, const char* name) {
  PELLORA_FORWARD(archive, archive_entry_set_pathname);
  real(entry, name);
}

mode_t archive_entry_filetype(struct archive_entry* entry) {
  PELLORA_FORWARD(archive, archive_entry_filetype);
  return real(entry);
}

const char* archive_entry_hardlink(struct archive_entry* entry) {
  PELLORA_FORWARD(archive, archive_entry_hardlink);
  return real(entry);
}

void archive_entry_set_hardlink(struct archive_entry* entry, const char* target) {
  PELLORA_FORWARD(archive, archive_entry_set_hardlink);
  real(entry, target);
}

const char* archive_entry_symlink(struct archive_entry* entry) {
  PELLORA_FORWARD(archive, archive_entry_symlink);
  return real(entry);
}

la_int64_t archive_entry_size(struct archive_entry* entry) {
  PELLORA_FORWARD(archive, archive_entry_size);
  return real(entry);
}

mode_t archive_entry_perm(struct archive_entry* entry) {
  PELLORA_FORWARD(archive, archive_entry_perm);
  return real(entry);
}

void archive_entry_set_perm(struct archive_entry* entry, mode_t perm) {
  PELLORA_FORWARD(archive, archive_entry_set_perm);
  real(entry, perm);
}

void archive_entry_acl_clear(struct archive_entry* entry) {
  PELLORA_FORWARD(archive, archive_entry_acl_clear);
  real(entry);
}

void archive_entry_xattr_clear(struct archive_entry* entry) {
  PELLORA_FORWARD(archive, archive_entry_xattr_clear);
  real(entry);
}

void archive_entry_set_fflags(struct archive_entry* entry, unsigned long set, unsigned long clear) {
  PELLORA_FORWARD(archive, archive_entry_set_fflags);
  real(entry, set, clear);
}

}  // extern "C"
