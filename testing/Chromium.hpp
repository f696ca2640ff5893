#pragma once
// A headless Chromium of the test's own, driven over the DevTools protocol
// on a pipe (--remote-debugging-pipe: the browser reads commands on its
// descriptor 3 and answers on 4, each message a JSON text ending in a NUL),
// so no port is opened besides the server's. One page: load a URL, run a
// script in it, size its viewport, take a screenshot of the whole page.

#include <fcntl.h>
#include <openssl/evp.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <fstream>
#include <string>
#include <vector>

#include "testing/TempDir.hpp"

namespace vanto::testing {

class Chromium {
 public:
  using json = nlohmann::json;

  Chromium() {
    int toBrowser[2], fromBrowser[2];
    if (::pipe2(toBrowser, O_CLOEXEC) != 0 || ::pipe2(fromBrowser, O_CLOEXEC) != 0) return;
    const std::string profile = "--user-data-dir=" + (dir_ / "profile");
    const std::string log = dir_ / "chromium.log";
    std::vector<std::string> args = {
        "/usr/bin/chromium", "--headless", "--remote-debugging-pipe",
        // Running as root in a container leaves no room for the sandbox.
        "--no-sandbox", "--disable-gpu", "--disable-dev-shm-usage", profile, "--no-first-run",
        "--no-default-browser-check", "--disable-extensions", "--disable-sync",
        "--disable-background-networking", "--disable-component-update", "--disable-default-apps",
        "--hide-scrollbars", "--mute-audio", "--force-device-scale-factor=1",
        // Nothing but loopback, whatever a page or the browser itself asks for.
        "--host-resolver-rules=MAP * ~NOTFOUND, EXCLUDE 127.0.0.1", "about:blank"};
    pid_ = ::fork();
    if (pid_ == 0) {
      // Moved out of the way first: a pipe may already sit on 3 or 4.
      int read = ::fcntl(toBrowser[0], F_DUPFD, 10), write = ::fcntl(fromBrowser[1], F_DUPFD, 10);
      ::dup2(read, 3);
      ::dup2(write, 4);
      int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      ::dup2(out, 1);
      ::dup2(out, 2);
      ::setpgid(0, 0);
      std::vector<char*> argv;
      for (std::string& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      ::execv(argv[0], argv.data());
      ::_exit(127);
    }
    ::close(toBrowser[0]);
    ::close(fromBrowser[1]);
    out_ = toBrowser[1];
    in_ = fromBrowser[0];
    if (pid_ < 0) return;
    json target = call("Target.createTarget", {{"url", "about:blank"}});
    if (!target.contains("targetId")) return;
    json attached =
        call("Target.attachToTarget", {{"targetId", target["targetId"]}, {"flatten", true}});
    session_ = attached.value("sessionId", "");
  }

  ~Chromium() {
    if (pid_ > 0) {
      call("Browser.close", json::object(), false, std::chrono::seconds(5));
      if (!waitExit(std::chrono::seconds(10))) {
        ::kill(-pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
      }
    }
    if (out_ >= 0) ::close(out_);
    if (in_ >= 0) ::close(in_);
  }

  bool ok() const { return !session_.empty(); }
  std::string log() const {
    std::ifstream in(dir_ / "chromium.log");
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  // Sends one command (to the page unless `toBrowser`) and returns its
  // result, or {"error": ...} when it failed or no answer came in time.
  json call(const std::string& method, json params = json::object(), bool toPage = true,
            std::chrono::milliseconds timeout = std::chrono::seconds(30)) {
    int id = ++lastId_;
    json msg = {{"id", id}, {"method", method}, {"params", std::move(params)}};
    if (toPage && !session_.empty()) msg["sessionId"] = session_;
    std::string text = msg.dump();
    text.push_back('\0');
    for (size_t done = 0; done < text.size();) {
      ssize_t n = ::write(out_, text.data() + done, text.size() - done);
      if (n <= 0) return {{"error", "the browser's pipe is closed"}};
      done += static_cast<size_t>(n);
    }
    auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
      size_t nul;
      while ((nul = buffer_.find('\0')) != std::string::npos) {
        json reply = json::parse(buffer_.substr(0, nul), nullptr, false);
        buffer_.erase(0, nul + 1);
        if (reply.is_object() && reply.value("id", 0) == id)
          return reply.contains("error") ? json{{"error", reply["error"]}}
                                         : reply.value("result", json::object());
      }
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return {{"error", "no answer to " + method}};
      pollfd p{in_, POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
      char chunk[65536];
      ssize_t n = ::read(in_, chunk, sizeof chunk);
      if (n <= 0) return {{"error", "the browser closed its pipe"}};
      buffer_.append(chunk, static_cast<size_t>(n));
    }
  }

  // The value of a script's last expression in the page (awaited when a promise).
  json eval(const std::string& script) {
    json r = call("Runtime.evaluate",
                  {{"expression", script}, {"returnByValue", true}, {"awaitPromise", true}});
    if (r.contains("exceptionDetails")) return {{"error", r["exceptionDetails"]}};
    return r.contains("result") ? r["result"].value("value", json()) : json();
  }

  // Loads `url` and waits until the page that answers has loaded.
  bool open(const std::string& url) {
    json r = call("Page.navigate", {{"url", url}});
    return !r.contains("error") && !r.contains("errorText") && waitLoaded();
  }

  // Runs `script` (which makes the page go elsewhere, such as a click on a
  // submit button) and waits until the next page has loaded at `path`.
  bool follow(const std::string& script, const std::string& path) {
    eval("window.__vantoOld = true;" + script);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline) {
      json at = eval("[window.__vantoOld === true, location.pathname, document.readyState]");
      if (at.is_array() && at[0] == false && at[1] == path && at[2] == "complete") return true;
      ::usleep(50'000);
    }
    return false;
  }

  // A viewport of `width` by `height` CSS pixels; `phone` turns on the
  // mobile layout rules (the page's viewport meta tag, touch).
  bool resize(int width, int height, bool phone) {
    return !call(
                "Emulation.setDeviceMetricsOverride",
                {{"width", width}, {"height", height}, {"deviceScaleFactor", 1}, {"mobile", phone}})
                .contains("error");
  }

  // The whole page, as tall as its content, written as PNG to `path`.
  bool screenshot(const std::string& path) {
    json size =
        eval("[document.documentElement.scrollWidth, document.documentElement.scrollHeight]");
    if (!size.is_array()) return false;
    json shot = call(
        "Page.captureScreenshot",
        {{"format", "png"},
         {"captureBeyondViewport", true},
         {"clip", {{"x", 0}, {"y", 0}, {"width", size[0]}, {"height", size[1]}, {"scale", 1}}}});
    std::string b64 = shot.value("data", "");
    if (b64.empty()) return false;
    std::string png(b64.size() / 4 * 3 + 3, '\0');
    int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(png.data()),
                            reinterpret_cast<const unsigned char*>(b64.data()),
                            static_cast<int>(b64.size()));
    if (n < 0) return false;
    size_t pad = b64.size() - b64.find_last_not_of('=') - 1;
    png.resize(static_cast<size_t>(n) - pad);
    std::ofstream out(path, std::ios::binary);
    out << png;
    return static_cast<bool>(out.flush());
  }

 private:
  bool waitLoaded() {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline) {
      if (eval("document.readyState") == "complete") return true;
      ::usleep(50'000);
    }
    return false;
  }
  bool waitExit(std::chrono::seconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
      if (::waitpid(pid_, nullptr, WNOHANG) == pid_) {
        // Its helpers (renderer, GPU, zygote) share its process group.
        ::kill(-pid_, SIGKILL);
        return true;
      }
      ::usleep(50'000);
    }
    return false;
  }

  vanto::testing::TempDir dir_;
  pid_t pid_ = -1;
  int out_ = -1, in_ = -1;
  int lastId_ = 0;
  std::string buffer_;
  std::string session_;
};

}  // namespace vanto::testing
