// Hostile paths through the command line: destinations that are devices,
// FIFOs, links and folders; source modes; long names; the spool; closed
// standard descriptors; every way of giving a password; names and messages.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "testing/process.h"
#include "testing/samples.h"
#include "testing/sandbox.h"

namespace encdec::testing {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// RC4 under "Key" turns "Plaintext" into these bytes (the widely published example).
const std::string kRc4Plaintext = "Plaintext";
const std::string kRc4Cipher = "\xBB\xF3\x16\xE8\xD9\x40\xAF\x0A\xD3";

mode_t ModeOf(const fs::path& path) {
  struct stat st {};
  EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
  return st.st_mode;
}

// A container of "secret text" under the password "pw", and the name it has.
fs::path SealedFile(const Sandbox& box) {
  const fs::path plain = box.Write("a.txt", "secret text");
  EXPECT_EQ(RunEncdec({"encrypt", "-a", "Tea", "-p", "pw", plain.string()}).status, 0);
  fs::remove(plain);
  return plain.string() + "Tea.ENCRYPTED";
}

// ---- Destinations ------------------------------------------------------------

TEST(HostilePaths, ADeviceNodeNamedByOutputStaysADevice) {
  Sandbox box;
  const fs::path sealed = SealedFile(box);
  const fs::path node = box.Root() / "nul";
  if (::mknod(node.c_str(), S_IFCHR | 0666, ::makedev(1, 3)) != 0) {
    GTEST_SKIP() << "cannot make a device node here (needs root)";
  }
  const Outcome r = RunEncdec({"decrypt", "-a", "Tea", "-p", "pw", "-o", node, sealed});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(S_ISCHR(ModeOf(node)));
  EXPECT_EQ(PartialFiles(box.Root()), std::vector<std::string>{});
}

TEST(HostilePaths, AFifoNamedByOutputIsWrittenInto) {
  Sandbox box;
  const fs::path sealed = SealedFile(box);
  const fs::path fifo = box.Root() / "out.fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
  std::string received;
  std::thread reader([&] { received = ReadFile(fifo); });
  const Outcome r = RunEncdec({"decrypt", "-a", "Tea", "-p", "pw", "-o", fifo, sealed});
  reader.join();
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(received, "secret text");
  EXPECT_TRUE(S_ISFIFO(ModeOf(fifo)));
}

TEST(HostilePaths, ALinkNamedByOutputStaysALinkAndItsTargetIsReplaced) {
  Sandbox box;
  const fs::path sealed = SealedFile(box);
  box.Folder("elsewhere");
  const fs::path target = box.Write("elsewhere/result.txt", "the old result");
  const fs::path link = box.Root() / "link";
  fs::create_symlink("elsewhere/result.txt", link);
  const Outcome r = RunEncdec({"decrypt", "-a", "Tea", "-p", "pw", "-o", link, sealed});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(S_ISLNK(ModeOf(link)));
  EXPECT_EQ(fs::read_symlink(link), "elsewhere/result.txt");
  EXPECT_EQ(ReadFile(target), "secret text");
  EXPECT_EQ(box.Names(), (std::vector<std::string>{"a.txtTea.ENCRYPTED", "elsewhere", "link"}));
}

TEST(HostilePaths, OutputsThatCannotBeWrittenAreRefusedAndTouchNothing) {
  struct Case {
    std::string name;
    std::function<fs::path(const Sandbox&)> make;
    std::string reason;
  };
  const Case cases[] = {
      {"a folder", [](const Sandbox& box) { return box.Folder("folder"); }, "it is a folder"},
      {"a link to a folder",
       [](const Sandbox& box) {
         box.Folder("folder");
         fs::create_symlink("folder", box.Root() / "link");
         return box.Root() / "link";
       },
       "it is a folder"},
      {"a link to nothing",
       [](const Sandbox& box) {
         fs::create_symlink("nowhere", box.Root() / "link");
         return box.Root() / "link";
       },
       "which does not exist"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Sandbox box;
    const fs::path sealed = SealedFile(box);
    const fs::path out = c.make(box);
    const auto before = box.Snapshot();
    const Outcome r = RunEncdec({"decrypt", "-a", "Tea", "-p", "pw", "-o", out, sealed});
    EXPECT_EQ(r.status, 1);
    EXPECT_THAT(r.err, HasSubstr(c.reason));
    EXPECT_EQ(box.Snapshot(), before);
  }
}

// A link planted where the naming rule puts a result must not carry the
// result out of the folder: alone or in a walk, it is refused, and the file it
// points to stays as it was.
TEST(HostilePaths, ALinkWhereTheNamingRulePutsAResultIsRefused) {
  const std::vector<std::string> ways[] = {
      {"encrypt", "-a", "Tea", "-p", "pw", "tree/notes"},
      {"encrypt", "-a", "Tea", "-p", "pw", "--recursive", "tree"},
  };
  for (const std::vector<std::string>& args : ways) {
    SCOPED_TRACE(args.back());
    Sandbox box;
    const fs::path victim = box.Write("victim", "IMPORTANT");
    box.Folder("tree");
    box.Write("tree/notes", "x");
    fs::create_symlink(victim, box.Root() / "tree/notesTea.ENCRYPTED");
    const Outcome r = RunEncdec(args, {}, box.Root());
    EXPECT_EQ(r.status, 1);
    EXPECT_THAT(r.err,
                HasSubstr("it is a symbolic link, and a result is written through a link only"));
    EXPECT_EQ(ReadFile(victim), "IMPORTANT");
    EXPECT_TRUE(S_ISLNK(ModeOf(box.Root() / "tree/notesTea.ENCRYPTED")));
  }
}

// In a shared folder another user can plant anything at the name the naming
// rule will give a result. Whatever is not a regular file is refused, as a
// link is, alone and in a -j 2 batch: a FIFO with a reader waiting must not
// receive the plaintext, and one without must not hold the run.
TEST(HostilePaths, WhatIsPlantedWhereTheNamingRulePutsAResultIsNotWrittenInto) {
  struct Planted {
    std::string kind;
    std::function<bool(const fs::path&)> make;  // false: cannot be made here
    std::string reason;
  };
  const Planted planted[] = {
      {"a FIFO", [](const fs::path& at) { return ::mkfifo(at.c_str(), 0666) == 0; }, "a FIFO"},
      {"a device",
       [](const fs::path& at) { return ::mknod(at.c_str(), S_IFCHR | 0666, ::makedev(1, 3)) == 0; },
       "a device"},
  };
  const std::vector<std::string> ways[] = {
      {"decrypt", "-p", "pw", "a.txtTea.ENCRYPTED"},
      {"decrypt", "-p", "pw", "-j", "2", "a.txtTea.ENCRYPTED", "b.txtTea.ENCRYPTED"},
  };
  for (const Planted& p : planted) {
    for (const std::vector<std::string>& args : ways) {
      SCOPED_TRACE(p.kind + ", " + ::testing::PrintToString(args));
      Sandbox box;
      SealedFile(box);
      fs::copy_file(box.Root() / "a.txtTea.ENCRYPTED", box.Root() / "b.txtTea.ENCRYPTED");
      const fs::path at = box.Root() / "a.txtTea.ENCRYPTED.DECRYPTED";
      if (!p.make(at)) {
        ASSERT_EQ(p.kind, "a device") << "cannot make " << p.kind;
        GTEST_SKIP() << "cannot make a device node here (needs root)";
      }
      // Someone reading the FIFO, so that a write into it would not block.
      const int reader = ::open(at.c_str(), O_RDONLY | O_NONBLOCK);
      const Outcome r = RunEncdec(args, {}, box.Root());
      EXPECT_EQ(r.status, 1);
      EXPECT_THAT(r.err, HasSubstr("it is " + p.reason +
                                   ", and a result whose name encdec makes replaces only a "
                                   "regular file (name the destination with -o to write there)"));
      if (S_ISFIFO(ModeOf(at))) {
        char byte = 0;
        EXPECT_LE(::read(reader, &byte, 1), 0) << "the FIFO received the plaintext";
      }
      if (reader >= 0) ::close(reader);
      EXPECT_EQ(ModeOf(at) & S_IFMT, p.kind == "a FIFO" ? mode_t{S_IFIFO} : mode_t{S_IFCHR});
      EXPECT_EQ(PartialFiles(box.Root()), std::vector<std::string>{});
    }
  }
}

// A regular file planted there (mode 0666, another user's) is replaced by a
// result that is the caller's own, with the source's mode: the plaintext must
// not end up readable by everyone, or owned by the one who planted it.
TEST(HostilePaths, AFilePlantedWhereTheNamingRulePutsAResultIsReplacedByTheCallersOwn) {
  Sandbox box;
  const fs::path sealed = SealedFile(box);
  fs::permissions(sealed, fs::perms(0600));
  const fs::path planted = box.Write("a.txtTea.ENCRYPTED.DECRYPTED", "planted");
  fs::permissions(planted, fs::perms(0666));
  const bool root = ::geteuid() == 0;
  if (root) {
    ASSERT_EQ(::chown(planted.c_str(), 65534, 65534), 0);
  }
  const Outcome r = RunEncdec({"decrypt", "-p", "pw", sealed.string()});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(ReadFile(planted), "secret text");
  struct stat st {};
  ASSERT_EQ(::stat(planted.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  EXPECT_EQ(st.st_uid, ::geteuid());
}

// /dev/stdout is /proc/self/fd/1: writing it as a file to replace would
// truncate whatever standard output is (a log appended to, a file the shell
// has written into already). It is that descriptor, written as -o - writes it.
TEST(HostilePaths, AnOutputNamingOneOfTheProcesssDescriptorsIsThatDescriptor) {
  for (const std::string out : {"/dev/stdout", "/proc/self/fd/1", "/dev/fd/1"}) {
    SCOPED_TRACE(out);
    Sandbox box;
    const fs::path sealed = SealedFile(box);
    const fs::path log = box.Write("app.log", "earlier\n");
    const std::string encdec =
        Quote(EncdecBinary()) + " decrypt -a Tea -p pw -o " + out + " " + Quote(sealed);
    Outcome r = RunShell(encdec + " >> " + Quote(log));
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(ReadFile(log), "earlier\nsecret text");

    const fs::path grouped = box.Root() / "out";
    r = RunShell("{ echo first; " + encdec + "; echo; echo last; } > " + Quote(grouped));
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(ReadFile(grouped), "first\nsecret text\nlast\n");
  }
}

// As cp and openssl -out leave it: a file replaced keeps its permissions (but
// never special bits) and its owner, so a private file does not become
// readable by everyone.
TEST(HostilePaths, AReplacedFileKeepsItsPermissionsAndOwner) {
  for (const mode_t existing : {mode_t{0600}, mode_t{04750}}) {
    SCOPED_TRACE(existing);
    Sandbox box;
    const fs::path sealed = SealedFile(box);
    fs::permissions(sealed, fs::perms(0644));
    const fs::path out = box.Write("private", "old");
    fs::permissions(out, fs::perms(existing));
    const bool root = ::geteuid() == 0;
    if (root) {
      ASSERT_EQ(::chown(out.c_str(), 65534, 65534), 0);
    }
    const Outcome r = RunEncdec({"decrypt", "-a", "Tea", "-p", "pw", "-o", out, sealed});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(ReadFile(out), "secret text");
    struct stat st {};
    ASSERT_EQ(::stat(out.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, existing & 0777);
    if (root) {
      EXPECT_EQ(st.st_uid, 65534u);
    }
  }
}

TEST(HostilePaths, StandardOutputAsTheOutputGetsTheResult) {
  for (const std::string out : {"-", "/dev/stdout"}) {
    SCOPED_TRACE(out);
    Sandbox box;
    const fs::path sealed = SealedFile(box);
    const Outcome r = RunEncdec({"decrypt", "-a", "Tea", "-p", "pw", "-o", out, sealed});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "secret text");
    EXPECT_EQ(box.Names(), std::vector<std::string>{"a.txtTea.ENCRYPTED"});
  }
}

// ---- Modes and names -----------------------------------------------------------

TEST(HostilePaths, ResultsTakeTheSourcesPermissionsLessTheUmaskAndNeverSpecialBits) {
  struct Case {
    mode_t source;
    mode_t umask;
    mode_t result;
  };
  const Case cases[] = {{06755, 022, 0755},
                        {06755, 077, 0700},
                        {01777, 022, 0755},
                        {0640, 027, 0640},
                        {0666, 0, 0666}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.source) + " under umask " + std::to_string(c.umask));
    Sandbox box;
    const fs::path source = box.Write("program", "#!/bin/sh\n");
    fs::permissions(source, fs::perms(c.source));
    Restrictions restrictions;
    restrictions.umask = c.umask;
    const Outcome encrypted =
        RunRestricted({"encrypt", "-a", "RC4", "-p", "k", source.string()}, restrictions);
    ASSERT_EQ(encrypted.status, 0) << encrypted.err;
    const fs::path sealed = source.string() + "RC4.ENCRYPTED";
    EXPECT_EQ(ModeOf(sealed) & 07777, c.result);
    const Outcome decrypted = RunRestricted({"decrypt", "-p", "k", sealed.string()}, restrictions);
    ASSERT_EQ(decrypted.status, 0) << decrypted.err;
    EXPECT_EQ(ModeOf(sealed.string() + ".DECRYPTED") & 07777, c.result & c.result);
  }
}

TEST(HostilePaths, ResultNamesUpToTheSystemsLimitWork) {
  for (std::size_t result_length : {std::size_t{220}, std::size_t{243}, std::size_t{255}}) {
    SCOPED_TRACE(result_length);
    Sandbox box;
    const std::string ending = "Tea.ENCRYPTED";
    const fs::path source = box.Write(std::string(result_length - ending.size(), 'n'), "text");
    const Outcome r = RunEncdec({"encrypt", "-a", "Tea", "-p", "k", source.string()});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(fs::exists(source.string() + ending));
  }
}

TEST(HostilePaths, NamesAreToldWithoutRegardToCaseOrSpaces) {
  for (const std::string name :
       {"x.doctea.encrypted", "y.CryptoAPI.ENCRYPTED", "z Sk ipJack.Encrypted"}) {
    SCOPED_TRACE(name);
    Sandbox box;
    const fs::path file = box.Write(name, "abcdefghijklmnopqrstuvwx");
    const Outcome r = RunEncdec({"decrypt", "-p", "k", file.string()});
    EXPECT_THAT(r.err, Not(HasSubstr("cannot tell the algorithm")));
  }
}

TEST(HostilePaths, ControlCharactersInNamesAreShownEscaped) {
  Sandbox box;
  const std::string name = "evil\n\x1b[31mname";
  const Outcome r = RunEncdec({"encrypt", "-a", "Tea", "-p", "k", (box.Root() / name).string()});
  EXPECT_EQ(r.status, 1);
  EXPECT_THAT(r.err, HasSubstr("evil\\x0A\\x1B[31mname"));
  EXPECT_EQ(r.err.find('\x1b'), std::string::npos);
}

// What a message quotes from a file or the command line cannot steer the
// terminal either.
TEST(HostilePaths, ControlCharactersQuotedInMessagesAreShownEscaped) {
  Sandbox box;
  const fs::path file = box.Write("f", "x");
  const fs::path recipients = box.Write("recipients", "ssh\x1b]0;TITLE\x07\x1b[2J-x\n");
  const std::vector<std::string> commands[] = {
      {"encrypt", "-a", "age", "-R", recipients.string(), file.string()},
      {"encrypt", "-a", "age", "-r", "age1\x1b[2J", file.string()},
      {"encrypt", "-a", "Tea\x1b[2J", "-p", "k", file.string()},
  };
  for (const std::vector<std::string>& args : commands) {
    SCOPED_TRACE(args[3]);
    const Outcome r = RunEncdec(args);
    EXPECT_NE(r.status, 0);
    EXPECT_THAT(r.err, HasSubstr("\\x1B"));
    EXPECT_EQ(r.err.find('\x1b'), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find('\x07'), std::string::npos) << r.err;
  }
}

// An empty name (a script's unset variable) names no file: it is neither
// standard input nor a reason to stop the other files.
TEST(HostilePaths, AnEmptyFileNameNamesNoFile) {
  Sandbox box;
  const fs::path file = box.Write("f", "x");
  Outcome r = RunEncdec({"encrypt", "-a", "RC4", "-p", "k", ""}, "secret", box.Root());
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "encdec: Cannot open '': No such file or directory\n");
  EXPECT_EQ(box.Names(), std::vector<std::string>{"f"});

  r = RunEncdec({"encrypt", "-a", "RC4", "-p", "k", "", file.string()}, "secret", box.Root());
  EXPECT_EQ(r.status, 1);
  EXPECT_THAT(r.err, HasSubstr("1 done, 1 failed"));
  EXPECT_EQ(box.Names(), (std::vector<std::string>{"f", "fRC4.ENCRYPTED"}));
}

// ---- The spool -------------------------------------------------------------------

// The contents of the files the process has open that are not its standard
// streams: what another process of the same user could read through /proc.
std::string OpenFileContents(pid_t pid) {
  std::string contents;
  const fs::path fds = "/proc/" + std::to_string(pid) + "/fd";
  for (const auto& entry : fs::directory_iterator(fds)) {
    const int fd = std::stoi(entry.path().filename().string());
    if (fd <= 2) continue;
    std::error_code error;
    if (fs::is_regular_file(entry.path(), error)) contents += ReadFile(entry.path());
  }
  return contents;
}

TEST(HostilePaths, TheSpoolOfStandardInputHoldsNoPlaintext) {
  const std::string marker = "PLAINTEXT-MARKER-";
  std::string plain;
  while (plain.size() < (std::size_t{3} << 20)) plain += marker;
  Encdec program({"encrypt", "-a", "Tea", "-p", "k"});
  program.Send(plain);
  ASSERT_TRUE(program.WaitForRead(plain.size() / 2));
  const std::string spooled = OpenFileContents(program.Pid());
  EXPECT_GT(spooled.size(), plain.size() / 4) << "no spool was seen";
  EXPECT_EQ(spooled.find(marker), std::string::npos);
  const Outcome r = program.Finish();
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(RunEncdec({"decrypt", "-a", "Tea", "-p", "k"}, r.out).out, plain);
}

// ---- Closed standard descriptors ------------------------------------------------

TEST(HostilePaths, AClosedStandardInputIsAnErrorWhenItIsTheSource) {
  Streams streams;
  streams.in = Stream::kClosed;
  Encdec program({"encrypt", "-a", "Tea", "-p", "x"}, streams);
  const Outcome r = program.Finish();
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "encdec: standard input is closed: there is nothing to read\n");
}

