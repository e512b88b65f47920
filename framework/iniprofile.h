#pragma once

// INI "private-profile" files: the instrument's settings and configuration
// files, read and written with the classic Windows calls so code written
// against them runs unchanged. Files are "[Section]" lines followed by
// "key=value" lines; names compare case-insensitively (ASCII) and the first of
// a duplicated section or key wins.
//
// Results go into the caller's buffer of `size` bytes, always 0-terminated
// when size > 0. Lists ("a\0b\0\0") that do not fit are cut, keep the final
// two zeros and return size - 2.
//
// The files come from disk and may be damaged: readers take at most 16 MiB (a
// bigger file reads as empty and is never rewritten), a 0 byte ends a line's
// text, and a "[" line without "]" ends the section before it. Writers replace
// the file through a temporary file and a rename, so a crash leaves either the
// old or the new file; they refuse names and values that would not read back
// (line breaks, "=" in keys, "]" in section names). Nothing throws.

// Value of the key (quotes removed), else the default; null keyName/appName lists keys/sections (the default if none).
int GetPrivateProfileString(const char* appName, const char* keyName, const char* defaultValue,
                            char* returned, int size, const char* fileName);

// The section's entries as "key=value\0...\0\0", or two zeros when it is missing.
int GetPrivateProfileSection(const char* appName, char* returned, int size, const char* fileName);

// Sets the key (null value deletes it, null keyName deletes the section); false if refused or not written.
bool WritePrivateProfileString(const char* appName, const char* keyName, const char* value,
                               const char* fileName);

// Replaces the section's entries with the "key=value\0...\0\0" list (null deletes the section); false if refused or not written.
bool WritePrivateProfileSection(const char* appName, const char* keyValues, const char* fileName);
