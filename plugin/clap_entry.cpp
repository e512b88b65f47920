// The CLAP module's entry point and its plug-in factory: one plug-in.

#include "plugin/clap_plugin.h"

#include <cstring>

namespace
{
// The factory offers exactly one plug-in, so index 0 is the only descriptor index that resolves.
std::uint32_t pluginCount(const clap_plugin_factory_t*)
{
    return 1;
}

const clap_plugin_descriptor_t* pluginDescriptor(const clap_plugin_factory_t*, std::uint32_t index)
{
    return index == 0 ? &velmora_clap::descriptor() : nullptr;
}

const clap_plugin_t* createPlugin(const clap_plugin_factory_t*, const clap_host_t* host, const char* pluginId)
{
    // A null or foreign identifier builds nothing; only the id this module publishes reaches the
    // adapter's constructor.
    if (pluginId == nullptr || std::strcmp(pluginId, velmora_clap::kPluginId) != 0)
        return nullptr;
    return velmora_clap::createPlugin(host);
}

const clap_plugin_factory_t factory = { pluginCount, pluginDescriptor, createPlugin };

bool entryInit(const char*)
{
    return true;
}

void entryDeinit()
{
}

const void* entryFactory(const char* factoryId)
{
    // Only the plug-in factory is offered; null or any other factory id gets null.
    if (factoryId != nullptr && std::strcmp(factoryId, CLAP_PLUGIN_FACTORY_ID) == 0)
        return &factory;
    return nullptr;
}
} // namespace

// The exported symbol a host looks up, unmangled by extern "C".
extern "C" VELMORA_CLAP_EXPORT const clap_plugin_entry_t clap_entry = { CLAP_VERSION, entryInit, entryDeinit,
                                                                        entryFactory };
