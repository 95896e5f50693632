/*
 * Fetches a short text into memory or streams a large body to a writer over blocking libcurl GET
 * requests. Both entry points fill a Request, which owns the handle and the buffers libcurl reads,
 * and an Exchange, whose static callbacks libcurl calls with header lines, body pieces and
 * progress ticks. prepare() connects the two, the caller then sets its sinks and limits, and
 * perform() runs the transfer and picks the error to report. A callback that wants to end the
 * transfer stores its reason in Exchange::stopped before returning the value that makes libcurl
 * abort.
 */
#include "core/updater/http_client.h"

#include <curl/curl.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <limits>
#include <memory>
#include <mutex>
#include <sstream>

#include "core/updater/update_errors.h"

namespace shell::updater {
namespace {

// Global initialisation has to come before the first easy handle. call_once also makes threads
// that arrive during the first call wait until it has finished.
void ensure_curl() {
  static std::once_flag once;
  std::call_once(once, [] {
    if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
      fatal("libcurl could not be initialised");
    }
  });
}

struct EasyDeleter {
  void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
};
struct ListDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

// Header names are case-insensitive. Only ASCII letters are folded, so the result does not depend
// on the locale.
bool equals_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) {
    return false;
  }
  for (std::size_t i = 0; i < a.size(); ++i) {
    const auto lower = [](char c) {
      // Upper and lower case lie 32 apart in ASCII: 'C' is 67, 'c' is 99.
      return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
    };
    if (lower(a[i]) != lower(b[i])) {
      return false;
    }
  }
  return true;
}

// Whole seconds are shown as seconds, anything else in milliseconds: 30000 gives "30 s", 1500
// gives "1500 ms".
std::string format_duration(std::chrono::milliseconds timeout) {
  const auto ms = timeout.count();
  return ms % 1000 == 0 ? std::to_string(ms / 1000) + " s" : std::to_string(ms) + " ms";
}

// One request's state, shared with libcurl's callbacks.
class Exchange {
 public:
  using BodySink = std::function<bool(const char* data, std::size_t length)>;  // false: stop
  using StartSink = std::function<bool(std::optional<std::uint64_t> total)>;   // false: stop

  explicit Exchange(std::string failure_prefix) : prefix_(std::move(failure_prefix)) {}
  // The handle is borrowed, Request owns it. It must be attached before the transfer, because
  // status_error() asks it for the response code.
  void attach(CURL* curl) { curl_ = curl; }

  StartSink on_start;
  BodySink on_body;
  std::optional<UpdateError> stopped;  // why a callback ended the transfer

  // libcurl passes one complete header line per call, without a terminating null, hence the view
  // with an explicit length. Returning anything but that length makes libcurl fail the transfer.
  static std::size_t header_callback(char* data, std::size_t size, std::size_t count, void* self) {
    auto& exchange = *static_cast<Exchange*>(self);
    const std::size_t length = size * count;
    exchange.last_activity_ = std::chrono::steady_clock::now();
    exchange.header_line(std::string_view(data, length));
    if (exchange.lengths_disagree_) {
      // Which length is the body's cannot be known; waiting for either may never end.
      exchange.stopped =
          make_error(UpdateErrorKind::Network,
                     exchange.prefix_ + " failed: the response announces two different lengths");
      return 0;
    }
    return length;
  }

  // Ends the transfer when nothing has arrived for `stall_limit` (when one is set).
  static int progress_callback(void* self, curl_off_t /*dltotal*/, curl_off_t /*dlnow*/,
                               curl_off_t /*ultotal*/, curl_off_t /*ulnow*/) {
    auto& exchange = *static_cast<Exchange*>(self);
    // libcurl calls this about once a second even when no data flows, which is what lets a silent
    // connection be noticed. The limit is therefore met with roughly that precision. A non-zero
    // return aborts the transfer.
    if (!exchange.stall_limit) {
      return 0;
    }
    if (std::chrono::steady_clock::now() - exchange.last_activity_ < *exchange.stall_limit) {
      return 0;
    }
    exchange.stopped = make_error(UpdateErrorKind::Network,
                                  exchange.prefix_ + " failed: nothing was received for " +
                                      format_duration(*exchange.stall_limit));
    return 1;
  }

  // Left unset, silence is not limited here; fetch_text() relies on its total time limit instead.
  std::optional<std::chrono::milliseconds> stall_limit;

