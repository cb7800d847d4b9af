// The output writer's rows of the command-line tables, for a command that
// replaces its output (romsift, romsift-pack): through links, on a full
// disk, under a file-size limit, as an ordinary user, over another user's
// setuid file, in a folder its user cannot write, the new file's mode, and
// paths too long for a temporary name. Each row runs the built binary as a
// user would and checks every file left in its folder.
//
// A row that needs root (a mount namespace, a second user) skips, saying
// why, outside CI, and fails under CI when it cannot run. The ordinary user
// is `nobody`, through setpriv(1).
//
// The "Writer" suite also runs against the Windows build under Wine; the
// "DevicesWriter" suite needs what only Linux gives (mounts, users, signals,
// file modes) and is left out there.
#pragma once

#include "command_runner.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/xattr.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <csignal>
#include <utility>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace writer_rows {

using namespace command_runner;

/// How the table's command writes one output, set by the test program's main.
struct WriterCommand {
    std::string input_name; ///< laid out in every row's folder
    Bytes input;
    /// Before the input: what makes the command replace any older file (the
    /// rows are the writer's; what a command refuses to replace is its own).
    std::string options;
    int failure_status = 1; ///< its status when the output cannot be written
    /// What it says on standard error when writing `output` fails for `reason`.
    std::function<std::string(const std::string& output, const std::string& reason)> write_failure;
    bool success_on_stdout = false; ///< its success message goes to standard output too
};
inline WriterCommand command;

inline int shell(const fs::path& folder, const std::string& script)
{
    const std::string line = "cd " + shell_quote(folder.string()) + " && " + script;
    return std::system(line.c_str()); // NOLINT(cert-env33-c): the rows are shell scripts
}

/// The command line that writes `output` from the input, in the row's folder,
/// after `prefix` (another user, strace).
inline std::string write_to(const std::string& output, const std::string& prefix = "")
{
    return prefix + run_binary() + command.options + " " + shell_quote(command.input_name) + " " + shell_quote(output) +
           " </dev/null >out.log 2>err.log";
}

/// The exit status of the shell that ran a row's command, or 128 + the signal.
inline int status_of(int wait_status)
{
    return WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : 128 + WTERMSIG(wait_status);
}

/// What the command writes to a fresh path, from a run of its own.
inline Bytes reference_output(const fs::path& folder)
{
    EXPECT_EQ(status_of(shell(folder, write_to("reference.out"))), 0);
    Bytes bytes = read_file(folder / "reference.out");
    fs::remove(folder / "reference.out");
    fs::remove(folder / "out.log");
    fs::remove(folder / "err.log");
    return bytes;
}

/// Every file below `folder` but the logs: what a row may leave.
inline std::map<std::string, Bytes> files_in(const fs::path& folder)
{
    std::map<std::string, Bytes> files = snapshot(folder);
    files.erase("out.log");
    files.erase("err.log");
    return files;
}

inline Bytes text(const std::string& value)
{
    return Bytes(value.begin(), value.end());
}

inline Bytes link_text(const std::string& target)
{
    return text("-> " + target);
}

enum class Needs { nothing, root, strace };

/// Skips (or fails, under CI) a row that needs root and a mount namespace or
/// a second user, or strace(1) to inject a fault or a signal into a system
/// call. strace is never run under an emulator: it would trace the emulator.
inline bool can_run(Needs needs)
{
    const char* why = nullptr;
    if (needs == Needs::root && (geteuid() != 0 || std::system("unshare -m true >/dev/null 2>&1") != 0 // NOLINT(cert-env33-c)
                                 || std::system("setpriv --reuid=nobody --regid=nogroup --clear-groups true >/dev/null 2>&1") != 0)) { // NOLINT(cert-env33-c)
        why = "this row needs root, unshare(1) and setpriv(1)";
    }
    if (needs == Needs::strace) {
        if (!runner.empty() || target_windows) {
            GTEST_LOG_(INFO) << "skipped: strace(1) cannot inject into a program that runs under an emulator";
            return false;
        }
        if (std::system("strace -o /dev/null true >/dev/null 2>&1") != 0) { // NOLINT(cert-env33-c)
            why = "this row needs strace(1), and the right to trace";
        }
    }
    if (why == nullptr) {
        return true;
    }
    if (std::getenv("CI") != nullptr) {
        ADD_FAILURE() << "CI is set, and " << why;
    } else {
        GTEST_LOG_(INFO) << "skipped: " << why;
    }
    return false;
}

/// Runs what follows under strace. LeakSanitizer cannot work in a traced
/// process (a sanitized build's binary would fail at its exit for that).
const std::string STRACE = "ASAN_OPTIONS=\"${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0\" strace ";

/// The start of a command line that runs the binary under strace with
/// `injection` (strace's -e inject=... argument), tracing only what it names.
inline std::string under_strace(const std::string& syscall, const std::string& injection)
{
    return STRACE + "-f -o /dev/null -e trace=" + syscall + " -e inject=" + syscall + ":" + injection + " ";
}

const std::string AS_NOBODY = "setpriv --reuid=nobody --regid=nogroup --clear-groups -- ";

/// A call on a run's temporary file, found in a trace of the run's openat
/// and close calls: its number among the calls of its kind, counted from 1
/// as strace's when= counts them, and whether strace failed it on purpose.
/// Number 0: the trace shows no such call.
struct TemporaryCall {
    int number = 0;
    bool injected = false;
};

