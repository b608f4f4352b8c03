// Every test program gets a state directory of its own before its first test: the program
// records the day's print there, and a test must neither read the claim of the user who runs
// the tests (it would find today's print already done) nor leave one behind for them. A test
// that needs another one sets XDG_STATE_HOME itself; its children inherit this one otherwise.

#include <cstdlib>
#include <filesystem>
#include <string>

#include <stdlib.h>

namespace {

class PrivateStateHome {
public:
    PrivateStateHome()
    {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern =
            std::string(tmp && *tmp ? tmp : "/tmp") + "/vantrel-test-state-XXXXXX";
        if (::mkdtemp(pattern.data()) == nullptr)
            return; // the tests that print say where the state could not go
        m_dir = pattern;
        ::setenv("XDG_STATE_HOME", m_dir.c_str(), 1);
    }
    ~PrivateStateHome()
    {
        std::error_code ignored;
        if (!m_dir.empty())
            std::filesystem::remove_all(m_dir, ignored);
    }
    PrivateStateHome(const PrivateStateHome&) = delete;
    PrivateStateHome& operator=(const PrivateStateHome&) = delete;

private:
    std::string m_dir;
};

const PrivateStateHome privateStateHome;

} // namespace
