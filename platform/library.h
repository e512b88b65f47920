#pragma once

// Shared libraries loaded at run time, and the binary the core itself is in.

#include <string>

namespace platform
{
// An open shared library (a .so, a DLL).
struct Library;

// Null when the library or one it needs cannot be loaded.
Library* openLibrary(const std::string& path);
// Null when the library has no such symbol.
void* findSymbol(Library* library, const char* name);
void closeLibrary(Library* library);

// Where the micro-tuning master library (MTS-ESP) is installed. Linux:
// /usr/local/lib/libMTS.so. Windows: MTS-ESP\LIBMTS.dll in the common
// program files folder.
std::string tuningMasterLibraryPath();

// The binary that holds the core: the plug-in's shared library when a host
// loaded it, else the program itself; empty when unknown.
std::string ownBinaryPath();
} // namespace platform
