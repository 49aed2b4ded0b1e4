// Start-up of the real app as a user meets it, under the X server of $DISPLAY: times from the
// exec to the main window mapped, to its page painted (the window's pixels show more than the
// blank background) and to both pages loaded ("pages loaded" in the app's output), then the
// proportional set size (PSS) of the app's whole process tree after some idle seconds (with
// its private part and the resident size: PSS shares library pages with every other process
// that maps them, so it moves with what else runs on the machine). Each
// run has a fresh data folder; the WebKit cache folder is shared by the runs of one call, so
// the first run starts cold and the others warm. Figures, not assertions. Options:
//   --runs=N    starts (default 5)
//   --idle=S    idle seconds before the memory is read (default 10)
//   --app=PATH  the program (default: the app of this build)
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "../options.hpp"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

struct Options {
  int runs = 5;
  int idle = 10;
  std::string app = TOLVIK_APP_BIN;
};

[[noreturn]] void die(const std::string& what) {
  std::fprintf(stderr, "startup_bench: %s\n", what.c_str());
  std::exit(1);
}

std::string load_average() {
  std::ifstream in("/proc/loadavg");
  std::string a, b, c;
  in >> a >> b >> c;
  return a + " " + b + " " + c;
}

// The top-level window of `pid` with this title, and whether it is mapped.
std::optional<std::pair<Window, bool>> find_window(Display* dpy, pid_t pid, const char* title) {
  Atom net_pid = XInternAtom(dpy, "_NET_WM_PID", True);
  if (net_pid == None) return std::nullopt;
  Window root = DefaultRootWindow(dpy), parent = 0, *children = nullptr;
  unsigned n = 0;
  if (!XQueryTree(dpy, root, &root, &parent, &children, &n)) return std::nullopt;
  std::optional<std::pair<Window, bool>> found;
  for (unsigned i = 0; i < n && !found; ++i) {
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(dpy, children[i], net_pid, 0, 1, False, XA_CARDINAL, &type, &format, &count, &after,
                           &data) == Success &&
        data && count == 1 && format == 32 && static_cast<pid_t>(*reinterpret_cast<unsigned long*>(data)) == pid) {
      char* name = nullptr;
      if (XFetchName(dpy, children[i], &name) && name && std::strcmp(name, title) == 0) {
        XWindowAttributes a{};
        XGetWindowAttributes(dpy, children[i], &a);
        found = std::make_pair(children[i], a.map_state == IsViewable);
      }
      if (name) XFree(name);
    }
    if (data) XFree(data);
  }
  if (children) XFree(children);
  return found;
}

// True when the window shows more than one colour over a tenth of its pixels or more: the
// page has been drawn over the plain background.
bool painted(Display* dpy, Window w) {
  XWindowAttributes a{};
  if (!XGetWindowAttributes(dpy, w, &a) || a.map_state != IsViewable) return false;
  XImage* img = XGetImage(dpy, w, 0, 0, a.width, a.height, AllPlanes, ZPixmap);
  if (!img) return false;
  std::map<unsigned long, long> colours;
  for (int y = 0; y < a.height; y += 4)
    for (int x = 0; x < a.width; x += 4) ++colours[XGetPixel(img, x, y)];
  XDestroyImage(img);
  long total = 0, most = 0;
  for (const auto& [c, k] : colours) total += k, most = std::max(most, k);
  return colours.size() > 1 && total - most >= total / 10;
}

// The app and every process below it.
std::vector<pid_t> tree_of(pid_t top) {
  std::map<pid_t, pid_t> parent;
  for (const auto& e : fs::directory_iterator("/proc")) {
    std::string name = e.path().filename();
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream in(e.path() / "stat");
    std::string line;
    std::getline(in, line);
    auto close = line.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(line.substr(close + 2));
    char state;
    pid_t ppid = 0;
    rest >> state >> ppid;
    parent[std::stoi(name)] = ppid;
  }
  std::vector<pid_t> out{top};
  for (std::size_t i = 0; i < out.size(); ++i)
    for (const auto& [p, pp] : parent)
      if (pp == out[i]) out.push_back(p);
  return out;
}

struct Memory {
  std::string name;
  long pss_kb = 0, rss_kb = 0, private_kb = 0;  // private: pages no other process maps
};

