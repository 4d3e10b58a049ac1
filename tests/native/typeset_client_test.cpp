/*
 * Sends Typst sources to a helper process through TypesetHelper and checks the three kinds of
 * answer: a PDF, diagnostics with positions, or an error text. Tests about restarts finish a short
 * request first, note the helper's pid, and compare it with the pid after a later request. Tests
 * that change an environment variable do so before constructing the helper and restore it before
 * asserting, because the variable belongs to the whole test process.
 */
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <thread>

#include "typeset/typeset_client.h"
#include "wait_support.h"

namespace vaxel {
namespace {

// Unwraps both levels, success first and then PDF rather than diagnostics. A mismatch is recorded
// without ending the test and yields a static empty value, so callers can still read fields.
// Otherwise the reference points into r: pass a named result, since a reference kept from a
// temporary would dangle after the statement.
const TypesetPdf& expect_pdf(const Result<TypesetOutcome>& r) {
  EXPECT_TRUE(r.ok()) << (r.ok() ? "" : r.error());
  static const TypesetPdf none;
  if (!r.ok()) return none;
  EXPECT_TRUE(std::holds_alternative<TypesetPdf>(*r));
  if (!std::holds_alternative<TypesetPdf>(*r)) return none;
  return std::get<TypesetPdf>(*r);
}

TEST(TypesetHelper, CompilesVirtualFilesAndReportsErrorsWithPositions) {
  TypesetHelper helper(default_helper_launch());
  TypesetRequest ok{"#set document(title: \"T\", date: none)\nHello #image(\"img0.svg\", width: 2cm)\n",
                    {{"img0.svg", "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"10\" height=\"10\"/>"}}};
  auto compiled = helper.run(ok);
  const auto& pdf = expect_pdf(compiled);
  EXPECT_EQ(pdf.pages, 1);
  EXPECT_TRUE(pdf.pdf.starts_with("%PDF-"));

  // A path outside the virtual files is absent, whatever exists on disk.
  auto r = helper.run({"a\n#read(\"/etc/hostname\")\n#image(\"../../../../etc/passwd\")\n", {}});
  // Source that does not compile is still a successful run: its diagnostics travel inside the
  // result, while error() is for requests that got no answer from the compiler.
  ASSERT_TRUE(r.ok()) << r.error();
  ASSERT_TRUE(std::holds_alternative<TypesetErrors>(*r));
  const auto& errors = std::get<TypesetErrors>(*r);
  ASSERT_FALSE(errors.diagnostics.empty());
  EXPECT_EQ(errors.diagnostics[0].file, "main.typ");
  EXPECT_EQ(errors.diagnostics[0].line, 1);

  auto broken = helper.run({"ok\n#let = \n", {}});
  ASSERT_TRUE(broken.ok());
  ASSERT_TRUE(std::holds_alternative<TypesetErrors>(*broken));
  EXPECT_EQ(std::get<TypesetErrors>(*broken).diagnostics.at(0).line, 1);
}

TEST(TypesetHelper, PackagesInTheUsersFoldersAreOutOfReach) {
  // mkdtemp writes the generated name over the X characters, so this has to be a writable array
  // and not a pointer to a literal.
  char folder[] = "/tmp/vaxel-packages-XXXXXX";
  ASSERT_NE(::mkdtemp(folder), nullptr);
  // This is Typst's layout for packages under the data folder: namespace, name, version. A helper
  // that looked there would find the package and the import would succeed.
  std::string package = std::string(folder) + "/typst/packages/preview/fake/0.1.0";
  ASSERT_EQ(std::system(("mkdir -p " + package).c_str()), 0);
  std::ofstream(package + "/typst.toml")
      << "[package]\nname = \"fake\"\nversion = \"0.1.0\"\nentrypoint = \"lib.typ\"\n";
  std::ofstream(package + "/lib.typ") << "#let x = 1\n";
  const char* before = std::getenv("XDG_DATA_HOME");
  // The value is copied because setenv may invalidate the pointer from getenv. Afterwards the
  // pointer serves only to tell an unset variable from an empty one.
  std::string saved = before ? before : "";
  setenv("XDG_DATA_HOME", folder, 1);  // the helper inherits it
  TypesetHelper helper(default_helper_launch());
  auto r = helper.run({"#import \"@preview/fake:0.1.0\": x\n#x\n", {}});
  if (before) setenv("XDG_DATA_HOME", saved.c_str(), 1); else unsetenv("XDG_DATA_HOME");
  std::system((std::string("rm -rf ") + folder).c_str());
  // An ASSERT returns from the test at once, so it comes after the variable is restored and the
  // folder removed.
  ASSERT_TRUE(r.ok()) << r.error();
  ASSERT_TRUE(std::holds_alternative<TypesetErrors>(*r));
  // The download message shows that the import was not resolved from the local folder.
  EXPECT_NE(std::get<TypesetErrors>(*r).diagnostics.at(0).message.find("failed to download package"),
            std::string::npos);
}

TEST(TypesetHelper, InspectorVariablesStayOutOfTheHelper) {
  const char* before = std::getenv("WEBKIT_INSPECTOR_SERVER");
  std::string saved = before ? before : "";
  setenv("WEBKIT_INSPECTOR_SERVER", "127.0.0.1:9", 1);
  TypesetHelper helper(default_helper_launch());
  auto r = helper.run({"x\n", {}});
  if (before) setenv("WEBKIT_INSPECTOR_SERVER", saved.c_str(), 1); else unsetenv("WEBKIT_INSPECTOR_SERVER");
  ASSERT_TRUE(r.ok()) << r.error();
  std::ifstream environ_file("/proc/" + std::to_string(helper.helper_pid()) + "/environ");
  std::string environ_text((std::istreambuf_iterator<char>(environ_file)), std::istreambuf_iterator<char>());
  // An unreadable environ file would give an empty string and let the absence check below pass for
  // nothing. Finding PATH= first proves that the environment was really read.
  EXPECT_NE(environ_text.find("PATH="), std::string::npos);
  EXPECT_EQ(environ_text.find("WEBKIT_INSPECTOR"), std::string::npos);
}

TEST(TypesetHelper, TwoRequestsAtOnce) {
  TypesetHelper helper(default_helper_launch());
  // The page count grows with n, so comparing 40 with 80 paragraphs also notices answers handed to
  // the wrong request.
  auto doc = [](int n) {
    return TypesetRequest{"#for i in range(" + std::to_string(n) + ") [#lorem(100)\n\n]\n", {}};
  };
  auto a = std::async(std::launch::async, [&] { return helper.run(doc(40)); });
  auto b = std::async(std::launch::async, [&] { return helper.run(doc(80)); });
  auto ra = a.get();
  auto rb = b.get();
  EXPECT_GT(expect_pdf(ra).pages, 0);
  EXPECT_GT(expect_pdf(rb).pages, expect_pdf(ra).pages);
}

TEST(TypesetHelper, AKilledHelperFailsItsRequestAndTheNextOneRestartsIt) {
  TypesetHelper helper(default_helper_launch());
  ASSERT_TRUE(helper.run({"warm up\n", {}}).ok());
  pid_t first = helper.helper_pid();
  ASSERT_GT(first, 0);
  // A long document, and the helper killed once it is at work on it.
  long idle = testing_waits::cpu_ticks(first);
  auto slow = std::async(std::launch::async, [&] {
    return helper.run({"#for i in range(3000) [#lorem(200)\n\n]\n", {}});
  });
  // The CPU reading taken before the request is the baseline, so the kill comes after the helper
  // has begun working and not while the request is still on its way.
  ASSERT_TRUE(testing_waits::wait_until_busy(first, idle, 20));
  ::kill(first, SIGKILL);
  auto killed = slow.get();
  ASSERT_FALSE(killed.ok());
  EXPECT_EQ(killed.error(), "the typesetting helper stopped during the export; the next export starts it again");
  auto again = helper.run({"again\n", {}});
  expect_pdf(again);
  EXPECT_NE(helper.helper_pid(), first);
  // The new helper removed the empty workspace folder the killed one left.
  std::string prefix = "vaxel-typeset-" + std::to_string(first) + "-";
  // The folder name carries the helper's pid, so folders of other running helpers do not disturb
  // the check. The dash after the pid keeps 12 from matching 123.
  for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::temp_directory_path())) {
    EXPECT_FALSE(entry.path().filename().string().starts_with(prefix)) << entry.path();
  }
}

