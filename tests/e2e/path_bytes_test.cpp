// An installation under a directory whose name is not UTF-8 (the bytes "caf\xe9"), used as the
// real program and its tools use it: every file is read and written under those very bytes,
// and a message shows them as \xNN. Run with the bytes themselves (QProcess takes only text).

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

// Makes a sample installation in a directory whose name holds the byte 0xE9, starts the programs
// on it as child processes, and checks their exit status, output and files. The fixture also
// copies the installation to a plain ASCII name, so a test can demand the same output from both
// instead of holding a fixed text. Arguments and environment go through run(), which hands them to
// the child as raw bytes and gathers what it printed. Files are named with the single raw byte,
// while messages are expected to show four printable characters, a backslash and "xe9".
extern char** environ;

namespace {

namespace fs = std::filesystem;

// The status stays -1 unless the child was started and exited by itself, so a failed start or a
// death by signal can never pass for exit code 0 or 1.
struct Outcome {
    int status = -1;
    std::string out;
    std::string err;
};

// Runs `program` with these arguments and the environment plus `extra` (NAME=VALUE bytes).
Outcome run(const char* program, std::vector<std::string> args,
            const std::vector<std::string>& extra, const std::string& cwd = {})
{
    // The program becomes argv[0]. The vector is this function's own copy, and the pointers below
    // are taken only after this insertion, because inserting may move the strings.
    args.insert(args.begin(), program);
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> env;
    // VANTREL_ variables of the calling shell are left out, so a developer's own installation
    // cannot steer the child; a test passes the ones it wants in `extra`.
    for (char** e = environ; *e; ++e)
        if (std::strncmp(*e, "VANTREL_", 8) != 0)
            env.emplace_back(*e);
    env.insert(env.end(), extra.begin(), extra.end());
    env.emplace_back("QT_QPA_PLATFORM=offscreen");
    // The pointers are collected once the environment is complete. A later push to env could
    // reallocate it and leave them dangling.
    std::vector<char*> envp;
    for (std::string& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);

    int outPipe[2];
    int errPipe[2];
    if (pipe(outPipe) != 0 || pipe(errPipe) != 0)
        return {};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (!cwd.empty())
        posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
    // The file actions run in the child in the order they were added, so the change of directory
    // comes first. With /dev/null as standard input, a program that reads it gets end of file
    // instead of waiting for a terminal.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, outPipe[1], 1);
    posix_spawn_file_actions_adddup2(&actions, errPipe[1], 2);
    posix_spawn_file_actions_addclose(&actions, outPipe[0]);
    posix_spawn_file_actions_addclose(&actions, errPipe[0]);
    pid_t pid = 0;
    // posix_spawn takes a path and does not search PATH. It returns an error number rather than
    // setting errno, and 0 means that pid is valid.
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    // The parent has to give up its write ends: while it held one, the read below would never see
    // end of file and the loop would not finish. After a failed start, this is also what makes
    // both pipes end at once.
    close(outPipe[1]);
    close(errPipe[1]);
    Outcome r;
    // Both pipes are watched together. Reading one to its end first could block for good if the
    // child filled the other and waited for room in it.
    pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
    std::string* into[2] = {&r.out, &r.err};
    for (int open = 2; open > 0;) {
        if (poll(fds, 2, -1) < 0 && errno != EINTR)
            break;
        for (int i = 0; i < 2; ++i) {
            // A finished pipe has fd -1, which poll ignores. Testing for any event, not just
            // POLLIN, lets a bare hang-up through to the read that notices the end.
            if (fds[i].fd < 0 || fds[i].revents == 0)
                continue;
            char buffer[65536];
            const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
            if (n > 0) {
                into[i]->append(buffer, static_cast<std::size_t>(n));
            } else {
                // End of file (0) and a read error (-1) both finish this pipe; the loop ends when
                // the count of open ones reaches 0.
                close(fds[i].fd);
                fds[i].fd = -1;
                --open;
            }
        }
    }
    int status = 0;
    // The child is waited for only after its output has been drained, so it cannot be stuck on a
    // full pipe. The first test keeps waitpid away from a pid that was never set.
    if (spawned == 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status))
        r.status = WEXITSTATUS(status);
    return r;
}