TEST(HostilePaths, AClosedStandardOutputIsTakenByNoFile) {
  Sandbox box;
  const fs::path out = box.Root() / "out";
  Streams streams;
  streams.out = Stream::kClosed;
  // The spool of standard input must not land on descriptor 1.
  Encdec spooling({"encrypt", "-a", "Tea", "-p", "x", "-o", out.string()}, streams);
  spooling.Send("some input");
  Outcome r = spooling.Finish();
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(RunEncdec({"decrypt", "-a", "Tea", "-p", "x", out.string(), "-o", "-"}).out,
            "some input");

  Encdec to_closed({"encrypt", "-a", "Tea", "-p", "x"}, streams);
  to_closed.Send("some input");
  r = to_closed.Finish();
  EXPECT_EQ(r.status, 1);
  EXPECT_THAT(r.err, HasSubstr("standard output is closed"));

  // Commands that print their result say so too, rather than lose it.
  const fs::path key = box.Root() / "key";
  ASSERT_EQ(RunEncdec({"keygen", "-o", key.string()}).status, 0);
  const std::vector<std::string> printing[] = {
      {"encrypt", "-a", "Tea", "-p", "x", "--text", "hi"},
      {"keygen", "-y", key.string()},
      {"keygen"},
      {"list"},
      {"identify", "-p", "x", key.string()},
  };
  for (const std::vector<std::string>& args : printing) {
    SCOPED_TRACE(::testing::PrintToString(args));
    r = Encdec(args, streams).Finish();
    EXPECT_EQ(r.status, 1);
    EXPECT_THAT(r.err, HasSubstr("standard output is closed"));
  }
}

