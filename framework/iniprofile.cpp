#include "framework/iniprofile.h"

#include "framework/iplug.h"
#include "platform/files.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace
{
// A settings file is a few kilobytes; anything this big is damage, and
// rewriting it would drop whatever we did not read.
constexpr size_t kMaxFileBytes = size_t{16} << 20;

bool IsSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
}

std::string_view Trim(std::string_view s)
{
    size_t begin = 0;
    size_t end = s.size();
    while (begin < end && IsSpace(s[begin]))
        ++begin;
    while (end > begin && IsSpace(s[end - 1]))
        --end;
    return s.substr(begin, end - begin);
}

// ASCII only: names must compare the same whatever the process locale.
char Lower(char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool SameName(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (Lower(a[i]) != Lower(b[i]))
            return false;
    return true;
}

struct NameHash
{
    size_t operator()(std::string_view s) const
    {
        uint64_t h = 14695981039346656037ull;  // FNV-1a
        for (char c : s)
        {
            h ^= static_cast<unsigned char>(Lower(c));
            h *= 1099511628211ull;
        }
        return static_cast<size_t>(h);
    }
};

struct NameEqual
{
    bool operator()(std::string_view a, std::string_view b) const { return SameName(a, b); }
};

// Names already listed; a set keeps listing linear on files with many names.
using NameSet = std::unordered_set<std::string_view, NameHash, NameEqual>;

bool HasLineBreak(std::string_view s)
{
    return s.find_first_of("\r\n") != std::string_view::npos;
}

// Names and values we write must parse back to the same thing.
bool IsWritableSection(std::string_view name)
{
    return !HasLineBreak(name) && name.find(']') == std::string_view::npos;
}

bool IsWritableKey(std::string_view key)
{
    return !key.empty() && key[0] != '[' && key.find('=') == std::string_view::npos &&
           !HasLineBreak(key);
}

enum class LineKind
{
    Blank,
    Header,
    BrokenHeader,  // "[" without "]"
    Entry,
    Other,  // text without "=": kept, but not an entry
};

struct Line
{
    size_t begin = 0;    // first byte
    size_t textEnd = 0;  // end of the text, before "\r\n" or "\n"
    size_t next = 0;     // first byte of the next line
    bool hasNewline = false;
    LineKind kind = LineKind::Blank;
    std::string_view name;  // section name or key, trimmed
    std::string_view value;  // trimmed
    size_t valuePos = 0;  // where the value starts, to replace it in place
};

void Classify(std::string_view raw, Line& line)
{
    const std::string_view text = Trim(raw);
    line.name = {};
    line.value = {};
    if (text.empty())
    {
        line.kind = LineKind::Blank;
    }
    else if (text[0] == '[')
    {
        const size_t close = text.find(']');
        line.kind = close == std::string_view::npos ? LineKind::BrokenHeader : LineKind::Header;
        if (close != std::string_view::npos)
            line.name = Trim(text.substr(1, close - 1));
    }
    else
    {
        const size_t eq = text.find('=');
        const std::string_view key =
            eq == std::string_view::npos ? std::string_view() : Trim(text.substr(0, eq));
        line.kind = key.empty() ? LineKind::Other : LineKind::Entry;
        if (line.kind == LineKind::Entry)
        {
            line.name = key;
            line.value = Trim(text.substr(eq + 1));
            size_t pos = static_cast<size_t>(text.data() - raw.data()) + eq + 1;
            while (pos < raw.size() && (raw[pos] == ' ' || raw[pos] == '\t'))
                ++pos;
            line.valuePos = std::min(line.begin + pos, line.textEnd);
        }
    }
}

// Reads the line starting at pos; false at the end of the text.
bool ReadLine(std::string_view text, size_t pos, Line& line)
{
    if (pos >= text.size())
        return false;
    const char* base = text.data();
    const void* newline = std::memchr(base + pos, '\n', text.size() - pos);
    const size_t end = newline ? static_cast<size_t>(static_cast<const char*>(newline) - base)
                               : text.size();
    line.begin = pos;
    line.hasNewline = newline != nullptr;
    line.next = newline ? end + 1 : end;
    line.textEnd = (line.hasNewline && end > pos && base[end - 1] == '\r') ? end - 1 : end;

    // A 0 byte ends the text as a C reader would see it; what follows is damage.
    std::string_view raw = text.substr(pos, end - pos);
    if (const void* zero = std::memchr(raw.data(), 0, raw.size()))
        raw = raw.substr(0, static_cast<size_t>(static_cast<const char*>(zero) - raw.data()));
    Classify(raw, line);
    return true;
}

// Walks the lines, knowing whether each lies in a section of the given name
// (its header included), and in the first one: later duplicates are ignored.
class SectionReader
{
public:
    SectionReader(std::string_view text, std::string_view section)
        : mText(text), mSection(section)
    {
    }

    bool Next()
    {
        if (!ReadLine(mText, mPos, mLine))
            return false;
        mPos = mLine.next;
        if (mLine.kind == LineKind::Header || mLine.kind == LineKind::BrokenHeader)
        {
            mInAny = mLine.kind == LineKind::Header && SameName(mLine.name, mSection);
            mInFirst = mInAny && !mSeenFirst;
            mSeenFirst = mSeenFirst || mInFirst;
        }
        return true;
    }

    const Line& Get() const { return mLine; }
    bool InFirst() const { return mInFirst; }
    bool InAny() const { return mInAny; }
    bool PastFirst() const { return mSeenFirst && !mInFirst; }

private:
    std::string_view mText;
    std::string_view mSection;
    size_t mPos = 0;
    Line mLine;
    bool mInFirst = false;
    bool mInAny = false;
    bool mSeenFirst = false;
};

// ----- Files -----

enum class FileState
{
    Missing,
    Loaded,
    Unusable,  // unreadable, too big or not a regular file
};

FileState LoadFile(const char* fileName, std::string& text)
{
    text.clear();
    if (!fileName || !*fileName)
        return FileState::Unusable;
    std::vector<std::uint8_t> bytes;
    switch (platform::readFile(fileName, kMaxFileBytes, bytes))
    {
    case platform::ReadResult::Read:
        text.assign(bytes.begin(), bytes.end());
        return FileState::Loaded;
    case platform::ReadResult::Missing:
        return FileState::Missing;
    case platform::ReadResult::Unusable:
        break;
    }
    return FileState::Unusable;
}

// ----- Results -----

// Copies a single string, cut to fit; size > 0.
int CopyValue(std::string_view value, char* out, int size)
{
    const size_t n = std::min(value.size(), static_cast<size_t>(size) - 1);
    std::memmove(out, value.data(), n);  // the default may lie in the buffer itself
    out[n] = 0;
    return static_cast<int>(n);
}

// Gathers "a\0b\0" items for a buffer of `size` bytes. Stops at the limit: a
// list that long is cut anyway, and a huge file then costs no more than the buffer.
class ListBuilder
{
public:
    explicit ListBuilder(int size) : mLimit(static_cast<size_t>(size)) {}

    bool Full() const { return mText.size() >= mLimit; }
    bool Empty() const { return mText.empty(); }

    void Add(std::string_view first, std::string_view second = {}, bool joined = false)
    {
        Append(first);
        if (joined)
        {
            Append("=");
            Append(second);
        }
        Append(std::string_view("", 1));
    }

    // Returns the characters copied without the final 0; size > 0.
    int CopyTo(char* out, int size) const
    {
        const size_t n = mText.size();
        if (n < static_cast<size_t>(size))
        {
            std::memcpy(out, mText.data(), n);
            out[n] = 0;
            if (n == 0 && size >= 2)
                out[1] = 0;  // an empty list still reads as two zeros
            return static_cast<int>(n);
        }
        if (size < 2)
        {
            out[0] = 0;
            return 0;
        }
        std::memcpy(out, mText.data(), static_cast<size_t>(size) - 2);
        out[size - 2] = 0;
        out[size - 1] = 0;
        return size - 2;
    }

private:
    void Append(std::string_view s)
    {
        if (!Full())
            mText.append(s.substr(0, mLimit - mText.size()));
    }

    size_t mLimit;
    std::string mText;
};

std::string_view Unquote(std::string_view value)
{
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
        return value.substr(1, value.size() - 2);
    return value;
}

// ----- Changes -----

enum class Change
{
    SetKey,
    DeleteKey,
    DeleteSection,
    ReplaceEntries,
};

struct Edit
{
    Change change = Change::SetKey;
    std::string_view section;  // trimmed
    std::string_view key;      // trimmed; SetKey and DeleteKey
    std::string_view value;    // SetKey
    const char* list = nullptr;  // ReplaceEntries: "key=value\0...\0\0"
};

// Keeps the file's own line ending for the lines we add.
std::string_view LineEndingOf(std::string_view text)
{
    const size_t newline = text.find('\n');
    return (newline != std::string_view::npos && newline > 0 && text[newline - 1] == '\r') ? "\r\n"
                                                                                             : "\n";
}

// "key=value\0...\0\0" as lines; false when an item would not read back as an entry.
bool EntryLines(const char* list, std::string_view eol, std::string& lines)
{
    for (const char* p = list; *p;)
    {
        const std::string_view item(p);
        p += item.size() + 1;
        const size_t eq = item.find('=');
        if (eq == std::string_view::npos || HasLineBreak(item))
            return false;
        const std::string_view key = Trim(item.substr(0, eq));
        if (!IsWritableKey(key))
            return false;
        lines.append(key).append("=").append(Trim(item.substr(eq + 1))).append(eol);
    }
    return true;
}

// Builds the new file text. A first pass finds where things go, a second copies
// the lines with the change applied, so nothing per line is kept in memory.
std::string ApplyEdit(std::string_view text, const Edit& edit, std::string_view eol,
                      const std::string& entries)
{
    constexpr size_t kNone = std::string_view::npos;
    size_t target = kNone;  // SetKey: the entry to rewrite; ReplaceEntries: the first entry
    size_t insertAfter = kNone;  // end of the first section's last non-blank line
    bool insertNeedsNewline = false;
    bool lastLineBlank = true;
    for (SectionReader reader(text, edit.section); reader.Next();)
    {
        const Line& line = reader.Get();
        lastLineBlank = line.kind == LineKind::Blank;
        if (!reader.InFirst())
            continue;
        if (line.kind != LineKind::Blank)
        {
            insertAfter = line.next;
            insertNeedsNewline = !line.hasNewline;
        }
        if (target == kNone && line.kind == LineKind::Entry &&
            (edit.change == Change::ReplaceEntries ||
             (edit.change == Change::SetKey && SameName(line.name, edit.key))))
            target = line.begin;
    }

    std::string added;  // the new lines for SetKey / ReplaceEntries
    if (edit.change == Change::SetKey)
        added.append(edit.key).append("=").append(edit.value).append(eol);
    else if (edit.change == Change::ReplaceEntries)
        added = entries;

    std::string out;
    out.reserve(text.size() + added.size() + edit.section.size() + 8);
    for (SectionReader reader(text, edit.section); reader.Next();)
    {
        const Line& line = reader.Get();
        const std::string_view whole = text.substr(line.begin, line.next - line.begin);
        const bool isEntry = line.kind == LineKind::Entry;
        bool keep = true;
        switch (edit.change)
        {
            case Change::SetKey:
                if (line.begin == target)
                {
                    out.append(text.substr(line.begin, line.valuePos - line.begin));
                    out.append(edit.value);
                    out.append(text.substr(line.textEnd, line.next - line.textEnd));
                    keep = false;
                }
                break;
            case Change::DeleteKey:
                keep = !(reader.InFirst() && isEntry && SameName(line.name, edit.key));
                break;
            case Change::DeleteSection:
                keep = !reader.InAny();
                break;
            case Change::ReplaceEntries:
                if (line.begin == target)
                    out.append(added);
                keep = !(reader.InFirst() && isEntry);
                break;
        }
        if (keep)
            out.append(whole);
        if (line.next == insertAfter && target == kNone && !added.empty())
        {
            if (insertNeedsNewline)
                out.append(eol);
            out.append(added);
        }
    }

    const bool sectionFound = insertAfter != kNone;
    if (!sectionFound && (edit.change == Change::SetKey || edit.change == Change::ReplaceEntries))
    {
        if (!out.empty())
        {
            if (out.back() != '\n')
                out.append(eol);
            if (!lastLineBlank)
                out.append(eol);  // a blank line between sections
        }
        out.append("[").append(edit.section).append("]").append(eol).append(added);
    }
    return out;
}

bool Write(const char* fileName, const Edit& edit)
{
    std::string text;
    const FileState state = LoadFile(fileName, text);
    if (state == FileState::Unusable)
        return false;  // rewriting what we could not read would lose it
    const std::string_view eol = LineEndingOf(text);
    std::string entries;
    if (edit.change == Change::ReplaceEntries && !EntryLines(edit.list, eol, entries))
        return false;
    const std::string out = ApplyEdit(text, edit, eol, entries);
    if (state == FileState::Loaded && out == text)
        return true;
    if (state == FileState::Missing && out.empty())
        return true;  // nothing to delete: do not create the file
    return WriteFileReplacing(fileName, std::vector<std::uint8_t>(out.begin(), out.end()));
}
}  // namespace

