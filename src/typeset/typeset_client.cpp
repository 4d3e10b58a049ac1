#include "typeset/typeset_client.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <algorithm>
#include <future>
#include <map>
#include <sstream>
#include <thread>

#include <nlohmann/json.hpp>

#include "platform/app_folders.h"
#include "platform/child_environment.h"


namespace vaxel {
namespace {

using Json = nlohmann::json;

constexpr std::string_view kNodeMissing =
    "PDF export needs Node.js: install the nodejs package (no node executable on the PATH)";
constexpr std::string_view kHelperMissing = "PDF export helper not found: {} (reinstall vaxel)";
constexpr std::string_view kFontMissing =
    "PDF export needs the Open Sans fonts: install the fonts-open-sans package ({} is missing)";
constexpr std::string_view kHelperStopped =
    "the typesetting helper stopped during the export; the next export starts it again";
constexpr std::string_view kStartFailed = "cannot start the typesetting helper: {}";
constexpr std::string_view kBadAnswer = "the typesetting helper answered something unreadable";

constexpr std::string_view kHelperRelativePath = "typeset/helper.js";
constexpr std::string_view kOpenSansFolder = "/usr/share/fonts/truetype/open-sans/";
constexpr std::string_view kOpenSansFaces[] = {"OpenSans-Regular.ttf", "OpenSans-Italic.ttf",
                                               "OpenSans-Bold.ttf", "OpenSans-BoldItalic.ttf"};
// Scripts Open Sans and the engine's faces lack, from Debian's Noto packages
// (fonts-noto-core, fonts-noto-cjk, fonts-noto-color-emoji): named one by one,
// so a PDF uses these files and never whatever else the machine has.
constexpr std::string_view kNotoFolder = "/usr/share/fonts/truetype/noto/";
constexpr std::string_view kNotoCjkFolder = "/usr/share/fonts/opentype/noto/";
constexpr std::string_view kNotoScripts[] = {
    "Arabic", "Armenian", "Bengali", "Devanagari", "Ethiopic", "Georgian", "Gujarati", "Gurmukhi", "Hebrew",
    "Kannada", "Khmer", "Lao", "Malayalam", "Myanmar", "Oriya", "Sinhala", "Tamil", "Telugu", "Thaana", "Thai"};
constexpr std::string_view kNotoCjkFaces[] = {"NotoSansCJK-Regular.ttc", "NotoSansCJK-Bold.ttc"};
constexpr std::string_view kNotoEmoji = "NotoColorEmoji.ttf";
constexpr std::string_view kStoppedForAnother = "stopped: another export ran past its deadline";
// A frame larger than this is a broken stream, not a PDF.
constexpr std::uint32_t kMaxFrame = 1u << 30;
constexpr int kPipeBytes = 1 << 20;

std::string fill(std::string_view format, std::string_view value) {
  std::string out(format);
  auto at = out.find("{}");
  if (at != std::string::npos) out.replace(at, 2, value);
  return out;
}

bool is_executable_file(const std::string& path) {
  struct stat st{};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

std::optional<std::string> find_on_path(std::string_view name) {
  const char* path = std::getenv("PATH");
  std::string_view dirs = path ? path : "/usr/local/bin:/usr/bin:/bin";
  while (true) {
    auto colon = dirs.find(':');
    std::string dir(dirs.substr(0, colon));
    if (!dir.empty()) {
      std::string candidate = dir + "/" + std::string(name);
      if (is_executable_file(candidate)) return candidate;
    }
    if (colon == std::string_view::npos) return std::nullopt;
    dirs.remove_prefix(colon + 1);
  }
}

std::optional<std::string> read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream s;
  s << in.rdbuf();
  if (in.bad()) return std::nullopt;
  return s.str();
}

void put_u32(std::string& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
}

std::uint32_t get_u32(const char* p) {
  std::uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(p[i]);
  return v;
}

// The frame head (lengths and JSON header); the blobs follow it on the wire.
std::string frame_head(const Json& header, std::size_t blob_bytes) {
  std::string json = header.dump();
  std::string head;
  put_u32(head, static_cast<std::uint32_t>(4 + json.size() + blob_bytes));
  put_u32(head, static_cast<std::uint32_t>(json.size()));
  head += json;
  return head;
}

bool send_all(int fd, std::string_view data) {
  while (!data.empty()) {
    // MSG_NOSIGNAL: a dead helper must not kill the program with SIGPIPE.
    ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

bool read_exact(int fd, char* out, std::size_t size) {
  while (size > 0) {
    ssize_t n = ::read(fd, out, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    out += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

std::optional<TypesetDiagnostic> read_diagnostic(const Json& d) {
  if (!d.is_object()) return std::nullopt;
  TypesetDiagnostic out;
  out.message = d.value("message", std::string());
  if (auto f = d.find("file"); f != d.end() && f->is_string()) out.file = f->get<std::string>();
  if (auto l = d.find("line"); l != d.end() && l->is_number_integer()) out.line = l->get<long>();
  if (auto c = d.find("column"); c != d.end() && c->is_number_integer()) out.column = c->get<long>();
  return out;
}

Result<TypesetOutcome> read_outcome(const Json& header, std::string blob) {
  if (header.value("ok", false)) {
    TypesetPdf pdf;
    pdf.pdf = std::move(blob);
    pdf.pages = header.value("pages", 0);
    pdf.engine_ms = header.value("engineMs", 0.0);
    return TypesetOutcome(std::move(pdf));
  }
  TypesetErrors errors;
  errors.stage = header.value("stage", std::string()) == "pdf" ? TypesetErrors::Stage::Pdf
                                                               : TypesetErrors::Stage::Compile;
  if (auto list = header.find("diagnostics"); list != header.end() && list->is_array()) {
    for (const auto& d : *list) {
      if (auto diag = read_diagnostic(d)) errors.diagnostics.push_back(std::move(*diag));
    }
  }
  return TypesetOutcome(std::move(errors));
}

// The resident memory of a process, from /proc; 0 when unknown.
std::size_t resident_bytes(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with("VmRSS:")) return std::strtoull(line.c_str() + 6, nullptr, 10) * 1024;
  }
  return 0;
}

}  // namespace

// One running helper and the requests it serves.
struct TypesetHelper::Process {
  using Clock = std::chrono::steady_clock;

  // A request sent to the helper: its answer once there is one, and when a
  // compiler took it up (time spent waiting behind others is not its own).
  struct Request {
    std::optional<Result<TypesetOutcome>> outcome;
    std::optional<Clock::time_point> started;
  };

  pid_t pid = 0;
  int to_helper = -1;    // socket: its stdin
  int from_helper = -1;  // pipe: its stdout
  std::size_t memory_limit = 0;
  std::thread reader;

  std::mutex write_mutex;
  std::mutex mutex;
  std::condition_variable changed;
  std::map<std::uint64_t, Request> requests;
  std::uint64_t next_id = 1;
  bool dead = false;
  bool retired = false;  // ended between requests for its size: requests go to a new one
  std::string death_message;
  std::uint64_t expired_id = 0;  // the request whose deadline ended this helper

  ~Process() {
    close_input();
    if (reader.joinable()) reader.join();
  }

  bool is_dead() {
    std::lock_guard lock(mutex);
    return dead;
  }

  void close_input() {
    std::lock_guard lock(write_mutex);
    if (to_helper >= 0) ::close(to_helper);
    to_helper = -1;
  }

  bool write_frame(const Json& header, const std::vector<std::string_view>& blobs) {
    std::size_t blob_bytes = 0;
    for (auto b : blobs) blob_bytes += b.size();
    std::string head = frame_head(header, blob_bytes);
    std::lock_guard lock(write_mutex);
    if (to_helper < 0 || !send_all(to_helper, head)) return false;
    for (auto b : blobs) {
      if (!send_all(to_helper, b)) return false;
    }
    return true;
  }

  // Runs on the reader thread until the helper's stdout ends.
  void read_answers() {
    while (true) {
      char len[4];
      if (!read_exact(from_helper, len, 4)) break;
      std::uint32_t size = get_u32(len);
      if (size < 4 || size > kMaxFrame) break;
      char header_len[4];
      if (!read_exact(from_helper, header_len, 4)) break;
      std::uint32_t header_size = get_u32(header_len);
      if (header_size > size - 4) break;
      std::string header_text(header_size, '\0');
      if (!read_exact(from_helper, header_text.data(), header_size)) break;
      // The blob (the PDF) is read straight into its own string: no copy.
      std::string blob(size - 4 - header_size, '\0');
      if (!read_exact(from_helper, blob.data(), blob.size())) break;
      Json header = Json::parse(header_text, nullptr, false);
      if (!header.is_object()) break;
      const std::string type = header.value("type", std::string());
      if (type == "fatal") {
        std::lock_guard lock(mutex);
        death_message = header.value("message", std::string());
        continue;
      }
      if (type == "started") {
        mark_started(header.value("id", std::uint64_t{0}));
        continue;
      }
      deliver(header.value("id", std::uint64_t{0}), read_outcome(header, std::move(blob)));
    }
    finish();
  }

  void mark_started(std::uint64_t id) {
    std::lock_guard lock(mutex);
    if (auto it = requests.find(id); it != requests.end() && !it->second.started) it->second.started = Clock::now();
    changed.notify_all();
  }

  bool in_flight_locked() const {
    return std::any_of(requests.begin(), requests.end(), [](const auto& r) { return !r.second.outcome; });
  }

  void deliver(std::uint64_t id, Result<TypesetOutcome> outcome) {
    bool retire = false;
    {
      std::lock_guard lock(mutex);
      auto it = requests.find(id);
      if (it == requests.end()) return;
      it->second.outcome = std::move(outcome);
      changed.notify_all();
      // The engine keeps what it laid out, and the helper grows over a long
      // session: past the limit it is ended while it has nothing to do, and
      // the next request starts a fresh one.
      if (!in_flight_locked() && memory_limit && resident_bytes(pid) > memory_limit) {
        retired = dead = true;
        retire = true;
      }
    }
    if (retire) close_input();
  }

  // The helper is gone (or talks nonsense): fail what waits, reap it.
  void finish() {
    {
      std::lock_guard lock(mutex);
      dead = true;
      std::string message = death_message.empty() ? std::string(kHelperStopped) : death_message;
      // Requests that only shared the helper with one past its deadline are
      // told so: their caller starts them again on a new helper.
      if (expired_id) message = std::string(kStoppedForAnother);
      for (auto& [id, request] : requests) {
        if (!request.outcome) request.outcome = fail(message);
      }
      changed.notify_all();
    }
    ::kill(pid, SIGKILL);  // no-op when it already ended; ends one that broke the protocol
    ::close(from_helper);
    from_helper = -1;
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }

  // Registers a request and sends it; 0 when this helper takes no more.
  std::uint64_t submit(const TypesetRequest& request) {
    std::uint64_t id = 0;
    {
      std::lock_guard lock(mutex);
      if (dead) return 0;
      id = next_id++;
      requests.emplace(id, Request{});
    }
    Json names = Json::array(), sizes = Json::array();
    std::vector<std::string_view> blobs;
    names.push_back(kTypesetMainFile);
    sizes.push_back(request.main_source.size());
    blobs.push_back(request.main_source);
    for (const auto& f : request.files) {
      names.push_back(f.name);
      sizes.push_back(f.bytes.size());
      blobs.push_back(f.bytes);
    }
    Json header = {{"type", "compile"}, {"id", id}, {"names", names}, {"sizes", sizes}};
    if (!write_frame(header, blobs)) {
      // A half-written frame leaves the stream unusable: end this helper; the
      // reader then fails every request in flight, this one included.
      ::kill(pid, SIGKILL);
    }
    return id;
  }

  // The answer to request `id`, or nothing when it ran `limit` past the
  // moment a compiler took it up: the helper is then ended, and the requests
  // that shared it are told to start again.
  std::optional<Result<TypesetOutcome>> await(std::uint64_t id, std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex);
    while (true) {
      Request& request = requests.at(id);
      if (request.outcome) {
        auto outcome = std::move(*request.outcome);
        requests.erase(id);
        return outcome;
      }
      if (request.started && Clock::now() >= *request.started + limit) {
        if (!expired_id) expired_id = id;
        requests.erase(id);
        lock.unlock();
        ::kill(pid, SIGKILL);
        return std::nullopt;
      }
      if (request.started) changed.wait_until(lock, *request.started + limit);
      else changed.wait(lock);
    }
  }

  bool was_retired() {
    std::lock_guard lock(mutex);
    return retired;
  }

  std::string failure_after_death() {
    std::lock_guard lock(mutex);
    return death_message.empty() ? std::string(kHelperStopped) : death_message;
  }
};

HelperLaunch default_helper_launch() {
  HelperLaunch launch;
  auto script = resolve_resource(kHelperRelativePath);
  launch.script = script ? *script : std::string(kHelperRelativePath);
  for (auto face : kOpenSansFaces) launch.font_files.push_back(std::string(kOpenSansFolder) + std::string(face));
  for (auto script : kNotoScripts) {
    for (std::string_view weight : {"Regular", "Bold"}) {
      launch.font_paths.push_back(std::string(kNotoFolder) + "NotoSans" + std::string(script) + "-" +
                                  std::string(weight) + ".ttf");
    }
  }
  for (auto face : kNotoCjkFaces) launch.font_paths.push_back(std::string(kNotoCjkFolder) + std::string(face));
  launch.font_paths.push_back(std::string(kNotoFolder) + std::string(kNotoEmoji));
  return launch;
}

std::chrono::milliseconds default_typeset_deadline() {
  return std::chrono::seconds(VAXEL_EXPORT_DEADLINE_SECONDS);
}

TypesetHelper::TypesetHelper(HelperLaunch launch) : launch_(std::move(launch)) {
  launcher_ = std::thread([this] {
    std::unique_lock lock(launcher_mutex_);
    while (true) {
      launcher_wake_.wait(lock, [this] { return launcher_stopping_ || !launcher_jobs_.empty(); });
      if (launcher_jobs_.empty()) return;
      auto job = std::move(launcher_jobs_.front());
      launcher_jobs_.pop_front();
      lock.unlock();
      job();
      lock.lock();
    }
  });
}

TypesetHelper::~TypesetHelper() {
  {
    std::lock_guard lock(mutex_);
    process_.reset();
  }
  {
    std::lock_guard lock(launcher_mutex_);
    launcher_stopping_ = true;
  }
  launcher_wake_.notify_all();
  launcher_.join();
}

std::string TypesetHelper::deadline_message(std::chrono::milliseconds deadline) {
  auto seconds = std::chrono::duration_cast<std::chrono::duration<double>>(deadline).count();
  std::ostringstream s;
  s << seconds;
  return fill(kTypesetDeadlineExceeded, s.str());
}

pid_t TypesetHelper::fork_helper(const std::vector<char*>& argv, int stdin_fd, int stdout_fd) {
  std::promise<std::pair<pid_t, int>> started;
  auto result = started.get_future();
  const pid_t parent = ::getpid();
  {
    std::lock_guard lock(launcher_mutex_);
    launcher_jobs_.push_back([&] {
      EnvironBlock env;
      pid_t pid = ::fork();
      if (pid == 0) {
        // The helper must not outlive the program, whatever it is doing.
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != parent) ::_exit(127);
        ::dup2(stdin_fd, STDIN_FILENO);
        ::dup2(stdout_fd, STDOUT_FILENO);
        // The helper inherits nothing but stdin, stdout and stderr.
        if (::close_range(3, ~0U, 0) != 0) {
          for (int fd = 3; fd < 65536; ++fd) ::close(fd);
        }
        ::execve(argv[0], argv.data(), env.get());
        ::_exit(127);
      }
      started.set_value({pid, errno});
    });
  }
  launcher_wake_.notify_all();
  auto [pid, err] = result.get();
  errno = err;
  return pid;
}

TypesetHelper& TypesetHelper::shared() {
  static TypesetHelper helper(default_helper_launch());
  return helper;
}

pid_t TypesetHelper::helper_pid() {
  std::lock_guard lock(mutex_);
  return process_ && !process_->is_dead() ? process_->pid : 0;
}

std::size_t TypesetHelper::requests_compiling() {
  std::shared_ptr<Process> process;
  {
    std::lock_guard lock(mutex_);
    process = process_;
  }
  if (!process) return 0;
  std::lock_guard lock(process->mutex);
  return static_cast<std::size_t>(std::count_if(process->requests.begin(), process->requests.end(),
                                                [](const auto& r) { return r.second.started && !r.second.outcome; }));
}

Result<std::shared_ptr<TypesetHelper::Process>> TypesetHelper::running_process() {
  std::lock_guard lock(mutex_);
  if (process_ && !process_->is_dead()) return process_;
  process_.reset();  // joins the old reader, which has already ended

  std::string node = launch_.node;
  if (node.empty()) {
    auto found = find_on_path("node");
    if (!found) found = find_on_path("nodejs");
    if (!found) return fail(std::string(kNodeMissing));
    node = *found;
  }
  if (::access(launch_.script.c_str(), R_OK) != 0) return fail(fill(kHelperMissing, launch_.script));
  std::vector<std::string> fonts;
  for (const auto& path : launch_.font_files) {
    auto data = read_file(path);
    if (!data) return fail(fill(kFontMissing, path));
    fonts.push_back(std::move(*data));
  }

  int to_child[2];
  int from_child[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, to_child) != 0) {
    return fail(fill(kStartFailed, std::strerror(errno)));
  }
  if (::pipe2(from_child, O_CLOEXEC) != 0) {
    int err = errno;
    ::close(to_child[0]);
    ::close(to_child[1]);
    return fail(fill(kStartFailed, std::strerror(err)));
  }
  // PDFs are megabytes: a larger pipe means fewer wake-ups per answer. The
  // kernel may refuse the size; the default then serves as well.
  ::fcntl(from_child[0], F_SETPIPE_SZ, kPipeBytes);
  // Everything the child needs is prepared before fork: after it, only
  // async-signal-safe calls.
  std::vector<char*> argv = {node.data(), launch_.script.data(), nullptr};
  pid_t pid = fork_helper(argv, to_child[1], from_child[1]);
  int fork_error = errno;
  ::close(to_child[1]);
  ::close(from_child[1]);
  if (pid < 0) {
    ::close(to_child[0]);
    ::close(from_child[0]);
    return fail(fill(kStartFailed, std::strerror(fork_error)));
  }