// ---- Passwords ------------------------------------------------------------------

TEST(HostilePaths, EveryWayOfGivingThePasswordGivesTheSameKey) {
  struct Case {
    std::string name;
    std::vector<std::string> password_args;
    Streams streams;
    std::vector<std::string> environment;
    std::string typed;  // at the terminal, when it asks
  };
  Streams descriptor3;
  descriptor3.descriptor3 = "Key\nnext line\n";
  Streams terminal;
  terminal.err = Stream::kTerminal;  // the program's terminal; the data comes through a pipe
  const Case cases[] = {
      {"-p", {"-p", "Key"}, {}, {}, ""},
      {"--password-env",
       {"--password-env", "ENCDEC_TEST_PASSWORD"},
       {},
       {"ENCDEC_TEST_PASSWORD=Key"},
       ""},
      // As $(cat file) would not keep it, but a variable read another way may.
      {"--password-env with a line end",
       {"--password-env", "ENCDEC_TEST_PASSWORD"},
       {},
       {"ENCDEC_TEST_PASSWORD=Key\n"},
       ""},
      {"--password-fd", {"--password-fd", "3"}, descriptor3, {}, ""},
      {"--password-file from a pipe, as <(...)",
       {"--password-file", "/dev/fd/3"},
       descriptor3,
       {},
       ""},
      {"the terminal while the data is piped", {}, terminal, {}, "Key\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args = {"encrypt", "-a", "RC4"};
    args.insert(args.end(), c.password_args.begin(), c.password_args.end());
    Encdec program(args, c.streams, {}, c.environment);
    program.Send(kRc4Plaintext);
    if (!c.typed.empty()) {
      ASSERT_TRUE(program.WaitForTerminal("Password: "));
      program.Type(c.typed);
      ASSERT_TRUE(program.WaitForTerminal("Password again: "));
      program.Type(c.typed);
    }
    const Outcome r = program.Finish();
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, kRc4Cipher);
  }
}