  static std::size_t write_callback(char* data, std::size_t size, std::size_t count, void* self) {
    auto& exchange = *static_cast<Exchange*>(self);
    const std::size_t length = size * count;
    exchange.last_activity_ = std::chrono::steady_clock::now();
    // The status is judged at the first body piece, so the text of an error page never reaches
    // on_body. on_start runs at the same point, when the headers are complete and the announced
    // length is settled.
    if (!exchange.started_) {
      exchange.started_ = true;
      if (auto error = exchange.status_error()) {
        exchange.stopped = std::move(error);
        return 0;
      }
      if (exchange.on_start && !exchange.on_start(exchange.content_length())) {
        return 0;
      }
    }
    // A call with no data returns 0, which equals its length and so counts as success. Unlike
    // on_start, on_body has to be set before a transfer that delivers data.
    if (length > 0 && !exchange.on_body(data, length)) {
      return 0;
    }
    return length;
  }

  // The response status as an error when it is outside 200-299.
  std::optional<UpdateError> status_error() const {
    // Stays 0 when no response code was received, which also falls outside 200-299 and becomes an
    // error.
    long status = 0;
    curl_easy_getinfo(curl_, CURLINFO_RESPONSE_CODE, &status);
    if (status >= 200 && status <= 299) {
      return std::nullopt;
    }
    return make_error(UpdateErrorKind::Http,
                      prefix_ + " failed with status: " + std::to_string(status));
  }

  [[nodiscard]] bool started() const { return started_; }

  // An unusable announcement counts as no announcement: the transfer goes on with an unknown
  // total.
  [[nodiscard]] std::optional<std::uint64_t> content_length() const {
    return length_conflict_ ? std::nullopt : length_;
  }

 private:
  // Records the announced body length. "100" followed by "200" sets both flags, and
  // header_callback() ends the transfer. "100" followed by "abc" sets only length_conflict_, so
  // the length is merely unknown. "100" twice is accepted. The conflict lasts until the next
  // status line, even if a valid length follows.
  void header_line(std::string_view line) {
    // The line ending must go first: parse_content_length() trims only spaces and tabs and would
    // reject a value ending in a carriage return.
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) {
      line.remove_suffix(1);
    }
    if (line.starts_with("HTTP/")) {
      // A new response (after a redirect or an interim answer): its headers start afresh.
      length_.reset();
      length_conflict_ = false;
      lengths_disagree_ = false;
      return;
    }
    const auto colon = line.find(':');
    if (colon == std::string_view::npos ||
        !equals_ignoring_case(line.substr(0, colon), "content-length")) {
      return;
    }
    const auto value = parse_content_length(line.substr(colon + 1));
    if (value && length_ && *length_ != *value) {
      lengths_disagree_ = true;
    }
    if (!value || (length_ && *length_ != *value)) {
      length_conflict_ = true;
      return;
    }
    length_ = value;
  }

  CURL* curl_ = nullptr;
  std::string prefix_;
  bool started_ = false;
  std::optional<std::uint64_t> length_;
  bool length_conflict_ = false;
  bool lengths_disagree_ = false;  // two valid lengths that differ
  // Starts at construction, so time spent resolving and connecting counts towards the stall limit
  // too.
  std::chrono::steady_clock::time_point last_activity_ = std::chrono::steady_clock::now();
};

// Keeps alive what libcurl uses by pointer during the transfer: the header list, the certificate
// text and the error buffer. After prepare() the object must stay at its address until the
// transfer has ended.
struct Request {
  std::unique_ptr<CURL, EasyDeleter> curl;
  std::unique_ptr<curl_slist, ListDeleter> headers;
  std::string ca_pem;
  // Zeroed so that perform() can tell whether libcurl wrote any detail.
  char error_text[CURL_ERROR_SIZE] = {};
};

Result<void, UpdateError> check_setopt(CURLcode code, const char* what) {
  if (code != CURLE_OK) {
    return make_error(UpdateErrorKind::Other, std::string("could not set up the request (") + what +
                                                  "): " + curl_easy_strerror(code));
  }
  return {};
}

