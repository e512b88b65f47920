// Writes a C++ source that holds files as byte arrays, found by file name:
// the editor's artwork and font built into the plug-in, so it draws even
// where no bundle folder holds them.
//
//   velmora_embed_resources <output.cpp> <file>...

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

int main(int argc, char** argv)
{
    if (argc < 2)
    {
        std::fprintf(stderr, "usage: %s <output.cpp> <file>...\n", argv[0]);
        return 2;
    }
    std::ofstream out(argv[1], std::ios::binary);
    out << "// Written by velmora_embed_resources at build time.\n#include <cstring>\n\nnamespace\n{\n";
    std::vector<std::string> names;
    for (int i = 2; i < argc; ++i)
    {
        std::ifstream in(argv[i], std::ios::binary);
        if (!in)
        {
            std::fprintf(stderr, "cannot read %s\n", argv[i]);
            return 1;
        }
        const std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::string name = argv[i];
        const auto slash = name.find_last_of('/');
        if (slash != std::string::npos)
            name = name.substr(slash + 1);
        names.push_back(name);
        out << "const unsigned char resource" << (i - 2) << "[] = {";
        for (std::size_t n = 0; n < bytes.size(); ++n)
            out << (n % 24 == 0 ? "\n" : "") << static_cast<unsigned>(bytes[n]) << ',';
        out << "0};\nconst int size" << (i - 2) << " = " << bytes.size() << ";\n";
    }
    out << "} // namespace\n\n"
           "// The bytes of a built-in file, or null.\n"
           "const unsigned char* velmoraResource(const char* name, int& size)\n{\n";
    for (std::size_t i = 0; i < names.size(); ++i)
        out << "    if (std::strcmp(name, \"" << names[i] << "\") == 0)\n    {\n        size = size" << i
            << ";\n        return resource" << i << ";\n    }\n";
    out << "    size = 0;\n    return nullptr;\n}\n";
    return out ? 0 : 1;
}
