// What Pellora's command dispatcher adds to a page call, beside the bare call path in the same
// run. Both sides are built on the in-memory shell and called the same way, one call awaited
// after another, in alternation:
//   pellora: the program as it runs (its builder, context and handlers); "mac_open_settings"
//            from the sign-in window, which replies null at once without opening anything;
//   peer:    a builder whose dispatcher resolves every call at once, with the same context
//            (so the same access tables admit the same call) and a window of the same label.
//   stages:  the same bare path, with a dispatcher that starts a task on the runtime (as the
//            program's does) which resolves at once; the time of each step is taken on the
//            thread where it happens: the call handed to the shell on the main thread until the
//            dispatcher runs (access check, arguments, the hop to a worker), until the task's
//            body runs (the runtime's hand-off), until the caller on the main thread has the
//            reply (the hop back).
// Each figure is one call: the bridge, the access check, the dispatcher and the reply. The GTK
// round trip (page script to native and back) is measured by bench_ipc_roundtrip.
// The figures are printed; nothing is asserted.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "context/pellora_context.h"
#include "policy/service_origin.h"
#include "program/run_app.h"
#include "program/startup.h"
#include "shell/app.h"
#include "shell/headless.h"
#include "shell/result.h"

namespace {

using Clock = std::chrono::steady_clock;
using shell::headless::HeadlessApp;

constexpr int kWarmUpCalls = 1000;
constexpr int kCalls = 20000;
constexpr std::string_view kCommand = "mac_open_settings";
constexpr std::string_view kWindow = "signin";

std::string service_page(std::string_view path) {
  return pellora::service_origin() + std::string(path);
}

std::unique_ptr<HeadlessApp> launch_or_die(shell::AppBuilder builder, shell::AppContext context,
                                           shell::RunCallback callback) {
  auto launched =
      HeadlessApp::launch(std::move(builder), std::move(context), {}, std::move(callback));
  if (!launched) {
    shell::fatal("the application does not launch: " + launched.error().text);
  }
  return std::move(*launched);
}

// Pellora with its sign-in window open: the page of "main" reports that nobody is signed in.
std::unique_ptr<HeadlessApp> launch_pellora() {
  auto app = launch_or_die(pellora::make_app_builder(),
                           pellora::make_app_context(pellora::builtin_page_table()),
                           pellora::handle_run_event);
  const auto reply =
      app->call("main", service_page("/dashboard"), "mac_auth_state", {{"signedIn", false}});
  if (!reply.ok) {
    shell::fatal("the sign-in state is not taken: " + reply.error);
  }
  app->run_until_idle();
  if (!app->has_window(kWindow)) {
    shell::fatal("the sign-in window did not open");
  }
  return app;
}

// The one window the calls come from, on a service page.
shell::Result<void> open_bench_window(shell::AppHandle app) {
  auto window = app.create_window(app.new_window_options(
      std::string(kWindow), shell::WindowUrl::external(service_page("/login"))));
  if (!window) {
    return window.error();
  }
  return {};
}

// The bare call path: Pellora's context, a window with the same label, a dispatcher that
// resolves at once.
std::unique_ptr<HeadlessApp> launch_peer() {
  shell::AppBuilder builder;
  builder.page_bridge_name("bench")
      .on_invoke([](shell::Invocation invocation) {
        invocation.resolve(nullptr);
        return true;
      })
      .setup(open_bench_window);
  return launch_or_die(std::move(builder), pellora::make_app_context(pellora::builtin_page_table()),
                       {});
}

// When the stages' dispatcher and task ran, in steady-clock ticks.
std::atomic<Clock::rep> dispatched_at{0};
std::atomic<Clock::rep> task_at{0};

std::unique_ptr<HeadlessApp> launch_stages() {
  shell::AppBuilder builder;
  builder.page_bridge_name("bench")
      .on_invoke([](shell::Invocation invocation) {
        dispatched_at.store(Clock::now().time_since_epoch().count());
        const shell::AppHandle app = invocation.app();
        (void)app.run_command_async([invocation = std::move(invocation)] {
          task_at.store(Clock::now().time_since_epoch().count());
          invocation.resolve(nullptr);
        });
        return true;
      })
      .setup(open_bench_window);
  return launch_or_die(std::move(builder), pellora::make_app_context(pellora::builtin_page_table()),
                       {});
}

struct Stages {
  std::vector<double> to_dispatcher;
  std::vector<double> to_task;
  std::vector<double> to_reply;
  std::vector<double> whole;
};

double micros(Clock::rep from, Clock::rep to) {
  return std::chrono::duration<double, std::micro>(Clock::duration(to - from)).count();
}

void staged_call(HeadlessApp& app, const std::string& page_url, Stages& stages) {
  const auto start = Clock::now().time_since_epoch().count();
  const auto reply = app.call(kWindow, page_url, kCommand);
  const auto end = Clock::now().time_since_epoch().count();
  if (!reply.ok) {
    shell::fatal("the staged call did not resolve: " + reply.error);
  }
  const auto dispatched = dispatched_at.load();
  const auto ran = task_at.load();
  stages.to_dispatcher.push_back(micros(start, dispatched));
  stages.to_task.push_back(micros(dispatched, ran));
  stages.to_reply.push_back(micros(ran, end));
  stages.whole.push_back(micros(start, end));
}

// One call, awaited; the time it took in microseconds.
double timed_call(HeadlessApp& app, const std::string& page_url) {
  const auto start = Clock::now();
  const auto reply = app.call(kWindow, page_url, kCommand);
  const auto end = Clock::now();
  if (!reply.ok || !reply.value.is_null()) {
    shell::fatal("the call did not resolve with null: " +
                 (reply.answered ? reply.error : std::string("no answer")));
  }
  return std::chrono::duration<double, std::micro>(end - start).count();
}

double percentile(const std::vector<double>& sorted, double q) {
  const auto index = static_cast<std::size_t>(q * static_cast<double>(sorted.size() - 1));
  return sorted[index];
}

struct Figures {
  double p50;
  double p99;
};

Figures print_figures(const char* name, std::vector<double> samples) {
  std::sort(samples.begin(), samples.end());
  const Figures figures{percentile(samples, 0.5), percentile(samples, 0.99)};
  std::printf("  %-44s p50 %8.2f us   p99 %8.2f us   (%zu calls)\n", name, figures.p50, figures.p99,
              samples.size());
  return figures;
}

}  // namespace

