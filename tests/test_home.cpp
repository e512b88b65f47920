// Every test process gets a home folder of its own before anything runs, so
// no test reads or writes the real user's settings.

#include "tests/temp_folder.h"
#include "tests/test_env.h"

#include <cstdlib>
#include <string>

namespace
{
void setUnlessSet(const char* name, const std::string& value)
{
    if (std::getenv(name) == nullptr)
        setVariable(name, value);
}

struct TestHome
{
    TempFolder home { "velmora-test-home-" };
    TestHome()
    {
        if (!home.made())
            std::abort();
        setVariable("HOME", home.root().string());
#ifdef _WIN32
        // Windows keeps the settings in the user's Music folder, wherever HOME is.
        setVariable("VELMORA_MUSIC_FOLDER", home.path("Music"));
        // Nor a micro-tuning master installed on the machine: notes stay equal-tempered.
        setUnlessSet("VELMORA_MTS_LIBRARY", "C:\\nonexistent\\LIBMTS.dll");
#else
        unsetVariable("XDG_CONFIG_HOME");
        setUnlessSet("VELMORA_MTS_LIBRARY", "/nonexistent/libMTS.so");
#endif
    }
};

const TestHome testHome;
} // namespace