// The engine's JavaScript grammar never finishes this line.
const TypesetRequest kStuck{"```js\nx = 1 /* a */\n```\n", {}};

// Only a request past its own deadline fails; requests that shared its
// helper run again on a new one, and time spent waiting for a compiler does
// not count against them.
TEST(TypesetHelper, ADeadlineFailsOnlyTheRequestThatPassedIt) {
  using std::chrono::seconds;
  TypesetHelper helper(default_helper_launch());
  ASSERT_TRUE(helper.run({"warm up\n", {}}).ok());
  // Two stuck requests hold both compilers; the innocent one waits behind
  // them, through one or two restarts, longer than its own deadline.
  auto first = std::async(std::launch::async, [&] { return helper.run(kStuck, seconds(2)); });
  // Deadlines of 2 and 3 seconds expire apart, so when the first request fails the second is still
  // within its own time.
  auto second = std::async(std::launch::async, [&] { return helper.run(kStuck, seconds(3)); });
  while (helper.requests_compiling() < 2) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  const auto queued_at = std::chrono::steady_clock::now();
  // Both compilers are taken by now, and the first stuck request gives up only after about 2
  // seconds. The innocent request therefore waits beyond 1.5 seconds and would fail if queueing
  // counted.
  const auto own_deadline = std::chrono::milliseconds(1500);
  auto innocent = helper.run({"#lorem(50)\n", {}}, own_deadline);
  const auto waited = std::chrono::steady_clock::now() - queued_at;
  EXPECT_EQ(expect_pdf(innocent).pages, 1);
  EXPECT_GT(waited, own_deadline);
  // Futures cannot be copied, so the loop goes over pointers to them.
  for (auto* stuck : {&first, &second}) {
    auto r = stuck->get();
    ASSERT_FALSE(r.ok());
    EXPECT_TRUE(r.error().starts_with("typesetting took longer than")) << r.error();
  }
}

