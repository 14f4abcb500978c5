#include "platform/prefs/prefs.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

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
        dir_ = fs::temp_directory_path() / ("rv-prefs-" + std::to_string(::getpid()) + "-" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        path_ = (dir_ / "nested" / "prefs").string();
    }
    void TearDown() override { fs::remove_all(dir_); }
    std::string read() {
        std::ifstream in(path_, std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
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
        Prefs p(path_);
        p.setInt("Sound_Volume", 1);
        p.setString("PlayerNickName", "line one\nline two \xE2\x9C\x93");
        p.setString("empty", "");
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
    flipped[flipped.find("Bob")] = 'J';
    std::string badCount = good;
    badCount.replace(badCount.find("end 2"), 5, "end 3");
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
        fs::remove(path_ + ".corrupt");
        write(c.text);
        std::vector<std::string> log;
        Prefs p(path_, [&](const std::string& l) { log.push_back(l); });
        EXPECT_EQ(log.size(), 1u) << c.what;
        EXPECT_EQ(p.size(), 0u) << c.what;
        EXPECT_TRUE(fs::exists(path_ + ".corrupt")) << c.what << ": the unreadable file is kept aside";
        p.setInt("after", 1);
        Prefs again(path_);
        EXPECT_EQ(again.getInt("after"), 1) << c.what << ": writing works again";
    }
}

TEST_F(PrefsFile, AnEngineReportsACorruptFileInItsLog) {
    fs::create_directories(fs::path(path_).parent_path());
    write("rollvane-prefs 1\ni 3:abc 12\n");
    EngineConfig cfg;
    cfg.prefsPath = path_;
    Engine e(cfg);
    EXPECT_EQ(e.log().countContaining("unreadable"), 1u);
    EXPECT_EQ(e.prefs().getInt("abc"), 0);
}

TEST_F(PrefsFile, AnUnwritableLocationKeepsValuesInMemory) {
    fs::create_directories(dir_);
    std::ofstream(dir_ / "blocker") << "x";  // a file where the directory should be
    std::vector<std::string> log;
    Prefs p((dir_ / "blocker" / "prefs").string(), [&](const std::string& l) { log.push_back(l); });
    p.setInt("k", 4);
    EXPECT_EQ(p.getInt("k"), 4);
    EXPECT_EQ(p.failedWrites(), 1);
    ASSERT_EQ(log.size(), 1u);
    EXPECT_NE(log[0].find("Could not write"), std::string::npos);
}

}  // namespace
}  // namespace rv