int GetPrivateProfileString(const char* appName, const char* keyName, const char* defaultValue,
                            char* returned, int size, const char* fileName)
{
    if (!returned || size <= 0)
        return 0;
    const std::string_view fallback = defaultValue ? defaultValue : "";
    try
    {
        std::string text;
        LoadFile(fileName, text);  // a missing or unusable file reads as empty

        if (!appName || !keyName)
        {
            ListBuilder list(size);
            NameSet listed;
            SectionReader reader(text, appName ? Trim(appName) : std::string_view());
            while (!list.Full() && reader.Next())
            {
                const Line& line = reader.Get();
                const bool wanted = appName ? (reader.InFirst() && line.kind == LineKind::Entry)
                                            : line.kind == LineKind::Header;
                if (wanted && listed.insert(line.name).second)
                    list.Add(line.name);
                if (appName && reader.PastFirst())
                    break;
            }
            if (!list.Empty())
                return list.CopyTo(returned, size);
            const int n = CopyValue(fallback, returned, size);
            if (n + 1 < size)
                returned[n + 1] = 0;  // still reads as a list
            return n;
        }

        const std::string_view key = Trim(keyName);
        for (SectionReader reader(text, Trim(appName)); reader.Next() && !reader.PastFirst();)
        {
            const Line& line = reader.Get();
            if (reader.InFirst() && line.kind == LineKind::Entry && SameName(line.name, key))
                return CopyValue(Unquote(line.value), returned, size);
        }
        return CopyValue(fallback, returned, size);
    }
    catch (...)  // out of memory: an empty result, the engine throws nothing
    {
        returned[0] = 0;
        return 0;
    }
}