// A helper grown past its memory limit is ended between requests, and the
// next request gets a new one; below the limit it stays.
TEST(TypesetHelper, AHelperPastItsMemoryLimitIsReplacedBetweenRequests) {
  auto launch = default_helper_launch();
  TypesetHelper kept(launch);
  ASSERT_TRUE(kept.run({"one\n", {}}).ok());
  const pid_t kept_pid = kept.helper_pid();
  ASSERT_TRUE(kept.run({"two\n", {}}).ok());
  EXPECT_EQ(kept.helper_pid(), kept_pid);

  // One byte is less than any running process uses, so the first finished request already puts the
  // helper over the limit.
  launch.memory_limit_bytes = 1;
  TypesetHelper small(launch);
  ASSERT_TRUE(small.run({"one\n", {}}).ok());
  while (small.helper_pid() != 0) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  // The loop above ends when the pid reads 0, meaning no helper is running. This request therefore
  // has to start a new one.
  auto again = small.run({"two\n", {}});
  EXPECT_EQ(expect_pdf(again).pages, 1);
}

TEST(TypesetHelper, MissingPiecesAnswerWhatToInstall) {
  auto launch = default_helper_launch();
  // With node empty and PATH naming a missing folder, no Node.js can be found.
  launch.node = "";
  std::string saved = std::getenv("PATH") ? std::getenv("PATH") : "";
  setenv("PATH", "/nonexistent", 1);
  auto r = TypesetHelper(launch).run({"x", {}});
  setenv("PATH", saved.c_str(), 1);
  ASSERT_FALSE(r.ok());
  EXPECT_NE(r.error().find("install the nodejs package"), std::string::npos) << r.error();

  // Launch settings start afresh for each case, so one missing piece at a time decides the error.
  launch = default_helper_launch();
  launch.font_files.push_back("/nonexistent/OpenSans-Thin.ttf");
  r = TypesetHelper(launch).run({"x", {}});
  ASSERT_FALSE(r.ok());
  EXPECT_NE(r.error().find("fonts-open-sans"), std::string::npos) << r.error();

  // A helper script whose engine package is not beside it.
  char folder[] = "/tmp/vaxel-helper-XXXXXX";
  ASSERT_NE(::mkdtemp(folder), nullptr);
  // Node looks for packages from the script's own folder upwards, so a lone copy under /tmp does
  // not reach the engine package.
  std::string copy = std::string(folder) + "/helper.js";
  ASSERT_EQ(std::system(("cp " + default_helper_launch().script + " " + copy).c_str()), 0);
  launch = default_helper_launch();
  launch.script = copy;
  r = TypesetHelper(launch).run({"x", {}});
  std::system((std::string("rm -rf ") + folder).c_str());
  ASSERT_FALSE(r.ok());
  EXPECT_NE(r.error().find("@myriaddreamin/typst-ts-node-compiler"), std::string::npos) << r.error();
  EXPECT_NE(r.error().find("scripts/setup"), std::string::npos) << r.error();
}

}  // namespace
}  // namespace vaxel
