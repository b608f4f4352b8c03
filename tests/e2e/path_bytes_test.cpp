// File names from the environment and the command line whose bytes are not UTF-8: the program
// says which one and shows its real bytes, rather than using other bytes and reporting that the
// file does not exist. Run with the bytes themselves (QProcess takes only text).

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

struct Outcome {
    int status = -1;
    std::string err;
};

// Runs the program with these arguments and the environment plus `extra` (NAME=VALUE bytes).
Outcome run(std::vector<std::string> args, const std::vector<std::string>& extra)
{
    args.insert(args.begin(), VANTREL_PROGRAM);
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e)
        if (std::strncmp(*e, "VANTREL_", 8) != 0)
            env.emplace_back(*e);
    env.insert(env.end(), extra.begin(), extra.end());
    env.emplace_back("QT_QPA_PLATFORM=offscreen");
    std::vector<char*> envp;
    for (std::string& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);

    int pipeFds[2];
    if (pipe(pipeFds) != 0)
        return {};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 2);
    posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    close(pipeFds[1]);
    Outcome r;
    char buffer[4096];
    for (ssize_t n; (n = read(pipeFds[0], buffer, sizeof buffer)) > 0;)
        r.err.append(buffer, static_cast<std::size_t>(n));
    close(pipeFds[0]);
    int status = 0;
    if (spawned == 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status))
        r.status = WEXITSTATUS(status);
    return r;
}

std::string firstLine(const std::string& text)
{
    return text.substr(0, text.find('\n'));
}

const char* const kWhy = " (the program's file names must be UTF-8; rename the file or "
                         "directory, or give a link to it whose name is)";

TEST(PathBytes, AHomeDirectoryNotInUtf8IsNamedWithItsBytes)
{
    QTemporaryDir dir;
    const std::string home = dir.path().toStdString() + "/caf\xe9";
    std::filesystem::create_directory(home);
    for (const char* mode : {"--where", "--list"}) {
        SCOPED_TRACE(mode);
        const Outcome r = run({mode}, {"VANTREL_HOME=" + home});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "vantrel: VANTREL_HOME is not valid UTF-8: " + dir.path().toStdString() +
                             "/caf\\xe9" + kWhy + "\n");
    }
}

TEST(PathBytes, APdfFileNotInUtf8IsAUsageErrorAndNothingIsWritten)
{
    QTemporaryDir dir;
    const std::string pdf = dir.path().toStdString() + "/caf\xe9.pdf";
    const Outcome r = run({"--pdf", pdf}, {});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(firstLine(r.err), "vantrel: argument 2 is not valid UTF-8: " +
                                    dir.path().toStdString() + "/caf\\xe9.pdf" + kWhy);
    EXPECT_FALSE(std::filesystem::exists(pdf));
}

} // namespace