Memory memory_of(pid_t pid) {
  Memory m;
  std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
  std::getline(comm, m.name);
  std::ifstream in("/proc/" + std::to_string(pid) + "/smaps_rollup");
  for (std::string line; std::getline(in, line);) {
    std::istringstream f(line);
    std::string key;
    long v = 0;
    if (!(f >> key >> v)) continue;
    if (key == "Pss:") m.pss_kb = v;
    if (key == "Rss:") m.rss_kb = v;
    if (key == "Private_Clean:" || key == "Private_Dirty:") m.private_kb += v;
  }
  return m;
}

bool output_has(const fs::path& file, const std::string& text) {
  std::ifstream in(file);
  std::stringstream all;
  all << in.rdbuf();
  return all.str().find(text) != std::string::npos;
}

struct Run {
  double mapped = -1, painted = -1, loaded = -1;
  std::vector<Memory> memory;
};

Run start_once(Display* dpy, const Options& o, const fs::path& root, int index) {
  const fs::path data = root / ("data-" + std::to_string(index)), out = root / ("out-" + std::to_string(index));
  fs::create_directories(data);
  const auto t0 = Clock::now();
  pid_t pid = fork();
  if (pid < 0) die("cannot fork");
  if (pid == 0) {
    setenv("XDG_DATA_HOME", data.c_str(), 1);
    setenv("XDG_CACHE_HOME", (root / "cache").c_str(), 1);
    FILE* f = std::freopen(out.c_str(), "w", stderr);
    if (!f) _exit(126);
    execl(o.app.c_str(), o.app.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  auto since = [&] { return std::chrono::duration<double>(Clock::now() - t0).count(); };
  Run r;
  std::optional<Window> main;
  while (since() < 60 && (r.mapped < 0 || r.painted < 0 || r.loaded < 0)) {
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == pid) die("the app ended at start; its output is in " + out.string());
    if (r.mapped < 0)
      if (auto w = find_window(dpy, pid, "Tolvik"); w && w->second) main = w->first, r.mapped = since();
    if (main && r.painted < 0 && painted(dpy, *main)) r.painted = since();
    if (r.loaded < 0 && output_has(out, "pages loaded")) r.loaded = since();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  std::this_thread::sleep_for(std::chrono::seconds(o.idle));
  for (pid_t p : tree_of(pid)) r.memory.push_back(memory_of(p));
  kill(pid, SIGTERM);
  int status = 0;
  waitpid(pid, &status, 0);
  return r;
}

}  // namespace

using benchopt::take;

int main(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    std::string v;
    if (take(argv[i], "--runs", v)) o.runs = std::stoi(v);
    else if (take(argv[i], "--idle", v)) o.idle = std::stoi(v);
    else if (take(argv[i], "--app", v)) o.app = v;
    else die(std::string("unknown option ") + argv[i]);
  }
  Display* dpy = XOpenDisplay(nullptr);
  if (!dpy) die("no X display (run under scripts/test-env)");
  // Windows of other clients come and go while they are looked at.
  XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
  std::string tmpl = (fs::temp_directory_path() / "tolvik-startup.XXXXXX").string();
  if (!::mkdtemp(tmpl.data())) die("cannot create a temporary folder");
  const fs::path root = tmpl;

  auto secs = [](double s) {
    char b[32];
    std::snprintf(b, sizeof b, s < 0 ? "-" : "%.2f s", s);
    return std::string(b);
  };
  for (int i = 0; i < o.runs; ++i) {
    const std::string load = load_average();
    Run r = start_once(dpy, o, root, i);
    long pss = 0, rss = 0, own = 0;
    std::string parts;
    for (const auto& m : r.memory) {
      pss += m.pss_kb, rss += m.rss_kb, own += m.private_kb;
      parts += " " + m.name + " " + std::to_string(m.pss_kb / 1024) + "/" + std::to_string(m.rss_kb / 1024);
    }
    std::printf("run %d (%s, load %s): mapped %s, painted %s, pages loaded %s; after %d s idle PSS %ld MB, private %ld MB, RSS %ld MB"
                " (PSS/RSS MB:%s)\n",
                i + 1, i == 0 ? "cold cache" : "warm cache", load.c_str(), secs(r.mapped).c_str(),
                secs(r.painted).c_str(), secs(r.loaded).c_str(), o.idle, pss / 1024, own / 1024, rss / 1024, parts.c_str());
    std::fflush(stdout);
    if (r.mapped < 0 || r.painted < 0 || r.loaded < 0) die("the app did not get that far in 60 s");
  }
  XCloseDisplay(dpy);
  std::error_code ec;
  fs::remove_all(root, ec);
  return 0;
}
