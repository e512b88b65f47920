#pragma once

// Environment variables for the tests, on every platform.

#include <cstdlib>
#include <string>

inline void setVariable(const char* name, const std::string& value)
{
#ifdef _WIN32
    ::_putenv_s(name, value.c_str());
#else
    ::setenv(name, value.c_str(), 1);
#endif
}

inline void unsetVariable(const char* name)
{
#ifdef _WIN32
    ::_putenv_s(name, ""); // an empty value removes it there
#else
    ::unsetenv(name);
#endif
}