int main() {
  auto pellora_app = launch_pellora();
  auto peer_app = launch_peer();
  auto stages_app = launch_stages();
  const std::string page_url = service_page("/login");

  Stages stages;
  for (int i = 0; i < kWarmUpCalls; ++i) {
    (void)timed_call(*pellora_app, page_url);
    (void)timed_call(*peer_app, page_url);
    staged_call(*stages_app, page_url, stages);
  }
  stages = Stages{};
  std::vector<double> pellora_samples;
  std::vector<double> peer_samples;
  pellora_samples.reserve(kCalls);
  peer_samples.reserve(kCalls);
  // Alternate, and alternate which side goes first, so that both see the same machine.
  for (int i = 0; i < kCalls; ++i) {
    if (i % 2 == 0) {
      pellora_samples.push_back(timed_call(*pellora_app, page_url));
      peer_samples.push_back(timed_call(*peer_app, page_url));
    } else {
      peer_samples.push_back(timed_call(*peer_app, page_url));
      pellora_samples.push_back(timed_call(*pellora_app, page_url));
    }
    staged_call(*stages_app, page_url, stages);
  }

  std::printf("Page call \"%s\" from window \"%s\" through the in-memory shell, awaited:\n",
              std::string(kCommand).c_str(), std::string(kWindow).c_str());
  const auto peer = print_figures("peer: dispatcher resolving at once", peer_samples);
  const auto own = print_figures("pellora: the program's dispatcher", pellora_samples);
  std::printf("  pellora/peer  p50 %.2f   p99 %.2f;  dispatch overhead p50 %+.2f us\n",
              own.p50 / peer.p50, own.p99 / peer.p99, own.p50 - peer.p50);
  std::printf("Where a call's time goes (dispatcher starting a task that resolves at once):\n");
  (void)print_figures("main: call handed over -> dispatcher runs", stages.to_dispatcher);
  (void)print_figures("dispatcher -> the task's body runs", stages.to_task);
  (void)print_figures("task replies -> main thread has the reply", stages.to_reply);
  (void)print_figures("whole call", stages.whole);
  std::printf(
      "  (the GTK round trip, page script to native and back, is measured by "
      "bench_ipc_roundtrip)\n");
  std::fflush(stdout);
  return 0;
}