/// The openat(2) that made the first temporary file, or the close(2) of the
/// last one, in `trace_log`.
inline TemporaryCall temporary_call_in(const fs::path& trace_log, const std::string& syscall)
{
    std::ifstream trace(trace_log);
    std::string line;
    std::string temporary_close;
    int calls = 0;
    while (std::getline(trace, line)) {
        const bool temporary = line.find("\".romsift-") != std::string::npos;
        const bool injected = line.find("(INJECTED)") != std::string::npos;
        if (syscall == "openat" && line.rfind("openat(", 0) == 0) {
            ++calls;
            if (temporary) {
                return {calls, injected};
            }
        }
        if (syscall == "close") {
            if (temporary && !injected) {
                temporary_close = "close(" + line.substr(line.rfind("= ") + 2) + ")";
            }
            if (line.rfind("close(", 0) == 0) {
                ++calls;
                if (!temporary_close.empty() && line.rfind(temporary_close, 0) == 0) {
                    return {calls, injected};
                }
            }
        }
    }
    return {};
}

/// Runs the row's command writing `output` once, with `syscall` (openat or
/// close) on its temporary file failing as `injection` says (an error=, and
/// for openat also every later one: when=N+), and returns the shell's wait
/// status. strace picks a call by its number alone. That number is learnt
/// from a run of its own, and a sanitized build may not repeat it (at
/// start-up it opens and closes /proc/self/maps until its buffer holds the
/// whole map), so each try checks in its own trace that the failed call was
/// the temporary file's. `reset` puts the folder back before each run.
inline int run_with_temporary_call_failing(const fs::path& folder, const std::string& output, const std::string& syscall,
                                           const std::string& injection, const std::function<void()>& reset)
{
    const std::string traced = STRACE + "-o trace.log -e trace=openat,close ";
    const std::string from_then_on = syscall == "openat" ? "+" : "";
    int wait_status = -1;
    for (int attempt = 0; attempt < 3; ++attempt) {
        reset();
        EXPECT_EQ(shell(folder, traced + write_to(output)), 0);
        const int number = temporary_call_in(folder / "trace.log", syscall).number;
        if (number == 0) {
            ADD_FAILURE() << "a run that made or closed no temporary file";
            return wait_status;
        }
        reset();
        std::string line = traced;
        line += "-e inject=" + syscall;
        line += ":" + injection;
        line += ":when=" + std::to_string(number);
        line += from_then_on + " ";
        line += write_to(output);
        wait_status = shell(folder, line);
        const bool hit = temporary_call_in(folder / "trace.log", syscall).injected;
        fs::remove(folder / "trace.log");
        if (hit) {
            return wait_status;
        }
    }
    ADD_FAILURE() << "three runs in a row made or closed their temporary file at another call than the run before";
    return wait_status;
}

/// The folder `name` in `folder` made append-only (chattr +a) for as long
/// as this lives; made() is false where the file system or the user cannot.
class AppendOnlyFolder {
public:
    AppendOnlyFolder(fs::path folder, std::string name)
        : folder_(std::move(folder)), name_(std::move(name)),
          made_(status_of(shell(folder_, "chattr +a " + shell_quote(name_) + " 2>/dev/null")) == 0)
    {
    }
    AppendOnlyFolder(const AppendOnlyFolder&) = delete;
    AppendOnlyFolder& operator=(const AppendOnlyFolder&) = delete;
    AppendOnlyFolder(AppendOnlyFolder&&) = delete;
    AppendOnlyFolder& operator=(AppendOnlyFolder&&) = delete;
    ~AppendOnlyFolder()
    {
        if (made_) {
            (void)shell(folder_, "chattr -a " + shell_quote(name_)); // so that the folder can be removed
        }
    }
    [[nodiscard]] bool made() const { return made_; }

private:
    fs::path folder_;
    std::string name_;
    bool made_;
};

/// A row: what it needs, and its steps in a fresh folder that holds the input.
struct Row {
    const char* name;
    Needs needs;
    std::function<void(const fs::path& folder)> run;
};

inline std::ostream& operator<<(std::ostream& out, const Row& row)
{
    return out << row.name;
}

class OutputWriter : public testing::TestWithParam<Row> {};

TEST_P(OutputWriter, LeavesEveryFileWholeOrAsItWas)
{
    const Row& row = GetParam();
    if (!can_run(row.needs)) {
        GTEST_SKIP();
    }
    const TempDir temp(std::string("writer-") + row.name);
    const fs::path folder = temp.path() / "work";
    fs::create_directory(folder);
    write_file(folder / command.input_name, command.input);
    row.run(folder);
}

inline std::string row_name(const testing::TestParamInfo<Row>& row)
{
    return row.param.name;
}

// ---- Rows Wine can make too ----

