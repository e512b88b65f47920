#pragma once

#include "instrument/velmora.h"

// Every parameter back at its default, as an instance holds them before its
// initial bank loads: a known starting point for tests of one behaviour.
// Voice parameters come after the program selections in index order, so the
// programs those load are overwritten with the defaults.
inline void setAllParamsToDefaults(Velmora& synth)
{
    for (int index = 0; index < synth.NParams(); ++index)
        synth.setParamValue(index, synth.GetParam(index)->GetDefault());
}
