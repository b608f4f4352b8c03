#pragma once

// Sets or removes environment variables while it lives and puts back what was there before, in
// reverse order, so a test's setting never reaches the next test.

#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace testsupport {

class ScopedEnv {
public:
    ScopedEnv() = default;
    // One variable; no value removes it.
    ScopedEnv(const char* name, const std::optional<std::string>& value) { set(name, value); }
    ~ScopedEnv()
    {
        for (auto it = m_old.rbegin(); it != m_old.rend(); ++it)
            put(it->first, it->second);
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

    void set(const char* name, const std::optional<std::string>& value)
    {
        const char* old = std::getenv(name);
        m_old.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
        put(name, value);
    }
    void unset(const char* name) { set(name, std::nullopt); }

private:
    static void put(const std::string& name, const std::optional<std::string>& value)
    {
        if (value)
            ::setenv(name.c_str(), value->c_str(), 1);
        else
            ::unsetenv(name.c_str());
    }

    std::vector<std::pair<std::string, std::optional<std::string>>> m_old;
};

} // namespace testsupport