// A file that cannot be opened gives an empty string, so a check on its first bytes fails with the
// other text shown.
std::string fileText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Directory order is unspecified, hence the sort. std::string compares chars as unsigned values,
// so "cafe" (0x65) comes before "caf\xe9" (0xE9), and the expected lists are written in that
// order.
std::vector<std::string> namesIn(const std::string& dir)
{
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// A sample installation in BASE/caf\xe9, and the same files in BASE/cafe to compare with.
class NotUtf8Home : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        // encodeName turns Qt's text back into file name bytes. The odd byte is appended to those
        // and never passes through a QString, which could not hold it unchanged.
        base = QFile::encodeName(m_dir.path()).toStdString();
        home = base + "/caf\xe9";
        shown = base + "/caf\\xe9";
        const Outcome made = run(VANTREL_SAMPLE_HOST, {home}, {});
        ASSERT_EQ(made.status, 0) << made.err;
        twin = base + "/cafe";
        // The copy is made after the sample has been written, so both homes hold the same contents
        // and differ only in their path.
        fs::copy(home, twin, fs::copy_options::recursive);
    }
    // Qt's removal would look for other bytes.
    void TearDown() override { fs::remove_all(base); }

    // The child starts in `base`, so a relative file name lands beside the two homes, where
    // namesIn(base) would show it.
    Outcome vantrelIn(const std::string& installation, std::vector<std::string> args) const
    {
        return run(VANTREL_PROGRAM, std::move(args), {"VANTREL_HOME=" + installation}, base);
    }

    QTemporaryDir m_dir;
    std::string base;
    std::string home;
    std::string shown; // the home as a message shows it
    std::string twin;
};

TEST_F(NotUtf8Home, ListsTheSameAgendaAsUnderAUtf8Name)
{
    for (const char* format : {"rows", "tsv", "json"}) {
        SCOPED_TRACE(format);
        const Outcome there = vantrelIn(home, {"--list", "--days", "30", "--format", format});
        const Outcome plain = vantrelIn(twin, {"--list", "--days", "30", "--format", format});
        ASSERT_EQ(there.status, 0) << there.err;
        EXPECT_EQ(there.err, "");
        // More than three lines must come out; otherwise two equally empty lists would satisfy the
        // comparison below.
        EXPECT_GT(std::count(there.out.begin(), there.out.end(), '\n'), 3) << there.out;
        EXPECT_EQ(there.out, plain.out);
    }
}

TEST_F(NotUtf8Home, WritesAPdfUnderTheExactBytesOfItsName)
{
    // A relative name and an absolute one, both with a byte that is not UTF-8.
    for (const std::string& name : {std::string("out\xe9.pdf"), home + "/calendar\xe9.pdf"}) {
        SCOPED_TRACE(name);
        const Outcome r = vantrelIn(home, {"--pdf", name, "--days", "30"});
        ASSERT_EQ(r.status, 0) << r.err;
        // Resolves the relative name as the child did, from its working directory.
        const std::string path = name.starts_with('/') ? name : base + "/" + name;
        EXPECT_EQ(fileText(path).substr(0, 5), "%PDF-");
    }
    // Nothing was written under the bytes that Qt would have made of the names.
    EXPECT_EQ(namesIn(base), (std::vector<std::string>{"cafe", "caf\xe9", "out\xe9.pdf"}));
    // EF BF BD is the UTF-8 form of U+FFFD, the character a lossy decoding puts in place of a
    // stray 0xE9.
    EXPECT_FALSE(fs::exists(base + "/out\xef\xbf\xbd.pdf"));
    EXPECT_TRUE(fs::exists(home + "/calendar\xe9.pdf"));
}