inline std::vector<Row> rows_anywhere()
{
    return {
        // A chain of links, relative, into a subfolder: the target is
        // replaced, each link stays a link to what it named.
        {"SuccessThroughALink", Needs::nothing,
         [](const fs::path& folder) {
             const Bytes want = reference_output(folder);
             fs::create_directory(folder / "sub");
             write_file(folder / "sub" / "target.out", text("old"));
             fs::create_symlink("sub/target.out", folder / "link.out");
             fs::create_symlink("link.out", folder / "chain.out");
             auto before = files_in(folder);
             EXPECT_EQ(status_of(shell(folder, write_to("chain.out"))), 0);
             before["sub/target.out"] = want;
             EXPECT_EQ(files_in(folder), before);
         }},
        // A name of 250 characters, over an older file: the temporary name
        // beside it is a short one of its own, so any name that fits fits.
        {"NameOf250Characters", Needs::nothing,
         [](const fs::path& folder) {
             const Bytes want = reference_output(folder);
             const std::string name = std::string(246, 'n') + ".out";
             write_file(folder / name, text("old"));
             auto before = files_in(folder);
             EXPECT_EQ(status_of(shell(folder, write_to(name))), 0);
             before[name] = want;
             EXPECT_EQ(files_in(folder), before);
         }},
        // A file its user may not write is refused: on Windows its
        // read-only attribute; elsewhere its mode, to an ordinary user.
        {"ReadOnlyOutput", Needs::nothing,
         [](const fs::path& folder) {
             if (!target_windows && !can_run(Needs::root)) {
                 GTEST_SKIP();
             }
             fs::permissions(folder, fs::perms::all);
             write_file(folder / "ro.out", text("old"));
             fs::permissions(folder / "ro.out", fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
             const std::string user = target_windows ? "" : AS_NOBODY;
             if (!target_windows) {
                 EXPECT_EQ(shell(folder, "chown nobody:nogroup ro.out"), 0);
             }
             const auto before = files_in(folder);
             EXPECT_EQ(status_of(shell(folder, write_to("ro.out", user))), command.failure_status);
             if (!target_windows) {
                 EXPECT_EQ(read_text(folder / "err.log"), command.write_failure("ro.out", "Permission denied"));
             }
             EXPECT_EQ(files_in(folder), before);
         }},
    };
}

// ---- Rows that need Linux ----

inline std::string in_small_file_system(const std::string& script)
{
    // 16 KiB: a page for the older file, too little for any output.
    return "unshare -m sh -c " + shell_quote("mount -t tmpfs -o size=16k tmpfs small && cd small && " + script);
}

// On a small file system that the output does not fit, lays out `setup`
// (an older "old.out" among it), writes `output` there, and checks that the
// command fails saying so and that old.out keeps its bytes. What is left
// there is then in the row's folder: "listing" (the names), and "link"
// (where "link.out" leads, if it is a link).
inline void fail_on_a_full_disk(const fs::path& folder, const std::string& setup, const std::string& output)
{
    fs::create_directory(folder / "small");
    const std::string script = setup + " && " + run_binary() + command.options + " ../" + shell_quote(command.input_name) + " " + output +
                               " >../out.log 2>../err.log; echo $? >../status; ls -A >../listing; cat old.out >../old;"
                               " readlink link.out >../link 2>/dev/null || true";
    EXPECT_EQ(status_of(shell(folder, in_small_file_system(script))), 0);
    EXPECT_EQ(read_text(folder / "status"), std::to_string(command.failure_status) + "\n");
    EXPECT_EQ(read_text(folder / "err.log"), command.write_failure(output, "No space left on device"));
    EXPECT_EQ(read_text(folder / "old"), "old");
}

inline mode_t mode_of(const fs::path& path)
{
    struct stat status {};
    EXPECT_EQ(stat(path.c_str(), &status), 0) << path;
    return status.st_mode & 07777U;
}

// The rows of a file's rights and limits, on Linux.
inline std::vector<Row> rows_of_rights_and_limits()
{
    return {
        // The temporary file that replaces a file is its owner's alone until
        // it has the older file's rights: nobody else can open it meanwhile.
        {"TemporaryFileMadeForItsOwnerAlone", Needs::strace,
         [](const fs::path& folder) {
             write_file(folder / "old.out", text("old"));
             fs::permissions(folder / "old.out", fs::perms::owner_read | fs::perms::owner_write);
             EXPECT_EQ(status_of(shell(folder, write_to("old.out", STRACE + "-f -qq -o trace.log -e trace=openat "))), 0);
             const std::string trace = read_text(folder / "trace.log");
             fs::remove(folder / "trace.log");
             const std::size_t made = trace.find(".romsift-");
             ASSERT_NE(made, std::string::npos) << trace;
             const std::string call = trace.substr(made, trace.find('\n', made) - made);
             EXPECT_NE(call.find("O_CREAT"), std::string::npos) << call;
             EXPECT_NE(call.find(", 0600)"), std::string::npos) << call;
             EXPECT_EQ(mode_of(folder / "old.out"), 0600U);
         }},
        // A folder's default ACL gives a file made there its entries; the
        // file replaced had none, and the new one has none either. One the
        // replaced file had is kept.
        {"AclOfTheOlderFileOnly", Needs::nothing,
         [](const fs::path& folder) {
             if (std::system("command -v setfacl >/dev/null && command -v getfacl >/dev/null") != 0) { // NOLINT(cert-env33-c)
                 if (std::getenv("CI") != nullptr) {
                     ADD_FAILURE() << "CI is set, and setfacl(1) and getfacl(1) are missing (Debian package acl)";
                 }
                 GTEST_SKIP() << "setfacl(1) and getfacl(1) are missing";
             }
             write_file(folder / "plain.out", text("old"));
             write_file(folder / "granted.out", text("old"));
             fs::permissions(folder / "plain.out", fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
             if (status_of(shell(folder, "setfacl -m u:nobody:r granted.out && setfacl -d -m u:nobody:rw .")) != 0) {
                 GTEST_SKIP() << "the file system of the test's folder takes no ACL";
             }
             const std::string acl_of = "getfacl -cp ";
             EXPECT_EQ(status_of(shell(folder, acl_of + "granted.out >granted.before")), 0);
             EXPECT_EQ(status_of(shell(folder, write_to("plain.out"))), 0);
             EXPECT_EQ(status_of(shell(folder, write_to("granted.out"))), 0);
             EXPECT_EQ(status_of(shell(folder, acl_of + "plain.out >plain.after && " + acl_of + "granted.out >granted.after")), 0);
             EXPECT_EQ(read_text(folder / "plain.after"), "user::rw-\ngroup::r--\nother::---\n\n");
             EXPECT_EQ(read_text(folder / "granted.after"), read_text(folder / "granted.before"));
             EXPECT_NE(read_text(folder / "granted.after").find("user:nobody:r--"), std::string::npos);
         }},
        // In place (no file can be made in its folder), under a file-size
        // limit below the new size: refused before the first byte.
        {"InPlaceUnderAFileSizeLimitKeepsTheOlderFile", Needs::root,
         [](const fs::path& folder) {
             fs::create_directory(folder / "closed");
             write_file(folder / "closed" / "mine.out", text("old"));
             EXPECT_EQ(shell(folder, "chown nobody:nogroup closed/mine.out && chmod 755 closed"), 0);
             const auto before = files_in(folder);
             EXPECT_EQ(status_of(shell(folder, "(ulimit -f 1 && exec " + write_to("closed/mine.out", AS_NOBODY) + ")")),
                       command.failure_status);
             EXPECT_EQ(read_text(folder / "err.log"), command.write_failure("closed/mine.out", "File too large"));
             EXPECT_EQ(files_in(folder), before);
         }},
        // The output reached as an open file of the run's (/proc/self/fd/3):
        // written in place, never truncated on opening, its limit checked
        // first.
        {"OpenFileOfTheRunIsWrittenInPlace", Needs::nothing,
         [](const fs::path& folder) {
             const Bytes want = reference_output(folder);
             write_file(folder / "old.out", text("old"));
             const auto before = files_in(folder);
             EXPECT_EQ(status_of(shell(folder, "(ulimit -f 1 && exec " + write_to("/proc/self/fd/3") + " 3<>old.out)")),
                       command.failure_status);
             EXPECT_EQ(read_text(folder / "err.log"), command.write_failure("/proc/self/fd/3", "File too large"));
             EXPECT_EQ(files_in(folder), before);
             EXPECT_EQ(status_of(shell(folder, write_to("/proc/self/fd/3") + " 3<>old.out")), 0);
             EXPECT_EQ(read_file(folder / "old.out"), want);
         }},
        // A new output in a folder its user may not write: refused, saying
        // why, with nothing made.
        {"NewOutputInAFolderItsUserCannotWrite", Needs::root,
         [](const fs::path& folder) {
             fs::create_directory(folder / "closed");
             EXPECT_EQ(shell(folder, "chmod 755 closed"), 0);
             const auto before = files_in(folder);
             EXPECT_EQ(status_of(shell(folder, write_to("closed/new.out", AS_NOBODY))), command.failure_status);
             EXPECT_EQ(read_text(folder / "err.log"), command.write_failure("closed/new.out", "Permission denied"));
             EXPECT_EQ(files_in(folder), before);
         }},
        // An append-only folder (chattr +a): no file made there could be
        // renamed or removed again, so an older file is written in place
        // and a new one made under its own name; no temporary file is left.
        {"AppendOnlyFolder", Needs::root,
         [](const fs::path& folder) {
             const Bytes want = reference_output(folder);
             fs::create_directory(folder / "kept");
             write_file(folder / "kept" / "old.out", text("old"));
             const AppendOnlyFolder append_only(folder, "kept");
             if (!append_only.made()) {
                 GTEST_SKIP() << "the file system of the test's folder has no append-only folders";
             }
             auto before = files_in(folder);
             EXPECT_EQ(status_of(shell(folder, write_to("kept/old.out"))), 0);
             EXPECT_EQ(status_of(shell(folder, write_to("kept/new.out"))), 0);
             before["kept/old.out"] = want;
             before["kept/new.out"] = want;
             EXPECT_EQ(files_in(folder), before);
         }},
        // A file of root's that the user nobody may write, in a folder
        // nobody may write too: nobody's run cannot make a new file root's,
        // so it writes this one in place, and it stays root's.
        {"FileOfAnotherOwnerStaysTheirs", Needs::root,
         [](const fs::path& folder) {
             const Bytes want = reference_output(folder);
             fs::create_directory(folder / "open");
             write_file(folder / "open" / "theirs.out", text("old"));
             EXPECT_EQ(shell(folder, "chmod 777 open && chmod 666 open/theirs.out && chmod o+rx ."), 0);
             auto before = files_in(folder);
             EXPECT_EQ(status_of(shell(folder, write_to("open/theirs.out", AS_NOBODY))), 0);
             before["open/theirs.out"] = want;
             EXPECT_EQ(files_in(folder), before);
             struct stat status {};
             ASSERT_EQ(stat((folder / "open" / "theirs.out").c_str(), &status), 0);
             EXPECT_EQ(status.st_uid, 0U);
             EXPECT_EQ(status.st_gid, 0U);
             EXPECT_EQ(status.st_mode & 07777U, 0666U);
         }},
    };
}

// The rows that need Linux, with those of rights and limits.
inline std::vector<Row> rows_on_linux()
{
    std::vector<Row> rows = {
        // A full disk: the older file keeps its bytes, nothing else is left.
        {"FullDiskKeepsTheOlderFile", Needs::root,
         [](const fs::path& folder) {
             fail_on_a_full_disk(folder, "printf old >old.out", "old.out");
             EXPECT_EQ(read_text(folder / "listing"), "old.out\n");
         }},
        // A file-size limit whose signal is ignored: the write comes up
        // short, the command fails as on a full disk, the older file stays.
        {"ShortWriteKeepsTheOlderFile", Needs::nothing,
         [](const fs::path& folder) {
             write_file(folder / "old.out", text("old"));
             const auto before = files_in(folder);
             EXPECT_EQ(status_of(shell(folder, "(trap '' XFSZ && ulimit -f 8 && exec " + write_to("old.out") + ")")),
                       command.failure_status);
             EXPECT_EQ(read_text(folder / "err.log"), command.write_failure("old.out", "File too large"));
             EXPECT_EQ(files_in(folder), before);
         }},
        {"LinkOnAFullDisk", Needs::root,
         [](const fs::path& folder) {
             fail_on_a_full_disk(folder, "printf old >old.out && ln -s old.out link.out", "link.out");
             EXPECT_EQ(read_text(folder / "listing"), "link.out\nold.out\n");
             EXPECT_EQ(read_text(folder / "link"), "old.out\n");
         }},
        // The output a link to the input itself, and a file-size limit below
        // the output's size: the process is ended by SIGXFSZ, and the input
        // is as it was, with no temporary file beside it.
        {"LinkToTheInputUnderAFileSizeLimit", Needs::nothing,
         [](const fs::path& folder) {
             fs::create_symlink(command.input_name, folder / "link.out");
             const auto before = files_in(folder);
             EXPECT_EQ(status_of(shell(folder, "(ulimit -f 8 && exec " + write_to("link.out") + ")")), 128 + SIGXFSZ);
             EXPECT_EQ(files_in(folder), before);
         }},
        {"KilledBySigxfszLeavesNoTemporaryFile", Needs::nothing,
         [](const fs::path& folder) {
             write_file(folder / "old.out", text("old"));
             const auto before = files_in(folder);
             EXPECT_EQ(status_of(shell(folder, "(ulimit -f 8 && exec " + write_to("new.out") + ")")), 128 + SIGXFSZ);
             EXPECT_EQ(status_of(shell(folder, "(ulimit -f 8 && exec " + write_to("old.out") + ")")), 128 + SIGXFSZ);
             EXPECT_EQ(files_in(folder), before);
         }},
        // A link to standard output (as /dev/stdout is) is written through,
        // in place, and stays a link; here standard output is a log file.
        {"LinkToStandardOutputIsWrittenInPlace", Needs::nothing,
         [](const fs::path& folder) {
             const Bytes want = reference_output(folder);
             fs::create_symlink("/proc/self/fd/1", folder / "stream.out");
             auto before = files_in(folder);
             EXPECT_EQ(status_of(shell(folder, write_to("stream.out"))), 0);
             EXPECT_EQ(files_in(folder), before);
             // A success message on standard output goes over the start of the
             // bytes, which its own stream knows nothing of.
             const Bytes log = read_file(folder / "out.log");
             EXPECT_EQ(log.size(), want.size());
             if (!command.success_on_stdout) {
                 EXPECT_EQ(log, want);
             }
         }},
        {"DanglingLinkIsRefused", Needs::nothing,
         [](const fs::path& folder) {
             fs::create_symlink("missing/target.out", folder / "dangling.out");
             const auto before = files_in(folder);
             EXPECT_EQ(status_of(shell(folder, write_to("dangling.out"))), command.failure_status);
             EXPECT_EQ(files_in(folder), before);
         }},
        {"SetuidFileOfAnotherUserAsRoot", Needs::root,
         [](const fs::path& folder) {
             const Bytes want = reference_output(folder);
             write_file(folder / "theirs.out", text("old"));
             EXPECT_EQ(shell(folder, "chown nobody:nogroup theirs.out && chmod 6755 theirs.out"), 0);
             EXPECT_EQ(status_of(shell(folder, write_to("theirs.out"))), 0);
             struct stat status {};
             ASSERT_EQ(stat((folder / "theirs.out").c_str(), &status), 0);
             EXPECT_EQ(status.st_mode & 07777U, 0755U);
             EXPECT_EQ(status.st_uid, 65534U);
             EXPECT_EQ(status.st_gid, 65534U);
             EXPECT_EQ(read_file(folder / "theirs.out"), want);
         }},
        // No temporary file can be made beside it: written in place.
        {"WritableFileInAFolderItsUserCannotWrite", Needs::root,
         [](const fs::path& folder) {
             const Bytes want = reference_output(folder);
             fs::create_directory(folder / "closed");
             write_file(folder / "closed" / "mine.out", text("old"));
             EXPECT_EQ(shell(folder, "chown nobody:nogroup closed/mine.out && chmod 755 closed"), 0);
             auto before = files_in(folder);
             EXPECT_EQ(status_of(shell(folder, write_to("closed/mine.out", AS_NOBODY))), 0);
             before["closed/mine.out"] = want;
             EXPECT_EQ(files_in(folder), before);
         }},
        // The in-place path on a full disk: the new size cannot be reserved,
        // so nothing is written and the older file keeps its bytes.
        {"InPlaceOnAFullDiskKeepsTheOlderFile", Needs::root,
         [](const fs::path& folder) {
             fs::create_directory(folder / "small");
             const std::string script = "mkdir closed && printf old >closed/old.out && chown nobody:nogroup closed/old.out"
                                        " && chmod 755 closed && " + AS_NOBODY + run_binary() + command.options + " ../" +
                                        shell_quote(command.input_name) + " closed/old.out >../out.log 2>../err.log;"
                                        " echo $? >../status; ls -A closed >../listing; cat closed/old.out >../old";
             EXPECT_EQ(status_of(shell(folder, in_small_file_system(script))), 0);
             EXPECT_EQ(read_text(folder / "status"), std::to_string(command.failure_status) + "\n");
             EXPECT_EQ(read_text(folder / "err.log"), command.write_failure("closed/old.out", "No space left on device"));
             EXPECT_EQ(read_text(folder / "listing"), "old.out\n");
             EXPECT_EQ(read_text(folder / "old"), "old");
         }},
        // A file bind-mounted over another (a container's volume): no rename
        // can replace it, but it is written, in place.
        {"BindMountedOutput", Needs::root,
         [](const fs::path& folder) {
             const Bytes want = reference_output(folder);
             write_file(folder / "target.out", text("old"));
             write_file(folder / "bound.out", {});
             const std::string script = "mount --bind target.out bound.out && " + write_to("bound.out") + "; echo $? >status";
             EXPECT_EQ(status_of(shell(folder, "unshare -m sh -c " + shell_quote(script))), 0);
             EXPECT_EQ(read_text(folder / "status"), "0\n");
             fs::remove(folder / "status");
             EXPECT_EQ(read_file(folder / "target.out"), want);
             EXPECT_EQ(read_file(folder / "bound.out"), Bytes{});
             EXPECT_EQ(files_in(folder).size(), 3U) << "the input, the target and the mount point, no temporary file";
         }},
        // A file its user may write, in a sticky folder of another user: the
        // rename is refused, the file is written in place and stays root's.
        {"WritableFileInAStickyFolderOfAnotherUser", Needs::root,
         [](const fs::path& folder) {
             const Bytes want = reference_output(folder);
             fs::create_directory(folder / "shared");
             write_file(folder / "shared" / "theirs.out", text("old"));
             EXPECT_EQ(shell(folder, "chmod 1777 shared && chmod 666 shared/theirs.out && chmod o+rx ."), 0);
             auto before = files_in(folder);
             EXPECT_EQ(status_of(shell(folder, write_to("shared/theirs.out", AS_NOBODY))), 0);
             before["shared/theirs.out"] = want;
             EXPECT_EQ(files_in(folder), before);
             struct stat status {};
             ASSERT_EQ(stat((folder / "shared" / "theirs.out").c_str(), &status), 0);
             EXPECT_EQ(status.st_uid, 0U);
             EXPECT_EQ(status.st_mode & 07777U, 0666U);
         }},
        // A link that another user planted in a sticky folder everyone may
        // write is not followed, whatever the system's own setting: it could
        // aim root's run at any file. root's own link there is followed.
        {"LinkPlantedInAStickyFolder", Needs::root,
         [](const fs::path& folder) {
             const Bytes want = reference_output(folder);
             fs::create_directory(folder / "shared");
             write_file(folder / "victim.out", text("secret"));
             write_file(folder / "mine.out", text("old"));
             EXPECT_EQ(shell(folder, "chmod 1777 shared && chmod o+rx . && " + AS_NOBODY + "ln -s ../victim.out shared/planted.out"
                                     " && ln -s ../mine.out shared/own.out"), 0);
             auto before = files_in(folder);
             EXPECT_EQ(status_of(shell(folder, write_to("shared/planted.out"))), command.failure_status);
             EXPECT_EQ(read_text(folder / "err.log"), command.write_failure("shared/planted.out", "Permission denied"));
             EXPECT_EQ(files_in(folder), before);
             EXPECT_EQ(status_of(shell(folder, write_to("shared/own.out"))), 0);
             before["mine.out"] = want;
             EXPECT_EQ(files_in(folder), before);
         }},
        // The signals that end a run remove its temporary file, each one
        // sent while the file is being made durable. One ignored from the
        // start (nohup) stays ignored.
        {"SignalsMidWriteLeaveTheOlderFile", Needs::strace,
         [](const fs::path& folder) {
             write_file(folder / "old.out", text("old"));
             const auto before = files_in(folder);
             // The real-time signals by number, as the C library numbers them.
             const std::string lowest_real_time = std::to_string(SIGRTMIN);
             const std::string highest_real_time = std::to_string(SIGRTMAX);
             for (const auto& [name, number] :
                  {std::pair{"HUP", SIGHUP}, {"INT", SIGINT}, {"QUIT", SIGQUIT}, {"TERM", SIGTERM}, {"PIPE", SIGPIPE},
                   {"ALRM", SIGALRM}, {"USR1", SIGUSR1}, {"USR2", SIGUSR2}, {"VTALRM", SIGVTALRM}, {"PROF", SIGPROF},
                   {"XCPU", SIGXCPU}, {"XFSZ", SIGXFSZ}, {"ILL", SIGILL}, {"ABRT", SIGABRT}, {"BUS", SIGBUS},
                   {"FPE", SIGFPE}, {"SEGV", SIGSEGV}, {"SYS", SIGSYS}, {"STKFLT", SIGSTKFLT}, {"IO", SIGIO},
                   {"PWR", SIGPWR}, {lowest_real_time.c_str(), SIGRTMIN}, {highest_real_time.c_str(), SIGRTMAX}}) {
                 const std::string line = "ulimit -c 0; " + write_to("old.out", under_strace("fsync", std::string("signal=") + name));
                 EXPECT_EQ(status_of(shell(folder, line)), 128 + number) << name;
                 EXPECT_EQ(files_in(folder), before) << name;
             }
             const Bytes want = reference_output(folder);
             EXPECT_EQ(status_of(shell(folder, "trap '' USR1; " + write_to("old.out", under_strace("fsync", "signal=USR1")))), 0);
             EXPECT_EQ(read_file(folder / "old.out"), want);
         }},
        // A sync or a close of the temporary file that fails: the temporary
        // file goes, the older file stays, and the reason is said.
        {"FailedSyncOrCloseKeepsTheOlderFile", Needs::strace,
         [](const fs::path& folder) {
             const auto reset = [&folder] { write_file(folder / "old.out", text("old")); };
             reset();
             const auto before = files_in(folder);
             const auto expect_failed_and_kept = [&](const char* syscall, int wait_status) {
                 EXPECT_EQ(status_of(wait_status), command.failure_status) << syscall;
                 EXPECT_EQ(read_text(folder / "err.log"), command.write_failure("old.out", "Input/output error")) << syscall;
                 EXPECT_EQ(files_in(folder), before) << syscall;
             };
             expect_failed_and_kept("fsync", shell(folder, write_to("old.out", under_strace("fsync", "error=EIO"))));
             expect_failed_and_kept("close", run_with_temporary_call_failing(folder, "old.out", "close", "error=EIO", reset));
         }},
        // The in-place path says so too, though the file may be part-written.
        {"FailedSyncInPlaceIsAFailure", Needs::root,
         [](const fs::path& folder) {
             if (!can_run(Needs::strace)) {
                 GTEST_SKIP();
             }
             fs::create_directory(folder / "closed");
             write_file(folder / "closed" / "mine.out", text("old"));
             EXPECT_EQ(shell(folder, "chown nobody:nogroup closed/mine.out && chmod 755 closed"), 0);
             EXPECT_EQ(status_of(shell(folder, write_to("closed/mine.out", under_strace("fsync", "error=EIO") + AS_NOBODY))),
                       command.failure_status);
             EXPECT_EQ(read_text(folder / "err.log"), command.write_failure("closed/mine.out", "Input/output error"));
         }},
        // A link to nothing, in a folder that exists: refused, nothing made.
        {"DanglingLinkIntoAnExistingFolder", Needs::nothing,
         [](const fs::path& folder) {
             fs::create_directory(folder / "sub");
             fs::create_symlink("sub/none.out", folder / "dangling.out");
             const auto before = files_in(folder);
             EXPECT_EQ(status_of(shell(folder, write_to("dangling.out"))), command.failure_status);
             EXPECT_EQ(read_text(folder / "err.log"), command.write_failure("dangling.out", "No such file or directory"));
             EXPECT_EQ(files_in(folder), before);
         }},
        // Every name a temporary file could take is taken: the run says so,
        // and the older file stays.
        {"NoTemporaryNameFree", Needs::strace,
         [](const fs::path& folder) {
             const auto reset = [&folder] { write_file(folder / "old.out", text("old")); };
             reset();
             const auto before = files_in(folder);
             const int wait_status = run_with_temporary_call_failing(folder, "old.out", "openat", "error=EEXIST", reset);
             EXPECT_EQ(status_of(wait_status), command.failure_status);
             EXPECT_EQ(read_text(folder / "err.log"), command.write_failure("old.out", "File exists"));
             EXPECT_EQ(files_in(folder), before);
         }},
        // Another file renamed over the output while the run makes its new
        // bytes durable (the sync held back two seconds): the run sees that
        // the name no longer holds the file it opened, and the other file
        // stays. The other file is the older of the two, so that its inode
        // number is the lower one wherever numbers are handed out in turn.
        {"OutputSwappedDuringTheWrite", Needs::strace,
         [](const fs::path& folder) {
             write_file(folder / "theirs.out", text("theirs"));
             write_file(folder / "old.out", text("old"));
             const std::string script = "true; (for i in $(seq 200); do ls .romsift-* >/dev/null 2>&1 && break; sleep 0.05; done; mv theirs.out old.out) & " +
                                        write_to("old.out", under_strace("fsync", "delay_enter=2000000")) + "; echo $? >status; wait";
             EXPECT_EQ(status_of(shell(folder, script)), 0);
             EXPECT_EQ(read_text(folder / "status"), std::to_string(command.failure_status) + "\n");
             fs::remove(folder / "status");
             EXPECT_EQ(read_text(folder / "err.log"), command.write_failure("old.out", "Resource temporarily unavailable"));
             std::map<std::string, Bytes> after{{command.input_name, command.input}, {"old.out", text("theirs")}};
             EXPECT_EQ(files_in(folder), after);
         }},
        // Another process holds a read lease on the output (a file server, an
        // indexer): opening it to write breaks the lease rather than waiting
        // for the lease's holder, and the run goes on at once.
        {"ReadLeaseDoesNotHoldTheRun", Needs::nothing,
         [](const fs::path& folder) {
             write_file(folder / "old.out", text("old"));
             const std::string holder = "import fcntl, os, signal, time\n"
                                        "signal.signal(signal.SIGIO, signal.SIG_IGN)\n"
                                        "fd = os.open('old.out', os.O_RDONLY)\n"
                                        "fcntl.fcntl(fd, fcntl.F_SETLEASE, fcntl.F_RDLCK)\n"
                                        "open('leased', 'w').close()\n"
                                        "time.sleep(60)\n";
             write_file(folder / "holder.py", text(holder));
             if (status_of(shell(folder, "command -v python3 >/dev/null")) != 0) {
                 GTEST_SKIP() << "python3 is missing";
             }
             const std::string script = "true; python3 holder.py & holder=$!; for i in $(seq 200); do [ -e leased ] || ! kill -0 $holder 2>/dev/null "
                                        "&& break; sleep 0.05; done; [ -e leased ] || exit 2; timeout 20 " + write_to("old.out") +
                                        "; echo $? >status; kill $holder; wait";
             const int wait_status = shell(folder, script);
             if (status_of(wait_status) == 2) {
                 GTEST_SKIP() << "the file system of the test's folder takes no lease";
             }
             const std::string status = read_text(folder / "status");
             EXPECT_NE(status, "124\n") << "the run waited for the lease's holder";
             EXPECT_EQ(status, std::to_string(command.failure_status) + "\n");
             EXPECT_EQ(read_text(folder / "err.log"), command.write_failure("old.out", "Resource temporarily unavailable"));
             EXPECT_EQ(read_text(folder / "old.out"), "old");
         }},
        // A link whose target is as long as a link's target may be (4,095
        // characters): followed whole.
        {"LinkOfTheLongestTarget", Needs::nothing,
         [](const fs::path& folder) {
             const Bytes want = reference_output(folder);
             write_file(folder / "old.out", text("old"));
             std::string target;
             for (int hop = 0; hop < 2'044; ++hop) {
                 target += "./";
             }
             target += "old.out";
             ASSERT_EQ(target.size(), 4'095U);
             fs::create_symlink(target, folder / "long.out");
             auto before = files_in(folder);
             EXPECT_EQ(status_of(shell(folder, write_to("long.out"))), 0);
             before["old.out"] = want;
             EXPECT_EQ(files_in(folder), before);
         }},
        // The replaced file's access rights and labels stay; its trusted.*
        // attributes (root's own) are not carried over.
        {"ExtendedAttributesKept", Needs::nothing,
         [](const fs::path& folder) {
             const Bytes want = reference_output(folder);
             write_file(folder / "old.out", text("old"));
             const std::string kept = "kept";
             if (setxattr((folder / "old.out").c_str(), "user.romsift", kept.data(), kept.size(), 0) != 0) {
                 GTEST_SKIP() << "the file system of the test's folder takes no user.* attributes";
             }
             ASSERT_EQ(setxattr((folder / "old.out").c_str(), "user.empty", "", 0, 0), 0);
             const bool trusted = setxattr((folder / "old.out").c_str(), "trusted.romsift", kept.data(), kept.size(), 0) == 0;
             EXPECT_EQ(status_of(shell(folder, write_to("old.out"))), 0);
             EXPECT_EQ(read_file(folder / "old.out"), want);
             std::array<char, 16> value{};
             const ssize_t length = getxattr((folder / "old.out").c_str(), "user.romsift", value.data(), value.size());
             EXPECT_EQ(std::string(value.data(), static_cast<std::size_t>(std::max<ssize_t>(length, 0))), kept);
             EXPECT_EQ(getxattr((folder / "old.out").c_str(), "user.empty", value.data(), value.size()), 0) << "an empty value is a value";
             if (trusted) {
                 EXPECT_LT(getxattr((folder / "old.out").c_str(), "trusted.romsift", value.data(), value.size()), 0);
             }
         }},
        {"NewFileModes", Needs::nothing,
         [](const fs::path& folder) {
             write_file(folder / "existing.out", text("old"));
             fs::permissions(folder / "existing.out", fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
             EXPECT_EQ(status_of(shell(folder, "umask 022 && " + write_to("new022.out"))), 0);
             EXPECT_EQ(status_of(shell(folder, "umask 077 && " + write_to("new077.out"))), 0);
             EXPECT_EQ(status_of(shell(folder, "umask 077 && " + write_to("existing.out"))), 0);
             EXPECT_EQ(mode_of(folder / "new022.out"), 0644U);
             EXPECT_EQ(mode_of(folder / "new077.out"), 0600U);
             EXPECT_EQ(mode_of(folder / "existing.out"), 0640U);
         }},
        // A path of 4,090 characters names a file, and is written: the
        // temporary file is made in the folder, by a short name of its own.
        // One of 4,100 names none: refused, nothing written.
        {"PathsNearTheLongestAPathMayBe", Needs::nothing,
         [](const fs::path& folder) {
             const Bytes want = reference_output(folder);
             const auto path_of = [](std::size_t length) {
                 std::string path;
                 while (path.size() + 2 + 8 <= length) {
                     path += "./";
                 }
                 return path + std::string(length - path.size() - 4, 'o') + ".out";
             };
             const auto before = files_in(folder);
             EXPECT_EQ(status_of(shell(folder, write_to(path_of(4'100)))), command.failure_status);
             EXPECT_EQ(files_in(folder), before);
             const std::string path = path_of(4'090);
             EXPECT_EQ(status_of(shell(folder, write_to(path))), 0);
             auto after = before;
             after[path.substr(path.rfind('/') + 1)] = want;
             EXPECT_EQ(files_in(folder), after);
         }},
    };
    const std::vector<Row> more = rows_of_rights_and_limits();
    rows.insert(rows.end(), more.begin(), more.end());
    return rows;
}

} // namespace writer_rows
