/*
 * Exercises the platform file helpers on real files inside temporary directories: atomic
 * replacement, capped reads, opening, renaming and creating folders. A failing case checks the
 * error number and usually the path carried by FileError, and the write and rename tests then
 * confirm that old contents survive; folder listings expose a leftover temporary. Steps that
 * change the process for good, such as giving up root or lowering a resource limit, run in a
 * forked child that answers with an exit code.
 */
#include "platform/files.h"

#include "support/test_support.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

using platform::FileError;
using testing_support::readText;
using testing_support::writeText;
namespace fs = std::filesystem;

// Sorted because directory iteration has no fixed order. Names starting with a dot are listed too,
// so a forgotten hidden temporary makes the comparison fail.
std::vector<std::string> folderEntries(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// The mask drops the file type and keeps the permission, setuid, setgid and sticky bits. If stat
// fails, the expectation records it and the zeroed struct yields 0.
mode_t permissionsOf(const fs::path& path) {
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
    return info.st_mode & 07777;
}

// Runs `body` in a forked child and returns its exit code (or 128 + signal). The child reports through the
// code alone, so expectations are checked in the parent.
int runInChild(const std::function<int()>& body) {
    // The child works on a copy of the test's memory and leaves through _exit inside the branch.
    // It therefore never returns into the test body, where the fixture's destructor would run in
    // both processes.
    const pid_t pid = ::fork();
    if (pid == 0) {
        int code = 99;
        try {
            code = body();
        } catch (...) {
            // An exception must not travel up into the test framework's frames in the child, so it
            // becomes a code no expected outcome uses.
            code = 98;
        }
        ::_exit(code);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A child ended by signal 9, for example, gives 137, which cannot be mistaken for one of the
    // small codes below.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Child exit codes of the failing writes below.
constexpr int threwExpectedError = 0;
constexpr int didNotThrow = 1;
constexpr int threwOtherError = 2;
constexpr int cannotDropPrivileges = 3;

// The write counts as correctly refused only if both the error number and the path match; a
// mismatch in either gives threwOtherError. Exceptions of other types pass through and become 98
// in runInChild.
int expectWriteFails(const fs::path& target, const std::string& bytes, int expectedErrno) {
    try {
        platform::writeFileAtomically(target, bytes);
        return didNotThrow;
    } catch (const FileError& error) {
        return error.errorNumber() == expectedErrno && error.path() == target ? threwExpectedError : threwOtherError;
    }
}

// The framework builds a new fixture for each test, so every test starts with a directory of its
// own and can compare the complete listing.
class AtomicWrite : public ::testing::Test {
protected:
    platform::TemporaryDirectory dir_{"pellor-files-test"};
};

TEST_F(AtomicWrite, WritesNewFileAndReplacesExistingWithoutLeavingTemporaries) {
    const fs::path target = dir_.path() / "curve.quad";
    platform::writeFileAtomically(target, "first");
    EXPECT_EQ(platform::readFile(target), "first");

    // The explicit length of 5 keeps the zero byte and what follows it; built from the literal
    // alone, the string would stop after the first letter.
    std::string binary("a\0b\xff\n", 5);
    platform::writeFileAtomically(target, binary);
    EXPECT_EQ(platform::readFile(target), binary);

    platform::writeFileAtomically(target, "");
    EXPECT_EQ(platform::readFile(target), "");
    // Three writes to one name must leave exactly one entry.
    EXPECT_EQ(folderEntries(dir_.path()), std::vector<std::string>{"curve.quad"});
}

TEST_F(AtomicWrite, NewFileGetsDefaultModeLessUmask) {
    struct Case {
        mode_t umask;
        mode_t expected;
    };
    // The default is 0644, not 0666: a umask of 022 removes nothing from it, 077 cuts it to 0600,
    // and 0 still gives 0644.
    for (const Case& c : {Case{022, 0644}, Case{077, 0600}, Case{0, 0644}}) {
        // The umask belongs to the whole process, so it is put back straight after the write,
        // before an expectation is evaluated.
        const mode_t old = ::umask(c.umask);
        // The number prints in decimal, so 022 becomes new-18. Each case needs a name not used
        // before, since an existing file would keep its own mode.
        const fs::path target = dir_.path() / ("new-" + std::to_string(c.umask));
        platform::writeFileAtomically(target, "x");
        ::umask(old);
        EXPECT_EQ(permissionsOf(target), c.expected) << "umask " << std::oct << c.umask;
    }
}

TEST_F(AtomicWrite, ExistingFileKeepsItsMode) {
    // None of these equals the 0644 a new file would get, so a replacement that forgot to carry
    // the mode over would fail in each round.
    for (mode_t mode : {mode_t(0600), mode_t(0755), mode_t(0640)}) {
        const fs::path target = dir_.path() / ("kept-" + std::to_string(mode));
        writeText(target, "old");
        ASSERT_EQ(::chmod(target.c_str(), mode), 0);
        platform::writeFileAtomically(target, "new");
        EXPECT_EQ(readText(target), "new");
        EXPECT_EQ(permissionsOf(target), mode) << std::oct << mode;
    }
}

TEST_F(AtomicWrite, ReadOnlyFolderKeepsOldFileAndRaises) {
    const fs::path folder = dir_.path() / "locked";
    const fs::path target = folder / "settings.json";
    writeText(target, "precious");
    // The child may run as another user, who must be able to pass through the outer directory.
    // Otherwise the refusal would come from there and not from the locked folder.
    ASSERT_EQ(::chmod(dir_.path().c_str(), 0755), 0);
    // Without the write bit no entry can be added to or renamed in the folder, even though the
    // target file itself stays writable.
    ASSERT_EQ(::chmod(folder.c_str(), 0555), 0);

    // Root ignores permission bits: the write then runs in a child that has given up root.
    const bool asRoot = ::geteuid() == 0;
    const int result = runInChild([&] {
        // The group goes first: once the user is no longer root, the process may not change its
        // group.
        if (asRoot && (::setgid(65534) != 0 || ::setuid(65534) != 0)) return cannotDropPrivileges;
        return expectWriteFails(target, "replacement", EACCES);
    });
    ::chmod(folder.c_str(), 0755);
    // By now the folder is writable again, so leaving the test early here does not leave it
    // locked.
    if (result == cannotDropPrivileges) GTEST_SKIP() << "cannot drop root privileges here";

    EXPECT_EQ(result, threwExpectedError);
    EXPECT_EQ(readText(target), "precious");
    EXPECT_EQ(folderEntries(folder), std::vector<std::string>{"settings.json"});
}

TEST_F(AtomicWrite, FailureHalfwayRemovesTemporaryAndKeepsOldFile) {
    // A file-size limit makes the write itself fail after part of the bytes reached the temporary file.
    const fs::path target = dir_.path() / "profile.icc";
    writeText(target, "old profile");
    // Both the limit and the ignored signal stay in the child. SIGXFSZ ends a process by default;
    // when it is ignored, the write returns EFBIG instead and the cleanup code gets to run.
    const int result = runInChild([&] {
        ::signal(SIGXFSZ, SIG_IGN);
        struct rlimit limit {
            4096, 4096
        };
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) return 97;
        // 1 << 20 is 1048576 bytes against a limit of 4096, so the failure comes with data already
        // in the temporary.
        return expectWriteFails(target, std::string(1 << 20, 'x'), EFBIG);
    });
    EXPECT_EQ(result, threwExpectedError);
    EXPECT_EQ(readText(target), "old profile");
    EXPECT_EQ(folderEntries(dir_.path()), std::vector<std::string>{"profile.icc"});
}

TEST_F(AtomicWrite, ErrorsNameTheTargetAndTryVariantReportsFalse) {
    struct Case {
        const char* label;
        fs::path target;
        int expectedErrno;
    };
    // Each obstacle must exist beforehand: a file used as a parent gives ENOTDIR, a folder used as
    // the target gives EISDIR.
    writeText(dir_.path() / "plain-file", "x");
    fs::create_directory(dir_.path() / "a-folder");
    const std::vector<Case> cases{
        {"missing folder", dir_.path() / "missing" / "file.txt", ENOENT},
        {"parent is a file", dir_.path() / "plain-file" / "file.txt", ENOTDIR},
        {"target is a folder", dir_.path() / "a-folder", EISDIR},
    };
    for (const Case& c : cases) {
        try {
            platform::writeFileAtomically(c.target, "bytes");
            ADD_FAILURE() << c.label << ": no error";
        } catch (const FileError& error) {
            EXPECT_EQ(error.errorNumber(), c.expectedErrno) << c.label;
            EXPECT_EQ(error.path(), c.target) << c.label;
            // The message has to carry the path the caller asked for, since the name of a
            // temporary would mean nothing to a user.
            EXPECT_NE(std::string(error.what()).find(c.target.string()), std::string::npos) << error.what();
        }
        // The same three targets through the variant that returns false and lets no exception out.
        EXPECT_FALSE(platform::tryWriteFileAtomically(c.target, "bytes")) << c.label;
    }
    EXPECT_TRUE(fs::is_directory(dir_.path() / "a-folder"));
    // A temporary placed inside the folder instead of beside it would show here.
    EXPECT_TRUE(fs::is_empty(dir_.path() / "a-folder"));
    EXPECT_TRUE(platform::tryWriteFileAtomically(dir_.path() / "ok.txt", "fine"));
    EXPECT_EQ(readText(dir_.path() / "ok.txt"), "fine");
}

using Sibling = platform::TemporarySibling;

TEST_F(AtomicWrite, SiblingIsHiddenBesideTheTargetAndOnlyItsCommitReplacesTheTarget) {
    const fs::path target = dir_.path() / "curve.quad";
    writeText(target, "old");
    ASSERT_EQ(::chmod(target.c_str(), 0640), 0);
    {
        Sibling file(target);
        const std::string name = file.path().filename().string();
        EXPECT_EQ(file.path().parent_path(), dir_.path());
        EXPECT_TRUE(name.starts_with(".curve.quad.")) << name;
        // The prefix .curve.quad. has 12 characters and a six-character suffix follows, so the
        // whole name is 18 long.
        EXPECT_EQ(name.size(), std::string(".curve.quad.").size() + 6) << name;
        file.write("new ");
        file.write("curve");
        // Both writes went to the sibling alone; readers of the target see the old text until the
        // commit.
        EXPECT_EQ(readText(target), "old");
        file.commit();
        // An empty path and a descriptor of -1 mark a finished commit: the object no longer holds
        // a temporary.
        EXPECT_TRUE(file.path().empty());
        EXPECT_EQ(file.descriptor(), -1);
    }
    EXPECT_EQ(readText(target), "new curve");
    // The replacement is a new file, so 0640 must have been carried over from the one it replaced.
    EXPECT_EQ(permissionsOf(target), mode_t(0640));
    EXPECT_EQ(folderEntries(dir_.path()), std::vector<std::string>{"curve.quad"});
}

TEST_F(AtomicWrite, SiblingAbandonedOrRefusedLeavesTheOldFileAndNoTemporary) {
    const fs::path target = dir_.path() / "settings.json";
    writeText(target, "precious");
    try {
        Sibling file(target);
        file.write("half of it");
        // Leaving the block by an exception destroys the sibling without a commit, which must
        // remove the temporary.
        throw std::runtime_error("stopped before the commit");
    } catch (const std::runtime_error&) {
    }
    EXPECT_EQ(readText(target), "precious");
    EXPECT_EQ(folderEntries(dir_.path()), std::vector<std::string>{"settings.json"});

    // A folder takes the target's place after the temporary was made: the rename is refused.
    const fs::path taken = dir_.path() / "taken.json";
    {
        Sibling file(taken);
        file.write("bytes");
        // writeText creates the missing parent, so taken.json becomes a folder with something in
        // it while the sibling is still open.
        writeText(taken / "inside", "kept");
        const auto failure = file.tryCommit();
        ASSERT_TRUE(failure.has_value());
        EXPECT_STREQ(failure->operation, "rename");
        EXPECT_EQ(failure->errorNumber, EISDIR);
        // A refused commit keeps the path, because the temporary still exists and is removed when
        // the object goes out of scope. The listing at the end of the test confirms it.
        EXPECT_FALSE(file.path().empty());
    }
    {
        // The same collision through commit, which throws where tryCommit returns the failure. The
        // error names the target, and its text begins with the step that failed.
        Sibling file(dir_.path() / "later.json");
        fs::create_directory(dir_.path() / "later.json");
        writeText(dir_.path() / "later.json" / "inside", "kept");
        try {
            file.commit();
            ADD_FAILURE() << "a commit over a folder succeeded";
        } catch (const FileError& error) {
            EXPECT_EQ(error.errorNumber(), EISDIR);
            EXPECT_EQ(error.path(), dir_.path() / "later.json");
            EXPECT_TRUE(std::string(error.what()).starts_with("rename failed for ")) << error.what();
        }
    }
    EXPECT_EQ(readText(taken / "inside"), "kept");
    EXPECT_EQ(folderEntries(dir_.path()), (std::vector<std::string>{"later.json", "settings.json", "taken.json"}));
}

TEST_F(AtomicWrite, SiblingsOfOneTargetAtOnceEachCommitWhole) {
    const fs::path target = dir_.path() / "queue.txt";
    {
        Sibling first(target);
        Sibling second(target);
        // Distinct names keep the two writers from sharing one temporary and mixing their bytes.
        EXPECT_NE(first.path(), second.path());
        first.write(std::string(100000, 'a'));
        second.write(std::string(50000, 'b'));
        // The last commit wins, whichever sibling was made first: the target holds 50000 b's, then
        // 100000 a's, with no remainder of the other.
        second.commit();
        EXPECT_EQ(readText(target), std::string(50000, 'b'));
        first.commit();
        EXPECT_EQ(readText(target), std::string(100000, 'a'));
    }
    EXPECT_EQ(folderEntries(dir_.path()), std::vector<std::string>{"queue.txt"});

    // Writers on threads of their own: whatever the order, the target is always one writer's bytes whole.
    std::vector<std::thread> writers;
    for (char letter : std::string("cdefgh")) {
        writers.emplace_back([&target, letter] {
            for (int round = 0; round < 20; ++round)
                platform::writeFileAtomically(target, std::string(20000 + round, letter));
        });
    }
    for (std::thread& writer : writers) writer.join();
    const std::string last = readText(target);
    // Each thread writes lengths from 20000 to 20019 in rising order, so the final write of all,
    // whoever makes it, is some thread's last round: 20000 + 19 = 20019 bytes.
    ASSERT_EQ(last.size(), 20019u);
    // A single repeated letter proves that the content came from one writer.
    EXPECT_EQ(last.find_first_not_of(last.front()), std::string::npos);
    EXPECT_EQ(folderEntries(dir_.path()), std::vector<std::string>{"queue.txt"});
}

TEST_F(AtomicWrite, SiblingCopiesAFileAndAPrivateOneTakesTheModeItsCallerGives) {
    const fs::path source = dir_.path() / "source.pcp";
    std::string bytes;
    // Since 7 and 256 share no factor, the pattern runs through all 256 byte values before it
    // repeats, zero and newline included.
    for (int i = 0; i < 300000; ++i) bytes += static_cast<char>(i * 7);
    writeText(source, bytes);
    const fs::path target = dir_.path() / "copy.pcp";
    writeText(target, "old");
    {
        Sibling file(target, Sibling::Permissions::setByCaller);
        // With setByCaller the temporary starts at 0600, readable by its owner alone while it is
        // being filled.
        EXPECT_EQ(permissionsOf(file.path()), mode_t(0600));
        file.copyFrom(source);
        // fchmod is not subject to the umask, so 0664 arrives exactly, and the commit must leave
        // it alone instead of taking over the old target's mode.
        ASSERT_EQ(::fchmod(file.descriptor(), 0664), 0);
        file.commit(Sibling::Durability::unsynced);
    }
    EXPECT_EQ(readText(target), bytes);
    EXPECT_EQ(permissionsOf(target), mode_t(0664));

    // A source that cannot be copied is named, without waiting on a pipe; nothing is left of the copy.
    const fs::path pipe = dir_.path() / "pipe";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    // The pipe has no writer, so an ordinary blocking open for reading would hang here. It must be
    // refused with EINVAL.
    for (const auto& [unreadable, expectedErrno] :
         {std::pair{dir_.path() / "absent.pcp", ENOENT}, std::pair{dir_.path(), EISDIR}, std::pair{pipe, EINVAL}}) {
        try {
            Sibling file(target);
            file.copyFrom(unreadable);
            ADD_FAILURE() << unreadable << " was copied";
        } catch (const FileError& error) {
            EXPECT_EQ(error.errorNumber(), expectedErrno) << unreadable;
            // The error names the source and not the target, since the source is what the caller
            // has to look at.
            EXPECT_EQ(error.path(), unreadable);
            EXPECT_TRUE(std::string(error.what()).starts_with("copy failed for ")) << error.what();
        }
    }
    EXPECT_EQ(readText(target), bytes);
    EXPECT_EQ(folderEntries(dir_.path()), (std::vector<std::string>{"copy.pcp", "pipe", "source.pcp"}));
}

TEST(ReadFile, ReadsBytesAndRaisesForMissingFileAndFolder) {
    platform::TemporaryDirectory dir("pellor-read-test");
    std::string big(300000, '\0');
    for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 7);
    writeText(dir.path() / "big.bin", big);
    EXPECT_EQ(platform::readFile(dir.path() / "big.bin"), big);

    try {
        platform::readFile(dir.path());
        ADD_FAILURE() << "reading a folder succeeded";
    } catch (const FileError& error) {
        EXPECT_EQ(error.errorNumber(), EISDIR);
        // The text tells the failing step apart: a folder is reported as a failed read, the
        // missing file below as a failed open.
        EXPECT_EQ(std::string(error.what()), "read failed for " + dir.path().string() + ": Is a directory");
    }
    try {
        platform::readFile(dir.path() / "absent.txt");
        ADD_FAILURE() << "reading a missing file succeeded";
    } catch (const FileError& error) {
        EXPECT_EQ(error.errorNumber(), ENOENT);
        EXPECT_EQ(error.path(), dir.path() / "absent.txt");
        EXPECT_EQ(std::string(error.what()),
                  "open failed for " + (dir.path() / "absent.txt").string() + ": No such file or directory");
    }
}

TEST(ReadFile, RefusesSpecialAndOversizedFilesWithoutReadingThem) {
    platform::TemporaryDirectory dir("pellor-read-test");
    const auto fifo = dir.path() / "pipe";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // A sparse file of 3 GB: reading it whole would take the memory.
    const auto sparse = dir.path() / "sparse.bin";
    {
        const int fd = ::open(sparse.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ASSERT_GE(fd, 0);
        // The shift is done in off_t, as 3 << 30 is 3221225472 and does not fit a 32-bit int. The
        // size exceeds both the 1 GB and the 64 MB cap while hardly using disk space.
        ASSERT_EQ(::ftruncate(fd, off_t{3} << 30), 0);
        ::close(fd);
    }
    // Its 2048 bytes are tried against a limit of 1024, which refuses them, and later against
    // 2048, which does not: the limit is inclusive.
    writeText(dir.path() / "small.txt", std::string(2048, 'x'));
    struct Case {
        std::filesystem::path path;
        std::uintmax_t limit;
        int errorNumber;
        std::string reason;
    };
    // The sparse file appears twice to show that the message quotes the limit passed in, not the
    // size of the file. Small limits are written in bytes, larger ones in MB or GB.
    const Case cases[] = {
        {fifo, platform::maximumFileBytes, EINVAL, "it is a pipe (FIFO), not a file"},
        {"/dev/zero", platform::maximumFileBytes, EINVAL, "it is a character device, not a file"},
        {"/dev/null", platform::maximumFileBytes, EINVAL, "it is a character device, not a file"},
        {sparse, platform::maximumImageBytes, EFBIG, "the file is larger than the 1 GB this kind of file may have"},
        {sparse, platform::maximumDocumentBytes, EFBIG,
         "the file is larger than the 64 MB this kind of file may have"},
        {dir.path() / "small.txt", 1024, EFBIG, "the file is larger than the 1024 bytes this kind of file may have"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path.string());
        try {
            platform::readFile(c.path, c.limit);
            ADD_FAILURE() << "read succeeded";
        } catch (const FileError& error) {
            EXPECT_EQ(error.errorNumber(), c.errorNumber);
            EXPECT_EQ(error.path(), c.path);
            EXPECT_EQ(std::string(error.what()), "read failed for " + c.path.string() + ": " + c.reason);
        }
        // The quiet form refuses the same files without waiting or throwing.
        EXPECT_FALSE(platform::readFileBytes(c.path, c.limit).has_value());
    }
    // At the cap is still fine.
    EXPECT_EQ(platform::readFile(dir.path() / "small.txt", 2048).size(), 2048u);
    EXPECT_EQ(platform::readFileBytes(dir.path() / "small.txt", 2048), std::string(2048, 'x'));
}

TEST(OpenRegularFile, GivesABlockingDescriptorForAFileAndRefusesEverythingElseAtOnce) {
    platform::TemporaryDirectory dir("pellor-open-test");
    writeText(dir.path() / "wedge.ti3", "CTI3\n");
    std::uintmax_t size = 0;
    const int fd = platform::openRegularFile(dir.path() / "wedge.ti3", &size);
    ASSERT_GE(fd, 0);
    // Four letters and digits plus the newline make 5; the size is handed back along with the
    // descriptor.
    EXPECT_EQ(size, 5u);
    EXPECT_EQ(::fcntl(fd, F_GETFL) & O_NONBLOCK, 0);  // readers may wait for a slow disk, as for any file
    // Close-on-exec keeps the descriptor from being inherited by a program started later.
    EXPECT_NE(::fcntl(fd, F_GETFD) & FD_CLOEXEC, 0);
    ::close(fd);

    // A FIFO named like a measurement file: a plain open would wait for a writer that never comes.
    const auto fifo = dir.path() / "pipe.ti3";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    struct Case {
        std::filesystem::path path;
        int errorNumber;
        std::string reason;
    };
    const Case cases[] = {
        {fifo, EINVAL, "it is a pipe (FIFO), not a file"},
        {"/dev/zero", EINVAL, "it is a character device, not a file"},
        {dir.path(), EISDIR, "Is a directory"},
        {dir.path() / "missing.ti3", ENOENT, "No such file or directory"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path.string());
        try {
            ::close(platform::openRegularFile(c.path));
            ADD_FAILURE() << "opened";
        } catch (const FileError& error) {
            EXPECT_EQ(error.errorNumber(), c.errorNumber);
            EXPECT_EQ(error.path(), c.path);
            // reason() is the part after the path: own wording for pipes and devices, the system's
            // text for a folder or a missing file.
            EXPECT_EQ(error.reason(), c.reason);
            EXPECT_NE(std::string(error.what()).find(c.path.string() + ": " + c.reason), std::string::npos);
        }
    }
}

TEST(ReadFile, QuietFormKeepsTheDocumentCapAndTellsEmptyFromMissing) {
    platform::TemporaryDirectory dir("pellor-read-test");
    const auto justOver = dir.path() / "over.bin";
    {
        const int fd = ::open(justOver.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ASSERT_GE(fd, 0);
        // One byte past the cap, made by extending an empty file. The calls below pass no limit,
        // so this checks the default one.
        ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(platform::maximumDocumentBytes + 1)), 0);
        ::close(fd);
    }
    writeText(dir.path() / "empty.icc", "");
    EXPECT_FALSE(platform::readFileBytes(justOver).has_value());
    EXPECT_FALSE(platform::readFileBytes(dir.path() / "absent.icc").has_value());
    EXPECT_FALSE(platform::readFileBytes(dir.path()).has_value());
    // An empty file gives an optional that holds an empty string, so callers must test has_value()
    // and not the length to detect failure.
    EXPECT_EQ(platform::readFileBytes(dir.path() / "empty.icc"), std::string());
}

TEST(RenameNoReplace, MovesWhenFreeAndRefusesExistingTargetLeavingBoth) {
    platform::TemporaryDirectory dir("pellor-rename-test");
    const fs::path from = dir.path() / "from.txt";
    const fs::path to = dir.path() / "to.txt";
    writeText(from, "from");
    writeText(to, "to");
    try {
        platform::renameNoReplace(from, to);
        ADD_FAILURE() << "rename over an existing file succeeded";
    } catch (const FileError& error) {
        EXPECT_EQ(error.errorNumber(), EEXIST);
        // A taken destination is blamed on the destination, whereas the missing source further
        // down is blamed on the source.
        EXPECT_EQ(error.path(), to);
    }
    EXPECT_EQ(readText(from), "from");
    EXPECT_EQ(readText(to), "to");

    const fs::path free = dir.path() / "free.txt";
    platform::renameNoReplace(from, free);
    EXPECT_FALSE(fs::exists(from));
    EXPECT_EQ(readText(free), "from");

    try {
        platform::renameNoReplace(dir.path() / "gone.txt", dir.path() / "elsewhere.txt");
        ADD_FAILURE() << "renaming a missing file succeeded";
    } catch (const FileError& error) {
        EXPECT_EQ(error.errorNumber(), ENOENT);
        EXPECT_EQ(error.path(), dir.path() / "gone.txt");
    }
}

TEST(CreateDirectories, CreatesParentsAndNamesAFileInTheWay) {
    platform::TemporaryDirectory dir("pellor-mkdir-test");
    const fs::path nested = dir.path() / "a" / "b" / "c";
    platform::createDirectories(nested);
    EXPECT_TRUE(fs::is_directory(nested));
    platform::createDirectories(nested);  // exists already: fine
    // The trailing slash leaves an empty last component, which must not count as a folder of its
    // own or as an error.
    platform::createDirectories(dir.path() / "d" / "e/");
    EXPECT_TRUE(fs::is_directory(dir.path() / "d" / "e"));

    writeText(dir.path() / "a" / "blocker", "x");
    // The file stands in the way once as the last component and once as a parent. Both give
    // ENOTDIR and name the file itself, even when the path wanted lies two levels deeper.
    for (const fs::path& wanted : {dir.path() / "a" / "blocker", dir.path() / "a" / "blocker" / "deeper" / "x"}) {
        try {
            platform::createDirectories(wanted);
            ADD_FAILURE() << "created " << wanted;
        } catch (const FileError& error) {
            EXPECT_EQ(error.errorNumber(), ENOTDIR) << wanted;
            EXPECT_EQ(error.path(), dir.path() / "a" / "blocker") << wanted;
        }
    }
}

TEST(TemporaryDirectory, IsCreatedUnderTmpdirAndRemovedWithLockedContents) {
    platform::TemporaryDirectory outer("pellor-tmpdir-test");
    // Set after the outer directory exists, so that directories made from here on land inside it.
    testing_support::ScopedEnv env("TMPDIR", outer.path().string());
    fs::path inner;
    {
        platform::TemporaryDirectory dir("sample");
        inner = dir.path();
        EXPECT_EQ(inner.parent_path(), outer.path());
        EXPECT_EQ(inner.filename().string().rfind("sample.", 0), 0u) << inner;
        EXPECT_TRUE(fs::is_directory(inner));
        writeText(inner / "sub" / "deep" / "file.txt", "x");
        ASSERT_EQ(::chmod((inner / "sub" / "deep").c_str(), 0500), 0);
        // The inner folder is locked first, because nothing below sub can be reached once its mode
        // is 0000. Removal has to restore access on the way down, as 0500 forbids deleting entries
        // and 0000 forbids even listing them.
        ASSERT_EQ(::chmod((inner / "sub").c_str(), 0000), 0);
    }
    EXPECT_FALSE(fs::exists(inner));

    platform::TemporaryDirectory second("sample");
    // The same prefix gives a different name, even though the first directory is already gone.
    EXPECT_NE(second.path(), inner);
}

}  // namespace