TEST_F(NotUtf8Home, TheStartUpPrintRecordsItsDayInTheSettingsFileThere)
{
    const std::string settings = home + "/vantrel.INI";
    {
        // Sets up an installation that prints automatically and last recorded an earlier day, so
        // the first run has a print to do.
        std::ofstream out(settings, std::ios::binary);
        out << "[System]\r\nAutoPrint=TRUE\r\nToday=1/1/20\r\n";
    }
    const Outcome first = vantrelIn(home, {"--startup-print", "--pdf", "day\xe9.pdf"});
    ASSERT_EQ(first.status, 0) << first.err;
    // The name was given relative, yet the message has to show the full path with its byte
    // escaped.
    EXPECT_NE(first.err.find(" to " + base + "/day\\xe9.pdf"), std::string::npos) << first.err;
    EXPECT_EQ(fileText(base + "/day\xe9.pdf").substr(0, 5), "%PDF-");
    const std::string recorded = fileText(settings);
    EXPECT_EQ(recorded.find("Today=1/1/20"), std::string::npos) << recorded;
    EXPECT_NE(recorded.find("TodayDone=TRUE"), std::string::npos) << recorded;
    // The lock and the claim went with the print.
    for (const std::string& name : namesIn(home))
        EXPECT_FALSE(name.starts_with("vantrel.INI.")) << name;

    // Same settings, now with today's print recorded: the run still succeeds but says so and
    // writes no file.
    const Outcome second = vantrelIn(home, {"--startup-print", "--pdf", "again.pdf"});
    EXPECT_EQ(second.status, 0) << second.err;
    EXPECT_EQ(second.err, "vantrel: already printed today\n");
    EXPECT_FALSE(fs::exists(base + "/again.pdf"));
    EXPECT_EQ(namesIn(base), (std::vector<std::string>{"cafe", "caf\xe9", "day\xe9.pdf"}));
}

TEST_F(NotUtf8Home, WhereShowsTheBytesOfEachPath)
{
    const Outcome r = vantrelIn(home, {"--where"});
    ASSERT_EQ(r.status, 0) << r.err;
    for (const std::string& line :
         {"installation directory: " + shown + "\n", "DBENGINE.INI: " + shown + "/DBENGINE.INI\n",
          "PASSWORDS: " + shown + "/PASSWORDS\n",
          "settings: " + shown + "/vantrel.INI (not there)\n", "host tables: " + shown + "/data\n"})
        EXPECT_NE(r.out.find(line), std::string::npos) << line << "\nin\n" << r.out;
}

TEST_F(NotUtf8Home, AProgramThereFindsTheInstallationBesideIt)
{
    const std::string program = home + "/vantrel";
    // With the program copied in, and no VANTREL_HOME or working directory given to the runs, its
    // own location is what leads to the installation.
    fs::copy_file(VANTREL_PROGRAM, program);
    const Outcome where = run(program.c_str(), {"--where"}, {});
    ASSERT_EQ(where.status, 0) << where.err;
    for (const std::string& line :
         {std::string("installation: portable (DBENGINE.INI beside the program)\n"),
          "installation directory: " + shown + "\n",
          "settings: " + shown + "/vantrel.INI (not there)\n"})
        EXPECT_NE(where.out.find(line), std::string::npos) << line << "\nin\n" << where.out;
    const Outcome listed = run(program.c_str(), {"--list", "--days", "30"}, {});
    ASSERT_EQ(listed.status, 0) << listed.err;
    EXPECT_EQ(listed.out, vantrelIn(twin, {"--list", "--days", "30"}).out);
}

