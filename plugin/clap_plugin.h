#pragma once

// Velmora as a CLAP plug-in: the descriptor the factory lists, and an
// instance made for a host. The instance drives the same processor as the
// VST 3 and LV2 wrappers, so the instrument sees no difference.

#include "plugin/clap_abi.h"

namespace velmora_clap
{
inline constexpr char kPluginId[] = "com.example.quenvale.velmora";

const clap_plugin_descriptor_t& descriptor();

// Null when the host is not one this adapter can serve (no host table, or
// a CLAP version before 1.0).
const clap_plugin_t* createPlugin(const clap_host_t* host);
} // namespace velmora_clap
