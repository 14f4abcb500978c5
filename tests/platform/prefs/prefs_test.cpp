/*
 * Drives a key-value store through the troubles a file on disk can have: sudden process death,
 * damage, missing permissions, read-only storage and leftovers of unfinished writes. Most tests
 * build a store on the fixture's path, change it, then build another on the same path or inspect
 * the folder to learn what really reached the disk. The callback given to a store collects its log
 * lines, so the tests can also count its reports. Whatever needs another user, private mounts or a
 * violent end happens in a forked child, which leaves by `_exit` or a signal so that the fixture's
 * teardown runs only in the parent.
 */
#include "platform/prefs/prefs.h"

#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/core/engine.h"

namespace rv {
namespace {

namespace fs = std::filesystem;

class PrefsFile : public ::testing::Test {
  protected:
    void SetUp() override {
        // Process id and test name together keep parallel runs apart. The "nested" folder is
        // deliberately not created here: a store has to make it on its first write, and a test
        // that calls write() before that must create it itself.
        dir_ = fs::temp_directory_path() / ("rv-prefs-" + std::to_string(::getpid()) + "-" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        path_ = (dir_ / "nested" / "prefs").string();
    }
    void TearDown() override { fs::remove_all(dir_); }
    // A file that cannot be opened also reads as "", so compare the result only with text known
    // not to be empty.
    std::string read() {
        std::ifstream in(path_, std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
    // Opening fails silently when the parent folder is missing, and then nothing is written.
    void write(const std::string& s) {
        std::ofstream out(path_, std::ios::binary | std::ios::trunc);
        out << s;
    }
    fs::path dir_;
    std::string path_;
};

TEST(Prefs, AbsentKeysReadZeroAndEmpty) {
    Prefs p;
    EXPECT_EQ(p.getInt("nope"), 0);
    EXPECT_EQ(p.getString("nope"), "");
    EXPECT_FALSE(p.hasKey("nope"));
    p.setString("name", "Ann");
    EXPECT_EQ(p.getInt("name"), 0) << "a string key read as an integer is absent";
    p.setInt("n", -7);
    EXPECT_TRUE(p.hasKey("n"));
    EXPECT_EQ(p.getInt("n"), -7);
    p.deleteAll();
    EXPECT_FALSE(p.hasKey("n"));
    EXPECT_FALSE(p.hasKey("name"));
}

TEST_F(PrefsFile, SurvivesARestartOfTheProcess) {
    // The writer is a separate process that exits without any cleanup.
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // `_exit` skips the destructor of `p`, so what the parent finds must have been written by
        // the set calls themselves.
        Prefs p(path_);
        p.setInt("Sound_Volume", 1);
        p.setString("PlayerNickName", "line one\nline two \xE2\x9C\x93");
        p.setString("empty", "");
        // The magnitude of INT32_MIN does not fit a positive 32-bit integer, which catches a
        // parser that reads the digits first and negates them afterwards.
        p.setInt("min", INT32_MIN);
        ::_exit(0);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));

    std::vector<std::string> log;
    Prefs p(path_, [&](const std::string& l) { log.push_back(l); });
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(p.getInt("Sound_Volume"), 1);
    EXPECT_EQ(p.getString("PlayerNickName"), "line one\nline two \xE2\x9C\x93");
    // getString gives "" for an absent key too; only hasKey can tell that the empty value was
    // stored.
    EXPECT_TRUE(p.hasKey("empty"));
    EXPECT_EQ(p.getInt("min"), INT32_MIN);
    // No temporary files are left beside it.
    int files = 0;
    for (auto& f : fs::directory_iterator(fs::path(path_).parent_path()))
        files += f.is_regular_file();
    EXPECT_EQ(files, 1);
}

TEST_F(PrefsFile, CorruptFilesAreReportedOnceAndReadAsEmpty) {
    {
        Prefs p(path_);
        p.setInt("GDPR", 3);
        p.setString("PlayerNickName", "Bob");
    }
    const std::string good = read();
    struct Case {
        const char* what;
        std::string text;
    };
    std::string flipped = good;
    // "Bob" becomes "Job": lengths and counts still fit, so only a check over the content can
    // notice it.
    flipped[flipped.find("Bob")] = 'J';
    std::string badCount = good;
    // Two keys were stored, so the intact file says "end 2". If that text were absent, replace()
    // would throw on the npos position instead of leaving an undamaged case.
    badCount.replace(badCount.find("end 2"), 5, "end 3");
    // The garbage case passes its length, 3 odd bytes plus 7 letters, because the leading zero
    // byte would otherwise end the string at once. The huge length does not fit in 32 bits and far
    // exceeds the file.
    const Case cases[] = {
        {"truncated", good.substr(0, good.size() / 2)},
        {"no end marker", good.substr(0, good.find("end "))},
        {"changed byte", flipped},
        {"wrong count", badCount},
        {"garbage", std::string("\x00\xff\x13garbage", 10)},
        {"empty file", ""},
        {"huge length", "rollvane-prefs 1\ns 99999999999:k 1:v\nend 1 00000000\n"},
    };
    for (const Case& c : cases) {
        // Removes the copy set aside in the previous round, so the existence check below speaks
        // for this case alone.
        fs::remove(path_ + ".corrupt");
        write(c.text);
        std::vector<std::string> log;
        Prefs p(path_, [&](const std::string& l) { log.push_back(l); });
        EXPECT_EQ(log.size(), 1u) << c.what;
        EXPECT_EQ(p.size(), 0u) << c.what;
        EXPECT_TRUE(fs::exists(path_ + ".corrupt")) << c.what << ": the unreadable file is kept aside";
        p.setInt("after", 1);
        // Opened while `p` is still alive, so the value must be on disk as soon as setInt returns.
        Prefs again(path_);
        EXPECT_EQ(again.getInt("after"), 1) << c.what << ": writing works again";
    }
}

TEST_F(PrefsFile, AnEngineReportsACorruptFileInItsLog) {
    fs::create_directories(fs::path(path_).parent_path());
    // The entry itself is well formed, with a key of 3 letters and the value 12, but no end line
    // follows. The value must therefore read as 0 below, not as 12.
    write("rollvane-prefs 1\ni 3:abc 12\n");
    EngineConfig cfg;
    cfg.prefsPath = path_;
    Engine e(cfg);
    EXPECT_EQ(e.log().countContaining("unreadable"), 1u);
    EXPECT_EQ(e.prefs().getInt("abc"), 0);
}

TEST_F(PrefsFile, AnUnwritableLocationKeepsValuesInMemory) {
    fs::create_directories(dir_);
    // A regular file in the path's way stops root as well, which file modes would not.
    std::ofstream(dir_ / "blocker") << "x";  // a file where the directory should be
    std::vector<std::string> log;
    Prefs p((dir_ / "blocker" / "prefs").string(), [&](const std::string& l) { log.push_back(l); });
    p.setInt("k", 4);
    EXPECT_EQ(p.getInt("k"), 4);
    EXPECT_EQ(p.failedWrites(), 1);
    // The single line comes from the failed write; loading from this impossible path reports
    // nothing.
    ASSERT_EQ(log.size(), 1u);
    EXPECT_NE(log[0].find("Could not write"), std::string::npos);
}

// Runs `body` in a child process and expects it to pass; a test's checks inside count there. The
// child must not return into the test runner.
template <class Body>
void inChild(Body body) {
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // Failures recorded in the child stay in its own memory, so the exit status carries them to
    // the parent. An ASSERT that fails inside `body` only returns from the lambda and still
    // reaches the `_exit`.
    if (child == 0) {
        body();
        ::_exit(::testing::Test::HasFailure() ? 1 : 0);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the child's checks failed (see above)";
}

// An unprivileged user's view of files: root ignores file modes, so a root test runs as nobody.
bool dropToUnprivileged() {
    if (::geteuid() != 0) return true;
    // The group goes first, since after giving up root's user id the process may no longer change
    // it. There is no way back, so call this only in a child.
    return ::setgid(65534) == 0 && ::setuid(65534) == 0;
}

std::vector<std::string> filesIn(const fs::path& dir) {
    std::vector<std::string> out;
    for (auto& f : fs::directory_iterator(dir))
        out.push_back(f.path().filename().string());
    // Directory iteration has no defined order; sorting lets callers compare whole lists.
    std::sort(out.begin(), out.end());
    return out;
}

TEST_F(PrefsFile, AFileThatCannotBeReadIsNeverReplaced) {
    {
        Prefs p(path_);
        p.setString("PlayerNickName", "Ann");
        p.setInt("SelectedAvatar", 7);
    }
    const std::string stored = read();
    const fs::path dir = fs::path(path_).parent_path();
    // Taking the modes away works only for an ordinary user. A root run relies on the mode the
    // store gave the file to shut out the child, which becomes another user.
    if (::geteuid() != 0) fs::permissions(path_, fs::perms::none);
    inChild([&] {
        ASSERT_TRUE(dropToUnprivileged());
        std::vector<std::string> log;
        Prefs p(path_, [&](const std::string& l) { log.push_back(l); });
        ASSERT_EQ(log.size(), 1u);
        EXPECT_NE(log[0].find("Permission denied"), std::string::npos) << log[0];
        EXPECT_TRUE(p.writesHeld());
        EXPECT_FALSE(p.hasKey("PlayerNickName")) << "runs on defaults";
        p.setString("PlayerNickName", "Someone else");  // a first-run default, say
        p.setInt("Sound_Volume", 1);
        EXPECT_EQ(p.getString("PlayerNickName"), "Someone else") << "the values live in memory";
        EXPECT_FALSE(p.flush());
        EXPECT_EQ(log.size(), 1u) << "held writes are not reported again";
    });
    // The owner needs the read permission back before read() can compare the content.
    fs::permissions(path_, fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(read(), stored) << "the unreadable file is untouched";
    EXPECT_EQ(filesIn(dir), std::vector<std::string>{"prefs"}) << "no copy, no temporary file";
}

TEST_F(PrefsFile, HeldWritesGoThroughOnceTheFileCanBeReadAgain) {
    // A directory where the file should be: opening it for reading fails for every user.
    fs::create_directories(path_);
    std::vector<std::string> log;
    Prefs p(path_, [&](const std::string& l) { log.push_back(l); });
    ASSERT_EQ(log.size(), 1u);
    EXPECT_NE(log[0].find("Is a directory"), std::string::npos) << log[0];
    // Zero is also what an absent key reads as, hence the hasKey check at the end.
    p.setInt("Sound_Volume", 0);
    p.setString("PlayerNickName", "Default");
    EXPECT_TRUE(fs::is_directory(path_)) << "nothing is written in its place";

    // The stored file comes back (storage mounted again, say).
    fs::remove(path_);
    {
        Prefs other(path_);
        other.setString("PlayerNickName", "Ann");
        other.setInt("Selected_Ball", 3);
    }
    // The flush reads the file again and merges before writing. Memory holds Sound_Volume 0 and
    // the name "Default", the file holds "Ann" and Selected_Ball 3; the result is "Ann", 3 and
    // Sound_Volume 0.
    EXPECT_TRUE(p.flush());
    EXPECT_FALSE(p.writesHeld());
    EXPECT_EQ(p.getString("PlayerNickName"), "Ann") << "the stored value wins";
    EXPECT_EQ(p.getInt("Selected_Ball"), 3);
    Prefs again(path_);
    EXPECT_EQ(again.getString("PlayerNickName"), "Ann");
    EXPECT_EQ(again.getInt("Selected_Ball"), 3);
    EXPECT_TRUE(again.hasKey("Sound_Volume")) << "this run's new key is kept";
}

TEST_F(PrefsFile, WriteErrorsNameTheirRealCause) {
    {
        Prefs p(path_);
        p.setInt("GDPR", 3);
    }
    const fs::path dir = fs::path(path_).parent_path();
    // Everyone may read the file, so loading succeeds for the child's user too and only the write
    // can fail.
    fs::permissions(path_, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                               fs::perms::others_read);
    struct Case {
        const char* what;
        std::string prefsPath;
        const char* cause;
    };
    // As nobody: the folder belongs to root (mode 755), so no temporary file can be made in it.
    // Read-only: the folder is bound read-only in a mount namespace of the child's own.
    const Case cases[] = {
        {"folder not writable", path_, "Permission denied"},
        {"read-only file system", path_, "Read-only file system"},
        {"read-only, folder missing", (dir / "sub" / "prefs").string(), "Read-only file system"},
    };
    for (const Case& c : cases) {
        const bool readOnly = std::string(c.cause) == "Read-only file system";
        // An ordinary user owns the folder and has to lose the write permission on it; a root run
        // changes the child's user instead.
        if (!readOnly && ::geteuid() != 0)
            fs::permissions(dir, fs::perms::owner_read | fs::perms::owner_exec);
        inChild([&] {
            if (readOnly) {
                // The first call needs privileges. The second adds a user namespace, in which an
                // ordinary process gains the right to mount.
                if (::unshare(CLONE_NEWNS) != 0 && ::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) {
                    ADD_FAILURE() << c.what << ": no mount namespace (" << std::strerror(errno) << ")";
                    return;
                }
                // Private propagation keeps the mounts below from spreading to the rest of the
                // system.
                ASSERT_EQ(::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr), 0);
                ASSERT_EQ(::mount(dir.c_str(), dir.c_str(), nullptr, MS_BIND, nullptr), 0);
                // Linux ignores the read-only flag on the first bind, so it takes a second,
                // remounting call.
                ASSERT_EQ(::mount(nullptr, dir.c_str(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr),
                          0);
            } else {
                ASSERT_TRUE(dropToUnprivileged());
            }
            std::vector<std::string> log;
            Prefs p(c.prefsPath, [&](const std::string& l) { log.push_back(l); });
            p.setInt("Sound_Volume", 1);
            EXPECT_EQ(p.getInt("Sound_Volume"), 1) << c.what;
            EXPECT_EQ(p.failedWrites(), 1) << c.what;
            ASSERT_EQ(log.size(), 1u) << c.what;
            EXPECT_NE(log[0].find(c.cause), std::string::npos) << c.what << ": " << log[0];
        });
        // Back to mode 755, so the next case starts alike and TearDown can delete the folder. The
        // listing that follows includes directories, so it also shows that "sub" was not created.
        fs::permissions(dir, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                 fs::perms::others_read | fs::perms::others_exec);
        EXPECT_EQ(filesIn(dir), std::vector<std::string>{"prefs"}) << c.what;
    }
}

TEST_F(PrefsFile, TemporaryFilesOfACrashedWriteAreRemovedAtTheNextStart) {
    // Writers killed at random points of their writes, as a phone kills a game in the background.
    // One write has finished before them, whatever the speed of the machine (an emulator may not
    // finish any inside the kill times).
    Prefs(path_).setString("PlayerNickName", std::string(20000, 'z'));
    // The delays grow from 2000 to 9700 microseconds, so the kills land at different stages of a
    // write.
    for (int run = 0; run < 12; ++run) {
        pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            Prefs p(path_);
            // Each value is 20000 copies of one letter, so the length check below holds whichever
            // write finished last. The loop has no exit; only the kill ends this child.
            for (int i = 0;; ++i)
                p.setString("PlayerNickName", std::string(20000, static_cast<char>('a' + i % 26)));
        }
        ::usleep(static_cast<useconds_t>(2000 + run * 700));
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);
    }
    const fs::path dir = fs::path(path_).parent_path();
    pid_t gone = ::fork();  // a writer that has certainly ended
    ASSERT_GE(gone, 0);
    if (gone == 0) ::_exit(0);
    ::waitpid(gone, nullptr, 0);
    std::ofstream(dir / ("prefs.tmp." + std::to_string(gone))) << "half a write";
    std::ofstream(dir / "prefs.tmp.notapid") << "x";  // not a writer's: left alone
    // A live writer's file (this process's parent stands in for it) is left too.
    const std::string live = "prefs.tmp." + std::to_string(::getppid());
    std::ofstream(dir / live) << "x";

    std::vector<std::string> log;
    Prefs p(path_, [&](const std::string& l) { log.push_back(l); });
    EXPECT_EQ(p.getString("PlayerNickName").size(), 20000u) << "the last finished write is there";
    std::vector<std::string> want{"prefs", live, "prefs.tmp.notapid"};
    std::sort(want.begin(), want.end());
    EXPECT_EQ(filesIn(dir), want);
    // One line covers the cleanup, however many files were removed.
    ASSERT_EQ(log.size(), 1u);
    EXPECT_NE(log[0].find("temporary"), std::string::npos) << log[0];
}

}  // namespace
}  // namespace rv
