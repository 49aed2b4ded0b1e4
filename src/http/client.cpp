/*
 * Runs one HTTP request at a time on the calling thread, while a libcurl share handle lets the
 * requests of a client reuse connections, DNS results and TLS sessions. Client::send() drives a
 * multi handle in a loop, so it can look at the cancel flag and both time limits between short
 * waits. During curl_multi_perform() libcurl calls back into Transfer, which gathers the header
 * lines, hands the head to on_head once, and then passes body pieces to on_body. Either callback
 * can end the transfer by returning false.
 */
#include "http/client.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <mutex>

#include "util/ascii.hpp"

namespace http {

namespace {

using Clock = std::chrono::steady_clock;

std::string_view trim_ows(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n')) s.remove_suffix(1);
  return s;
}

// Has to come before other libcurl use. create() calls it, so whoever holds a client made there
// has passed it.
void global_init() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct EasyDeleter {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct MultiDeleter {
  void operator()(CURLM* m) const { curl_multi_cleanup(m); }
};
struct ListDeleter {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

}  // namespace

// libcurl keeps a raw pointer to this object for the lock callbacks, so it lives behind a
// shared_ptr and its address stays fixed.
struct Client::Impl {
  ClientOptions options;
  CURLSH* share = nullptr;
  // One mutex for each kind of shared data, indexed by curl_lock_data, as libcurl locks the kinds
  // separately.
  std::array<std::mutex, CURL_LOCK_DATA_LAST> locks;

  ~Impl() {
    // Runs while the mutexes still exist; the cleanup itself calls the lock functions.
    if (share) curl_share_cleanup(share);
  }

  static void lock(CURL*, curl_lock_data data, curl_lock_access, void* self) {
    static_cast<Impl*>(self)->locks[std::size_t(data)].lock();
  }
  static void unlock(CURL*, curl_lock_data data, void* self) {
    static_cast<Impl*>(self)->locks[std::size_t(data)].unlock();
  }
};

// The first match wins, in any case. The view points into this head and is valid only as long as
// its headers are unchanged.
std::optional<std::string_view> Head::header(std::string_view name) const {
  for (const auto& h : headers)
    if (util::ascii_iequal(h.name, name)) return std::string_view(h.value);
  return std::nullopt;
}

util::Result<Client> Client::create(ClientOptions options) {
  global_init();
  auto impl = std::make_shared<Impl>();
  impl->options = std::move(options);
  impl->share = curl_share_init();
  if (!impl->share) return util::fail("could not create the HTTP connection pool");
  // The lock functions and their pointer are set before anything is shared.
  curl_share_setopt(impl->share, CURLSHOPT_LOCKFUNC, &Impl::lock);
  curl_share_setopt(impl->share, CURLSHOPT_UNLOCKFUNC, &Impl::unlock);
  curl_share_setopt(impl->share, CURLSHOPT_USERDATA, impl.get());
  for (auto what : {CURL_LOCK_DATA_CONNECT, CURL_LOCK_DATA_DNS, CURL_LOCK_DATA_SSL_SESSION}) {
    if (CURLSHcode rc = curl_share_setopt(impl->share, CURLSHOPT_SHARE, what); rc != CURLSHE_OK)
      return util::fail(std::string("could not set up the HTTP connection pool: ") + curl_share_strerror(rc));
  }
  return Client(std::move(impl));
}

namespace {

// State of one running transfer, reached from libcurl's callbacks.
struct Transfer {
  CURL* easy = nullptr;
  const Request* request = nullptr;
  const HeadFn* on_head = nullptr;
  const BodyFn* on_body = nullptr;
  Head head;
  bool head_done = false;
  bool stopped = false;      // a callback said stop
  Clock::time_point last_progress;

  // Hands the head over once; false when the callback wants to stop.
  bool deliver_head() {
    if (head_done) return true;
    // Set before the callback runs, so a refused head is not offered again. Later calls then
    // return true, which is why send() tests `stopped` first.
    head_done = true;
    long code = 0;
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &code);
    head.status = int(code);
    last_progress = Clock::now();
    if (*on_head && !(*on_head)(head)) {
      stopped = true;
      return false;
    }
    return true;
  }

  // Called once per header line. Returning len continues; any other value makes libcurl abort the
  // transfer.
  static std::size_t on_header_line(char* data, std::size_t size, std::size_t n, void* self) {
    auto* t = static_cast<Transfer*>(self);
    std::size_t len = size * n;
    std::string_view line(data, len);
    if (t->head_done) return len;  // trailers
    if (line.substr(0, 5) == "HTTP/") {
      t->head.headers.clear();  // a new response: informational, a redirect, or the final one
      return len;
    }
    if (trim_ows(line).empty()) {
      long code = 0;
      curl_easy_getinfo(t->easy, CURLINFO_RESPONSE_CODE, &code);
      bool interim = code >= 100 && code < 200;
      // Only a redirect that libcurl will follow is held back; a 304 without a location is
      // delivered as the final head.
      bool redirect = t->request->follow_redirects && code >= 300 && code < 400 && t->head.header("location");
      if (!interim && !redirect && !t->deliver_head()) return 0;
      return len;
    }
    auto colon = line.find(':');
    if (colon != std::string_view::npos)
      t->head.headers.push_back({std::string(trim_ows(line.substr(0, colon))), std::string(trim_ows(line.substr(colon + 1)))});
    return len;
  }

  static std::size_t on_data(char* data, std::size_t size, std::size_t n, void* self) {
    auto* t = static_cast<Transfer*>(self);
    std::size_t len = size * n;
    // Makes sure on_head runs before the first body piece.
    if (!t->deliver_head()) return CURL_WRITEFUNC_ERROR;
    t->last_progress = Clock::now();
    if (*t->on_body && !(*t->on_body)(std::string_view(data, len))) {
      t->stopped = true;
      return CURL_WRITEFUNC_ERROR;
    }
    return len;
  }
};

Outcome failed(std::string text) {
  Outcome o;
  o.end = Outcome::End::Failed;
  o.error = std::move(text);
  return o;
}

}  // namespace

Outcome Client::send(const Request& request, const std::atomic<bool>& cancel, const HeadFn& on_head,
                     const BodyFn& on_body) const {
  // A line break would start another header line, and a colon in the name would move the point
  // where the value begins.
  for (const auto& h : request.headers)
    if (util::has_line_break(h.name) || util::has_line_break(h.value) || h.name.empty() || h.name.find(':') != std::string::npos)
      return failed("a request header is not valid");

  // Declared so that destruction runs in reverse: the multi handle is cleaned up before the easy
  // handle.
  std::unique_ptr<CURL, EasyDeleter> easy(curl_easy_init());
  std::unique_ptr<CURLM, MultiDeleter> multi(curl_multi_init());
  if (!easy || !multi) return failed("could not start an HTTP request");
  CURL* e = easy.get();

  std::unique_ptr<curl_slist, ListDeleter> list;
  auto add_header = [&](const std::string& line) {
    // The append returns the head of the list, usually the pointer already held, so it is released
    // before reset(), which would otherwise free the list in use.
    curl_slist* next = curl_slist_append(list.get(), line.c_str());
    if (next) {
      (void)list.release();
      list.reset(next);
    }
  };
  // libcurl reads "Name;" as a header with an empty value, whereas "Name:" would remove the
  // header.
  for (const auto& h : request.headers) add_header(h.value.empty() ? h.name + ";" : h.name + ": " + h.value);
  add_header("Expect:");  // never wait for "100 Continue" before sending a body

  char errbuf[CURL_ERROR_SIZE] = {0};
  Transfer t;
  t.easy = e;
  t.request = &request;
  t.on_head = &on_head;
  t.on_body = &on_body;

  const auto& opt = impl_->options;
  curl_easy_setopt(e, CURLOPT_SHARE, impl_->share);
  curl_easy_setopt(e, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
  // Redirects are limited to https unless the request allows plain http.
  curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, request.redirect_to_http ? "http,https" : "https");
  curl_easy_setopt(e, CURLOPT_USERAGENT, opt.user_agent.c_str());
  curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, long(opt.connect_timeout.count()));
  if (!opt.ca_file.empty()) curl_easy_setopt(e, CURLOPT_CAINFO, opt.ca_file.c_str());
  // Keeps libcurl from using signals for time-outs, which does not work with several threads.
  curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(e, CURLOPT_ERRORBUFFER, errbuf);
  curl_easy_setopt(e, CURLOPT_HTTPHEADER, list.get());
  curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, request.follow_redirects ? 1L : 0L);
  if (request.follow_redirects) curl_easy_setopt(e, CURLOPT_MAXREDIRS, request.max_redirects);
  curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &Transfer::on_header_line);
  curl_easy_setopt(e, CURLOPT_HEADERDATA, &t);
  curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &Transfer::on_data);
  curl_easy_setopt(e, CURLOPT_WRITEDATA, &t);

  if (request.method == "GET") {
    curl_easy_setopt(e, CURLOPT_HTTPGET, 1L);
  } else if (request.method == "HEAD") {
    curl_easy_setopt(e, CURLOPT_NOBODY, 1L);
  } else {
    if (request.method != "POST") curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    // libcurl does not copy the body, so the request must outlive the transfer. The explicit size
    // lets the body hold zero bytes.
    curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(request.body.size()));
    curl_easy_setopt(e, CURLOPT_POSTFIELDS, request.body.data());
  }

  if (curl_multi_add_handle(multi.get(), e) != CURLM_OK) return failed("could not start an HTTP request");
  // Takes the easy handle out of the multi handle on every way out, before either is cleaned up.
  struct Detach {
    CURLM* m;
    CURL* e;
    ~Detach() { curl_multi_remove_handle(m, e); }
  } detach{multi.get(), e};

  const auto start = Clock::now();
  t.last_progress = start;
  const auto poll_step = std::chrono::milliseconds(100);

  Outcome out;
  for (;;) {
    int running = 0;
    CURLMcode mc = curl_multi_perform(multi.get(), &running);
    if (mc != CURLM_OK) {
      out = failed(curl_multi_strerror(mc));
      break;
    }
    // Tested before cancel and the time limits, so a transfer that has just finished is reported
    // by its own result.
    if (!running) {
      CURLcode rc = CURLE_OK;
      int left = 0;
      while (CURLMsg* msg = curl_multi_info_read(multi.get(), &left))
        if (msg->msg == CURLMSG_DONE) rc = msg->data.result;
      // Comes first because a refusing callback also leaves an error code in rc, which would look
      // like a failure.
      if (t.stopped) {
        out.end = Outcome::End::Stopped;
      } else if (rc == CURLE_OK) {
        // Delivers the head here if neither the end of the headers nor a body piece did.
        if (!t.deliver_head()) out.end = Outcome::End::Stopped;
        else out.end = Outcome::End::Complete;
      } else {
        // Includes libcurl's own limit, the connect time-out: a failure to reach the server.
        out = failed(errbuf[0] ? errbuf : curl_easy_strerror(rc));
      }
      break;
    }
    if (cancel.load(std::memory_order_relaxed)) {
      out.end = Outcome::End::Cancelled;
      break;
    }
    auto now = Clock::now();
    auto wait = poll_step;
    bool timed_out = false;
    // Zero turns a limit off. With a limit of 30000 ms and 29950 ms gone, 50 ms are left and the
    // wait shrinks from 100 to 50.
    if (request.timeout.count() > 0) {
      auto left = request.timeout - std::chrono::duration_cast<std::chrono::milliseconds>(now - start);
      if (left.count() <= 0) timed_out = true;
      wait = std::min(wait, left);
    }
    if (request.idle_timeout.count() > 0) {
      // Counted from the last head or body piece, so a slow but steady download does not run out.
      auto left = request.idle_timeout - std::chrono::duration_cast<std::chrono::milliseconds>(now - t.last_progress);
      if (left.count() <= 0) timed_out = true;
      wait = std::min(wait, left);
    }
    if (timed_out) {
      out.end = Outcome::End::TimedOut;
      break;
    }
    // Returns early on socket activity; otherwise the wait bounds how long a cancel can go
    // unnoticed here.
    mc = curl_multi_poll(multi.get(), nullptr, 0, int(std::max<long>(1, long(wait.count()))), nullptr);
    if (mc != CURLM_OK) {
      out = failed(curl_multi_strerror(mc));
      break;
    }
  }
  out.got_head = t.head_done;
  out.status = t.head.status;
  // No head was handed over, so the status is the last code libcurl saw, or 0 if no response came.
  if (!t.head_done) {
    long code = 0;
    curl_easy_getinfo(e, CURLINFO_RESPONSE_CODE, &code);
    out.status = int(code);
  }
  return out;
}

}  // namespace http