TEST_F(NotUtf8Home, ASystemInstallationIsFoundInXdgDirectoriesOfThoseBytes)
{
    const std::string xdg = base + "/xdg\xe9";
    const std::string config = xdg + "/config/vantrel";
    fs::create_directories(config);
    // Only the INI and password files move to the configuration directory. The tables stay in the
    // twin and are reached through the alias written next.
    for (const char* name : {"NETDIR.INI", "PASSWORDS"})
        fs::copy_file(home + "/" + name, config + "/" + name);
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before the program reads it.
    std::ofstream(config + "/DBENGINE.INI", std::ios::binary)
        << "[Aliases]\nMELDB=" << twin << "/data\n";
    const std::vector<std::string> env = {"XDG_CONFIG_HOME=" + xdg + "/config",
                                          "XDG_CONFIG_DIRS=" + xdg + "/etc",
                                          "XDG_CACHE_HOME=" + xdg + "/cache"};
    const Outcome where = run(VANTREL_PROGRAM, {"--where"}, env);
    ASSERT_EQ(where.status, 0) << where.err;
    const std::string root = base + "/xdg\\xe9";
    // The etc directory was never created but still has to be listed as searched. The last entry
    // has no line end, because the path goes on with a part this test leaves open.
    for (const std::string& line :
         {"installation: system (DBENGINE.INI in " + root + "/config/vantrel/)\n",
          "searched: " + root + "/config/vantrel, " + root + "/etc/vantrel, /etc/vantrel\n",
          "settings: " + root + "/config/vantrel/vantrel.INI (not there)\n",
          "private directory: " + root + "/cache/vantrel/priv/"})
        EXPECT_NE(where.out.find(line), std::string::npos) << line << "\nin\n" << where.out;

    const Outcome listed = run(VANTREL_PROGRAM, {"--list", "--days", "30"}, env);
    ASSERT_EQ(listed.status, 0) << listed.err;
    EXPECT_EQ(listed.out, vantrelIn(twin, {"--list", "--days", "30"}).out);
}

TEST_F(NotUtf8Home, AMessageShowsTheBytesOfWhatWasGiven)
{
    // The alias variable points at a missing directory, so the message must escape two bytes: the
    // one in the home and the one in the last name.
    const Outcome gone = run(VANTREL_PROGRAM, {"--list"},
                             {"VANTREL_HOME=" + home, "VANTREL_ALIAS_MELDB=" + home + "/gon\xe9"});
    EXPECT_EQ(gone.status, 1);
    EXPECT_EQ(gone.err,
              "vantrel: Database alias MELDB: directory " + shown + "/gon\\xe9 does not exist\n");

    const Outcome user = vantrelIn(home, {"--list", "--user", "J\xe9"});
    EXPECT_EQ(user.status, 1);
    EXPECT_TRUE(user.err.starts_with("vantrel: unknown user \"J\\xe9\" (")) << user.err;
}

TEST_F(NotUtf8Home, TheWindowOpensOnIt)
{
    const std::string picture = base + "/window.png";
    const Outcome r =
        run(VANTREL_WINDOW_PICTURE, {picture, base + "/details.png"}, {"VANTREL_HOME=" + home});
    EXPECT_EQ(r.status, 0) << r.err;
    // A table that did not open, or a row without its event, would have been named here (Qt's
    // own notes of the offscreen platform may stand beside).
    EXPECT_EQ(r.err.find("window-picture:"), std::string::npos) << r.err;
    // A PNG file starts with the byte 0x89 and then the letters PNG, hence the offset of 1.
    EXPECT_EQ(fileText(picture).substr(1, 3), "PNG");
    EXPECT_EQ(fileText(base + "/details.png").substr(1, 3), "PNG");
    // The start made the private directory in the home, and nothing under other bytes.
    EXPECT_EQ(namesIn(home + "/priv/vantrel").size(), 1u);
    EXPECT_EQ(namesIn(base),
              (std::vector<std::string>{"cafe", "caf\xe9", "details.png", "window.png"}));
}

TEST_F(NotUtf8Home, VantrelDumpReadsATableThere)
{
    // The names are relative to `base`, given as the working directory; the error further down
    // shows such a name as it was typed, not made absolute.
    const Outcome there = run(
        VANTREL_DUMP, {"caf\xe9/data/EVENT.DB", "--password-file", "caf\xe9/PASSWORDS"}, {}, base);
    const Outcome plain =
        run(VANTREL_DUMP, {"cafe/data/EVENT.DB", "--password-file", "cafe/PASSWORDS"}, {}, base);
    ASSERT_EQ(there.status, 0) << there.err;
    EXPECT_TRUE(there.out.starts_with("Recno\t")) << there.out.substr(0, 80);
    EXPECT_EQ(there.out, plain.out);

    const Outcome missing = run(VANTREL_DUMP, {"caf\xe9/NONE.DB"}, {}, base);
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.err, "vantrel-dump: caf\\xe9/NONE.DB: the table does not exist\n");
}

} // namespace