TEST(HostilePaths, AnEmptyPasswordIsRefusedUnlessGivenAsMinusPEmpty) {
  Sandbox box;
  const fs::path empty = box.Write("empty", "");
  const fs::path blank_line = box.Write("blank", "\nsecond line\n");
  Streams descriptor3;
  descriptor3.descriptor3 = "\n";
  struct Case {
    std::string name;
    std::vector<std::string> args;
    Streams streams;
    std::vector<std::string> environment;
  };
  const Case cases[] = {
      {"an empty file", {"--password-file", empty.string()}, {}, {}},
      {"a blank first line", {"--password-file", blank_line.string()}, {}, {}},
      {"an empty variable", {"--password-env", "ENCDEC_EMPTY"}, {}, {"ENCDEC_EMPTY="}},
      {"an empty line on a descriptor", {"--password-fd", "3"}, descriptor3, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args = {"encrypt", "-a", "Tea"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    Encdec program(args, c.streams, {}, c.environment);
    program.Send("data");
    const Outcome r = program.Finish();
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_THAT(r.err, StartsWith("encdec: the password is empty"));
  }
  // -p "$PASSWORD" with the variable unset is the likeliest empty password of all.
  const Outcome empty_p = RunEncdec({"encrypt", "-a", "RC4", "-p", ""}, "data");
  EXPECT_EQ(empty_p.status, 2);
  EXPECT_EQ(empty_p.out, "");
  EXPECT_THAT(empty_p.err, HasSubstr("the password given with -p is empty (-p '')"));
  EXPECT_THAT(empty_p.err, HasSubstr("give --no-password if that is what you want"));

  const Outcome none = RunEncdec({"encrypt", "-a", "RC4", "--no-password"}, "data");
  EXPECT_EQ(none.status, 0) << none.err;
  EXPECT_EQ(none.out, "data");  // RC4 without a key leaves the data as it is
  const Outcome both = RunEncdec({"encrypt", "-a", "RC4", "--no-password", "-p", "x"}, "data");
  EXPECT_EQ(both.status, 2);
  EXPECT_THAT(both.err, HasSubstr("give the password one way only"));
}

// The value of -p is wiped from the program's arguments once read: the
// process list (ps, /proc/PID/cmdline) no longer shows it.
TEST(HostilePaths, ThePasswordOfMinusPIsWipedFromTheArguments) {
  const std::string password = "a-password-nobody-else-has";
  const std::vector<std::string> ways[] = {{"-p", password},         {"--password", password},
                                           {"-p" + password},        {"--password=" + password},
                                           {"-qp", password},        {"-qp" + password},
                                           {"--password=", password}};
  for (const std::vector<std::string>& way : ways) {
    SCOPED_TRACE(way.front());
    std::vector<std::string> args = {"encrypt", "-a", "RC4"};
    args.insert(args.end(), way.begin(), way.end());
    Encdec program(args);
    // It catches stop signals once its command line is read and its work begins.
    ASSERT_TRUE(program.WaitUntilCatching(SIGINT));
    const std::string cmdline = ReadFile("/proc/" + std::to_string(program.Pid()) + "/cmdline");
    EXPECT_THAT(cmdline, HasSubstr("RC4"));
    EXPECT_EQ(cmdline.find(password), std::string::npos);
    program.Send(kRc4Plaintext);
    const Outcome r = program.Finish();
    EXPECT_EQ(r.status, 0) << r.err;
  }
}

// Descriptor 0 cannot carry the password and the data both: said before any
// byte is read or written.
TEST(HostilePaths, APasswordFromStandardInputIsRefusedWhenTheDataComesFromThere) {
  Sandbox box;
  const fs::path input = box.Write("in", "pw\nDATA\n");
  const struct {
    std::vector<std::string> option;
    std::string said;
  } ways[] = {
      {{"--password-fd", "0"}, "--password-fd 0 reads standard input, which the data comes from"},
      {{"--password-file", "/dev/stdin"},
       "--password-file '/dev/stdin' is standard input, which the data comes from"},
      {{"--password-file", "/dev/fd/0"},
       "--password-file '/dev/fd/0' is standard input, which the data comes from"},
      {{"--password-file", input.string()},
       "--password-file '" + input.string() + "' is standard input, which the data comes from"},
  };
  for (const auto& way : ways) {
    for (const Stream kind : {Stream::kFile, Stream::kPipe}) {
      SCOPED_TRACE(way.option.back() + (kind == Stream::kPipe ? " from a pipe" : " from a file"));
      if (kind == Stream::kPipe && way.option.back() == input.string()) continue;
      Streams streams;
      streams.in = kind;
      streams.in_file = input;
      std::vector<std::string> args = {"encrypt", "-a", "Tea"};
      args.insert(args.end(), way.option.begin(), way.option.end());
      Encdec program(args, streams);
      if (kind == Stream::kPipe) program.Send("pw\nDATA\n");
      const Outcome r = program.Finish();
      EXPECT_EQ(r.status, 2);
      EXPECT_THAT(r.err, HasSubstr(way.said));
      EXPECT_EQ(r.out, "");
    }
  }
}

TEST(HostilePaths, APasswordLongerThanTheAlgorithmUsesIsPointedOutOnce) {
  Sandbox box;
  const fs::path a = box.Write("a", "x"), b = box.Write("b", "y");
  const Outcome r =
      RunEncdec({"encrypt", "-a", "DES", "-p", "twelve chars", a.string(), b.string()});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err,
            "encdec: warning: DES uses only the first 8 characters of a password; the rest does "
            "not count\nencdec: 2 done, 0 failed, 0 skipped\n");
}

// ---- The terminal ---------------------------------------------------------------

// Binary cipher text would fill a terminal with noise; age's armor is
// printable and goes there, as age lets it.
TEST(HostilePaths, EncryptedDataIsNotWrittenToATerminal) {
  Streams streams;
  streams.out = Stream::kTerminal;
  const struct {
    std::vector<std::string> args;
    std::string advice;
  } refused[] = {
      {{"encrypt", "-a", "Tea", "-p", "k"}, "use --text for a short text"},
      {{"encrypt", "-a", "age", "-p", "k"}, "--armor for printable text"},
      {{"encrypt", "-a", "Tea", "-p", "k", "-o", "/dev/stdout"}, "use --text for a short text"},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.advice);
    Encdec program(c.args, streams);
    program.Send("data");
    const Outcome r = program.Finish();
    EXPECT_EQ(r.status, 2);
    EXPECT_THAT(r.err, HasSubstr("refusing to write encrypted data to a terminal"));
    EXPECT_THAT(r.err, HasSubstr(c.advice));
    EXPECT_EQ(r.terminal, "");
  }

  Encdec armored({"encrypt", "-a", "age", "-p", "k", "--armor"}, streams);
  armored.Send("data");
  const Outcome r = armored.Finish();
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_THAT(r.terminal, HasSubstr("-----BEGIN AGE ENCRYPTED FILE-----"));
}