int GetPrivateProfileSection(const char* appName, char* returned, int size, const char* fileName)
{
    if (!returned || size <= 0)
        return 0;
    try
    {
        ListBuilder list(size);
        if (appName)
        {
            std::string text;
            LoadFile(fileName, text);
            for (SectionReader reader(text, Trim(appName));
                 !list.Full() && reader.Next() && !reader.PastFirst();)
            {
                const Line& line = reader.Get();
                if (reader.InFirst() && line.kind == LineKind::Entry)
                    list.Add(line.name, line.value, true);
            }
        }
        return list.CopyTo(returned, size);
    }
    catch (...)
    {
        returned[0] = 0;
        if (size >= 2)
            returned[1] = 0;
        return 0;
    }
}

bool WritePrivateProfileString(const char* appName, const char* keyName, const char* value,
                               const char* fileName)
{
    if (!appName || !fileName)
        return false;
    try
    {
        Edit edit;
        edit.section = Trim(appName);
        if (!IsWritableSection(edit.section))
            return false;
        if (!keyName)
        {
            edit.change = Change::DeleteSection;
        }
        else
        {
            edit.key = Trim(keyName);
            if (!IsWritableKey(edit.key))
                return false;
            edit.change = value ? Change::SetKey : Change::DeleteKey;
            if (value)
            {
                edit.value = value;
                if (HasLineBreak(edit.value))
                    return false;
            }
        }
        return Write(fileName, edit);
    }
    catch (...)
    {
        return false;
    }
}

bool WritePrivateProfileSection(const char* appName, const char* keyValues, const char* fileName)
{
    if (!keyValues)
        return WritePrivateProfileString(appName, nullptr, nullptr, fileName);
    if (!appName || !fileName)
        return false;
    try
    {
        Edit edit;
        edit.change = Change::ReplaceEntries;
        edit.section = Trim(appName);
        if (!IsWritableSection(edit.section))
            return false;
        edit.list = keyValues;
        return Write(fileName, edit);
    }
    catch (...)
    {
        return false;
    }
}
