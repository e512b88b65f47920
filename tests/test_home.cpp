// Every test process gets a home folder of its own before anything runs, so
// no test reads or writes the real user's settings.

#include <cstdlib>
#include <filesystem>
#include <string>

namespace
{
std::string makeHome()
{
    char pattern[] = "/tmp/velmora-test-home-XXXXXX";
    const char* home = ::mkdtemp(pattern);
    if (home == nullptr)
        std::abort();
    ::setenv("HOME", home, 1);
    ::unsetenv("XDG_CONFIG_HOME");
    // Nor a micro-tuning master installed on the machine: notes stay equal-tempered.
    ::setenv("VELMORA_MTS_LIBRARY", "/nonexistent/libMTS.so", 0);
    return home;
}

struct TestHome
{
    std::string path = makeHome();
    ~TestHome()
    {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
};

const TestHome testHome;
} // namespace