TEST(HostilePaths, OneEndOfInputEndsTypedInput) {
  Streams streams;
  streams.in = Stream::kTerminal;
  Encdec program({"encrypt", "-a", "RC4", "-p", "k"}, streams);
  program.Send("abc\n\x04");
  const Outcome r = program.Finish();
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out.size(), 4u);
}

TEST(HostilePaths, HelpAndVersionAnswerAsUsersExpect) {
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"help"}, std::vector<std::string>{"help", "encrypt"},
        std::vector<std::string>{"-V"}}) {
    SCOPED_TRACE(::testing::PrintToString(args));
    const Outcome r = RunEncdec(args);
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out, "");
    EXPECT_EQ(r.err, "");
  }
  EXPECT_THAT(RunEncdec({"help", "encrypt"}).out, HasSubstr("--password-env"));
  EXPECT_EQ(RunEncdec({"help", "nothing"}).status, 2);
}

// Each message says what happened in plain words and what to do; where the
// message is an algorithm's own, its cause follows in parentheses.
TEST(HostilePaths, MessagesSayTheCauseAndWhatToDo) {
  Sandbox box;
  const fs::path sealed = SealedFile(box);
  const fs::path truncated = box.Write("cut.txtTea.ENCRYPTED", ReadFile(sealed).substr(0, 20));
  const fs::path key = box.Root() / "key";
  ASSERT_EQ(RunEncdec({"keygen", "-o", key.string()}).status, 0);
  const struct {
    std::vector<std::string> args;
    int status;
    std::string said;
  } cases[] = {
      {{"frobnicate"},
       2,
       "encdec: unknown command \"frobnicate\"; the commands are list, encrypt, decrypt, "
       "convert, identify, keygen, help, age, age-keygen, age-inspect\n"},
      {{}, 2, "encdec: give a command: list, encrypt, decrypt,"},
      // -p before any command: its value is no command, and is not shown.
      {{"-p", "secret"}, 2, "encdec: give a command: list, encrypt, decrypt,"},
      {{"-p", "secret", "encrypt"}, 2, "not expected: (a password) -p\n"},
      {{"encrypt", "-a", "Tea", "-p", "pw", (box.Root() / "missing").string()},
       1,
       "Error in TEA EncryptFile procedure (Source file does not exist). (there is no file of "
       "that name: check its name and folder)"},
      {{"decrypt", "-p", "pw", truncated.string()},
       1,
       "Subscript out of range (its length does not fit the container: it was cut short or "
       "damaged, or the password or algorithm is wrong)"},
      {{"keygen", "-o", key.string()},
       1,
       "it exists already and is kept; give another name, or move it away first"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    const Outcome r = RunEncdec(c.args);
    EXPECT_EQ(r.status, c.status);
    EXPECT_THAT(r.err, HasSubstr(c.said));
    EXPECT_THAT(r.err, ::testing::Not(HasSubstr("A subcommand is required")));
  }

  // The help names each argument once.
  for (const std::string command : {"encrypt", "decrypt", "identify", "help"}) {
    const std::string help = RunEncdec({"help", command}).out;
    EXPECT_THAT(help, ::testing::Not(HasSubstr("FILE FILE")));
    EXPECT_THAT(help, ::testing::Not(HasSubstr("COMMAND COMMAND")));
  }
}

// Too little memory (a low ulimit -v) is said as such, with the limit to
// raise, however far down the program gets before it runs short: each limit
// from where the work still succeeds down to where it cannot start.
TEST(HostilePaths, TooLittleMemoryIsSaidWithTheLimitToRaise) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer reserves more address space than any such limit allows";
#endif
  Sandbox box;
  const fs::path large = box.Write("large", std::string(3 << 20, 'x'));
  std::size_t starved = 0;
  for (int kib = 40000; kib >= 12000; kib -= 2000) {
    const Outcome r = RunShell("ulimit -v " + std::to_string(kib) + "; " + Quote(EncdecBinary()) +
                               " encrypt -a Tea -p pw -o - " + Quote(large) + " > /dev/null");
    if (r.status == 0 || !r.out.starts_with("encdec: ")) continue;
    SCOPED_TRACE(kib);
    ++starved;
    EXPECT_THAT(r.out, HasSubstr("raise the limit"));
    EXPECT_THAT(r.out, HasSubstr("ulimit -v"));
  }
  EXPECT_GT(starved, 0u) << "no limit tried left encdec short of memory";
}

// A secret key printed into a file that others can read is pointed out, as
// age-keygen does; a private one, or a pipe, is not.
TEST(HostilePaths, KeygenWarnsOfAKeyPrintedIntoAFileOthersCanRead) {
  Sandbox box;
  const std::string keygen = Quote(EncdecBinary()) + " keygen";
  const struct {
    std::string command;
    bool warned;
  } cases[] = {
      {"umask 022; " + keygen + " > " + Quote(box.Root() / "open"), true},
      {"umask 077; " + keygen + " > " + Quote(box.Root() / "private"), false},
      {keygen + " | cat > /dev/null", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    const Outcome r = RunShell(c.command);
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.out.find("a file that other users can read") != std::string::npos, c.warned)
        << r.out;
  }
}

}  // namespace
}  // namespace encdec::testing