// Sets up a GET of `url` for `exchange`.
Result<void, UpdateError> prepare(Request& request, Exchange& exchange, const std::string& url,
                                  const char* accept, const Transport& transport) {
  ensure_curl();
  request.curl.reset(curl_easy_init());
  if (!request.curl) {
    return make_error(UpdateErrorKind::Other, "could not start a request");
  }
  CURL* curl = request.curl.get();
  exchange.attach(curl);
  request.headers.reset(curl_slist_append(nullptr, accept));
  // Applied to redirects as well as to the first address, so an https download cannot be
  // redirected to plain http unless the transport allows it.
  const char* protocols = transport.allow_plain_http ? "http,https" : "https";
  Result<void, UpdateError> ok;
  // Keeps the first failure only. The curl_easy_setopt() argument is evaluated before the call, so
  // later options are still attempted after one has failed.
  const auto set = [&](CURLcode code, const char* what) {
    if (ok) {
      ok = check_setopt(code, what);
    }
  };
  set(curl_easy_setopt(curl, CURLOPT_URL, url.c_str()), "address");
  set(curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, protocols), "protocols");
  set(curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, protocols), "redirect protocols");
  set(curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L), "redirects");
  set(curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 5L), "redirect limit");
  set(curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L), "signals");
  set(curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L), "peer verification");
  set(curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L), "host verification");
  set(curl_easy_setopt(curl, CURLOPT_TCP_KEEPALIVE, 1L), "keep-alive");
  set(curl_easy_setopt(curl, CURLOPT_HTTPHEADER, request.headers.get()), "headers");
  set(curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, request.error_text), "error buffer");
  set(curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, &Exchange::header_callback), "headers");
  set(curl_easy_setopt(curl, CURLOPT_HEADERDATA, &exchange), "headers");
  set(curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &Exchange::write_callback), "body");
  set(curl_easy_setopt(curl, CURLOPT_WRITEDATA, &exchange), "body");
  set(curl_easy_setopt(curl, CURLOPT_BUFFERSIZE, 256L * 1024L), "buffer");
  set(curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L), "progress");
  set(curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &Exchange::progress_callback), "progress");
  set(curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &exchange), "progress");
  // This text replaces libcurl's default CA file rather than adding to it. To keep the system's
  // certificates it has to include them, as the result of trust_store_with() does when it can read
  // them.
  if (!transport.ca_pem.empty()) {
    // CURL_BLOB_NOCOPY leaves libcurl reading this very buffer, so the text is copied into the
    // request, which outlives the transfer.
    request.ca_pem = transport.ca_pem;
    curl_blob blob{request.ca_pem.data(), request.ca_pem.size(), CURL_BLOB_NOCOPY};
    set(curl_easy_setopt(curl, CURLOPT_CAINFO_BLOB, &blob), "trust store");
  }
  return ok;
}

// Runs the request and turns its outcome into an error, if any.
Result<void, UpdateError> perform(Request& request, Exchange& exchange, std::string_view what,
                                  std::optional<std::chrono::milliseconds> timeout) {
  const CURLcode code = curl_easy_perform(request.curl.get());
  // Checked before the code, since after a callback's stop libcurl reports only a generic write or
  // abort error.
  if (exchange.stopped) {
    return *exchange.stopped;
  }
  // Without a time limit of the caller's, a timeout inside libcurl, such as while connecting, is
  // reported as a network error below.
  if (code == CURLE_OPERATION_TIMEDOUT && timeout) {
    return make_error(UpdateErrorKind::Timeout,
                      std::string(what) + " timed out after " + format_duration(*timeout));
  }
  if (code != CURLE_OK) {
    std::string text = std::string(what) + " failed: " + curl_easy_strerror(code);
    if (request.error_text[0] != '\0') {
      text += " (" + std::string(request.error_text) + ")";
    }
    return make_error(UpdateErrorKind::Network, std::move(text));
  }
  if (!exchange.started()) {
    // An empty body: the status has not been looked at yet.
    if (auto error = exchange.status_error()) {
      return *error;
    }
  }
  return {};
}

// An unreadable file and an empty one both give an empty string.
std::string read_whole_file(const char* path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    return {};
  }
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace

// Accepts decimal digits with optional spaces or tabs around them. A sign, a list such as "5, 5"
// or an empty value gives nothing.
std::optional<std::uint64_t> parse_content_length(std::string_view value) {
  while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) {
    value.remove_prefix(1);
  }
  while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) {
    value.remove_suffix(1);
  }
  if (value.empty()) {
    return std::nullopt;
  }
  std::uint64_t number = 0;
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  for (const char c : value) {
    if (c < '0' || c > '9') {
      return std::nullopt;
    }
    const auto digit = static_cast<std::uint64_t>(c - '0');
    // Tests before multiplying, so the number cannot wrap. After 1844674407370955161, a digit 5
    // gives exactly the 64-bit maximum and passes; a digit 6 lowers the bound to
    // 1844674407370955160 and is refused.
    if (number > (kMax - digit) / 10) {
      return std::nullopt;
    }
    number = number * 10 + digit;
  }
  return number;
}

