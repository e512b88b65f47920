// Writes the bundle's resources from the sources compiled into the
// instrument: "factory.syx" (the factory bank with enhanced blocks) and
// "init.fxb" (the presets an instance starts with).
//   velmora_make_resources <folder>

#include "instrument/velmora.h"
#include "instrument/sysex.h"

#include <cstdio>
#include <string>

int main(int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf(stderr, "usage: %s <resources folder>\n", argv[0]);
        return 2;
    }
    const std::string folder = std::string(argv[1]) + "/";

    // No bundle: the instance starts from the built-in copies, never from
    // files of an earlier build or the user's startup bank.
    Velmora synth("");
    synth.loadInitialBank();
    const bool ok = WriteFileReplacing(folder + sysex::kFactoryFileName, Velmora::builtInFactorySysEx())
                 && synth.SaveBankAsFXB(folder + Velmora::kInitialBankFileName);
    if (!ok)
    {
        std::fprintf(stderr, "%s: cannot write the resources into %s\n", argv[0], folder.c_str());
        return 1;
    }
    return 0;
}