  auto process = std::make_shared<Process>();
  process->pid = pid;
  process->memory_limit = launch_.memory_limit_bytes;
  process->to_helper = to_child[0];
  process->from_helper = from_child[0];
  process->reader = std::thread([p = process.get()] { p->read_answers(); });

  Json sizes = Json::array();
  std::vector<std::string_view> blobs;
  for (const auto& f : fonts) {
    sizes.push_back(f.size());
    blobs.push_back(f);
  }
  Json font_paths = Json::array();
  for (const auto& path : launch_.font_paths) {
    if (::access(path.c_str(), R_OK) == 0) font_paths.push_back(path);
  }
  if (!process->write_frame(Json{{"type", "init"}, {"sizes", sizes}, {"fontPaths", font_paths}}, blobs)) {
    ::kill(pid, SIGKILL);
  }
  process_ = process;
  return process;
}

void TypesetHelper::prepare_shared() {
  TypesetHelper& helper = shared();
  {
    std::lock_guard lock(helper.mutex_);
    if (helper.process_ && !helper.process_->is_dead()) return;
  }
  // The shared helper outlives this thread: it is destroyed at exit, after
  // taking the lock this thread holds while it starts the process.
  std::thread([&helper] { (void)helper.running_process(); }).detach();
}

Result<TypesetOutcome> TypesetHelper::run(const TypesetRequest& request,
                                          std::optional<std::chrono::milliseconds> deadline) {
  const auto limit = deadline.value_or(launch_.deadline);
  while (true) {
    auto process = running_process();
    if (!process) return process.failure();
    const std::uint64_t id = (*process)->submit(request);
    if (!id) {
      if ((*process)->was_retired()) continue;
      return fail((*process)->failure_after_death());
    }
    auto outcome = (*process)->await(id, limit);
    if (!outcome) return fail(deadline_message(limit));
    // Only the request past its deadline fails; those that shared its helper
    // run again on a new one, as often as that happens (each time, one
    // request past its deadline is gone).
    if (!*outcome && outcome->error() == kStoppedForAnother) continue;
    return std::move(*outcome);
  }
}

}  // namespace vaxel