// Without extra certificates the result is empty, which makes prepare() keep libcurl's own default
// store.
std::string trust_store_with(std::string_view extra_pem) {
  if (extra_pem.empty()) {
    return {};
  }
  ensure_curl();
  std::string store;
  // The system bundle that libcurl would have used by itself.
  std::unique_ptr<CURL, EasyDeleter> curl(curl_easy_init());
  // Points to a string that libcurl owns, so it is not freed here.
  char* default_bundle = nullptr;
  if (curl && curl_easy_getinfo(curl.get(), CURLINFO_CAINFO, &default_bundle) == CURLE_OK &&
      default_bundle != nullptr) {
    store = read_whole_file(default_bundle);
  }
  // Without this line break the last END line and the first BEGIN line of the extra text would run
  // together, and neither could be parsed.
  if (!store.empty() && store.back() != '\n') {
    store += '\n';
  }
  store += extra_pem;
  if (store.back() != '\n') {
    store += '\n';
  }
  return store;
}

Result<std::string, UpdateError> fetch_text(const std::string& url,
                                            std::chrono::milliseconds timeout,
                                            std::size_t max_bytes, std::string_view what,
                                            const Transport& transport) {
  // libcurl takes a limit of 0 to mean no limit at all, so it must not get that far.
  if (timeout.count() <= 0) {
    return make_error(UpdateErrorKind::Settings, "the time limit must be positive");
  }
  Request request;
  Exchange exchange{std::string(what)};
  std::string body;
  if (auto ready = prepare(request, exchange, url, "Accept: application/json", transport); !ready) {
    return ready.error();
  }
  exchange.on_body = [&](const char* data, std::size_t length) {
    // The body never exceeds max_bytes, so the subtraction cannot wrap. With a limit of 100 and 90
    // bytes held, a piece of 10 fits and one of 11 stops the transfer with none of it appended.
    if (length > max_bytes - body.size()) {
      exchange.stopped =
          make_error(UpdateErrorKind::Manifest, std::string(what) + " answered more than " +
                                                    std::to_string(max_bytes) + " bytes");
      return false;
    }
    body.append(data, length);
    return true;
  };
  // Covers the whole request, connecting and redirects included.
  const long timeout_ms = timeout.count();
  if (auto set = check_setopt(curl_easy_setopt(request.curl.get(), CURLOPT_TIMEOUT_MS, timeout_ms),
                              "time limit");
      !set) {
    return set.error();
  }
  if (auto done = perform(request, exchange, what, timeout); !done) {
    return done.error();
  }
  return body;
}

// Has no total time limit, only the optional stall limit. An error can come after some pieces have
// already been handed to the writer, so the caller must discard partial output.
Result<void, UpdateError> download_body(const std::string& url, const BodyWriter& write,
                                        const UpdateChunkCallback& on_chunk,
                                        const UpdateEndCallback& on_end,
                                        const Transport& transport) {
  Request request;
  Exchange exchange{"Download request"};
  if (auto ready = prepare(request, exchange, url, "Accept: application/octet-stream", transport);
      !ready) {
    return ready.error();
  }
  if (transport.stall_limit.count() > 0) {
    exchange.stall_limit = transport.stall_limit;
  }
  std::uint64_t received = 0;
  std::optional<std::uint64_t> total;
  const auto too_large = [] {
    return make_error(UpdateErrorKind::Other, "the update archive is larger than " +
                                                  std::to_string(kMaxArchiveBytes) + " bytes");
  };
  exchange.on_start = [&](std::optional<std::uint64_t> announced) {
    total = announced;
    // Refuses an announced oversize before the first byte is written; on_body repeats the check on
    // real data, since the length may be missing.
    if (total && *total > kMaxArchiveBytes) {
      exchange.stopped = too_large();
      return false;
    }
    return true;
  };
  exchange.on_body = [&](const char* data, std::size_t length) {
    if (length > kMaxArchiveBytes - received) {
      exchange.stopped = too_large();
      return false;
    }
    // The writer's own error is what the caller gets back.
    if (auto written = write(data, length); !written) {
      exchange.stopped = written.error();
      return false;
    }
    received += length;
    if (on_chunk) {
      // Passes the size of this piece, not the running sum, and only after the writer has accepted
      // it.
      on_chunk(length, total);
    }
    return true;
  };
  if (auto done = perform(request, exchange, "Download request", std::nullopt); !done) {
    return done.error();
  }
  // Reached only on success, including an empty body, for which on_start and on_chunk may never
  // have run.
  if (on_end) {
    on_end();
  }
  return {};
}

}  // namespace shell::updater
