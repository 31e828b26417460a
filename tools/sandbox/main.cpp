// vorn-sandbox: a local, in-memory stand-in for the provider's customer API, for demos,
// tests and benchmarks. It listens on the loopback interface only.
#include <httplib.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "api.h"

namespace {

constexpr const char* kUsage =
    R"(Usage: vorn-sandbox [--port N] [--vms N]

A local stand-in for the provider's customer API, with seeded demo data held in memory
(every start serves the same data; nothing is saved). It listens on 127.0.0.1 only and,
once ready, prints one line to standard output:
  listening on http://127.0.0.1:PORT

Options:
  --port N    port to listen on; 0 or absent picks a free port
  --vms N     add N generated virtual machines of about 3.5 KB of JSON each
              (20000 make about 70 MB); GET /api/virtual-machines then answers
              with every machine on one page unless per_page is given
  -h, --help  show this help

Demo account:
  e-mail      demo@vorn.example
  password    demo-password

)";

constexpr const char* kUsageEnd =
    R"(
A new machine is "Creating" in the create reply and "Running" from the next read on.
SIGINT or SIGTERM stops the server.
)";

/// Which lists page, from vorn's command table: a list pages when its command takes page=.
std::string listsHelp() {
  std::string paged, whole, line = " ";
  for (const sandbox::ListRoute& list : sandbox::ListRoutes()) {
    if (list.Paged) {
      std::string path = "  GET " + list.Path;
      path.resize(std::max<std::size_t>(path.size() + 2, 40), ' ');
      paged += path + list.Command + "\n";
      continue;
    }
    if (line.size() + list.Command.size() + 2 > 80) {
      whole += line + "\n";
      line = " ";
    }
    line += " " + list.Command + ",";
  }
  if (line.size() > 1) line.back() = '.';
  whole += line + "\n";
  return "Lists whose vorn command takes page= answer a page at a time: page (default 1)\n"
         "and per_page (default 15, at most 100).\n" +
         paged +
         "Every other list answers all its items at once, as page 1 of 1, since its\n"
         "command cannot ask for a second page:\n" +
         whole;
}

struct Options {
  int Port = 0;
  std::size_t VMs = 0;
  bool Help = false;
};

std::optional<unsigned long> number(std::string_view text, unsigned long max) {
  unsigned long v = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (text.empty() || ec != std::errc() || end != text.data() + text.size() || v > max) return std::nullopt;
  return v;
}

/// Parses the command line; on a mistake writes why to standard error and returns none.
std::optional<Options> parseOptions(int argc, char** argv) {
  Options opts;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    if (arg == "-h" || arg == "--help") {
      opts.Help = true;
      continue;
    }
    std::string_view name = arg.substr(0, arg.find('='));
    if (name != "--port" && name != "--vms") {
      std::fprintf(stderr, "vorn-sandbox: unknown option '%s'\nTry 'vorn-sandbox --help'.\n", argv[i]);
      return std::nullopt;
    }
    std::string_view value;
    if (name.size() < arg.size()) {
      value = arg.substr(name.size() + 1);
    } else if (i + 1 < argc) {
      value = argv[++i];
    } else {
      std::fprintf(stderr, "vorn-sandbox: %s needs a value\n", argv[i]);
      return std::nullopt;
    }
    // A million machines is already 3.5 GB of replies; more is a typo.
    const auto v = number(value, name == "--port" ? 65535 : 1000000);
    if (!v) {
      std::fprintf(stderr, "vorn-sandbox: invalid value '%.*s' for %.*s\n", static_cast<int>(value.size()),
                   value.data(), static_cast<int>(name.size()), name.data());
      return std::nullopt;
    }
    if (name == "--port")
      opts.Port = static_cast<int>(*v);
    else
      opts.VMs = *v;
  }
  return opts;
}

}  // namespace

int main(int argc, char** argv) {
  const auto opts = parseOptions(argc, argv);
  if (!opts) return 2;
  if (opts->Help) {
    std::fputs(kUsage, stdout);
    std::fputs(listsHelp().c_str(), stdout);
    std::fputs(kUsageEnd, stdout);
    return 0;
  }
  for (const sandbox::ListRoute& list : sandbox::ListRoutes()) {
    if (list.Known) continue;
    std::fprintf(stderr, "vorn-sandbox: GET %s is read by '%s', which vorn's command table does not hold\n",
                 list.Path.c_str(), list.Command.c_str());
    return 1;
  }

  // Blocked before any thread starts, so every server thread inherits the mask and only
  // the waiter below receives the signals.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

  sandbox::API api(sandbox::Seed(opts->VMs));
  httplib::Server server;
  server.set_payload_max_length(1 << 20);
  // httplib's default is SO_REUSEPORT, which would let a second sandbox share a fixed port
  // and take half its requests; SO_REUSEADDR alone still allows a quick restart.
  server.set_socket_options([](socket_t sock) {
    int yes = 1;
    setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  });

  const auto serve = [&api](const httplib::Request& req, httplib::Response& res) {
    sandbox::Request request{req.method,
                             req.target,
                             {req.params.begin(), req.params.end()},
                             req.body,
                             req.get_header_value("Authorization")};
    auto reply = std::make_shared<sandbox::Reply>(api.Handle(request));
    res.status = reply->Status;
    if (reply->Rows.empty()) {
      res.set_content(reply->Text(), "application/json");
      return;
    }
    res.set_content_provider(
        reply->Size(), "application/json", [reply](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
          return reply->Write(offset, length, [&sink](const char* data, std::size_t n) { return sink.write(data, n); });
        });
  };
  // Every path reaches the router, which answers unknown ones with an envelope; [\s\S]
  // because "." would not match a decoded line break.
  const char* const any = R"([\s\S]*)";
  server.Get(any, serve).Post(any, serve).Put(any, serve).Patch(any, serve).Delete(any, serve).Options(any, serve);
  server.set_exception_handler([](const httplib::Request&, httplib::Response& res, std::exception_ptr) {
    res.status = 500;
    res.body = R"({"success":false,"message":"Server error."})";
    res.set_header("Content-Type", "application/json");
  });

  int port = opts->Port;
  if (port == 0) {
    port = server.bind_to_any_port("127.0.0.1");
  } else if (!server.bind_to_port("127.0.0.1", port)) {
    port = -1;
  }
  if (port <= 0) {
    std::fprintf(stderr, "vorn-sandbox: cannot listen on 127.0.0.1:%d\n", opts->Port);
    return 1;
  }
  // The socket already listens, so a client that connects now waits in the backlog.
  std::printf("listening on http://127.0.0.1:%d\n", port);
  std::fflush(stdout);

  std::atomic<bool> done{false};
  std::thread waiter([&] {
    int sig = 0;
    sigwait(&stopSignals, &sig);
    // stop() is ignored until the accept loop runs, so wait for it to start.
    while (!done && !server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    server.stop();
  });
  const bool served = server.listen_after_bind();
  done = true;
  pthread_kill(waiter.native_handle(), SIGTERM);  // wakes the waiter when the server ended on its own
  waiter.join();
  return served ? 0 : 1;
}
